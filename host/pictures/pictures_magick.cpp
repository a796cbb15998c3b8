// The GraphicsMagick decoder, built as a module of its own that the host
// loads with dlopen only when a picture needs it (host/pictures/pictures.cpp).
#include <Magick++.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::once_flag g_init;
// The pixel limit is the library's, for the whole process: one decoding at
// a time sets it to what its picture may hold.
std::mutex g_decoding;
constexpr long long kMaxPixels = 64ll << 20;

void Init() {
  std::call_once(g_init, [] {
    Magick::InitializeMagick(nullptr);
    // A hostile picture must not take the machine's memory.
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 512ll << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMaxPixels);
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 16384);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 16384);
  });
}

// GraphicsMagick's coders may write their complaints to standard output
// and error, which belong to the command; while a picture is decoded both
// go nowhere (the host reports the failure in one line).
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      saved_[fd] = dup(fd);
      if (saved_[fd] >= 0 && null >= 0) dup2(null, fd);
    }
    if (null >= 0) close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (saved_[fd] < 0) continue;
      dup2(saved_[fd], fd);
      close(saved_[fd]);
    }
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_[3] = {-1, -1, -1};
};

constexpr const char* kOverBudget =
    "picture of more pixels than the document's pictures may still hold";

void Say(char* error, size_t size, const std::string& text) {
  if (size == 0) return;
  std::string line = text.substr(0, text.find('\n'));
  std::strncpy(error, line.c_str(), size - 1);
  error[size - 1] = 0;
}

}  // namespace

// Decodes `size` bytes in `format` ("PICT") into premultiplied
// 32-bit pixels, blue first (cairo's ARGB32 on little-endian machines),
// allocated with malloc; answers 0, or non-zero with a one-line `error`.
// A picture of more than `maxPixels` pixels is refused before its pixels
// are made: a few bytes of a Mac picture's frame can ask for 64 M of them.
extern "C" __attribute__((visibility("default"))) int DfMagickDecode(
    const unsigned char* data, size_t size, const char* format, uint64_t maxPixels,
    unsigned* width, unsigned* height, unsigned char** pixels, char* error, size_t errorSize) {
  *pixels = nullptr;
  try {
    Init();
    if (maxPixels == 0) {
      Say(error, errorSize, kOverBudget);
      return 1;
    }
    const std::lock_guard<std::mutex> one(g_decoding);
    const auto limit = static_cast<long long>(std::min<uint64_t>(maxPixels, kMaxPixels));
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, limit);
    Magick::Blob blob(data, size);
    Magick::Image image;
    image.magick(format);
    {
      QuietOutput quiet;
      try {
        image.read(blob);
      } catch (const Magick::Warning&) {
        // The picture was read; the decoder only had a remark about it.
      } catch (const Magick::ErrorResourceLimit&) {
        if (limit == kMaxPixels) throw;
        Say(error, errorSize, kOverBudget);
        return 1;
      }
    }
    const size_t w = image.columns(), h = image.rows();
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
      Say(error, errorSize, "no picture in the data");
      return 1;
    }
    std::unique_ptr<unsigned char, void (*)(void*)> held(
        static_cast<unsigned char*>(std::malloc(w * h * 4)), std::free);
    unsigned char* out = held.get();
    if (out == nullptr) {
      Say(error, errorSize, "no memory for the picture");
      return 1;
    }
    image.write(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), "BGRA",
                Magick::CharPixel, out);
    if (image.matte()) {
      for (size_t i = 0; i < w * h; ++i) {
        const unsigned a = out[4 * i + 3];
        for (int c = 0; c < 3; ++c)
          out[4 * i + c] = static_cast<unsigned char>(out[4 * i + c] * a / 255);
      }
    } else {
      for (size_t i = 0; i < w * h; ++i) out[4 * i + 3] = 255;
    }
    *width = static_cast<unsigned>(w);
    *height = static_cast<unsigned>(h);
    *pixels = held.release();
    return 0;
  } catch (const std::exception& e) {
    Say(error, errorSize, e.what());
    return 1;
  }
}

extern "C" __attribute__((visibility("default"))) void DfMagickFree(unsigned char* pixels) {
  std::free(pixels);
}
