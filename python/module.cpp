// deckfilter._deckfilter: the document interface (deckfilter/document.h) for
// Python. deckfilter/__init__.py builds the public module on it: the
// exception classes, open(), json() and the pictures' records.
//
// Every call that reads, converts or draws runs without the interpreter's
// lock, so that other Python threads go on meanwhile; output is gathered in
// C++ strings and becomes Python objects only once the lock is held again.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deckfilter/document.hpp"
#include "host/batch/batch.h"
#include "host/batch/convert.h"

namespace py = pybind11;

namespace {

// A failed call, raised as the class deckfilter/__init__.py registered for
// its kind (deckfilter.Error when none).
struct Failure {
  int status;
  int kind;
  std::string message;
};

// UTF-8 from the library as a str; bytes that are not UTF-8 (a file's name
// in a warning) show as U+FFFD.
py::str Text(const std::string& utf8) {
  PyObject* text =
      PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// A text the library leaves empty where it does not know, as None.
py::object TextOrNone(const std::string& utf8) {
  return utf8.empty() ? py::object(py::none()) : py::object(Text(utf8));
}

py::dict& ErrorClasses() {
  // Kept for the life of the process: the interpreter may already be gone
  // when static destructors run.
  static auto* classes = new py::dict();
  return *classes;
}

void Raise(const Failure& failure) {
  py::dict& classes = ErrorClasses();
  py::object type = classes.contains(py::int_(failure.kind)) ? classes[py::int_(failure.kind)]
                    : classes.contains(py::str("base"))
                        ? classes[py::str("base")]
                        : py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
  py::object error = type(Text(failure.message));
  error.attr("status") = failure.status;
  error.attr("kind") = failure.kind;
  PyErr_SetObject(type.ptr(), error.ptr());
}

// The C handle and the warnings its drawing gave. Shared by the Python
// object and every call in flight, so that close() during another thread's
// render only lets go of the handle, which is closed when that call ends.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { deckfilter_close(document_); }

  void Open(const std::optional<std::string>& path, const void* data, size_t size,
            uint32_t format, const std::optional<std::string>& library,
            const std::optional<std::string>& label) {
    deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
    options.format = format;
    options.filter_library = library ? library->c_str() : nullptr;
    options.label = label ? label->c_str() : nullptr;
    options.warning = &Handle::Warned;
    options.warning_context = this;
    deckfilter_error error;
    const int status = path ? deckfilter_open_file(path->c_str(), &options, &document_, &error)
                            : deckfilter_open_bytes(data, size, &options, &document_, &error);
    if (status != DECKFILTER_OK) throw Failure{error.status, error.kind, error.message};
  }

  const deckfilter_document* get() const noexcept { return document_; }

  std::vector<std::string> Warnings() const {
    const std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  // Called by the library on the drawing thread, without the interpreter's
  // lock: it may not touch a Python object.
  static void Warned(void* context, const char* line) {
    auto* self = static_cast<Handle*>(context);
    try {
      const std::lock_guard lock(self->mutex_);
      self->warnings_.emplace_back(line);
    } catch (...) {
      // A warning lost to memory exhaustion is not worth failing the drawing.
    }
  }

  deckfilter_document* document_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
};

// Runs `call(write, context, error)` without the interpreter's lock and
// answers what it wrote.
template <class Call>
std::string Collect(Call call) {
  std::string out;
  deckfilter_error error;
  int status;
  {
    py::gil_scoped_release unlocked;
    status = call(deckfilter::detail::deckfilter_cxx_append, &out, &error);
  }
  if (status != DECKFILTER_OK) throw Failure{error.status, error.kind, error.message};
  return out;
}

// The size in bytes of a caller's buffer, which the library reads as one
// run of bytes.
size_t ContiguousSize(const py::buffer_info& view) {
  if (view.ndim > 1 && !PyBuffer_IsContiguous(view.view(), 'C'))
    throw py::value_error("the bytes must be contiguous");
  return static_cast<size_t>(view.size * view.itemsize);
}

// What a path, bytes or an open document are, as a report names them:
// (MIME type, name, container, format id or 0, status, error kind,
// message, format's name, version, platform, generation), status, kind and
// message saying why opening would fail (status 0: it would not). The
// parts of the name the library leaves empty or 0 when the data does not
// tell are None. What cannot be read at all raises.
py::tuple IdentityTuple(const deckfilter_identity& identity, int status,
                        const deckfilter_error& error) {
  if (status == DECKFILTER_UNREADABLE || status == DECKFILTER_USAGE)
    throw Failure{error.status, error.kind, error.message};
  return py::make_tuple(
      Text(identity.mime_type), Text(identity.name), Text(identity.container_name),
      identity.format, status, error.kind, Text(error.message), Text(identity.format_name),
      TextOrNone(identity.version), TextOrNone(identity.platform),
      identity.generation ? py::object(py::int_(identity.generation)) : py::object(py::none()));
}

class Document {
 public:
  // path (bytes in the file system's encoding) or data, not both.
  Document(std::optional<py::bytes> path, std::optional<py::buffer> data, uint32_t format,
           std::optional<std::string> library, std::optional<std::string> label)
      : handle_(std::make_shared<Handle>()) {
    if (path.has_value() == data.has_value())
      throw py::value_error("give either a path or the bytes of a document");
    if (path) {
      const std::optional<std::string> name = std::string(*path);
      py::gil_scoped_release unlocked;
      handle_->Open(name, nullptr, 0, format, library, label);
      return;
    }
    // The view keeps the caller's buffer from changing size while the
    // library copies it, and is given back with the lock held.
    const py::buffer_info view = data->request();
    const size_t size = ContiguousSize(view);
    py::gil_scoped_release unlocked;
    handle_->Open(std::nullopt, view.ptr, size, format, library, label);
  }

  void Close() { handle_.reset(); }
  bool Closed() const { return !handle_; }

  uint32_t Format() const { return deckfilter_format(Open()->get()); }
  std::string FormatName() const { return deckfilter_format_name(Open()->get()); }
  int Container() const { return deckfilter_container(Open()->get()); }
  int ByteOrder() const { return deckfilter_byte_order(Open()->get()); }
  uint32_t Slides() const { return deckfilter_slide_count(Open()->get()); }
  bool CutShort() const { return deckfilter_cut_short(Open()->get()) != 0; }

  // As Identify's, from what the open found.
  py::tuple Identity() const {
    deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
    deckfilter_error error;
    const int status = deckfilter_document_identity(Open()->get(), &identity, &error);
    return IdentityTuple(identity, status, error);
  }

  std::pair<double, double> PageSize(uint32_t slide) const {
    const auto handle = Open();
    deckfilter_error error;
    double width = 0, height = 0;
    if (deckfilter_page_size(handle->get(), slide, &width, &height, &error) != DECKFILTER_OK)
      throw Failure{error.status, error.kind, error.message};
    return {width, height};
  }

  std::vector<std::pair<py::str, py::str>> Properties() const {
    const auto handle = Open();
    std::vector<std::pair<py::str, py::str>> properties;
    for (size_t i = 0; i < deckfilter_property_count(handle->get()); ++i) {
      properties.emplace_back(Text(deckfilter_property_name(handle->get(), i)),
                              Text(deckfilter_property_value(handle->get(), i)));
    }
    return properties;
  }

  py::str PlainText(uint32_t slide) const {
    const auto handle = Open();
    return Text(Collect([&](deckfilter_write_fn write, void* out, deckfilter_error* error) {
      return deckfilter_text(handle->get(), slide, write, out, error);
    }));
  }

  py::str JsonText(uint32_t slide) const {
    const auto handle = Open();
    return Text(Collect([&](deckfilter_write_fn write, void* out, deckfilter_error* error) {
      return deckfilter_text_json(handle->get(), slide, write, out, error);
    }));
  }

  uint32_t PictureCount() const { return deckfilter_picture_count(Open()->get()); }

  // (number, kind name, file name extension, bytes) of picture 0..count-1.
  py::tuple Picture(uint32_t index) const {
    const auto handle = Open();
    uint32_t number = 0;
    int kind = DECKFILTER_PICTURE_UNKNOWN;
    const std::string bytes =
        Collect([&](deckfilter_write_fn write, void* out, deckfilter_error* error) {
          return deckfilter_picture(handle->get(), index, &number, &kind, write, out, error);
        });
    return py::make_tuple(number, deckfilter_picture_kind_name(kind),
                          deckfilter_picture_kind_extension(kind), py::bytes(bytes));
  }

  py::bytes Render(const std::vector<uint32_t>& slides, const std::string& kind,
                   double dpi) const {
    const auto handle = Open();
    return py::bytes(
        Collect([&](deckfilter_write_fn write, void* out, deckfilter_error* error) {
          return deckfilter_render_slides(handle->get(), slides.data(), slides.size(),
                                          kind.c_str(), dpi, write, out, error);
        }));
  }

  py::bytes RenderAll(const std::string& kind, double dpi) const {
    const auto handle = Open();
    return py::bytes(
        Collect([&](deckfilter_write_fn write, void* out, deckfilter_error* error) {
          return deckfilter_render(handle->get(), 0, kind.c_str(), dpi, write, out, error);
        }));
  }

  std::vector<py::str> Warnings() const {
    std::vector<py::str> lines;
    for (const std::string& line : Open()->Warnings()) lines.push_back(Text(line));
    return lines;
  }

 private:
  std::shared_ptr<const Handle> Open() const {
    if (!handle_) throw py::value_error("the document is closed");
    return handle_;
  }

  std::shared_ptr<Handle> handle_;
};

// (format, container, byte order) of a path or of bytes, as opening them
// would find.
py::tuple Detect(std::optional<py::bytes> path, std::optional<py::buffer> data) {
  if (path.has_value() == data.has_value())
    throw py::value_error("give either a path or the bytes of a document");
  uint32_t format = 0;
  int container = DECKFILTER_CONTAINER_UNKNOWN, byteOrder = DECKFILTER_BYTE_ORDER_UNKNOWN;
  deckfilter_error error;
  int status;
  if (path) {
    const std::string name = *path;
    py::gil_scoped_release unlocked;
    status = deckfilter_detect_file(name.c_str(), &format, &container, &byteOrder, &error);
  } else {
    const py::buffer_info view = data->request();
    const size_t size = ContiguousSize(view);
    py::gil_scoped_release unlocked;
    status = deckfilter_detect_bytes(view.ptr, size, &format, &container, &byteOrder, &error);
  }
  if (status != DECKFILTER_OK) throw Failure{error.status, error.kind, error.message};
  return py::make_tuple(format, container, byteOrder);
}

py::tuple Identify(std::optional<py::bytes> path, std::optional<py::buffer> data) {
  if (path.has_value() == data.has_value())
    throw py::value_error("give either a path or the bytes of a document");
  deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
  deckfilter_error error;
  int status;
  if (path) {
    const std::string name = *path;
    py::gil_scoped_release unlocked;
    status = deckfilter_identify_file(name.c_str(), &identity, &error);
  } else {
    const py::buffer_info view = data->request();
    const size_t size = ContiguousSize(view);
    py::gil_scoped_release unlocked;
    status = deckfilter_identify_bytes(view.ptr, size, &identity, &error);
  }
  return IdentityTuple(identity, status, error);
}

// The name `render` gives the file of `kind` for a slide, from a stem.
py::str OutputFileName(const std::string& kind, const std::string& stem, uint32_t slide,
                       uint32_t count) {
  std::string name;
  deckfilter_error error;
  if (deckfilter_output_file_name(kind.c_str(), stem.c_str(), slide, count,
                                  deckfilter::detail::deckfilter_cxx_append, &name,
                                  &error) != DECKFILTER_OK)
    throw Failure{error.status, error.kind, error.message};
  return Text(name);
}

// What the report says of a file, from what its conversion knows of it:
// the fields of batch's report line (size, sha256, mime_type, format_name,
// format as "0x602"), None where nothing is known.
py::dict IdentityFields(const dfhost::batch::Identity& identity) {
  py::dict fields;
  fields["size"] = identity.size ? py::object(py::int_(*identity.size)) : py::none();
  fields["sha256"] = TextOrNone(identity.sha256);
  fields["mime_type"] = TextOrNone(identity.mimeType);
  fields["format_name"] = TextOrNone(identity.formatName);
  char format[8] = "";
  if (identity.formatId)
    std::snprintf(format, sizeof format, "0x%03X", static_cast<unsigned>(*identity.formatId));
  fields["format"] = TextOrNone(format);
  return fields;
}

// Passes a conversion's identification on to a Python function before the
// conversion goes on, so that a caller can still name a file whose
// conversion then takes the process down, as batch's parent does.
class Telling final : public dfhost::batch::Conversion {
 public:
  Telling(dfhost::batch::Conversion& inner, const py::object& tell)
      : inner_(inner), tell_(tell) {}

  bool Identified(const dfhost::batch::Identity& identity) override {
    if (!tell_.is_none()) {
      const py::gil_scoped_acquire locked;
      try {
        tell_(IdentityFields(identity));
      } catch (py::error_already_set& failure) {
        // What is told serves only the report of a crash: not worth
        // failing the conversion for.
        failure.discard_as_unraisable("deckfilter: telling a file's identification");
      }
    }
    return inner_.Identified(identity);
  }
  dfhost::batch::StagedOutputs& Outputs() override { return inner_.Outputs(); }

 private:
  dfhost::batch::Conversion& inner_;
  const py::object& tell_;
};

// Converts one file as a worker of `deckfilter batch` does, with the same
// code: `path` as the report names it, read from `source`, its outputs
// below `output` at `base`; `earlier`: its line in an earlier run's report
// (--resume), or empty; `identified`: None, or a function given the file's
// IdentityFields as soon as they are known. Answers the file's report line
// (JSON), or an empty string when the earlier line stands.
py::str ConvertFile(const py::bytes& path, const py::bytes& source, const std::string& base,
                    const py::bytes& output, const std::string& to, double dpi,
                    const std::string& library, const std::string& cutShort,
                    const std::string& earlier, const py::object& identified) {
  namespace batch = dfhost::batch;
  const batch::Input input{std::string(path), base, ""};
  batch::FileOptions file;
  file.to = to;
  file.dpi = dpi;
  file.library = library;
  file.cutShortReason = cutShort;
  batch::RunOptions options;
  options.tool = std::string("deckfilter ") + deckfilter_version();
  options.kind = to;
  const std::vector<std::string> earlierLines = {earlier};
  if (!earlier.empty()) options.earlier = &earlierLines;
  const std::filesystem::path from = std::string(source);
  const std::filesystem::path root = std::string(output);
  std::string line;
  {
    py::gil_scoped_release unlocked;
    try {
      const batch::OutputTree tree(root);
      line = batch::ConvertHere(
          input,
          [&](const batch::Input& in, batch::Conversion& conversion) {
            Telling telling(conversion, identified);
            return batch::ConvertFile(in, telling, file, from);
          },
          tree, options);
    } catch (const batch::OutputError& error) {
      throw Failure{DECKFILTER_UNREADABLE, DECKFILTER_ERROR_OUTPUT,
                    std::string("cannot use the output directory: ") + error.what()};
    }
  }
  return Text(line);
}

}  // namespace

PYBIND11_MODULE(_deckfilter, m) {
  m.doc() = "The deckfilter document interface (use the deckfilter package).";
  py::register_exception_translator([](std::exception_ptr pending) {
    try {
      if (pending) std::rethrow_exception(pending);
    } catch (const Failure& failure) {
      Raise(failure);
    }
  });

  m.def("version", [] { return std::string(deckfilter_version()); });
  m.def("detect", &Detect, py::arg("path") = py::none(), py::arg("data") = py::none());
  m.def("identify", &Identify, py::arg("path") = py::none(), py::arg("data") = py::none());
  m.def("output_file_name", &OutputFileName);
  m.def("convert_file", &ConvertFile, py::arg("path"), py::arg("source"), py::arg("base"),
        py::arg("output"), py::arg("to"), py::arg("dpi"), py::arg("library"),
        py::arg("cut_short"), py::arg("earlier"), py::arg("identified") = py::none());
  m.def(
      "register_errors",
      [](const py::dict& classes) {
        ErrorClasses().clear();
        for (const auto& [key, value] : classes) ErrorClasses()[key] = value;
      },
      "Which exception class each error kind raises ('base': the others).");

  py::class_<Document>(m, "Document", py::dynamic_attr())
      .def(py::init<std::optional<py::bytes>, std::optional<py::buffer>, uint32_t,
                    std::optional<std::string>, std::optional<std::string>>(),
           py::arg("path") = py::none(), py::arg("data") = py::none(), py::arg("format") = 0,
           py::arg("library") = py::none(), py::arg("label") = py::none())
      .def("close", &Document::Close)
      .def_property_readonly("closed", &Document::Closed)
      .def_property_readonly("format", &Document::Format)
      .def_property_readonly("format_name", &Document::FormatName)
      .def_property_readonly("container_flags", &Document::Container)
      .def_property_readonly("byte_order_code", &Document::ByteOrder)
      .def_property_readonly("slides", &Document::Slides)
      .def_property_readonly("cut_short", &Document::CutShort)
      .def("_identity", &Document::Identity)
      .def("page_size", &Document::PageSize, py::arg("slide"))
      .def("_properties", &Document::Properties)
      .def("_text", &Document::PlainText, py::arg("slide"))
      .def("_json", &Document::JsonText, py::arg("slide"))
      .def("_picture_count", &Document::PictureCount)
      .def("_picture", &Document::Picture, py::arg("index"))
      .def("_render", &Document::Render, py::arg("slides"), py::arg("kind"), py::arg("dpi"))
      .def("_render_all", &Document::RenderAll, py::arg("kind"), py::arg("dpi"))
      .def_property_readonly("warnings", &Document::Warnings);
}
