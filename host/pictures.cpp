/*
 * Finds a picture's bytes in the presentation or in one of its streams, tells the format from
 * signatures and turns the picture into a cairo image through GraphicsMagick. The cache's Load
 * runs this path once per picture number: ReadBytes fetches the block, Recognise gives its kind
 * and start, Prepared puts it in the form the decoder accepts, and the decoded pixels go
 * premultiplied into an ARGB32 surface. A failure leaves a warning and an entry without an image;
 * that entry is kept too, so a bad picture is neither retried nor reported twice.
 */
#include "pictures.h"

#include <Magick++.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dfhost::pictures {

namespace {

// Answers 0 past the end, so the signature tests can probe any offset without looking at the size
// first; 0 is none of the values they compare with.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
// The top byte is widened before its shift, because 128 or more shifted by 24 does not fit a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                    static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
}
bool Has(const std::vector<uint8_t>& b, size_t at, std::string_view magic) {
  return at + magic.size() <= b.size() &&
         std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

// Where the kind's signature would be found when the picture starts at `at`.
Kind KindAt(const std::vector<uint8_t>& b, size_t at) {
  if (Has(b, at, "\xD7\xCD\xC6\x9A")) return Kind::PlaceableWmf;
  if (Has(b, at, "\xC5\xD0\xD3\xC6")) return Kind::DosEps;
  if (Has(b, at, "%!PS")) return Kind::Eps;
  // Two letters are weak evidence, so the info header behind the 14-byte file header must also
  // state a believable size.
  if (Has(b, at, "BM") && Le32(b, at + 14) >= 12 && Le32(b, at + 14) <= 124) return Kind::Bmp;
  const uint32_t dibHeader = Le32(b, at);
  // The 12-byte header has its plane count at offset 8, the longer ones at 12; a count of 1 backs
  // up the header size.
  if ((dibHeader == 40 || dibHeader == 12 || dibHeader == 108 || dibHeader == 124) &&
      Le16(b, at + (dibHeader == 12 ? 8 : 12)) == 1) {
    return Kind::Dib;
  }
  const uint16_t wmfType = Le16(b, at);
  const uint16_t wmfVersion = Le16(b, at + 4);
  // A metafile without the placeable header: type, a header size of 9 words and a version have to
  // agree, six bytes in all.
  if ((wmfType == 1 || wmfType == 2) && Le16(b, at + 2) == 9 &&
      (wmfVersion == 0x300 || wmfVersion == 0x100)) {
    return Kind::Wmf;
  }
  // A picture record: size, frame, then the version opcode (1 or 2).
  if (Has(b, at + 10, "\x11\x01") || Has(b, at + 10, std::string_view("\x00\x11\x02\xFF", 4))) {
    // The second signature begins with a zero byte, hence its explicit length: as a plain literal
    // it would count as empty and match nearly anything.
    return Kind::Pict;
  }
  return Kind::Unknown;
}

// Blocks of some writers put a few bytes of their own before the picture;
// look a little way in for a signature that cannot be mistaken.
constexpr size_t kSearchWindow = 64;

std::once_flag g_magickInit;

// The start-up and the limits are done by the first call only, however many caches there are; Load
// calls this before it makes any Magick object.
void InitMagick() {
  std::call_once(g_magickInit, [] {
    Magick::InitializeMagick(nullptr);
    // A hostile picture must not take the machine's memory.
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 512ull << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, 64ull << 20);
    // Load tests the decoded size against the same 16384 a side.
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 16384);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 16384);
  });
}

// The bytes in the form the decoder reads, and its name for the format.
std::pair<std::vector<uint8_t>, std::string> Prepared(const std::vector<uint8_t>& bytes,
                                                      Recognised r) {
  // Drops whatever comes before the signature, so the offsets below count from the picture's own
  // start.
  std::vector<uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(r.start), bytes.end());
  switch (r.kind) {
    case Kind::Dib: {
      // A device-independent bitmap lacks the file header of a BMP file.
      const uint32_t header = Le32(data, 0);
      uint32_t colors = 0;
      uint16_t bits = 0;
      uint32_t compression = 0;
      // The old 12-byte header has palette entries of 3 bytes: 4 bits a pixel make 16 colours, so
      // 48 bytes.
      if (header == 12) {
        bits = Le16(data, 10);
        colors = bits <= 8 ? 1u << bits : 0;
        colors *= 3;
      } else {
        bits = Le16(data, 14);
        compression = Le32(data, 16);
        const uint32_t used = Le32(data, 32);
        // A used count of 0 means the full palette of the depth, at 4 bytes an entry: 8 bits give
        // 256 entries, 1024 bytes. Above 8 bits there is a palette only when a count is stated.
        colors = (used != 0 ? std::min<uint32_t>(used, 256) : (bits <= 8 ? 1u << bits : 0)) * 4;
        if (compression == 3 && header == 40) colors += 12;  // the three bit-field masks
      }
      // Where the pixels begin in the finished file: a 40-byte header with a full 8-bit palette
      // gives 14 + 40 + 1024 = 1078.
      const uint32_t offset = 14 + header + colors;
      const uint32_t size = static_cast<uint32_t>(data.size() + 14);
      std::vector<uint8_t> file = {'B', 'M'};
      // File size, reserved zero and pixel offset, low byte first; with the two letters they make
      // up the 14-byte file header.
      for (uint32_t v : {size, 0u, offset}) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
      }
      file.insert(file.end(), data.begin(), data.end());
      return {std::move(file), "BMP"};
    }
    case Kind::Bmp:
      return {std::move(data), "BMP"};
    case Kind::Pict: {
      // Picture files start with 512 bytes that readers skip.
      std::vector<uint8_t> file(512, 0);
      file.insert(file.end(), data.begin(), data.end());
      return {std::move(file), "PICT"};
    }
    case Kind::DosEps: {
      const uint32_t start = Le32(data, 4);
      const uint32_t length = Le32(data, 8);
      // Comparing with what is left after `start` avoids a sum that could wrap. When the range
      // does not fit, the whole block goes to the decoder instead.
      if (start < data.size() && length <= data.size() - start) {
        return {std::vector<uint8_t>(data.begin() + start, data.begin() + start + length),
                "EPS"};
      }
      return {std::move(data), "EPS"};
    }
    case Kind::Eps:
      return {std::move(data), "EPS"};
    case Kind::Wmf:
    case Kind::PlaceableWmf:
      return {std::move(data), "WMF"};
    case Kind::Unknown:
      break;
  }
  return {std::move(data), ""};
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Wmf:
    case Kind::PlaceableWmf:
      return "WMF";
    case Kind::Pict:
      return "PICT";
    case Kind::Dib:
      return "DIB";
    case Kind::Bmp:
      return "BMP";
    case Kind::Eps:
    case Kind::DosEps:
      return "EPS";
    case Kind::Unknown:
      break;
  }
  return "unknown";
}

const char* Extension(Kind kind) {
  switch (kind) {
    case Kind::Wmf:
    case Kind::PlaceableWmf:
      return "wmf";
    case Kind::Pict:
      return "pct";
    case Kind::Dib:
      return "dib";
    case Kind::Bmp:
      return "bmp";
    case Kind::Eps:
    case Kind::DosEps:
      return "eps";
    case Kind::Unknown:
      break;
  }
  return "bin";
}

// Offset 0 is tried with every signature, offsets 1 to 63 only with the stronger ones, and the
// first match wins: a placeable metafile behind 8 extra bytes gives its kind and start 8.
Recognised Recognise(const std::vector<uint8_t>& bytes) {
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

std::optional<std::vector<uint8_t>> ReadBytes(const ByteSource& file,
                                              const model::PictureInfo& info,
                                              std::string& reason) {
  if (info.length == 0) {
    reason = "no picture data";
    return std::nullopt;
  }
  // The length is bounded before a buffer of that size is allocated.
  if (info.length > kMaxPictureBytes) {
    reason = "picture data too large (" + std::to_string(info.length) + " bytes)";
    return std::nullopt;
  }
  // Keeps an opened stream alive until the read is done, since `source` is only a plain pointer to
  // it.
  std::shared_ptr<const ByteSource> stream;
  const ByteSource* source = &file;
  if (info.sourceFlags == model::kSourceStream) {
    stream = file.OpenStream(info.streamName.empty() ? "PP40" : info.streamName);
    if (!stream) {
      reason = "no stream \"" + info.streamName + "\" for the picture";
      return std::nullopt;
    }
    source = stream.get();
  }
  // Written as a subtraction so that offset plus length cannot overflow: offset 90 and length 20
  // in a source of 100 fail, as 20 > 10.
  if (info.offset > source->size() || info.length > source->size() - info.offset) {
    reason = "picture data beyond the end of the file";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(info.length);
  // A short read counts as a failure: the caller gets the whole block or nothing.
  if (source->ReadAt(info.offset, bytes.data(), bytes.size()) !=
      static_cast<int64_t>(bytes.size())) {
    reason = "cannot read the picture data";
    return std::nullopt;
  }
  return bytes;
}

// `loaded` with a null image means the picture was tried and cannot be drawn. The entry owns the
// surface and releases it when the cache goes.
struct PictureCache::Entry {
  bool loaded = false;
  Kind kind = Kind::Unknown;
  cairo_surface_t* image = nullptr;
  ~Entry() {
    if (image != nullptr) cairo_surface_destroy(image);
  }
};

PictureCache::PictureCache(std::shared_ptr<const ByteSource> file,
                           const model::Document& document, std::string fileLabel,
                           std::ostream* warnings)
    : file_(std::move(file)),
      document_(document),
      label_(std::move(fileLabel)),
      warnings_(warnings) {}

// Defined here, where Entry is complete, because unique_ptr needs the full type to delete it.
PictureCache::~PictureCache() = default;

// Null when the picture could not be decoded. The surface stays the cache's: a caller that needs
// it longer must take its own reference.
cairo_surface_t* PictureCache::Image(uint32_t number) {
  return Load(number).image;
}

Kind PictureCache::KindOf(uint32_t number) {
  return Load(number).kind;
}

PictureCache::Entry& PictureCache::Load(uint32_t number) {
  std::unique_ptr<Entry>& slot = entries_[number];
  if (!slot) slot = std::make_unique<Entry>();
  Entry& entry = *slot;
  if (entry.loaded) return entry;
  // Set before the work, so that each early return below leaves an entry that is not tried again.
  entry.loaded = true;
  auto warn = [&](const std::string& reason) {
    if (warnings_ != nullptr) {
      *warnings_ << "deckfilter: " << label_ << ": picture " << number + 1 << ": " << reason
                 << '\n';
    }
  };
  const model::PictureInfo* info = document_.Picture(number);
  if (info == nullptr || !file_) {
    warn("no description of the picture");
    return entry;
  }
  std::string reason;
  const auto bytes = ReadBytes(*file_, *info, reason);
  if (!bytes) {
    warn(reason);
    return entry;
  }
  const Recognised r = Recognise(*bytes);
  entry.kind = r.kind;
  if (r.kind == Kind::Unknown) {
    warn("not a picture format this program reads");
    return entry;
  }
  auto [data, format] = Prepared(*bytes, r);
  InitMagick();
  try {
    Magick::Blob blob(data.data(), data.size());
    Magick::Image image;
    image.magick(format);
    // These formats are drawn at a resolution, which must be set before the read to have an
    // effect.
    if (format == "WMF" || format == "EPS") image.density(Magick::Geometry(144, 144));
    try {
      image.read(blob);
    } catch (const Magick::Warning&) {
      // The picture was read; the decoder only had a remark about it.
    }
    const size_t w = image.columns();
    const size_t h = image.rows();
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
      warn(std::string("cannot decode the ") + KindName(r.kind) + " picture");
      return entry;
    }
    std::vector<uint8_t> pixels(w * h * 4);
    // One byte a channel in the order blue, green, red, alpha, hence the indices 2, 1, 0 in the
    // loop below.
    image.write(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), "BGRA",
                Magick::CharPixel, pixels.data());
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      warn("picture too large to draw");
      return entry;
    }
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    // Cairo chooses the row length, so rows are found by the stride and not by w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (size_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(out + y * static_cast<size_t>(stride));
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = &pixels[(y * w + x) * 4];
        const uint32_t a = image.matte() ? p[3] : 255;
        // ARGB32 holds colours multiplied by alpha: 200 at alpha 128 becomes 200 * 128 / 255 =
        // 100. A picture without an alpha channel counts as opaque.
        auto pre = [a](uint8_t c) { return static_cast<uint32_t>(c) * a / 255; };
        row[x] = a << 24 | pre(p[2]) << 16 | pre(p[1]) << 8 | pre(p[0]);
      }
    }
    cairo_surface_mark_dirty(surface);
    entry.image = surface;
  } catch (const std::exception& e) {
    std::string what = e.what();
    // Only the message's first line is kept, so that a warning stays on one line.
    if (const size_t nl = what.find('\n'); nl != std::string::npos) what.resize(nl);
    warn(std::string("cannot decode the ") + KindName(r.kind) + " picture: " + what);
  }
  return entry;
}

}  // namespace dfhost::pictures
