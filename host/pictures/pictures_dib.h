// Device-independent bitmaps (the bitmaps of BMP files, of metafiles and of
// presentations) decoded into cairo images.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dfhost::pictures {

// Bitmaps above this many pixels are refused.
constexpr uint64_t kMaxBitmapPixels = 64u << 20;
// The bitmaps one document's pictures hold together (a picture cache's,
// metafiles' own bitmaps included): 256 M pixels, 1 GiB of cairo's. A
// header of a few bytes can ask for a bitmap of kMaxBitmapPixels, so
// without a bound of the document's a deck of small pictures would hold
// gigabytes.
constexpr uint64_t kMaxDocumentPixels = 4 * kMaxBitmapPixels;
// Why a picture past what the document's pictures may still hold is not
// drawn (the GraphicsMagick module, a library of its own, says it too).
constexpr const char* kPastTheDocumentsPixels =
    "picture of more pixels than the document's pictures may still hold";
// The metafile records the pictures of one drawing of a slide may play,
// decodings and every placement counted (raster pages play a metafile
// again for each placement), 2 M: two thousand placements of the largest
// metafile of the samples (957 records) on one slide, while a hostile slide
// placing one metafile of 50,000 rectangles (700 KB) a hundred times plays
// it 41 times, not 101 (each playing takes seconds on a PNG page). Per
// drawing, not per document, so that a long deck with a logo on every
// slide, or a viewer drawing a slide again and again, never runs out.
constexpr uint64_t kMaxDrawingRecords = 1u << 21;
// The wall-clock time Ghostscript may take to draw one EPS picture, and
// all of one document's EPS pictures together. A few bytes of PostScript
// can loop for ever; the largest EPS one picture may be (64 M pixels)
// draws in well under a second, so 10 s leaves room for slow machines and
// intricate drawings, and 30 s a document's worth of them without letting
// a deck of looping pictures hold a conversion for minutes.
constexpr std::chrono::milliseconds kMaxGhostscriptPictureTime{10'000};
constexpr std::chrono::milliseconds kMaxGhostscriptDocumentTime{30'000};

// A bitmap that starts with its info header (12, 40, 52, 56, 108 or 124
// bytes) followed by its colour table and pixels. `size` bounds every read.
// Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel, bit fields, and RLE8
// and RLE4 compression. Bitmaps above `maxPixels` (at most kMaxBitmapPixels)
// are refused before anything is allocated. Answers null with `error` set
// when it cannot.
cairo_surface_t* DecodeDib(const uint8_t* data, size_t size, std::string& error,
                           uint64_t maxPixels = kMaxBitmapPixels);

// An image of `width` x `height` whose pixels a decoder is about to write
// (flushed: the caller marks it dirty when done), or null with `error` set
// to `failure` when cairo cannot make it.
cairo_surface_t* NewImage(cairo_format_t format, unsigned width, unsigned height,
                          const char* failure, std::string& error);

}  // namespace dfhost::pictures
