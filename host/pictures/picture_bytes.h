// Pictures embedded in a presentation, without drawing: where their bytes
// lie and what kind of picture they are (what `pictures` and the document
// interface hand out; decoding them is in pictures.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/io/host_file.h"
#include "host/model/model.h"

namespace dfhost::pictures {

enum class Kind { Wmf, PlaceableWmf, Pict, Dib, Bmp, Eps, DosEps, Unknown };

// A short name ("WMF") and the file name extension ("wmf") of a kind.
const char* KindName(Kind kind);
const char* Extension(Kind kind);

// Where a kind's data starts inside the block (some blocks carry a few
// bytes of their own before the picture).
struct Recognised {
  Kind kind = Kind::Unknown;
  size_t start = 0;
};
Recognised Recognise(std::span<const uint8_t> bytes);

// The little-endian 32-bit number at `at` of `bytes`; 0 past their end.
uint32_t Le32(std::span<const uint8_t> bytes, size_t at);

// Pictures above this size are not read.
constexpr uint32_t kMaxPictureBytes = 64u << 20;

// The picture's bytes: from the named stream of the compound file (source
// flags 6; behind a 128-byte prefix when the file has one: the stream the
// filter read, opened once per document) or from the file itself, at the
// reported offset and length.
// Nullopt with `reason` set when they cannot be read in full.
std::optional<ByteBuffer> ReadBytes(const std::shared_ptr<const ByteSource>& file,
                                    const model::PictureInfo& info, std::string& reason);

}  // namespace dfhost::pictures
