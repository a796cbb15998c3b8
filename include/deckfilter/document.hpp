// deckfilter — C++ wrappers of the document interface (document.h): a
// handle that closes itself, results as std::string and std::vector, and
// failures as deckfilter::Error. Header-only; everything goes through the C
// functions, so the library's binary interface stays the C one.
//
//   deckfilter::Document deck = deckfilter::Document::Open("deck.ppt");
//   std::cout << deck.Text();
//   std::string png = deck.Render(1, "png", 96);
#ifndef DECKFILTER_DOCUMENT_HPP
#define DECKFILTER_DOCUMENT_HPP

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deckfilter/document.h"

namespace deckfilter {

// A failed call: status() is the deckfilter command's exit status, kind()
// one of deckfilter_error_kind, what() the one-line message.
class Error : public std::runtime_error {
 public:
  explicit Error(const deckfilter_error& error)
      : std::runtime_error(error.message), status_(error.status), kind_(error.kind) {}
  int status() const noexcept { return status_; }
  int kind() const noexcept { return kind_; }

 private:
  int status_;
  int kind_;
};

namespace detail {

inline void Check(int status, const deckfilter_error& error) {
  if (status != DECKFILTER_OK) throw Error(error);
}

// A deckfilter_write_fn appending to a std::string; never lets an
// exception (bad_alloc) into the library's frames.
extern "C" inline int deckfilter_cxx_append(void* context, const void* data, size_t size) {
  try {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace detail

inline std::string Version() {
  return deckfilter_version();
}

struct Property {
  std::string name;
  std::string value;
};

struct Picture {
  uint32_t number = 0;  // from 1
  int kind = DECKFILTER_PICTURE_UNKNOWN;
  std::string bytes;
};

class Document {
 public:
  // format 0: detected. Throws Error.
  static Document Open(const std::string& path, uint32_t format = 0) {
    deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
    options.format = format;
    return Open(path, options);
  }
  static Document Open(const std::string& path, const deckfilter_open_options& options) {
    deckfilter_error error;
    deckfilter_document* handle = nullptr;
    detail::Check(deckfilter_open_file(path.c_str(), &options, &handle, &error), error);
    return Document(handle);
  }
  static Document FromBytes(const void* data, size_t size, uint32_t format = 0) {
    deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
    options.format = format;
    return FromBytes(data, size, options);
  }
  static Document FromBytes(const void* data, size_t size,
                            const deckfilter_open_options& options) {
    deckfilter_error error;
    deckfilter_document* handle = nullptr;
    detail::Check(deckfilter_open_bytes(data, size, &options, &handle, &error), error);
    return Document(handle);
  }
  // The bytes stay the caller's, unchanged, for the life of the document.
  static Document FromLentBytes(const void* data, size_t size,
                                const deckfilter_open_options& options) {
    deckfilter_error error;
    deckfilter_document* handle = nullptr;
    detail::Check(deckfilter_open_lent_bytes(data, size, &options, &handle, &error), error);
    return Document(handle);
  }

  Document(Document&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Document& operator=(Document&& other) noexcept {
    if (this != &other) {
      deckfilter_close(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { deckfilter_close(handle_); }

  deckfilter_document* get() const noexcept { return handle_; }

  uint32_t Format() const { return deckfilter_format(handle_); }
  std::string FormatName() const { return deckfilter_format_name(handle_); }
  int Container() const { return deckfilter_container(handle_); }
  int ByteOrder() const { return deckfilter_byte_order(handle_); }
  uint32_t SlideCount() const { return deckfilter_slide_count(handle_); }

  // What the bytes it was opened from are (deckfilter_document_identity).
  // Bytes opened with their format given that are not named readable
  // answer readable 0, not an Error: their status says what they are.
  deckfilter_identity Identity() const {
    deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
    deckfilter_error error;
    const int status = deckfilter_document_identity(handle_, &identity, &error);
    if (status != DECKFILTER_NOT_PRESENTATION && status != DECKFILTER_NO_STREAM)
      detail::Check(status, error);
    return identity;
  }
  bool CutShort() const { return deckfilter_cut_short(handle_) != 0; }

  // Inches.
  std::pair<double, double> PageSize(uint32_t slide) const {
    deckfilter_error error;
    double width = 0, height = 0;
    detail::Check(deckfilter_page_size(handle_, slide, &width, &height, &error), error);
    return {width, height};
  }

  std::vector<Property> Properties() const {
    std::vector<Property> properties;
    const size_t count = deckfilter_property_count(handle_);
    for (size_t i = 0; i < count; ++i) {
      properties.push_back(
          {deckfilter_property_name(handle_, i), deckfilter_property_value(handle_, i)});
    }
    return properties;
  }

  // slide 0: the whole document.
  std::string Text(uint32_t slide = 0) const {
    return Collect([&](void* out, deckfilter_error* error) {
      return deckfilter_text(handle_, slide, detail::deckfilter_cxx_append, out, error);
    });
  }
  std::string Json(uint32_t slide = 0) const {
    return Collect([&](void* out, deckfilter_error* error) {
      return deckfilter_text_json(handle_, slide, detail::deckfilter_cxx_append, out, error);
    });
  }

  std::vector<Picture> Pictures() const {
    std::vector<Picture> pictures(deckfilter_picture_count(handle_));
    for (uint32_t i = 0; i < pictures.size(); ++i) {
      Picture& picture = pictures[i];
      picture.bytes = Collect([&](void* out, deckfilter_error* error) {
        return deckfilter_picture(handle_, i, &picture.number, &picture.kind,
                                  detail::deckfilter_cxx_append, out, error);
      });
    }
    return pictures;
  }

  // slide 0: every slide, for "pdf" and "html".
  std::string Render(uint32_t slide, const std::string& kind = "png", double dpi = 96) const {
    return Collect([&](void* out, deckfilter_error* error) {
      return deckfilter_render(handle_, slide, kind.c_str(), dpi, detail::deckfilter_cxx_append,
                               out, error);
    });
  }
  std::string Render(const std::vector<uint32_t>& slides, const std::string& kind,
                     double dpi = 96) const {
    return Collect([&](void* out, deckfilter_error* error) {
      return deckfilter_render_slides(handle_, slides.data(), slides.size(), kind.c_str(), dpi,
                                      detail::deckfilter_cxx_append, out, error);
    });
  }

  // The zlib level of later PNG output, 0 to 9 (default 1, the fastest).
  void SetPngCompression(int level) const {
    deckfilter_error error;
    detail::Check(deckfilter_set_png_compression(handle_, level, &error), error);
  }

  // Onto the caller's cairo context (cairo_t*).
  void Draw(uint32_t slide, struct _cairo* cr, double unitsPerInch) const {
    deckfilter_error error;
    detail::Check(deckfilter_draw(handle_, slide, cr, unitsPerInch, &error), error);
  }

 private:
  explicit Document(deckfilter_document* handle) noexcept : handle_(handle) {}

  template <class Call>
  static std::string Collect(Call call) {
    std::string out;
    deckfilter_error error;
    detail::Check(call(&out, &error), error);
    return out;
  }

  deckfilter_document* handle_ = nullptr;
};

}  // namespace deckfilter

#endif  // DECKFILTER_DOCUMENT_HPP
