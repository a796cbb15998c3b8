#include "detect.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dfhost {

namespace {

constexpr uint32_t kNewestOldGeneration = 3;  // below this the filter reads nothing

// The presentation magic as the data starts with it in either byte order.
constexpr std::array<char, 4> MagicBytes(bool bigEndian) {
  std::array<char, 4> bytes{};
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>(DF_PRESENTATION_MAGIC >> 8 * (bigEndian ? 3 - i : i));
  return bytes;
}
constexpr std::array<char, 4> kMagicLittle = MagicBytes(false);
constexpr std::array<char, 4> kMagicBig = MagicBytes(true);
constexpr std::string_view kCompoundSignature(DF_COMPOUND_SIGNATURE,
                                              DF_COMPOUND_SIGNATURE_BYTES);

bool StartsWith(const ByteSource& source, std::string_view expected) {
  std::array<char, 8> head{};
  const size_t n = std::min(expected.size(), head.size());
  return source.ReadAt(0, head.data(), n) == static_cast<int64_t>(n) &&
         std::string_view(head.data(), n) == expected;
}

bool StartsWithMagic(const ByteSource& source) {
  return StartsWith(source, {kMagicLittle.data(), kMagicLittle.size()}) ||
         StartsWith(source, {kMagicBig.data(), kMagicBig.size()});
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
  detection.bigEndian = head[0] != DF_MAGIC_LE_FIRST_BYTE;
  detection.generation = Generation(head, detection.bigEndian);
  if (detection.generation < kNewestOldGeneration) {
    throw DetectError(DetectFailure::NotPresentation,
                      "generation-" + std::to_string(detection.generation) +
                          " presentation: not a format the filter reads");
  }
}

uint16_t FormatId(const Detection& d) {
  const bool newLayout = d.generation > kNewestOldGeneration;
  if (d.prefixed) return newLayout ? DF_FORMAT_PREFIX4 : DF_FORMAT_PREFIX3;
  if (d.bigEndian) return newLayout ? DF_FORMAT_BE4 : DF_FORMAT_BE3;
  return newLayout ? DF_FORMAT_LE4 : DF_FORMAT_LE3;
}

// The presentation data of `view` (the file, or the file after the prefix),
// or null when `view` holds none.
std::shared_ptr<const ByteSource> DataOf(const std::shared_ptr<const ByteSource>& view,
                                         Detection& detection) {
  if (StartsWithMagic(*view)) return view;
  if (!StartsWith(*view, kCompoundSignature)) return nullptr;
  if (!view->IsCompound()) {
    throw DetectError(DetectFailure::NoStream,
                      "damaged compound file: its directory is unreadable");
  }
  auto stream = view->OpenStream(DF_DATA_STREAM_NAME);
  if (!stream) {
    const auto names = view->StreamNames();
    const bool listed =
        std::find(names.begin(), names.end(), DF_DATA_STREAM_NAME) != names.end();
    throw DetectError(DetectFailure::NoStream,
                      listed ? "compound file whose \"" DF_DATA_STREAM_NAME
                               "\" stream cannot be read"
                             : "compound file without a \"" DF_DATA_STREAM_NAME "\" stream");
  }
  if (!StartsWithMagic(*stream)) {
    throw DetectError(DetectFailure::NotPresentation,
                      "the \"" DF_DATA_STREAM_NAME "\" stream holds no presentation data");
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
    auto view = std::make_shared<RangeSource>(file, DF_PREFIX_BYTES, kMaxFileSize);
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
    case DF_FORMAT_LE4:
    case DF_FORMAT_LE3:
    case DF_FORMAT_LE_LATEST:
      return DF_FORMAT_NAME;
    case DF_FORMAT_BE3:
    case DF_FORMAT_BE4:
    case DF_FORMAT_BE_LATEST:
    case DF_FORMAT_PREFIX3:
    case DF_FORMAT_PREFIX4:
      return "Mac " DF_FORMAT_NAME;
    default:
      return "unknown";
  }
}

}  // namespace dfhost
