/*
 * Turns what a filter sends to its host, and what the host does around it, into lines of text on
 * an output stream. An output routine hands a lambda to Emit, which builds the line and passes it
 * to Line; the leading number is the routine's id. The drive's notifications and the sub-file
 * events go to Line directly, so a failure there reaches the caller. The counters for break
 * questions, patterns and gradients run on for the recorder's whole life, so a second document on
 * the same recorder continues them.
 */
#include "trace_recorder.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace dfhost {

namespace {

// Copies instead of casting, because a payload need not be aligned for a 32-bit read. The caller
// passes at least one available byte; with fewer than four, the untouched bytes of word stay zero.
// On a little-endian host the two bytes 01 02 give 0x0201.
uint32_t WordAt(const unsigned char* bytes, size_t available) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, available < 4 ? available : 4);
  return word;
}

}  // namespace

// The decimal range covers signed and unsigned 16-bit values alike: 0xFFFFFFFF prints as -1 and
// 65535 as itself, while 65536 becomes 0x00010000 and -32769 becomes 0xFFFF7FFF.
std::string FormatNumber(uint32_t value) {
  const auto asSigned = static_cast<int32_t>(value);
  if (asSigned >= -32768 && asSigned <= 65535) return std::to_string(asSigned);
  return FormatHex(value, 8);
}

std::string FormatHex(uint32_t value, int digits) {
  // Room for 0x, the eight digits a 32-bit value can need and the NUL. A digits value above 13
  // would be cut short by snprintf; the callers here pass at most 8.
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%0*X", digits, static_cast<unsigned>(value));
  return text.data();
}

// Zero words are only counted until a non-zero word or the end settles how to print the run. The
// words 5 0 0 0 0 7 give "5 0*4 7", but 5 0 0 0 7 stays "5 0 0 0 7".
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
  // Writes the zeros that end the payload; without this call they would vanish from the line.
  flushZeros();
  return text;
}

// The text must not be null. The limit is tested before the byte is read, so a fixed-size field
// filled to its end without a NUL is not overrun.
std::string FormatString(const char* text, size_t limit) {
  std::string quoted = "\"";
  for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
    // Unsigned, so that a byte such as 0xE9 escapes as \xE9; a negative char would be
    // sign-extended and print as eight digits.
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

// The limits come from the arrays themselves and so follow any change of the structs. sizeof does
// not evaluate its operand, so no object is made.
constexpr size_t kStreamNameLimit = sizeof(SubFileSpec{}.u.StreamName);
constexpr size_t kFormatNameLimit = sizeof(FileInfo{}.FormatName);

}  // namespace

// Catches everything, including a failure inside Line, because the routines are called from the
// filter through a C interface and an exception must not unwind through it.
template <class Build>
void TraceRecorder::Emit(Build build) {
  try {
    Line(build());
  } catch (...) {
  }
}

int32_t TraceRecorder::Character(uint16_t code) {
  Emit([&] { return "1 Char " + FormatHex(code, 4); });
  return 0;
}

int32_t TraceRecorder::SpecialCharacter(uint16_t code) {
  Emit([&] { return "2 Special " + N(code); });
  return 0;
}

int32_t TraceRecorder::TabStop(const int32_t* record) {
  Emit([&] { return "4 TabStop" + Payload(record, DF_TAB_BYTES); });
  return 0;
}

int32_t TraceRecorder::Break(uint16_t code, uint16_t zero) {
  return OnBreak(code, zero);
}

int32_t TraceRecorder::Section(uint32_t kind, uint32_t zero1, uint32_t zero2) {
  Emit([&] { return "18 Section " + N(kind) + " " + N(zero1) + " " + N(zero2); });
  return 0;
}

// The line is written before the answer is given, so it is in the trace even when the answer makes
// the read be left.
AbortAnswer TraceRecorder::AbortRead(uint32_t zero) {
  Emit([&] { return "20 Abort " + N(zero); });
  return options_.abortReturns ? AbortAnswer::Return : AbortAnswer::Leave;
}

int32_t TraceRecorder::PaletteBegin() {
  Emit([] { return std::string("27 PaletteBegin"); });
  return 0;
}

int32_t TraceRecorder::PaletteColor(uint16_t red, uint16_t green, uint16_t blue) {
  Emit([&] { return "28 PaletteColor " + N(red) + " " + N(green) + " " + N(blue); });
  return 0;
}

int32_t TraceRecorder::PaletteEnd() {
  Emit([] { return std::string("29 PaletteEnd"); });
  return 0;
}

int32_t TraceRecorder::FontName(uint32_t one, const char* faceName) {
  Emit([&] {
    return "32 FontName " + N(one) + " " +
           (faceName == nullptr ? std::string("null")
                                : FormatString(faceName, DF_FACE_NAME_BYTES));
  });
  return 0;
}

int32_t TraceRecorder::SectionHeader(const uint32_t* header) {
  Emit([&] { return "37 SectionHeader" + Payload(header, DF_SECTION_BYTES); });
  return 0;
}

int32_t TraceRecorder::ObjectRecord(uint32_t code, uint32_t size, const void* payload) {
  Emit([&] {
    return "38 Object " + FormatHex(code, 3) + " " + N(size) + Payload(payload, size);
  });
  return 0;
}

int32_t TraceRecorder::AttributeRecord(uint32_t code, uint32_t size, const void* payload) {
  Emit([&] {
    return "39 Attribute " + FormatHex(code, 3) + " " + N(size) + Payload(payload, size);
  });
  return 0;
}

int32_t TraceRecorder::PictureInfo(const void* info) {
  Emit([&] { return "44 PictureInfo" + Payload(info, DF_PICTURE_BYTES); });
  return 0;
}

// Only the first word behind data is read, and a null pointer is shown as such: "[5]" against
// "null".
int32_t TraceRecorder::TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data) {
  Emit([&] {
    return "49 TagBegin " + FormatHex(tag, 8) + " " + N(instance) +
           (data == nullptr ? std::string(" null") : " [" + N(*data) + "]");
  });
  return 0;
}

int32_t TraceRecorder::TagEnd(uint32_t tag, int32_t instance) {
  Emit([&] { return "50 TagEnd " + FormatHex(tag, 8) + " " + FormatNumber(instance); });
  return 0;
}

int32_t TraceRecorder::Bullet(uint32_t kind, uint32_t zero, const void* bullet) {
  Emit([&] {
    return "70 Bullet " + N(kind) + " " + N(zero) + Payload(bullet, DF_BULLET_BYTES);
  });
  return 0;
}

int32_t TraceRecorder::PlacePicture(uint32_t zero, uint32_t pictureNumber,
                                    const void* placement) {
  Emit([&] {
    return "75 PicturePlace " + N(zero) + " " + N(pictureNumber) +
           Payload(placement, DF_PLACEMENT_BYTES);
  });
  return 0;
}

int32_t TraceRecorder::TextColor(uint32_t zero, uint32_t colour) {
  Emit([&] { return "88 TextColor " + N(zero) + " " + FormatHex(colour, 8); });
  return 0;
}

int32_t TraceRecorder::CharacterSet(uint32_t charSet) {
  Emit([&] { return "90 CharSet " + FormatHex(charSet, 8); });
  return 0;
}

// The id is counted and stored outside Emit, so the filter receives it even if the line is
// dropped. Ids start at 1.
int32_t TraceRecorder::RegisterPattern(uint32_t one, uint32_t size, uint32_t planes,
                                       const void* bitmap, uint32_t* id) {
  const uint32_t next = ++patterns_;
  if (id != nullptr) *id = next;
  Emit([&] {
    return "91 Pattern " + N(one) + " " + N(size) + " " + N(planes) + Payload(bitmap, size) +
           " -> " + N(next);
  });
  return 0;
}

// Gradients have a counter of their own, so the first gradient is 1 however many patterns came
// before.
int32_t TraceRecorder::RegisterGradient(const void* descriptor, uint32_t* id) {
  const uint32_t next = ++gradients_;
  if (id != nullptr) *id = next;
  Emit([&] {
    return "92 Gradient" + Payload(descriptor, DF_GRADIENT_BYTES) + " -> " + N(next);
  });
  return 0;
}

int32_t TraceRecorder::TextAttribute(uint32_t code, int32_t value1, int32_t value2,
                                     int32_t value3) {
  Emit([&] {
    return "99 TextAttr " + FormatHex(code, 2) + " " + FormatNumber(value1) + " " +
           FormatNumber(value2) + " " + FormatNumber(value3);
  });
  return 0;
}

// Extension records print like routines 38 and 39, under a name of their
// own for each code the filter sends.
int32_t TraceRecorder::ExtensionRecord(uint32_t code, uint32_t size, const void* payload) {
  Emit([&] {
    // Kept for a code the switch does not know; the code itself is printed too, so such a record
    // can still be told apart.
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
      case DF_EXT_LINE_STYLE:
        name = "LineStyle";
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

TraceRecorder::TraceRecorder(std::ostream& out, RecorderOptions options)
    : out_(out), options_(options) {}

TraceRecorder::~TraceRecorder() = default;

// Null when no sink is active and also when the active one is another kind of OutputSink, which
// the cast detects.
TraceRecorder* TraceRecorder::Active() {
  const SinkActivation* activation = SinkActivation::Current();
  return activation == nullptr ? nullptr : dynamic_cast<TraceRecorder*>(&activation->sink());
}

void TraceRecorder::InstallRoutines(const FilterEntryTable& table, FilterProc* proc) {
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  dfhost::InstallRoutines(table, proc, *this);
}

void TraceRecorder::Line(std::string_view text) {
  // Written by length, since a string_view need not end in a NUL. Nothing is flushed here.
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

// The kind decides which union member may be read; for another kind or a null request only kind
// and result are printed. A range from 16 with length 0xFFFFFFFE and result 0 gives "= OpenSubFile
// 8 16 -2 0".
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
  // The size serves as the limit, so the label needs no NUL, though an embedded one ends the
  // output.
  Line("= Close " + FormatString(label.data(), label.size()));
}

// Only object breaks count as questions. With stopAt 2 the first gets 0, the second DF_BREAK_STOP,
// and the third 0 again, because the count must equal stopAt and is never reset. The break is
// printed first, so "# stop" follows the line it answers.
int32_t TraceRecorder::OnBreak(uint16_t code, uint16_t zero) {
  Emit([&] { return "5 Break " + N(code) + " " + N(zero); });
  if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) slideEnd_ = code;
  if (code != DF_BREAK_OBJECT) return 0;
  ++questions_;
  if (options_.stopAt == 0 || questions_ != options_.stopAt) return 0;
  // Set before the line is emitted, so the flag holds even if that line is dropped.
  stopAnswered_ = true;
  Emit([] { return std::string("# stop"); });
  return DF_BREAK_STOP;
}

void TraceRecorder::Calling(EntryPoint entry, uint16_t formatId) {
  switch (entry) {
    case EntryPoint::Open:
      EntryCallOpen(formatId);
      break;
    case EntryPoint::Section:
      EntryCall("VwStreamSection");
      break;
    case EntryPoint::Read:
      EntryCall("VwStreamRead");
      break;
    case EntryPoint::Close:
      EntryCall("VwStreamClose");
      break;
    // Silent here and in Returned alike; printing in just one of them would leave a call without
    // its result, or the reverse.
    case EntryPoint::SaveRestore:
      break;
  }
}

// VwStreamClose returns nothing, so result is ignored for it and a dash is printed in its place.
void TraceRecorder::Returned(EntryPoint entry, int16_t result) {
  if (entry == EntryPoint::SaveRestore) return;
  if (entry == EntryPoint::Close) {
    EntryResultNone();
  } else {
    EntryResult(result);
  }
}

void TraceRecorder::Abandoned(EntryPoint) {
  EntryAborted();
}

void TraceRecorder::Opened(const FileInfo& info) {
  OpenedFileInfo(info);
}

void TraceRecorder::LimitReached() {
  Comment("limit");
}

}  // namespace dfhost
