// The compound-file module (compound_module.h): compound files and their
// property streams read by libgsf. This is the only code of the host that
// calls libgsf; the host loads it the first time a compound file is read.
#include <gsf/gsf-blob.h>
#include <gsf/gsf-clip-data.h>
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-docprop-vector.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-proxy.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-shared-memory.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>

#include "compound_module.h"

namespace dfhost {

namespace {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// libgsf reports damaged compound files through the GLib log as well as
// through its results; the results are what counts, and the log lines would
// only clutter the command's one-line errors.
void QuietGsfLog() {
  const auto ignore = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
  // Some of its warnings carry no log domain at all.
  for (const char* domain :
       {"libgsf", "libgsf:msole", "libgsf:utils", static_cast<const char*>(nullptr)}) {
    g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), ignore, nullptr);
  }
}

// A libgsf input over the host's bytes, read where they lie (a file on
// disk too large to be read into memory at once) rather than from a copy
// of all of them. The bytes outlive the input: they keep the reader.
struct SourceInput {
  GsfInput input;
  const dfhost_compound_bytes* bytes;
  guint8* buffer;  // for reads into no buffer of the caller's
  size_t bufferSize;
};

struct SourceInputClass {
  GsfInputClass inputClass;
};

GType SourceInputType();

GsfInput* NewSourceInput(const dfhost_compound_bytes& bytes) {
  auto* self = static_cast<SourceInput*>(g_object_new(SourceInputType(), nullptr));
  self->bytes = &bytes;
  gsf_input_set_size(&self->input, static_cast<gsf_off_t>(bytes.length));
  return &self->input;
}

SourceInput* Self(GsfInput* input) {
  return reinterpret_cast<SourceInput*>(input);
}

extern "C" {

static GsfInput* SourceInputDup(GsfInput* input, GError**) {
  return NewSourceInput(*Self(input)->bytes);
}

// At the input's current offset, which gsf_input_read moves on afterwards.
static const guint8* SourceInputRead(GsfInput* input, size_t count, guint8* buffer) {
  SourceInput* self = Self(input);
  if (buffer == nullptr) {
    if (self->bufferSize < count) {
      self->buffer = static_cast<guint8*>(g_realloc(self->buffer, count));
      self->bufferSize = count;
    }
    buffer = self->buffer;
  }
  const auto at = static_cast<uint64_t>(input->cur_offset);
  return self->bytes->read(self->bytes->context, at, buffer, count) ==
                 static_cast<int64_t>(count)
             ? buffer
             : nullptr;
}

// Every offset within the size is readable; gsf_input_seek has checked it.
static gboolean SourceInputSeek(GsfInput*, gsf_off_t, GSeekType) {
  return FALSE;
}

gpointer g_sourceInputParent = nullptr;

static void SourceInputFinalize(GObject* object) {
  g_free(Self(GSF_INPUT(object))->buffer);
  G_OBJECT_CLASS(g_sourceInputParent)->finalize(object);
}

static void SourceInputInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<SourceInput*>(instance);
  self->bytes = nullptr;
  self->buffer = nullptr;
  self->bufferSize = 0;
}

static void SourceInputClassInit(gpointer klass, gpointer) {
  g_sourceInputParent = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = SourceInputFinalize;
  auto* inputClass = &static_cast<SourceInputClass*>(klass)->inputClass;
  inputClass->Dup = SourceInputDup;
  inputClass->Read = SourceInputRead;
  inputClass->Seek = SourceInputSeek;
}

}  // extern "C"

GType SourceInputType() {
  static const GType type = g_type_register_static_simple(
      GSF_INPUT_TYPE, g_intern_static_string("DfSourceInput"), sizeof(SourceInputClass),
      SourceInputClassInit, sizeof(SourceInput), SourceInputInit, static_cast<GTypeFlags>(0));
  return type;
}

// libgsf's types register themselves on first use, but not safely from two
// threads at once; so every type that reading a compound file and its
// properties creates is registered when the module is first asked for its
// table, which the host does once (gsf_init would register all of libgsf's,
// its writers, archives and network inputs too: a tenth of a millisecond of
// a small deck's `text`).
void RegisterTypes() {
  for (const GType type :
       {gsf_input_get_type(), gsf_input_proxy_get_type(), gsf_input_memory_get_type(),
        gsf_shared_memory_get_type(), gsf_infile_get_type(), gsf_infile_msole_get_type(),
        gsf_doc_meta_data_get_type(), gsf_doc_prop_get_type(), gsf_docprop_vector_get_type(),
        gsf_timestamp_get_type(), gsf_clip_data_get_type(), gsf_blob_get_type(),
        SourceInputType()}) {
    g_type_ensure(type);
  }
}

}  // namespace

}  // namespace dfhost

struct dfhost_compound_reader {
  dfhost::GObjectPtr<GsfInput> input;
  dfhost::GObjectPtr<GsfInfile> infile;
};

namespace dfhost {

namespace {

// Reads the whole of `input` (a stream of a compound file).
bool ReadAll(GsfInput* input, uint8_t* (*allocate)(void*, uint64_t), void* context) {
  const gsf_off_t size = gsf_input_size(input);
  if (size < 0) return false;
  uint8_t* bytes = allocate(context, static_cast<uint64_t>(size));
  if (bytes == nullptr) return false;
  constexpr size_t kChunk = 1 << 16;
  for (size_t done = 0; done < static_cast<size_t>(size);) {
    const size_t count = std::min(kChunk, static_cast<size_t>(size) - done);
    if (gsf_input_read(input, count, bytes + done) == nullptr) return false;
    done += count;
  }
  return true;
}

std::string ValueText(const GValue* value) {
  if (G_VALUE_HOLDS_STRING(value)) {
    const char* text = g_value_get_string(value);
    return text != nullptr ? text : "";
  }
  if (G_VALUE_HOLDS_INT(value)) return std::to_string(g_value_get_int(value));
  if (G_VALUE_HOLDS_UINT(value)) return std::to_string(g_value_get_uint(value));
  gchar* contents = g_strdup_value_contents(value);
  std::string text = contents != nullptr ? contents : "";
  g_free(contents);
  return text;
}

Thumbnail ReadThumbnail(GsfClipData* clip) {
  Thumbnail thumbnail;
  GError* error = nullptr;
  switch (gsf_clip_data_get_format(clip)) {
    case GSF_CLIP_FORMAT_WINDOWS_CLIPBOARD:
      switch (gsf_clip_data_get_windows_clipboard_format(clip, &error)) {
        case GSF_CLIP_FORMAT_WINDOWS_METAFILE:
          thumbnail.kind = Thumbnail::Kind::Metafile;
          break;
        case GSF_CLIP_FORMAT_WINDOWS_DIB:
          thumbnail.kind = Thumbnail::Kind::Bitmap;
          break;
        case GSF_CLIP_FORMAT_WINDOWS_ENHANCED_METAFILE:
          thumbnail.kind = Thumbnail::Kind::EnhancedMetafile;
          break;
        default:
          break;
      }
      break;
    case GSF_CLIP_FORMAT_MACINTOSH_CLIPBOARD:
      thumbnail.kind = Thumbnail::Kind::MacPicture;
      break;
    default:
      break;
  }
  if (error != nullptr) g_clear_error(&error);
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(gsf_clip_data_peek_real_data(clip, &size, &error));
  if (error != nullptr) g_clear_error(&error);
  if (data == nullptr || size == 0) return thumbnail;
  thumbnail.data.assign(data, data + size);
  if (thumbnail.kind == Thumbnail::Kind::Metafile) {
    // Before the metafile: the Windows format (4 bytes), then the mapping
    // mode and the extent as 16-bit numbers; anisotropic and isotropic
    // pictures give their size there when it is positive.
    GsfBlob* blob = gsf_clip_data_get_data_blob(clip);
    const auto* head = static_cast<const uint8_t*>(gsf_blob_peek_data(blob));
    if (head != nullptr && gsf_blob_get_size(blob) >= 10) {
      const int mode = head[4] | head[5] << 8;
      const auto x = static_cast<int16_t>(head[6] | head[7] << 8);
      const auto y = static_cast<int16_t>(head[8] | head[9] << 8);
      if ((mode == 7 || mode == 8) && x > 0 && y > 0) {
        thumbnail.width = static_cast<uint32_t>(x);
        thumbnail.height = static_cast<uint32_t>(y);
      }
    }
    g_object_unref(blob);
  }
  return thumbnail;
}

extern "C" void CollectProperty(gpointer key, gpointer value, gpointer user) {
  auto& properties = *static_cast<CompoundProperties*>(user);
  try {
    const char* name = static_cast<const char*>(key);
    const GValue* v = gsf_doc_prop_get_val(static_cast<GsfDocProp*>(value));
    if (v == nullptr) return;
    if (G_VALUE_HOLDS(v, GSF_TYPE_CLIP_DATA)) {
      Thumbnail thumbnail = ReadThumbnail(GSF_CLIP_DATA(g_value_get_object(v)));
      if (!thumbnail.data.empty()) properties.thumbnail = std::move(thumbnail);
      return;
    }
    decltype(MetadataEntry::value) entry;
    if (G_VALUE_HOLDS_STRING(v)) {
      entry = ValueText(v);
      if (std::get<std::string>(entry).empty()) return;
    } else if (G_VALUE_HOLDS_INT(v)) {
      entry = int64_t{g_value_get_int(v)};
    } else if (G_VALUE_HOLDS_UINT(v)) {
      entry = int64_t{g_value_get_uint(v)};
    } else if (G_VALUE_HOLDS_BOOLEAN(v)) {
      entry = g_value_get_boolean(v) != FALSE;
    } else if (VAL_IS_GSF_DOCPROP_VECTOR(v)) {
      std::vector<std::string> items;
      // Debian's libgsf declares gsf_value_get_docprop_array but does not
      // export it; the older call gives the same values.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (GValueArray* array = gsf_value_get_docprop_varray(v)) {
        for (guint i = 0; i < array->n_values; ++i)
          items.push_back(ValueText(&array->values[i]));
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      entry = std::move(items);
    } else {
      entry = ValueText(v);
    }
    properties.values.emplace_back(name, std::move(entry));
  } catch (...) {
    // A property that cannot be kept is left out; libgsf's frames go on.
  }
}

// The table's routines: C frames of libgsf's calls and the host's around
// them, which nothing thrown may cross.
extern "C" {

static dfhost_compound_reader* CompoundOpen(const dfhost_compound_bytes* bytes) {
  try {
    auto reader = std::make_unique<dfhost_compound_reader>();
    reader->input.reset(
        bytes->data != nullptr
            ? gsf_input_memory_new(bytes->data, static_cast<gsf_off_t>(bytes->length), FALSE)
            : NewSourceInput(*bytes));
    GError* error = nullptr;
    reader->infile.reset(gsf_infile_msole_new(reader->input.get(), &error));
    if (error != nullptr) g_error_free(error);
    return reader->infile ? reader.release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

static void CompoundClose(dfhost_compound_reader* reader) {
  delete reader;
}

static int CompoundStream(const dfhost_compound_reader* reader, const char* name,
                          uint8_t* (*allocate)(void*, uint64_t), void* context) {
  GObjectPtr<GsfInput> child(gsf_infile_child_by_name(reader->infile.get(), name));
  if (!child) return 0;
  // A storage is not a stream the filter can read.
  if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0)
    return 0;
  return ReadAll(child.get(), allocate, context) ? 1 : 0;
}

static void CompoundNames(const dfhost_compound_reader* reader,
                          void (*each)(void*, const char*), void* context) {
  const int count = gsf_infile_num_children(reader->infile.get());
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(reader->infile.get(), i);
    if (name != nullptr) each(context, name);
  }
}

static int CompoundPropertyStream(const uint8_t* stream, size_t size,
                                  CompoundProperties* properties) {
  GObjectPtr<GsfInput> input(gsf_input_memory_new(stream, static_cast<gsf_off_t>(size), FALSE));
  GObjectPtr<GsfDocMetaData> metadata(gsf_doc_meta_data_new());
  if (!input || !metadata) return 0;
  if (GError* error = gsf_doc_meta_data_read_from_msole(metadata.get(), input.get())) {
    g_error_free(error);
    return 0;
  }
  gsf_doc_meta_data_foreach(metadata.get(), CollectProperty, properties);
  return 1;
}

}  // extern "C"

constexpr dfhost_compound_table kTable = {
    kCompoundTableVersion, CompoundOpen,  CompoundClose,
    CompoundStream,        CompoundNames, CompoundPropertyStream,
};

}  // namespace

}  // namespace dfhost

extern "C" __attribute__((visibility("default"))) const dfhost_compound_table*
deckfilter_compound_module(uint32_t version) {
  if (version != dfhost::kCompoundTableVersion) return nullptr;
  static const bool ready = [] {
    dfhost::RegisterTypes();
    dfhost::QuietGsfLog();
    return true;
  }();
  (void)ready;
  return &dfhost::kTable;
}
