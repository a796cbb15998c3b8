#include "pictures.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/drive/installed.h"
#include "host/io/detect.h"
#include "pictures_dib.h"
#include "pictures_wmf.h"

namespace dfhost::pictures {

namespace {

using Bytes = std::span<const uint8_t>;

uint16_t Le16(Bytes b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
uint32_t Le32(Bytes b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                    static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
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
  if (Has(b, at, "BM") && Le32(b, at + 14) >= 12 && Le32(b, at + 14) <= 124) return Kind::Bmp;
  const uint32_t dibHeader = Le32(b, at);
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
    return Kind::Pict;
  }
  return Kind::Unknown;
}

// Blocks of some writers put a few bytes of their own before the picture;
// look a little way in for a signature that cannot be mistaken.
constexpr size_t kSearchWindow = 64;

// In the library directory, in a folder of the host's own modules.
constexpr const char* kMagickModule = "deckfilter/libdeckfilter_magick.so";

// GraphicsMagick is loaded only when a picture needs it (Mac pictures and
// EPS): it links dozens of image libraries whose start-up would otherwise
// cost every run of the program.
class MagickModule {
 public:
  using DecodeFn = int (*)(const unsigned char*, size_t, const char*, unsigned*, unsigned*,
                           unsigned char**, char*, size_t);
  using FreeFn = void (*)(unsigned char*);

  static MagickModule& Get() {
    static MagickModule module;
    return module;
  }
  DecodeFn decode = nullptr;
  FreeFn release = nullptr;
  std::string problem;

 private:
  MagickModule() {
    if (void* handle = OpenModule(kMagickModule, "DECKFILTER_MAGICK_MODULE")) {
      decode = reinterpret_cast<DecodeFn>(dlsym(handle, "DfMagickDecode"));
      release = reinterpret_cast<FreeFn>(dlsym(handle, "DfMagickFree"));
      if (decode != nullptr && release != nullptr) return;
    }
    decode = nullptr;
    problem = "the GraphicsMagick decoder (libdeckfilter_magick.so) is not available";
  }
};

cairo_surface_t* DecodeWithMagick(Bytes data, const char* format, std::string& error) {
  MagickModule& module = MagickModule::Get();
  if (module.decode == nullptr) {
    error = module.problem;
    return nullptr;
  }
  unsigned width = 0, height = 0;
  unsigned char* pixels = nullptr;
  char message[256] = {0};
  if (module.decode(data.data(), data.size(), format, &width, &height, &pixels, message,
                    sizeof message) != 0 ||
      pixels == nullptr) {
    error = message[0] != 0 ? message : "the decoder gave no picture";
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    for (size_t y = 0; y < height; ++y)
      std::memcpy(out + y * stride, pixels + y * width * 4, width * 4);
    cairo_surface_mark_dirty(surface);
  } else {
    cairo_surface_destroy(surface);
    surface = nullptr;
    error = "picture too large to draw";
  }
  module.release(pixels);
  return surface;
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
  const ByteSource& file = *filePtr;
  if (info.length == 0) {
    reason = "no picture data";
    return std::nullopt;
  }
  if (info.length > kMaxPictureBytes) {
    reason = "picture data too large (" + std::to_string(info.length) + " bytes)";
    return std::nullopt;
  }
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
  if (info.offset > source->size() || info.length > source->size() - info.offset) {
    reason = "picture data beyond the end of the file";
    return std::nullopt;
  }
  ByteBuffer bytes(info.length);
  if (source->ReadAt(info.offset, bytes.data(), bytes.size()) !=
      static_cast<int64_t>(bytes.size())) {
    reason = "cannot read the picture data";
    return std::nullopt;
  }
  return bytes;
}

Decoded Decode(std::span<const uint8_t> bytes, Kind& kind, std::string& error) {
  const Recognised r = Recognise(bytes);
  kind = r.kind;
  Decoded decoded;
  if (r.kind == Kind::Unknown) {
    error = "not a picture format this program reads";
    return decoded;
  }
  const Bytes picture = bytes.subspan(r.start);
  const uint8_t* data = picture.data();
  const size_t size = picture.size();
  cairo_surface_t*& surface = decoded.surface;
  switch (r.kind) {
    case Kind::Wmf:
    case Kind::PlaceableWmf:
      surface = PlayWmf(data, size, decoded.width, decoded.height, error);
      if (surface != nullptr) decoded.metafile = picture;
      break;
    case Kind::Bmp:
      surface = size > 14 ? DecodeDib(data + 14, size - 14, error) : nullptr;
      if (size <= 14) error = "bitmap file cut short";
      break;
    case Kind::Dib:
      surface = DecodeDib(data, size, error);
      break;
    case Kind::Pict: {
      // Picture files start with 512 bytes that readers skip.
      std::vector<uint8_t> file(512, 0);
      file.insert(file.end(), data, data + size);
      surface = DecodeWithMagick(file, "PICT", error);
      break;
    }
    case Kind::DosEps: {
      const uint32_t start = Le32(picture, 4), length = Le32(picture, 8);
      if (start < size && length <= size - start) {
        surface = DecodeWithMagick(picture.subspan(start, length), "EPS", error);
      } else {
        error = "EPS header points outside the picture";
      }
      break;
    }
    case Kind::Eps:
      surface = DecodeWithMagick(picture, "EPS", error);
      break;
    case Kind::Unknown:
      break;
  }
  if (surface != nullptr && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    decoded.width = cairo_image_surface_get_width(surface);
    decoded.height = cairo_image_surface_get_height(surface);
  }
  return decoded;
}

struct PictureCache::Entry {
  bool loaded = false;
  Kind kind = Kind::Unknown;
  cairo_surface_t* surface = nullptr;
  double width = 0;
  double height = 0;
  std::vector<uint8_t> metafile;
  ~Entry() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

PictureCache::PictureCache(std::shared_ptr<const ByteSource> file,
                           const model::Document& document, std::string fileLabel,
                           std::ostream* warnings)
    : file_(std::move(file)),
      document_(document),
      label_(std::move(fileLabel)),
      warnings_(warnings) {}

PictureCache::~PictureCache() = default;

Decoded PictureCache::Picture(uint32_t number) {
  const Entry& entry = Load(number);
  return Decoded{entry.surface, entry.width, entry.height, entry.metafile};
}

Kind PictureCache::KindOf(uint32_t number) {
  return Load(number).kind;
}

PictureCache::Entry& PictureCache::Load(uint32_t number) {
  std::unique_ptr<Entry>& slot = entries_[number];
  if (!slot) slot = std::make_unique<Entry>();
  Entry& entry = *slot;
  if (entry.loaded) return entry;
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
  const auto bytes = ReadBytes(file_, *info, reason);
  if (!bytes) {
    warn(reason);
    return entry;
  }
  std::string error;
  const Decoded decoded = Decode(bytes->bytes(), entry.kind, error);
  entry.surface = decoded.surface;
  entry.width = decoded.width;
  entry.height = decoded.height;
  // The span points into the bytes read here, which go: the entry keeps them.
  entry.metafile.assign(decoded.metafile.begin(), decoded.metafile.end());
  if (entry.surface == nullptr) {
    warn(entry.kind == Kind::Unknown
             ? error
             : std::string("cannot decode the ") + KindName(entry.kind) + " picture: " + error);
  }
  return entry;
}

}  // namespace dfhost::pictures
