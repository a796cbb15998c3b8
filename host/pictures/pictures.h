// Pictures embedded in a presentation decoded (through libwmf, our bitmap
// reader, Ghostscript and GraphicsMagick) into images that cairo can draw; where their
// bytes lie and what kind they are is in picture_bytes.h.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/io/host_file.h"
#include "host/model/model.h"
#include "picture_bytes.h"
#include "pictures_dib.h"
#include "pictures_eps.h"

namespace dfhost::pictures {

// A cairo write routine that appends what cairo writes to the std::string
// behind `closure` (a PNG or PDF drawn into memory).
extern "C" cairo_status_t AppendToString(void* closure, const unsigned char* data,
                                         unsigned int length);

// A picture ready to draw: an image, or a recording of a metafile's drawing,
// covering (0, 0) to (width, height) of its own units.
struct Decoded {
  cairo_surface_t* surface = nullptr;
  double width = 0;
  double height = 0;
  // A metafile's bytes, for drawing it again onto a raster surface
  // (PlayWmfOnto); empty for other pictures. Decode's points into the
  // bytes it was given, the cache's into its own copy.
  std::span<const uint8_t> metafile;
  // The pixels of the bitmaps it holds (the image's, or those a metafile's
  // drawing keeps).
  uint64_t pixels = 0;
};

// The picture in `bytes`, whatever kind it is (`kind` says which). The
// caller owns the surface; it is null with `error` set when the picture
// cannot be decoded, or when its bitmaps would hold more than `maxPixels`
// (a metafile's drawing leaves out the bitmaps past it). EPS takes from
// `ghostscript` the time Ghostscript spent on it (null: one picture's
// limit, with no document's to share).
Decoded Decode(std::span<const uint8_t> bytes, Kind& kind, std::string& error,
               uint64_t maxPixels = kMaxBitmapPixels, GhostscriptTime* ghostscript = nullptr);

// Decoded pictures of one document. Pictures of the same bytes (the same
// range of the same stream or file: the filter numbers every placement of
// a picture on its own) share one decoding, held and counted once. A
// picture that cannot be read or decoded is reported once on `warnings`.
class PictureCache {
 public:
  // The pictures hold at most `maxPixels` together; those that would pass
  // it are not decoded (reported like pictures that cannot be). Their
  // metafiles play at most `maxRecords` records in one drawing (from one
  // BeginDrawing to the next, a decoding counted in the drawing that needs
  // it); a picture that would pass it is not drawn there (reported once).
  // Ghostscript draws each EPS within `ghostscriptPerPicture`, and all of
  // them within `ghostscriptPerDocument`; past either the picture is a
  // placeholder (reported, and not tried again).
  PictureCache(std::shared_ptr<const ByteSource> file, const model::Document& document,
               std::string fileLabel, std::ostream* warnings,
               uint64_t maxPixels = kMaxDocumentPixels,
               uint64_t maxRecords = kMaxDrawingRecords,
               std::chrono::milliseconds ghostscriptPerPicture = kMaxGhostscriptPictureTime,
               std::chrono::milliseconds ghostscriptPerDocument = kMaxGhostscriptDocumentTime);
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // The picture for one drawing of it, or a null surface (the renderer then
  // draws a placeholder). The cache owns the surface.
  Decoded Picture(uint32_t number);
  // Its kind, as far as it is known.
  Kind KindOf(uint32_t number);
  // Starts a drawing (of one slide) with the whole records budget: a
  // document drawn again and again, as a viewer does, is never cut short.
  void BeginDrawing();

 private:
  struct Entry;
  // Where a picture's bytes are.
  struct Range {
    bool inStream = false;
    std::string stream;
    uint32_t offset = 0;
    uint32_t length = 0;
    auto operator<=>(const Range&) const = default;
  };
  Entry& Load(uint32_t number);
  // Decodes the entry's pending picture (as picture `number`).
  void Decode(Entry& entry, uint32_t number);
  void Warn(uint32_t number, const std::string& reason);
  // Takes the records of one playing of `entry`'s metafile from what is
  // left; false (reported once) when they would pass it.
  bool TakeRecords(Entry& entry, uint32_t number);

  std::shared_ptr<const ByteSource> file_;
  const model::Document& document_;
  std::string label_;
  std::ostream* warnings_;
  std::map<Range, std::unique_ptr<Entry>> entries_;
  // Pictures without a description, each on its own.
  std::vector<std::unique_ptr<Entry>> undescribed_;
  std::map<uint32_t, Entry*> numbers_;
  // What the document's pictures may still hold (each is decoded once),
  // and the records their metafiles may still play in this drawing.
  uint64_t pixelsLeft_;
  uint64_t maxRecords_;
  uint64_t recordsLeft_;
  // What Ghostscript may still spend on the document's EPS pictures.
  GhostscriptTime ghostscript_;
};

}  // namespace dfhost::pictures
