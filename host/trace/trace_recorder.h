// The trace recorder: the sink whose output routines each print one line of
// the trace, and the host-side lines (entry point calls and results, sub-file
// events, comments).
//
// Portable on purpose: this file and trace_recorder.cpp depend only on the
// C++ standard library and the filter's C interface, so the Windows trace
// host compiles them unchanged and prints byte-identical traces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "deckfilter/deckfilter.h"
#include "host/drive/output_sink.h"
#include "host/drive/routines.h"
#include "host/io/host_file.h"

namespace dfhost {

// ---------------------------------------------------------------------------
// Number and text formatting of trace lines
// ---------------------------------------------------------------------------

// Decimal when the value, read as signed 32-bit, lies in -32768..65535;
// otherwise 0x and eight upper-case hex digits of the unsigned value.
std::string FormatNumber(uint32_t value);
inline std::string FormatNumber(int32_t value) {
  return FormatNumber(static_cast<uint32_t>(value));
}

// 0x and at least `digits` upper-case hex digits.
std::string FormatHex(uint32_t value, int digits);

// The payload as consecutive 32-bit words in host byte order, space
// separated, runs of four or more zero words folded to 0*N. A trailing
// partial word (size not a multiple of 4) is printed as one more word made of
// the remaining bytes, zero-extended.
std::string FormatWords(const void* payload, size_t size);

// Double-quoted, with \" \\ and \xHH for bytes outside printable ASCII. Stops
// at the first NUL or after `limit` bytes, whichever comes first.
std::string FormatString(const char* text, size_t limit);

// ---------------------------------------------------------------------------
// The recorder
// ---------------------------------------------------------------------------

struct RecorderOptions {
  uint32_t stopAt = 0;        // answer 1 to the stopAt-th code-10 break question; 0 never
  bool abortReturns = false;  // AbortRead returns 0 instead of leaving with longjmp
  bool extensions = false;    // also install the extension routine and print its records
};

class TraceRecorder final : public FileEventSink, public OutputSink {
 public:
  TraceRecorder(std::ostream& out, RecorderOptions options);
  ~TraceRecorder() override;
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // Installs the output routine of every id the trace shows (the extension
  // routine only when asked for). Call after VwLocalUp (which resets the
  // filter's routine table).
  void InstallRoutines(const FilterEntryTable& table, FilterProc* proc);

  // The output routines, each printing its line.
  int32_t Character(uint16_t code) override;
  int32_t SpecialCharacter(uint16_t code) override;
  int32_t TabStop(const int32_t* record) override;
  int32_t Break(uint16_t code, uint16_t zero) override;
  int32_t Section(uint32_t kind, uint32_t zero1, uint32_t zero2) override;
  AbortAnswer AbortRead(uint32_t zero) override;
  int32_t PaletteBegin() override;
  int32_t PaletteColor(uint16_t red, uint16_t green, uint16_t blue) override;
  int32_t PaletteEnd() override;
  int32_t FontName(uint32_t one, const char* faceName) override;
  int32_t SectionHeader(const uint32_t* header) override;
  int32_t ObjectRecord(uint32_t code, uint32_t size, const void* payload) override;
  int32_t AttributeRecord(uint32_t code, uint32_t size, const void* payload) override;
  int32_t PictureInfo(const void* info) override;
  int32_t TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data) override;
  int32_t TagEnd(uint32_t tag, int32_t instance) override;
  int32_t Bullet(uint32_t kind, uint32_t zero, const void* bullet) override;
  int32_t PlacePicture(uint32_t zero, uint32_t pictureNumber, const void* placement) override;
  int32_t TextColor(uint32_t zero, uint32_t colour) override;
  int32_t CharacterSet(uint32_t charSet) override;
  int32_t RegisterPattern(uint32_t one, uint32_t size, uint32_t planes, const void* bitmap,
                          uint32_t* id) override;
  int32_t RegisterGradient(const void* descriptor, uint32_t* id) override;
  int32_t TextAttribute(uint32_t code, int32_t value1, int32_t value2, int32_t value3) override;
  bool ReceivesExtensions() const override { return options_.extensions; }
  int32_t ExtensionRecord(uint32_t code, uint32_t size, const void* payload) override;

  // The drive's moments, printed as the host-side lines below; the position
  // calls around a read are not shown (a correct filter reads the same
  // with them), only an AbortRead that left them.
  void Calling(EntryPoint entry, uint16_t formatId) override;
  void Returned(EntryPoint entry, int16_t result) override;
  void Abandoned(EntryPoint entry) override;
  void Opened(const FileInfo& info) override;
  void LimitReached() override;

  // Host-side lines.
  void EntryCall(std::string_view name);      // > VwStreamRead
  void EntryCallOpen(uint16_t formatId);      // > VwStreamOpen 0x602
  void EntryResult(int32_t result);           // < 0
  void EntryResultNone();                     // < -
  void EntryAborted();                        // < abort
  void OpenedFileInfo(const FileInfo& info);  // = FileInfo ...
  void Comment(std::string_view text);        // # text
  void SubFileOpened(uint32_t kind, const SubFileSpec* request, int32_t result) override;
  void SubFileClosed(std::string_view label) override;

  // Writes one complete line (the newline is added).
  void Line(std::string_view text);

  // What the routines answered so far.
  uint16_t lastSlideEnd() const { return slideEnd_; }  // 2 or 3, the last end of a slide
  uint32_t breakQuestions() const { return questions_; }
  bool stopAnswered() const { return stopAnswered_; }

  // Break: prints it and answers the stop question chosen by the options.
  int32_t OnBreak(uint16_t code, uint16_t zero);

  // The recorder that the output routines of this thread report to: the
  // most recently constructed one that is still alive.
  static TraceRecorder* Active();

 private:
  // Writes the line that `build` makes; a line that cannot be made is
  // dropped, so that the trace goes on.
  template <class Build>
  void Emit(Build build);

  std::ostream& out_;
  RecorderOptions options_;
  uint32_t questions_ = 0;
  uint32_t patterns_ = 0;
  uint32_t gradients_ = 0;
  uint16_t slideEnd_ = 0;
  bool stopAnswered_ = false;
  // Routines called outside a drive (a test calling what InstallRoutines
  // installed) reach this recorder; a drive activates it again for each
  // call.
  SinkActivation activation_{*this};
  SinkActivation::Scope current_{activation_};
};

}  // namespace dfhost
