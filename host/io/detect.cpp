#include "detect.h"

#include <algorithm>
#include <array>

namespace dfhost {

namespace {

constexpr std::array<uint8_t, 4> kMagicLittle = {0xED, 0xDE, 0xAD, 0x0B};
constexpr std::array<uint8_t, 4> kMagicBig = {0x0B, 0xAD, 0xDE, 0xED};
constexpr std::array<uint8_t, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                       0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kNewestOldGeneration = 3;  // below this the filter reads nothing

template <size_t N>
bool StartsWith(const ByteSource& source, const std::array<uint8_t, N>& expected) {
  std::array<uint8_t, N> head{};
  return source.ReadAt(0, head.data(), N) == static_cast<int64_t>(N) && head == expected;
}

uint32_t Generation(const std::array<uint8_t, 8>& head, bool bigEndian) {
  const uint32_t b4 = head[4], b5 = head[5], b6 = head[6], b7 = head[7];
  return bigEndian ? (b4 << 24 | b5 << 16 | b6 << 8 | b7)
                   : (b4 | b5 << 8 | b6 << 16 | b7 << 24);
}

// Fills byte order and generation from the presentation data.
void ReadDataHeader(const ByteSource& data, Detection& detection) {
  std::array<uint8_t, 8> head{};
  const int64_t got = data.ReadAt(0, head.data(), head.size());
  if (got < static_cast<int64_t>(head.size())) {
    throw DetectError(DetectFailure::NotPresentation,
                      "truncated: too short for a presentation header");
  }
  detection.bigEndian = head[0] != 0xED;
  detection.generation = Generation(head, detection.bigEndian);
  if (detection.generation < kNewestOldGeneration) {
    throw DetectError(DetectFailure::NotPresentation,
                      "generation-" + std::to_string(detection.generation) +
                          " presentation: not a format the filter reads");
  }
}

uint16_t FormatId(const Detection& d) {
  const bool newLayout = d.generation > kNewestOldGeneration;
  if (d.prefixed) return newLayout ? 0x61F : 0x61E;
  if (d.bigEndian) return newLayout ? 0x60D : 0x60C;
  return newLayout ? 0x602 : 0x604;
}

// The presentation data of `view` (the file, or the file after the prefix),
// or null when `view` holds none.
std::shared_ptr<const ByteSource> DataOf(const std::shared_ptr<const ByteSource>& view,
                                         Detection& detection) {
  if (StartsWith(*view, kMagicLittle) || StartsWith(*view, kMagicBig)) return view;
  if (!StartsWith(*view, kCompoundSignature)) return nullptr;
  if (!view->IsCompound()) {
    throw DetectError(DetectFailure::NoStream,
                      "damaged compound file: its directory is unreadable");
  }
  auto stream = view->OpenStream("PP40");
  if (!stream) {
    const auto names = view->StreamNames();
    const bool listed = std::find(names.begin(), names.end(), "PP40") != names.end();
    throw DetectError(DetectFailure::NoStream,
                      listed ? "compound file whose \"PP40\" stream cannot be read"
                             : "compound file without a \"PP40\" stream");
  }
  if (!StartsWith(*stream, kMagicLittle) && !StartsWith(*stream, kMagicBig)) {
    throw DetectError(DetectFailure::NotPresentation,
                      "the \"PP40\" stream holds no presentation data");
  }
  detection.compound = true;
  return stream;
}

}  // namespace

Detection DetectFormat(const std::shared_ptr<const ByteSource>& file) {
  if (file->size() == 0) throw DetectError(DetectFailure::NotPresentation, "empty file");
  Detection detection;
  auto data = DataOf(file, detection);
  if (!data) {
    auto view = std::make_shared<RangeSource>(file, kPrefixLength, kMaxFileSize);
    data = DataOf(view, detection);
    detection.prefixed = data != nullptr;
  }
  if (!data) {
    throw DetectError(
        DetectFailure::NotPresentation,
        "not a presentation: no presentation data or compound file at byte 0 or 128");
  }
  ReadDataHeader(*data, detection);
  detection.formatId = FormatId(detection);
  return detection;
}

const char* FormatName(uint16_t formatId) {
  switch (formatId) {
    case 0x602:
    case 0x604:
    case 0x61A:
      return "PowerPoint";
    case 0x60C:
    case 0x60D:
    case 0x61B:
    case 0x61E:
    case 0x61F:
      return "Mac PowerPoint";
    default:
      return "unknown";
  }
}

}  // namespace dfhost
