#include "trace_recorder.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace dfhost {

namespace {

thread_local TraceRecorder* g_active = nullptr;

uint32_t WordAt(const unsigned char* bytes, size_t available) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, available < 4 ? available : 4);
  return word;
}

}  // namespace

std::string FormatNumber(uint32_t value) {
  const auto asSigned = static_cast<int32_t>(value);
  if (asSigned >= -32768 && asSigned <= 65535) return std::to_string(asSigned);
  return FormatHex(value, 8);
}

std::string FormatHex(uint32_t value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%0*X", digits, static_cast<unsigned>(value));
  return text.data();
}

std::string FormatWords(const void* payload, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(payload);
  std::string text;
  size_t zeros = 0;
  auto flushZeros = [&] {
    if (zeros >= 4) {
      text += (text.empty() ? "0*" : " 0*") + std::to_string(zeros);
    } else {
      for (size_t i = 0; i < zeros; ++i) text += text.empty() ? "0" : " 0";
    }
    zeros = 0;
  };
  for (size_t offset = 0; offset < size; offset += 4) {
    const uint32_t word = WordAt(bytes + offset, size - offset);
    if (word == 0) {
      ++zeros;
      continue;
    }
    flushZeros();
    if (!text.empty()) text += ' ';
    text += FormatNumber(word);
  }
  flushZeros();
  return text;
}

std::string FormatString(const char* text, size_t limit) {
  std::string quoted = "\"";
  for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x7E) {
      quoted += static_cast<char>(byte);
    } else {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\x%02X", static_cast<unsigned>(byte));
      quoted += escape.data();
    }
  }
  quoted += '"';
  return quoted;
}

namespace {

// " [words]" for a payload, nothing for an empty one, " null" for a size
// without data (a fault of the caller that the trace should show).
std::string Payload(const void* payload, size_t size) {
  if (size == 0) return {};
  if (payload == nullptr) return " null";
  return " [" + FormatWords(payload, size) + "]";
}

std::string N(uint32_t value) {
  return FormatNumber(value);
}

// Every routine reports to the active recorder; an exception must not travel
// through the filter's C frames, so a failing line is dropped instead.
template <class Build>
void Emit(Build build) {
  TraceRecorder* recorder = TraceRecorder::Active();
  if (recorder == nullptr) return;
  try {
    recorder->Line(build());
  } catch (...) {
  }
}

constexpr size_t kStreamNameLimit = sizeof(SubFileSpec{}.u.StreamName);
constexpr size_t kFormatNameLimit = sizeof(FileInfo{}.FormatName);

extern "C" {

static int32_t EmitCharacter(uint16_t code, uint32_t, uint32_t) {
  Emit([&] { return "1 Char " + FormatHex(code, 4); });
  return 0;
}

static int32_t EmitSpecialCharacter(uint16_t code, uint32_t, uint32_t) {
  Emit([&] { return "2 Special " + N(code); });
  return 0;
}

static int32_t EmitTabStop(const int32_t* tabStop, uint32_t, uint32_t) {
  Emit([&] { return "4 TabStop" + Payload(tabStop, DF_TAB_BYTES); });
  return 0;
}

static int32_t ReportBreak(uint16_t code, uint16_t zero, uint32_t, uint32_t) {
  TraceRecorder* recorder = TraceRecorder::Active();
  return recorder == nullptr ? 0 : recorder->OnBreak(code, zero);
}

static int32_t DeclareSection(uint32_t kind, uint32_t zero1, uint32_t zero2, uint32_t,
                              uint32_t) {
  Emit([&] { return "18 Section " + N(kind) + " " + N(zero1) + " " + N(zero2); });
  return 0;
}

static int32_t AbortRead(uint32_t zero, uint32_t, uint32_t) {
  TraceRecorder* recorder = TraceRecorder::Active();
  if (recorder == nullptr) return 0;
  std::jmp_buf* target = recorder->OnAbort(zero);
  // Nothing with a destructor is alive in this frame.
  if (target != nullptr) std::longjmp(*target, 1);
  return 0;
}

static int32_t BeginPalette(uint32_t, uint32_t) {
  Emit([] { return std::string("27 PaletteBegin"); });
  return 0;
}

static int32_t AddPaletteColor(uint16_t red, uint16_t green, uint16_t blue, uint32_t,
                               uint32_t) {
  Emit([&] { return "28 PaletteColor " + N(red) + " " + N(green) + " " + N(blue); });
  return 0;
}

static int32_t EndPalette(uint32_t, uint32_t) {
  Emit([] { return std::string("29 PaletteEnd"); });
  return 0;
}

static int32_t EmitFontName(uint32_t one, const char* faceName, uint32_t, uint32_t) {
  Emit([&] {
    return "32 FontName " + N(one) + " " +
           (faceName == nullptr ? std::string("null")
                                : FormatString(faceName, DF_FACE_NAME_BYTES));
  });
  return 0;
}

static int32_t EmitSectionHeader(const uint32_t* header, uint32_t, uint32_t) {
  Emit([&] { return "37 SectionHeader" + Payload(header, DF_SECTION_BYTES); });
  return 0;
}

static int32_t EmitObjectRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                uint32_t) {
  Emit([&] {
    return "38 Object " + FormatHex(code, 3) + " " + N(size) + Payload(payload, size);
  });
  return 0;
}

static int32_t EmitAttributeRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                   uint32_t) {
  Emit([&] {
    return "39 Attribute " + FormatHex(code, 3) + " " + N(size) + Payload(payload, size);
  });
  return 0;
}

static int32_t EmitPictureInfo(const void* info, uint32_t, uint32_t) {
  Emit([&] { return "44 PictureInfo" + Payload(info, DF_PICTURE_BYTES); });
  return 0;
}

static int32_t BeginTaggedItem(uint32_t tag, uint32_t instance, const uint32_t* data, uint32_t,
                               uint32_t) {
  Emit([&] {
    return "49 TagBegin " + FormatHex(tag, 8) + " " + N(instance) +
           (data == nullptr ? std::string(" null") : " [" + N(*data) + "]");
  });
  return 0;
}

static int32_t EndTaggedItem(uint32_t tag, int32_t instance, uint32_t, uint32_t) {
  Emit([&] { return "50 TagEnd " + FormatHex(tag, 8) + " " + FormatNumber(instance); });
  return 0;
}

static int32_t EmitBulletDefinition(uint32_t kind, uint32_t zero, const void* bullet, uint32_t,
                                    uint32_t) {
  Emit([&] {
    return "70 Bullet " + N(kind) + " " + N(zero) + Payload(bullet, DF_BULLET_BYTES);
  });
  return 0;
}

static int32_t PlacePicture(uint32_t zero, uint32_t pictureNumber, const void* placement,
                            uint32_t, uint32_t) {
  Emit([&] {
    return "75 PicturePlace " + N(zero) + " " + N(pictureNumber) +
           Payload(placement, DF_PLACEMENT_BYTES);
  });
  return 0;
}

static int32_t EmitTextColor(uint32_t zero, uint32_t colour, uint32_t, uint32_t) {
  Emit([&] { return "88 TextColor " + N(zero) + " " + FormatHex(colour, 8); });
  return 0;
}

static int32_t EmitCharacterSet(uint32_t charSet, uint32_t, uint32_t) {
  Emit([&] { return "90 CharSet " + FormatHex(charSet, 8); });
  return 0;
}

static int32_t RegisterPattern(uint32_t one, uint32_t size, uint32_t planes, const void* bitmap,
                               uint32_t* id, uint32_t, uint32_t) {
  TraceRecorder* recorder = TraceRecorder::Active();
  if (recorder == nullptr) return 0;
  const uint32_t next = recorder->NextPatternId();
  if (id != nullptr) *id = next;
  Emit([&] {
    return "91 Pattern " + N(one) + " " + N(size) + " " + N(planes) + Payload(bitmap, size) +
           " -> " + N(next);
  });
  return 0;
}

static int32_t RegisterGradient(const void* descriptor, uint32_t* id, uint32_t, uint32_t) {
  TraceRecorder* recorder = TraceRecorder::Active();
  if (recorder == nullptr) return 0;
  const uint32_t next = recorder->NextGradientId();
  if (id != nullptr) *id = next;
  Emit([&] {
    return "92 Gradient" + Payload(descriptor, DF_GRADIENT_BYTES) + " -> " + N(next);
  });
  return 0;
}

static int32_t EmitTextAttribute(uint32_t code, int32_t value1, int32_t value2, int32_t value3,
                                 uint32_t, uint32_t) {
  Emit([&] {
    return "99 TextAttr " + FormatHex(code, 2) + " " + FormatNumber(value1) + " " +
           FormatNumber(value2) + " " + FormatNumber(value3);
  });
  return 0;
}

// Extension records print like routines 38 and 39, under a name of their
// own for each code the filter sends.
static int32_t EmitExtensionRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                   uint32_t) {
  Emit([&] {
    const char* name = "Extension";
    switch (code) {
      case DF_EXT_ARROWHEADS:
        name = "Arrowheads";
        break;
      case DF_EXT_SHADOW:
        name = "Shadow";
        break;
      case DF_EXT_PEN_PATTERN:
        name = "PenPattern";
        break;
      case DF_EXT_RUN_STYLE:
        name = "RunStyle";
        break;
      default:
        break;
    }
    return std::to_string(DF_RTN_EXTENSION) + " " + name + " " + FormatHex(code, 3) + " " +
           N(size) + Payload(payload, size);
  });
  return 0;
}

}  // extern "C"

// The conversion to the storage type is the one place where routine types
// are erased; the filter calls each slot with the type of its id.
template <class Fn>
DfRoutine Erase(Fn routine) {
  return reinterpret_cast<DfRoutine>(routine);
}

struct RoutineSlot {
  int16_t id;
  DfRoutine routine;
};

const std::array<RoutineSlot, 23> kRoutines = {{
    {DF_RTN_CHARACTER, Erase<DfEmitCharacterFn>(EmitCharacter)},
    {DF_RTN_SPECIAL_CHARACTER, Erase<DfEmitSpecialCharacterFn>(EmitSpecialCharacter)},
    {DF_RTN_TAB_STOP, Erase<DfEmitTabStopFn>(EmitTabStop)},
    {DF_RTN_BREAK, Erase<DfReportBreakFn>(ReportBreak)},
    {DF_RTN_SECTION, Erase<DfDeclareSectionFn>(DeclareSection)},
    {DF_RTN_ABORT, Erase<DfAbortReadFn>(AbortRead)},
    {DF_RTN_PALETTE_BEGIN, Erase<DfPaletteMarkFn>(BeginPalette)},
    {DF_RTN_PALETTE_COLOR, Erase<DfAddPaletteColorFn>(AddPaletteColor)},
    {DF_RTN_PALETTE_END, Erase<DfPaletteMarkFn>(EndPalette)},
    {DF_RTN_FONT_NAME, Erase<DfEmitFontNameFn>(EmitFontName)},
    {DF_RTN_SECTION_HEADER, Erase<DfEmitSectionHeaderFn>(EmitSectionHeader)},
    {DF_RTN_OBJECT, Erase<DfEmitRecordFn>(EmitObjectRecord)},
    {DF_RTN_ATTRIBUTE, Erase<DfEmitRecordFn>(EmitAttributeRecord)},
    {DF_RTN_PICTURE_INFO, Erase<DfEmitPictureInfoFn>(EmitPictureInfo)},
    {DF_RTN_TAG_BEGIN, Erase<DfBeginTaggedItemFn>(BeginTaggedItem)},
    {DF_RTN_TAG_END, Erase<DfEndTaggedItemFn>(EndTaggedItem)},
    {DF_RTN_BULLET, Erase<DfEmitBulletDefinitionFn>(EmitBulletDefinition)},
    {DF_RTN_PICTURE_PLACE, Erase<DfPlacePictureFn>(PlacePicture)},
    {DF_RTN_TEXT_COLOR, Erase<DfEmitTextColorFn>(EmitTextColor)},
    {DF_RTN_CHARSET, Erase<DfEmitCharacterSetFn>(EmitCharacterSet)},
    {DF_RTN_PATTERN, Erase<DfRegisterPatternFn>(RegisterPattern)},
    {DF_RTN_GRADIENT, Erase<DfRegisterGradientFn>(RegisterGradient)},
    {DF_RTN_TEXT_ATTRIBUTE, Erase<DfEmitTextAttributeFn>(EmitTextAttribute)},
}};

}  // namespace

TraceRecorder::TraceRecorder(std::ostream& out, RecorderOptions options)
    : out_(out), options_(options), previous_(g_active) {
  g_active = this;
}

TraceRecorder::~TraceRecorder() {
  if (g_active == this) g_active = previous_;
}

TraceRecorder* TraceRecorder::Active() {
  return g_active;
}

void TraceRecorder::InstallRoutines(const FilterEntryTable& table, FilterProc* proc) {
  for (const RoutineSlot& slot : kRoutines) table.SetSoRtn(slot.id, slot.routine, proc);
  if (options_.extensions)
    table.SetSoRtn(DF_RTN_EXTENSION, Erase<DfEmitRecordFn>(EmitExtensionRecord), proc);
}

void TraceRecorder::Line(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.put('\n');
}

void TraceRecorder::EntryCall(std::string_view name) {
  Line("> " + std::string(name));
}

void TraceRecorder::EntryCallOpen(uint16_t formatId) {
  Line("> VwStreamOpen " + FormatHex(formatId, 3));
}

void TraceRecorder::EntryResult(int32_t result) {
  Line("< " + FormatNumber(result));
}

void TraceRecorder::EntryResultNone() {
  Line("< -");
}

void TraceRecorder::EntryAborted() {
  Line("< abort");
}

void TraceRecorder::OpenedFileInfo(const FileInfo& info) {
  Line("= FileInfo " + N(info.SectionKind) + " " + FormatHex(info.FileCharSet, 8) + " " +
       FormatString(info.FormatName, kFormatNameLimit));
}

void TraceRecorder::Comment(std::string_view text) {
  Line("# " + std::string(text));
}

void TraceRecorder::SubFileOpened(uint32_t kind, const SubFileSpec* request, int32_t result) {
  std::string line = "= OpenSubFile " + N(kind);
  if (request != nullptr && kind == DF_SUBFILE_RANGE) {
    line += " " + N(request->u.Range.Start) + " " + N(request->u.Range.Length);
  } else if (request != nullptr && kind == DF_SUBFILE_STREAM) {
    line += " " + FormatString(request->u.StreamName, kStreamNameLimit);
  }
  Line(line + " " + FormatNumber(result));
}

void TraceRecorder::SubFileClosed(std::string_view label) {
  Line("= Close " + FormatString(label.data(), label.size()));
}

int32_t TraceRecorder::OnBreak(uint16_t code, uint16_t zero) {
  Emit([&] { return "5 Break " + N(code) + " " + N(zero); });
  if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) slideEnd_ = code;
  if (code != DF_BREAK_OBJECT) return 0;
  ++questions_;
  if (options_.stopAt == 0 || questions_ != options_.stopAt) return 0;
  stopAnswered_ = true;
  Emit([] { return std::string("# stop"); });
  return DF_BREAK_STOP;
}

std::jmp_buf* TraceRecorder::OnAbort(uint32_t zero) {
  Emit([&] { return "20 Abort " + N(zero); });
  abortCalled_ = true;
  return options_.abortReturns ? nullptr : abortTarget_;
}

}  // namespace dfhost
