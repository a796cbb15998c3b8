// What a host does with the filter's output: one method per output routine,
// with the routine's arguments less the two user values, and the host's own
// moments of a drive (which entry point it calls, what that answered) for
// hosts that show them.
//
// The sink is never called by the filter directly: the drive layer installs
// routines with C linkage (routines.h) that find the sink of the running
// document and call it behind an exception barrier. Every default does
// nothing and answers 0, so a sink overrides only what it keeps.
//
// Standard C++ only: the Windows build compiles the drive layer unchanged.
#pragma once

#include <cstdint>

#include "deckfilter/deckfilter.h"

namespace dfhost {

// The entry point calls of a drive. SaveRestore is the position calls a
// viewing host makes around a read (VwStreamTell, VwGetData, VwSetData,
// VwStreamSeek) to move the reader and put it back.
enum class EntryPoint { Open, Section, Read, SaveRestore, Close };

// What AbortRead does once the sink has heard of it.
enum class AbortAnswer {
  Leave,   // leave the entry point call with longjmp, as the filter expects
  Return,  // return 0 to the filter, which then carries on
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // The output routines, by id. Break answers 1 to stop the read;
  // registrations write the id of what they registered into *id (1 unless
  // a sink keeps them apart).
  virtual int32_t Character(uint16_t /*code*/) { return 0; }                 // 1
  virtual int32_t SpecialCharacter(uint16_t /*code*/) { return 0; }          // 2
  virtual int32_t TabStop(const int32_t* /*record*/) { return 0; }           // 4
  virtual int32_t Break(uint16_t /*code*/, uint16_t /*zero*/) { return 0; }  // 5
  virtual int32_t Section(uint32_t /*kind*/, uint32_t /*zero1*/, uint32_t /*zero2*/) {
    return 0;
  }                                                                                // 18
  virtual AbortAnswer AbortRead(uint32_t /*zero*/) { return AbortAnswer::Leave; }  // 20
  virtual int32_t PaletteBegin() { return 0; }                                     // 27
  virtual int32_t PaletteColor(uint16_t /*red*/, uint16_t /*green*/, uint16_t /*blue*/) {
    return 0;
  }                                                                                   // 28
  virtual int32_t PaletteEnd() { return 0; }                                          // 29
  virtual int32_t FontName(uint32_t /*one*/, const char* /*faceName*/) { return 0; }  // 32
  virtual int32_t SectionHeader(const uint32_t* /*header*/) { return 0; }             // 37
  virtual int32_t ObjectRecord(uint32_t /*code*/, uint32_t /*size*/, const void* /*payload*/) {
    return 0;
  }  // 38
  virtual int32_t AttributeRecord(uint32_t /*code*/, uint32_t /*size*/,
                                  const void* /*payload*/) {
    return 0;
  }                                                                // 39
  virtual int32_t PictureInfo(const void* /*info*/) { return 0; }  // 44
  virtual int32_t TagBegin(uint32_t /*tag*/, uint32_t /*instance*/, const uint32_t* /*data*/) {
    return 0;
  }                                                                             // 49
  virtual int32_t TagEnd(uint32_t /*tag*/, int32_t /*instance*/) { return 0; }  // 50
  virtual int32_t Bullet(uint32_t /*kind*/, uint32_t /*zero*/, const void* /*bullet*/) {
    return 0;
  }  // 70
  virtual int32_t PlacePicture(uint32_t /*zero*/, uint32_t /*pictureNumber*/,
                               const void* /*placement*/) {
    return 0;
  }                                                                                // 75
  virtual int32_t TextColor(uint32_t /*zero*/, uint32_t /*colour*/) { return 0; }  // 88
  virtual int32_t CharacterSet(uint32_t /*charSet*/) { return 0; }                 // 90
  virtual int32_t RegisterPattern(uint32_t /*one*/, uint32_t /*size*/, uint32_t /*planes*/,
                                  const void* /*bitmap*/, uint32_t* id) {
    if (id != nullptr) *id = 1;
    return 0;
  }  // 91
  virtual int32_t RegisterGradient(const void* /*descriptor*/, uint32_t* id) {
    if (id != nullptr) *id = 1;
    return 0;
  }  // 92
  virtual int32_t TextAttribute(uint32_t /*code*/, int32_t /*value1*/, int32_t /*value2*/,
                                int32_t /*value3*/) {
    return 0;
  }  // 99
  // 100, the extension records (DF_EXT_*): installed only for a sink that
  // receives them, since the filter sends a host without it exactly what it
  // would send without the extension.
  virtual bool ReceivesExtensions() const { return false; }
  virtual int32_t ExtensionRecord(uint32_t /*code*/, uint32_t /*size*/,
                                  const void* /*payload*/) {
    return 0;
  }

  // 101, runs of characters (DF_RTN_CHARACTERS): installed only for a sink
  // that takes them, which then hears no call of Character; each run holds
  // the codes Character would have heard one by one, in order. The default
  // hands them to Character.
  virtual bool ReceivesCharacterRuns() const { return false; }
  virtual int32_t Characters(const uint16_t* codes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Character(codes[i]);
    return 0;
  }

  // Whether the sink does without the calls of routine `id` (DF_RTN_*):
  // those of the palette, the tab stops, the attribute, text colour, text
  // attribute and extension records may then go to a routine that does
  // nothing, without looking for a sink (nor counting the call). Asked
  // once, when the routines are installed.
  virtual bool Ignores(int16_t /*id*/) const { return false; }

  // The host's side. `formatId` is what the document is opened with.
  virtual void Calling(EntryPoint /*entry*/, uint16_t /*formatId*/) {}
  // The call ran to its end; VwStreamClose has no result (0 here).
  virtual void Returned(EntryPoint /*entry*/, int16_t /*result*/) {}
  // AbortRead left the call with longjmp.
  virtual void Abandoned(EntryPoint /*entry*/) {}
  // What a successful VwStreamOpen filled in.
  virtual void Opened(const FileInfo& /*info*/) {}
  // The document was given up as endless.
  virtual void LimitReached() {}
};

}  // namespace dfhost
