/*
 * Turns a device-independent bitmap held in memory into an opaque cairo image of 32-bit pixels.
 * DecodeDib reads the header, refuses sizes it will not hold, then moves one offset past the
 * header, any bit masks and the colour table to reach the pixels, so those steps must keep their
 * order. Run-length data is first expanded to one palette index per pixel, while other layouts are
 * read straight from the input. Both end in the same row loop, which also turns bottom-up pictures
 * the right way up.
 */
#include "pictures_dib.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace dfhost::pictures {

namespace {

uint32_t Le16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  // The top byte is widened to unsigned before its shift, since a value of 128 or more would
  // otherwise be shifted into the sign bit of an int.
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3])
                                                                    << 24;
}

// A channel given by a bit mask, scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    // An empty mask leaves bits at 0, which makes Of answer 0 instead of dividing by zero.
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
  }
  uint8_t Of(uint32_t v) const {
    if (bits == 0) return 0;
    const uint32_t raw = (v & mask) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a mask of all 32 bits gets its maximum
    // written out.
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Multiplied in 64 bits because raw may fill 32. With mask 0x7C00, shift is 10 and max is 31,
    // so a raw 16 becomes 16 * 255 / 31 = 131.
    return static_cast<uint8_t>(static_cast<uint64_t>(raw) * 255 / max);
  }
};

// Expands RLE8 or RLE4 data into one index per pixel, bottom row first.
// Runs beyond the picture are cut off.
std::vector<uint8_t> Unpack(const uint8_t* p, size_t n, uint32_t w, uint32_t h, bool four) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  uint32_t x = 0, y = 0;
  // x moves on even when nothing is stored, so an overlong run is dropped at the right edge and
  // does not wrap into the next row.
  auto put = [&](uint8_t v) {
    if (x < w && y < h) out[static_cast<size_t>(y) * w + x] = v;
    ++x;
  };
  size_t i = 0;
  while (i + 1 < n && y < h) {
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count; ++k)
        put(four ? (k % 2 ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      // The two bytes of the move must both be present; pixels skipped over keep index 0.
      if (i + 1 >= n) break;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // a literal run, padded to a 16-bit boundary
      // In RLE4 two pixels share a byte: a run of 5 takes 3 bytes, and the odd count adds one byte
      // of padding below, so i advances by 4.
      const uint32_t bytes = four ? (value + 1u) / 2 : value;
      for (uint32_t k = 0; k < value && i + (four ? k / 2 : k) < n; ++k) {
        const uint8_t b = p[i + (four ? k / 2 : k)];
        put(four ? (k % 2 ? b & 0x0F : b >> 4) : b);
      }
      i += bytes + (bytes & 1);
    }
  }
  return out;
}

}  // namespace

cairo_surface_t* NewImage(cairo_format_t format, unsigned width, unsigned height,
                          const char* failure, std::string& error) {
  cairo_surface_t* surface =
      cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height));
  // Cairo reports failure through the status of a non-null surface, which still has to be
  // destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    error = failure;
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

cairo_surface_t* DecodeDib(const uint8_t* data, size_t size, std::string& error,
                           uint64_t maxPixels) {
  // Twelve bytes cover the header's length field and every field read from the smallest header.
  if (size < 12) {
    error = "bitmap header cut short";
    return nullptr;
  }
  const uint32_t header = Le32(data);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, used = 0;
  size_t paletteEntry = 4;
  if (header == 12) {
    width = Le16(data + 4);
    // Read as signed, so that a negative height marks a top-down bitmap in this header too.
    height = static_cast<int16_t>(Le16(data + 6));
    bits = Le16(data + 10);
    paletteEntry = 3;
  } else if (header >= 40 && header <= 124 && size >= header) {
    width = static_cast<int32_t>(Le32(data + 4));
    height = static_cast<int32_t>(Le32(data + 8));
    bits = Le16(data + 14);
    compression = Le32(data + 16);
    used = Le32(data + 32);
  } else {
    error = "not a bitmap header";
    return nullptr;
  }
  const bool topDown = height < 0;
  // The negation happens in 64 bits, where even the lowest 32-bit value has a positive
  // counterpart.
  const uint64_t w = static_cast<uint64_t>(width < 0 ? -width : width);
  const uint64_t h = static_cast<uint64_t>(height < 0 ? -height : height);
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || w * h > kMaxBitmapPixels) {
    error = "bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return nullptr;
  }
  if (w * h > maxPixels) {
    error = "bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels, more than the document's pictures may still hold";
    return nullptr;
  }
  size_t at = header;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3 || compression == 6) {
    // Bit fields: inside the larger headers, or three masks after the small one.
    if (header >= 52) {
      for (int i = 0; i < (header >= 56 ? 4 : 3); ++i) masks[i] = Le32(data + 40 + 4 * i);
    } else if (size >= at + 12) {
      for (int i = 0; i < 3; ++i) masks[i] = Le32(data + at + 4 * i);
      // The masks lie between the header and what follows, so the offset must pass them before the
      // palette or pixels are read.
      at += 12;
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A count of 0 means the full table, such as 16 entries for 4 bits. The loop stops early if
    // the data ends inside the table.
    const size_t count = used != 0 ? std::min<uint32_t>(used, 256) : (1u << bits);
    for (size_t i = 0; i < count && at + paletteEntry <= size; ++i, at += paletteEntry) {
      // Blue, green, red: the order of cairo's pixels read as a number.
      palette.push_back(0xFF000000u | static_cast<uint32_t>(data[at + 2]) << 16 |
                        static_cast<uint32_t>(data[at + 1]) << 8 | data[at]);
    }
  }
  const uint8_t* pixels = data + std::min(at, size);
  const size_t available = size - std::min(at, size);

  std::vector<uint8_t> indices;
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (rle) {
    indices = Unpack(pixels, available, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                     bits == 4);
  } else if (compression != 0 && compression != 3 && compression != 6) {
    error = "bitmap compression " + std::to_string(compression);
    return nullptr;
  } else if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = "bitmap of " + std::to_string(bits) + " bits per pixel";
    return nullptr;
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving (120 + 31) / 32 * 4 = 16
  // bytes.
  const uint64_t stride = (w * bits + 31) / 32 * 4;

  cairo_surface_t* surface =
      NewImage(CAIRO_FORMAT_RGB24, static_cast<unsigned>(w), static_cast<unsigned>(h),
               "no memory for the bitmap", error);
  if (surface == nullptr) return nullptr;
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int outStride = cairo_image_surface_get_stride(surface);
  const Field red(masks[0]), green(masks[1]), blue(masks[2]);
  auto colour = [&](uint32_t index) {
    // An index beyond the palette, which may be short or empty, draws black.
    return index < palette.size() ? palette[index] : 0xFF000000u;
  };
  for (uint64_t row = 0; row < h; ++row) {
    const uint64_t source = topDown ? row : h - 1 - row;
    auto* line = reinterpret_cast<uint32_t*>(out + row * static_cast<uint64_t>(outStride));
    if (rle) {
      for (uint64_t x = 0; x < w; ++x) line[x] = colour(indices[source * w + x]);
      continue;
    }
    const uint64_t start = source * stride;
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t bit = x * bits;
      const uint64_t byte = start + bit / 8;
      // The whole pixel must fit in what is left: 3 bytes at 24 bits, 1 byte at 8 bits or fewer.
      if (byte + (bits + 7) / 8 > available) {
        line[x] = 0xFF000000u;  // the pixels stop early: black, as unread memory would not be
        continue;
      }
      const uint8_t* p = pixels + byte;
      switch (bits) {
        case 1:
          // The leftmost pixel sits in the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
          line[x] = colour((p[0] >> (7 - bit % 8)) & 1);
          break;
        case 4:
          line[x] = colour(bit % 8 ? p[0] & 0x0F : p[0] >> 4);
          break;
        case 8:
          line[x] = colour(p[0]);
          break;
        case 16: {
          const uint32_t v = Le16(p);
          line[x] = 0xFF000000u | static_cast<uint32_t>(red.Of(v)) << 16 |
                    static_cast<uint32_t>(green.Of(v)) << 8 | blue.Of(v);
          break;
        }
        case 24:
          line[x] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 |
                    static_cast<uint32_t>(p[1]) << 8 | p[0];
          break;
        // Just 32 bits reaches this case, as other depths were refused above.
        default: {
          const uint32_t v = Le32(p);
          line[x] = 0xFF000000u | static_cast<uint32_t>(red.Of(v)) << 16 |
                    static_cast<uint32_t>(green.Of(v)) << 8 | blue.Of(v);
          break;
        }
      }
    }
  }
  // Tells cairo that the pixels were written behind its back, completing the flush made in
  // NewImage.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace dfhost::pictures
