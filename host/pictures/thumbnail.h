// The thumbnail a document keeps among its properties, drawn as a PNG image.
#pragma once

#include <optional>
#include <string>

#include "host/io/metadata.h"

namespace dfhost::pictures {

// The longer side of a drawn metafile when no size is asked for, and the
// largest side asked for.
constexpr int kThumbnailSize = 256;
constexpr int kMaxThumbnailSize = 4096;

// The PNG bytes. Bitmaps and Mac pictures keep their own size unless
// `size` (pixels of the longer side) is given; metafiles, which have no size
// in pixels, are drawn with their longer side `size` (kThumbnailSize when
// 0) pixels long, in the shape of their extent, or of their drawing when
// they give none. Nullopt with `error` set when the picture cannot be drawn.
std::optional<std::string> ThumbnailPng(const Thumbnail& thumbnail, int size,
                                        std::string& error);

}  // namespace dfhost::pictures
