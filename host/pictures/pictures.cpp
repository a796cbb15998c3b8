/*
 * Decodes embedded pictures to cairo surfaces and caches them under limits on pixels, metafile
 * records and Ghostscript time. The free Decode picks a decoder by the recognised kind; only Mac
 * pictures go to the GraphicsMagick module, loaded on first need. The cache's Load maps a picture
 * number to an entry shared by all numbers with the same bytes, and its own Decode fills that
 * entry. Pixels are charged once for the cache's whole life, while records are charged at each use
 * and refilled by BeginDrawing, which has to be called before each drawing.
 */
#include "pictures.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/io/detect.h"
#include "host/io/installed.h"
#include "pictures_dib.h"
#include "pictures_eps.h"
#include "pictures_wmf.h"

namespace dfhost::pictures {

namespace {

using Bytes = std::span<const uint8_t>;

// In the library directory, in a folder of the host's own modules.
constexpr const char* kMagickModule = "deckfilter/libdeckfilter_magick.so";

// GraphicsMagick is loaded only when a picture needs it (Mac pictures): it
// links dozens of image libraries whose start-up would otherwise
// cost every run of the program.
class MagickModule {
 public:
  using DecodeFn = int (*)(const unsigned char*, size_t, const char*, uint64_t, unsigned*,
                           unsigned*, unsigned char**, char*, size_t);
  using FreeFn = void (*)(unsigned char*);

  // The first call loads the module; the outcome, good or bad, holds for the rest of the run, so a
  // missing module is not looked for again.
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
      // Both functions are needed, as pixels from one must go back through the other. The handle
      // is left open because the pointers are valid only while the module stays loaded.
      if (decode != nullptr && release != nullptr) return;
    }
    decode = nullptr;
    problem = "the GraphicsMagick decoder (libdeckfilter_magick.so) is not available";
  }
};

// The caller owns the surface; null comes with `error` set.
cairo_surface_t* DecodeWithMagick(Bytes data, const char* format, uint64_t maxPixels,
                                  std::string& error) {
  MagickModule& module = MagickModule::Get();
  if (module.decode == nullptr) {
    error = module.problem;
    return nullptr;
  }
  unsigned width = 0, height = 0;
  unsigned char* pixels = nullptr;
  char message[256] = {0};
  if (module.decode(data.data(), data.size(), format, maxPixels, &width, &height, &pixels,
                    message, sizeof message) != 0 ||
      pixels == nullptr) {
    error = message[0] != 0 ? message : "the decoder gave no picture";
    return nullptr;
  }
  cairo_surface_t* surface =
      NewImage(CAIRO_FORMAT_ARGB32, width, height, "picture too large to draw", error);
  if (surface != nullptr) {
    unsigned char* out = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    // The module's rows are packed at width * 4 bytes while cairo's may be padded, so they are
    // copied one by one. The pixels are taken over unchanged and must already be in cairo's
    // layout.
    for (size_t y = 0; y < height; ++y)
      std::memcpy(out + y * stride, pixels + y * width * 4, width * 4);
    cairo_surface_mark_dirty(surface);
  }
  // Given back whether or not the surface could be made.
  module.release(pixels);
  return surface;
}

}  // namespace

// `kind` is set even when decoding fails. The caller owns the surface, and `pixels` tells it how
// much of `maxPixels` was used.
Decoded Decode(std::span<const uint8_t> bytes, Kind& kind, std::string& error,
               uint64_t maxPixels, GhostscriptTime* ghostscript) {
  GhostscriptTime onePicture;
  // Without a shared allowance, a fresh one serves this picture alone.
  GhostscriptTime& time = ghostscript != nullptr ? *ghostscript : onePicture;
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
      surface =
          PlayWmf(data, size, decoded.width, decoded.height, error, maxPixels, &decoded.pixels);
      // A view into the caller's `bytes`, valid only as long as they are.
      if (surface != nullptr) decoded.metafile = picture;
      break;
    case Kind::Bmp:
      // Behind the 14-byte file header, a bitmap file is a device-independent bitmap.
      surface = size > 14 ? DecodeDib(data + 14, size - 14, error, maxPixels) : nullptr;
      if (size <= 14) error = "bitmap file cut short";
      break;
    case Kind::Dib:
      surface = DecodeDib(data, size, error, maxPixels);
      break;
    case Kind::Pict: {
      // Picture files start with 512 bytes that readers skip.
      std::vector<uint8_t> file(512, 0);
      file.insert(file.end(), data, data + size);
      surface = DecodeWithMagick(file, "PICT", maxPixels, error);
      break;
    }
    case Kind::DosEps: {
      const uint32_t start = Le32(picture, 4), length = Le32(picture, 8);
      // Tested by subtraction so that a large length cannot wrap past the check.
      if (start < size && length <= size - start) {
        surface = DecodeEps(picture.subspan(start, length), maxPixels, time, error);
      } else {
        error = "EPS header points outside the picture";
      }
      break;
    }
    case Kind::Eps:
      surface = DecodeEps(picture, maxPixels, time, error);
      break;
    case Kind::Unknown:
      break;
  }
  // Image surfaces are measured here; one of another type keeps the size and pixel count PlayWmf
  // reported.
  if (surface != nullptr && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    decoded.width = cairo_image_surface_get_width(surface);
    decoded.height = cairo_image_surface_get_height(surface);
    decoded.pixels =
        static_cast<uint64_t>(decoded.width) * static_cast<uint64_t>(decoded.height);
    if (decoded.pixels > maxPixels) {  // what GraphicsMagick made
      cairo_surface_destroy(surface);
      surface = nullptr;
      // Clears the pixel count too, so a refused picture is not charged to the document.
      decoded = Decoded{};
      error = kPastTheDocumentsPixels;
    }
  }
  return decoded;
}

struct PictureCache::Entry {
  Kind kind = Kind::Unknown;
  cairo_surface_t* surface = nullptr;
  double width = 0;
  double height = 0;
  std::vector<uint8_t> metafile;
  // The records of one playing of the metafile.
  uint64_t records = 0;
  bool warnedRecords = false;
  // The picture still to be decoded: a metafile whose decoding did not fit
  // the drawing that first needed it is decoded in a later one.
  const model::PictureInfo* pending = nullptr;
  ~Entry() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

PictureCache::PictureCache(std::shared_ptr<const ByteSource> file,
                           const model::Document& document, std::string fileLabel,
                           std::ostream* warnings, uint64_t maxPixels, uint64_t maxRecords,
                           std::chrono::milliseconds ghostscriptPerPicture,
                           std::chrono::milliseconds ghostscriptPerDocument)
    : file_(std::move(file)),
      document_(document),
      label_(std::move(fileLabel)),
      warnings_(warnings),
      pixelsLeft_(maxPixels),
      maxRecords_(maxRecords),
      recordsLeft_(maxRecords),
      ghostscript_{ghostscriptPerPicture, ghostscriptPerDocument, ghostscriptPerDocument} {}

PictureCache::~PictureCache() = default;

// Decoding and drawing each take the metafile's records. With a limit of 1000 and a metafile of
// 300, the first call takes 600 and later ones 300. One of 600 is decoded, but the 400 left do not
// cover drawing it, so it comes back empty until the next drawing.
Decoded PictureCache::Picture(uint32_t number) {
  Entry& entry = Load(number);
  if (entry.surface == nullptr || !TakeRecords(entry, number)) return {};
  return Decoded{entry.surface, entry.width, entry.height, entry.metafile};
}

// Refills the records only; the pixel allowance is not renewed.
void PictureCache::BeginDrawing() {
  recordsLeft_ = maxRecords_;
}

Kind PictureCache::KindOf(uint32_t number) {
  return Load(number).kind;
}

void PictureCache::Warn(uint32_t number, const std::string& reason) {
  if (warnings_ != nullptr) {
    *warnings_ << "deckfilter: " << label_ << ": picture " << number + 1 << ": " << reason
               << '\n';
  }
}

// Takes the whole count or nothing. Pictures other than metafiles have 0 records and so always
// pass. The warning comes once per entry, under the number that first ran short.
bool PictureCache::TakeRecords(Entry& entry, uint32_t number) {
  if (entry.records <= recordsLeft_) {
    recordsLeft_ -= entry.records;
    return true;
  }
  if (!entry.warnedRecords) {
    entry.warnedRecords = true;
    Warn(number, std::string("the ") + KindName(entry.kind) +
                     " picture is not drawn where a drawing's metafiles have played as many "
                     "records as one drawing may");
  }
  return false;
}

PictureCache::Entry& PictureCache::Load(uint32_t number) {
  Entry* entry = nullptr;
  if (const auto known = numbers_.find(number); known != numbers_.end()) {
    entry = known->second;
  } else if (const model::PictureInfo* info = document_.Picture(number);
             info == nullptr || !file_) {
    // There is no range to share an entry by, so each such number gets an empty one of its own and
    // is reported once.
    entry = undescribed_.emplace_back(std::make_unique<Entry>()).get();
    Warn(number, "no description of the picture");
  } else {
    // As ReadBytes reads them.
    const bool inStream = info->sourceFlags == model::kSourceStream;
    std::string stream;
    if (inStream) stream = info->streamName.empty() ? DF_DATA_STREAM_NAME : info->streamName;
    // Numbers that name the same source, offset and length share one entry, which is decoded and
    // charged for pixels once.
    std::unique_ptr<Entry>& slot =
        entries_[Range{inStream, std::move(stream), info->offset, info->length}];
    if (!slot) {
      slot = std::make_unique<Entry>();
      slot->pending = info;
    }
    entry = slot.get();
  }
  // Does nothing for a number already known.
  numbers_.emplace(number, entry);
  // Also reached for known numbers, which is how a metafile put off in one drawing gets decoded in
  // a later one.
  if (entry->pending != nullptr) Decode(*entry, number);
  return *entry;
}

void PictureCache::Decode(Entry& entry, uint32_t number) {
  const model::PictureInfo& info = *entry.pending;
  // Cleared first, so every failure below is final except a shortage of records, which sets it
  // again.
  entry.pending = nullptr;
  std::string reason;
  const auto bytes = ReadBytes(file_, info, reason);
  if (!bytes) {
    Warn(number, reason);
    return;
  }
  const Recognised recognised = Recognise(bytes->bytes());
  entry.kind = recognised.kind;
  if (entry.kind == Kind::Wmf || entry.kind == Kind::PlaceableWmf) {
    const Bytes metafile = bytes->bytes().subspan(recognised.start);
    entry.records = MetafileRecords(metafile.data(), metafile.size());
    // The decoding is a playing of its own.
    if (!TakeRecords(entry, number)) {
      // The kind is already set, so KindOf answers correctly while the picture waits.
      entry.pending = &info;
      return;
    }
  }
  std::string error;
  const pictures::Decoded decoded =
      pictures::Decode(bytes->bytes(), entry.kind, error, pixelsLeft_, &ghostscript_);
  // Never refilled: what this picture used is missing for those decoded later.
  pixelsLeft_ -= decoded.pixels;
  // Ownership passes to the entry, whose destructor releases the surface.
  entry.surface = decoded.surface;
  entry.width = decoded.width;
  entry.height = decoded.height;
  // The span points into the bytes read here, which go: the entry keeps them.
  entry.metafile.assign(decoded.metafile.begin(), decoded.metafile.end());
  // With an unknown kind there is no format to name, so the error stands alone.
  if (entry.surface == nullptr) {
    Warn(number, entry.kind == Kind::Unknown ? error
                                             : std::string("cannot decode the ") +
                                                   KindName(entry.kind) + " picture: " + error);
  }
}

}  // namespace dfhost::pictures
