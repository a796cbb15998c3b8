#include "host_file.h"

#include <fcntl.h>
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
#include <gsf/gsf-shared-memory.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dfhost {

namespace {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Reads the whole of `input` (a stream of a compound file).
bool ReadAll(GsfInput* input, ByteBuffer& bytes) {
  const gsf_off_t size = gsf_input_size(input);
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize) return false;
  bytes = ByteBuffer(static_cast<size_t>(size));
  constexpr size_t kChunk = 1 << 16;
  for (size_t done = 0; done < bytes.size();) {
    const size_t count = std::min(kChunk, bytes.size() - done);
    if (gsf_input_read(input, count, bytes.data() + done) == nullptr) return false;
    done += count;
  }
  return true;
}

// libgsf reports damaged compound files through the GLib log as well as
// through its results; the results are what counts, and the log lines would
// only clutter the command's one-line errors.
void QuietGsfLog() {
  static const bool installed = [] {
    const auto ignore = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    // Some of its warnings carry no log domain at all.
    for (const char* domain :
         {"libgsf", "libgsf:msole", "libgsf:utils", static_cast<const char*>(nullptr)}) {
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), ignore, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// A libgsf input over bytes of a ByteSource, so that the compound file is
// read where it lies (the file on disk, bytes in memory) rather than from a
// copy of all of it. The source outlives the input: it keeps the reader.
struct SourceInput {
  GsfInput input;
  const ByteSource* source;
  uint64_t start;
  guint8* buffer;  // for reads into no buffer of the caller's
  size_t bufferSize;
};

struct SourceInputClass {
  GsfInputClass inputClass;
};

GType SourceInputType();

GsfInput* NewSourceInput(const ByteSource& source, uint64_t start, uint64_t length) {
  auto* self = static_cast<SourceInput*>(g_object_new(SourceInputType(), nullptr));
  self->source = &source;
  self->start = start;
  gsf_input_set_size(&self->input, static_cast<gsf_off_t>(length));
  return &self->input;
}

SourceInput* Self(GsfInput* input) {
  return reinterpret_cast<SourceInput*>(input);
}

extern "C" {

static GsfInput* SourceInputDup(GsfInput* input, GError**) {
  return NewSourceInput(*Self(input)->source, Self(input)->start,
                        static_cast<uint64_t>(gsf_input_size(input)));
}

// At the input's current offset, which gsf_input_read moves on afterwards.
// Nothing here throws: libgsf's frames are C.
static const guint8* SourceInputRead(GsfInput* input, size_t count, guint8* buffer) {
  SourceInput* self = Self(input);
  if (buffer == nullptr) {
    if (self->bufferSize < count) {
      self->buffer = static_cast<guint8*>(g_realloc(self->buffer, count));
      self->bufferSize = count;
    }
    buffer = self->buffer;
  }
  const uint64_t at = self->start + static_cast<uint64_t>(input->cur_offset);
  return self->source->ReadAt(at, buffer, count) == static_cast<int64_t>(count) ? buffer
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
  self->source = nullptr;
  self->start = 0;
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

// The host library and a program that links the host's layers as well
// (the deckfilter command) each hold a copy of this code, and a type name
// can be registered once per process: each copy names its type after
// itself.
GType SourceInputType() {
  static const GType type = [] {
    char name[48];
    std::snprintf(name, sizeof name, "DfSourceInput%jx",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(&SourceInputType)));
    return g_type_register_static_simple(
        GSF_INPUT_TYPE, g_intern_string(name), sizeof(SourceInputClass), SourceInputClassInit,
        sizeof(SourceInput), SourceInputInit, static_cast<GTypeFlags>(0));
  }();
  return type;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compound files
// ---------------------------------------------------------------------------

struct CompoundReader {
  ByteBuffer bytes;  // the compound file, when it was read into memory
  GObjectPtr<GsfInput> input;
  GObjectPtr<GsfInfile> infile;
};

namespace {

// libgsf reads a compound file a sector at a time, and the small streams'
// sectors are 64 bytes: 127 reads for a 33 KB deck, unless it is in memory.
GsfInput* CompoundInput(const ByteSource& source, uint64_t start, uint64_t length,
                        ByteBuffer& bytes) {
  if (std::optional<ByteBuffer> copy = ReadFileOnce(source, start, length)) {
    bytes = std::move(*copy);
    return gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
  }
  return NewSourceInput(source, start, length);
}

}  // namespace

std::shared_ptr<CompoundReader> ReadCompound(const ByteSource& source, uint64_t start,
                                             uint64_t length) {
  PrepareCompoundFiles();
  QuietGsfLog();
  auto reader = std::make_shared<CompoundReader>();
  reader->input.reset(CompoundInput(source, start, length, reader->bytes));
  GError* error = nullptr;
  reader->infile.reset(gsf_infile_msole_new(reader->input.get(), &error));
  if (error != nullptr) g_error_free(error);
  return reader->infile ? reader : nullptr;
}

std::shared_ptr<const ByteSource> ReadCompoundStream(const CompoundReader& reader,
                                                     std::string_view name) {
  const std::string key(name);
  GObjectPtr<GsfInput> child(gsf_infile_child_by_name(reader.infile.get(), key.c_str()));
  if (!child) return nullptr;
  // A storage is not a stream the filter can read.
  if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
    return nullptr;
  }
  ByteBuffer bytes;
  if (!ReadAll(child.get(), bytes)) return nullptr;
  return std::make_shared<MemorySource>(std::move(bytes));
}

std::vector<std::string> CompoundStreamNames(const CompoundReader& reader) {
  std::vector<std::string> names;
  const int count = gsf_infile_num_children(reader.infile.get());
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(reader.infile.get(), i);
    if (name != nullptr) names.emplace_back(name);
  }
  return names;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

PlainFileSource::PlainFileSource(const std::filesystem::path& path) {
  // Non-blocking so that opening a FIFO cannot hang; it is refused below.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw FileError(std::string("cannot open: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const int error = errno;
    ::close(fd_);
    throw FileError(std::string("cannot open: ") + std::strerror(error));
  }
  const char* refusal = nullptr;
  if (S_ISDIR(status.st_mode)) {
    refusal = "is a directory";
  } else if (!S_ISREG(status.st_mode)) {
    refusal = "not a regular file";
  } else if (static_cast<uint64_t>(status.st_size) > kMaxFileSize) {
    refusal = "too large: over 4 GiB";
  }
  if (refusal != nullptr) {
    ::close(fd_);
    throw FileError(refusal);
  }
  size_ = static_cast<uint64_t>(status.st_size);
}

PlainFileSource::~PlainFileSource() {
  ::close(fd_);
}

std::optional<ByteBuffer> ReadFileOnce(const ByteSource& source, uint64_t start,
                                       uint64_t length) {
  if (length > kMostFileBytesInMemory ||
      dynamic_cast<const PlainFileSource*>(&source) == nullptr)
    return std::nullopt;
  ByteBuffer copy(static_cast<size_t>(length));
  if (source.ReadAt(start, copy.data(), copy.size()) != static_cast<int64_t>(copy.size()))
    return std::nullopt;
  return copy;
}

int64_t PlainFileSource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // the file shrank under us
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void PrepareCompoundFiles() {
  // libgsf's types register themselves on first use, but not safely from
  // two threads at once; so every type that reading a compound file and
  // its properties creates is registered here, once, before any is used.
  // gsf_init would register all of libgsf's (its writers, archives and
  // network inputs too), a tenth of a millisecond of a small deck's `text`.
  static std::once_flag once;
  std::call_once(once, [] {
    for (const GType type :
         {gsf_input_get_type(), gsf_input_proxy_get_type(), gsf_input_memory_get_type(),
          gsf_shared_memory_get_type(), gsf_infile_get_type(), gsf_infile_msole_get_type(),
          gsf_doc_meta_data_get_type(), gsf_doc_prop_get_type(), gsf_docprop_vector_get_type(),
          gsf_timestamp_get_type(), gsf_clip_data_get_type(), gsf_blob_get_type(),
          SourceInputType()}) {
      g_type_ensure(type);
    }
  });
}

}  // namespace dfhost
