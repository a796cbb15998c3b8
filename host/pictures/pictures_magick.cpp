// The GraphicsMagick decoder, built as a module of its own that the host
// loads with dlopen only when a picture needs it (host/pictures/pictures.cpp).
#include <Magick++.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::once_flag g_init;

void Init() {
  std::call_once(g_init, [] {
    Magick::InitializeMagick(nullptr);
    // A hostile picture must not take the machine's memory.
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 512ll << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, 64ll << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 16384);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 16384);
  });
}

// Ghostscript and GraphicsMagick's delegate runner write their complaints
// to standard output and error, which belong to the command; while a picture
// is decoded both go nowhere (the host reports the failure in one line).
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

void Say(char* error, size_t size, const std::string& text) {
  if (size == 0) return;
  std::string line = text.substr(0, text.find('\n'));
  std::strncpy(error, line.c_str(), size - 1);
  error[size - 1] = 0;
}

}  // namespace

// Decodes `size` bytes in `format` ("PICT", "EPS", ...) into premultiplied
// 32-bit pixels, blue first (cairo's ARGB32 on little-endian machines),
// allocated with malloc; answers 0, or non-zero with a one-line `error`.
extern "C" __attribute__((visibility("default"))) int DfMagickDecode(
    const unsigned char* data, size_t size, const char* format, unsigned* width,
    unsigned* height, unsigned char** pixels, char* error, size_t errorSize) {
  *pixels = nullptr;
  try {
    Init();
    Magick::Blob blob(data, size);
    Magick::Image image;
    image.magick(format);
    if (std::strcmp(format, "EPS") == 0) image.density(Magick::Geometry(144, 144));
    {
      QuietOutput quiet;
      try {
        image.read(blob);
      } catch (const Magick::Warning&) {
        // The picture was read; the decoder only had a remark about it.
      }
    }
    const size_t w = image.columns(), h = image.rows();
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
      Say(error, errorSize, "no picture in the data");
      return 1;
    }
    std::vector<unsigned char> raw(w * h * 4);
    image.write(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), "BGRA",
                Magick::CharPixel, raw.data());
    auto* out = static_cast<unsigned char*>(std::malloc(raw.size()));
    if (out == nullptr) {
      Say(error, errorSize, "no memory for the picture");
      return 1;
    }
    const bool alpha = image.matte();
    for (size_t i = 0; i < w * h; ++i) {
      const unsigned a = alpha ? raw[4 * i + 3] : 255;
      for (int c = 0; c < 3; ++c)
        out[4 * i + c] = static_cast<unsigned char>(raw[4 * i + c] * a / 255);
      out[4 * i + 3] = static_cast<unsigned char>(a);
    }
    *width = static_cast<unsigned>(w);
    *height = static_cast<unsigned>(h);
    *pixels = out;
    return 0;
  } catch (const std::exception& e) {
    Say(error, errorSize, e.what());
    return 1;
  }
}

extern "C" __attribute__((visibility("default"))) void DfMagickFree(unsigned char* pixels) {
  std::free(pixels);
}
