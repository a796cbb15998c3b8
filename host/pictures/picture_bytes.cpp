/*
 * Reads an embedded picture's block and tells its format from signatures, decoding nothing.
 * ReadBytes delivers the whole block from the file or one of its streams; Recognise then finds the
 * kind and where the picture starts inside the block, and the kind leads to a name and an
 * extension through one table. No state is kept between calls.
 */
#include "picture_bytes.h"

#include <array>
#include <cstring>
#include <string_view>

#include "host/io/detect.h"

namespace dfhost::pictures {

namespace {

using Bytes = std::span<const uint8_t>;

// Like Le32, gives 0 past the end, which no signature test accepts, so short blocks simply fail to
// match.
uint16_t Le16(Bytes b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
bool Has(Bytes b, size_t at, std::string_view magic) {
  return at + magic.size() <= b.size() &&
         std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

// Where the kind's signature would be found when the picture starts at `at`.
Kind KindAt(Bytes b, size_t at) {
  if (Has(b, at, "\xD7\xCD\xC6\x9A")) return Kind::PlaceableWmf;
  if (Has(b, at, "\xC5\xD0\xD3\xC6")) return Kind::DosEps;
  if (Has(b, at, "%!PS")) return Kind::Eps;
  // The info header's size at offset 14 must fit as well, since two letters turn up by chance.
  if (Has(b, at, "BM") && Le32(b, at + 14) >= 12 && Le32(b, at + 14) <= 124) return Kind::Bmp;
  const uint32_t dibHeader = Le32(b, at);
  // The plane count, at offset 8 in the 12-byte header and 12 in the others, must be 1.
  if ((dibHeader == 40 || dibHeader == 12 || dibHeader == 108 || dibHeader == 124) &&
      Le16(b, at + (dibHeader == 12 ? 8 : 12)) == 1) {
    return Kind::Dib;
  }
  const uint16_t wmfType = Le16(b, at);
  const uint16_t wmfVersion = Le16(b, at + 4);
  if ((wmfType == 1 || wmfType == 2) && Le16(b, at + 2) == 9 &&
      (wmfVersion == 0x300 || wmfVersion == 0x100)) {
    return Kind::Wmf;
  }
  // A picture record: size, frame, then the version opcode (1 or 2).
  if (Has(b, at + 10, "\x11\x01") || Has(b, at + 10, std::string_view("\x00\x11\x02\xFF", 4))) {
    // The explicit length above is needed because that signature starts with a zero byte.
    return Kind::Pict;
  }
  return Kind::Unknown;
}

// Blocks of some writers put a few bytes of their own before the picture;
// look a little way in for a signature that cannot be mistaken.
constexpr size_t kSearchWindow = 64;

}  // namespace

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                    static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
}
namespace {

struct KindNames {
  const char* name;
  const char* extension;
};

// In the order of Kind; the last entry serves Unknown and any other value.
constexpr std::array<KindNames, 8> kKindNames = {{{"WMF", "wmf"},
                                                  {"WMF", "wmf"},
                                                  {"PICT", "pct"},
                                                  {"DIB", "dib"},
                                                  {"BMP", "bmp"},
                                                  {"EPS", "eps"},
                                                  {"EPS", "eps"},
                                                  {"unknown", "bin"}}};
// Stops the build when a kind is added without its row. It relies on Unknown staying the last
// kind, and it cannot notice rows in the wrong order.
static_assert(kKindNames.size() == static_cast<size_t>(Kind::Unknown) + 1);

const KindNames& NamesOf(Kind kind) {
  const auto at = static_cast<size_t>(kind);
  return kKindNames[at < kKindNames.size() ? at : kKindNames.size() - 1];
}

}  // namespace

const char* KindName(Kind kind) {
  return NamesOf(kind).name;
}

const char* Extension(Kind kind) {
  return NamesOf(kind).extension;
}

// The result's `start` is 0 or at most 63. Weaker signatures such as the two letters of a bitmap
// count only at 0, where chance matches are less likely.
Recognised Recognise(std::span<const uint8_t> bytes) {
  if (const Kind k = KindAt(bytes, 0); k != Kind::Unknown) return {k, 0};
  for (size_t at = 1; at < kSearchWindow && at < bytes.size(); ++at) {
    const Kind k = KindAt(bytes, at);
    // Only signatures of four bytes or more count away from the start.
    if (k == Kind::PlaceableWmf || k == Kind::DosEps || k == Kind::Eps || k == Kind::Wmf) {
      return {k, at};
    }
  }
  return {};
}

std::optional<ByteBuffer> ReadBytes(const std::shared_ptr<const ByteSource>& filePtr,
                                    const model::PictureInfo& info, std::string& reason) {
  // The pointer must not be null: it is dereferenced before any check.
  const ByteSource& file = *filePtr;
  if (info.length == 0) {
    reason = "no picture data";
    return std::nullopt;
  }
  // Checked before the allocation, which takes its size from the description.
  if (info.length > kMaxPictureBytes) {
    reason = "picture data too large (" + std::to_string(info.length) + " bytes)";
    return std::nullopt;
  }
  // Owns the opened stream until the function returns; `source` merely points to it.
  std::shared_ptr<const ByteSource> stream;
  const ByteSource* source = &file;
  if (info.sourceFlags == model::kSourceStream) {
    const std::string name = info.streamName.empty() ? DF_DATA_STREAM_NAME : info.streamName;
    stream = OpenCompoundStream(filePtr, name);
    if (!stream) {
      reason = "no stream \"" + info.streamName + "\" for the picture";
      return std::nullopt;
    }
    source = stream.get();
  }
  // The first test keeps the subtraction from wrapping: with size 100, offset 90 leaves 10, so a
  // length of 20 is refused.
  if (info.offset > source->size() || info.length > source->size() - info.offset) {
    reason = "picture data beyond the end of the file";
    return std::nullopt;
  }
  ByteBuffer bytes(info.length);
  // Fewer bytes than asked for is a failure, never a partly filled block.
  if (source->ReadAt(info.offset, bytes.data(), bytes.size()) !=
      static_cast<int64_t>(bytes.size())) {
    reason = "cannot read the picture data";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace dfhost::pictures
