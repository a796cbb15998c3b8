/*
 * Gives the filter file access, through a table of C functions, to bytes the host holds. A source
 * answers reads at an offset, from a descriptor, from memory or from a window of another source,
 * and libgsf opens it as a compound file when a stream is asked for. HostFileObject adds a
 * position to a source; the filter knows it only as a HostFile pointer. A call enters at a static
 * C function, passes through Answer to the object, and opening or closing a sub-file goes on to
 * the FileSession, which owns the objects and tells its event listener, if it has one.
 */
#include "host_file.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace dfhost {

namespace {

// compound() compares the first eight bytes with these before loading the whole file, so any other
// file costs one short read.
constexpr std::array<uint8_t, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                       0xA1, 0xB1, 0x1A, 0xE1};
// The failure answer of the C operations; 0 is success, and FileQuery also uses 1 for no.
constexpr int32_t kFailed = -1;

template <class T>
struct GObjectUnref {
  // unique_ptr calls its deleter only for a non-null pointer, so g_object_unref is not reached
  // with null.
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Reads the whole of `input` (a stream of a compound file).
bool ReadAll(GsfInput* input, std::vector<uint8_t>& bytes) {
  const gsf_off_t size = gsf_input_size(input);
  // Checked before the size is used to allocate: libgsf reports an unknown size as negative, which
  // would turn into a huge size_t.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize) return false;
  bytes.resize(static_cast<size_t>(size));
  constexpr size_t kChunk = 1 << 16;
  for (size_t done = 0; done < bytes.size();) {
    // A stream of 150000 bytes is read as 65536, 65536 and 18928.
    const size_t count = std::min(kChunk, bytes.size() - done);
    // On a failure `bytes` already has its full size but is only partly filled, so the caller must
    // drop it, as OpenStream does.
    if (gsf_input_read(input, count, bytes.data() + done) == nullptr) return false;
    done += count;
  }
  return true;
}

// libgsf reports damaged compound files through the GLib log as well as
// through its results; the results are what counts, and the log lines would
// only clutter the command's one-line errors.
void QuietGsfLog() {
  // The static makes the handlers go in once per process, even when several threads arrive here
  // together.
  static const bool installed = [] {
    const auto ignore = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"}) {
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), ignore, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compound files
// ---------------------------------------------------------------------------

struct ByteSource::Compound {
  std::vector<uint8_t> bytes;  // what `input` reads from; must outlive it
  // Members are destroyed last to first, so infile goes before input and input before bytes; keep
  // this order.
  GObjectPtr<GsfInput> input;
  GObjectPtr<GsfInfile> infile;  // null: not a compound file
};

// Opens the source on first use and keeps the outcome, failure included: whichever step fails
// leaves infile null, and later calls do not try again.
const ByteSource::Compound& ByteSource::compound() const {
  if (compound_) return *compound_;
  auto compound = std::make_shared<Compound>();
  std::array<uint8_t, kCompoundSignature.size()> head{};
  // A source shorter than the signature reads short and counts as not compound.
  if (ReadAt(0, head.data(), head.size()) == static_cast<int64_t>(head.size()) &&
      head == kCompoundSignature && size() <= kMaxFileSize) {
    QuietGsfLog();
    compound->bytes.resize(static_cast<size_t>(size()));
    if (ReadAt(0, compound->bytes.data(), compound->bytes.size()) ==
        static_cast<int64_t>(compound->bytes.size())) {
      // FALSE leaves the ownership of the bytes with the Compound; libgsf reads them in place and
      // must not free them.
      compound->input.reset(gsf_input_memory_new(
          compound->bytes.data(), static_cast<gsf_off_t>(compound->bytes.size()), FALSE));
      if (compound->input) {
        GError* error = nullptr;
        compound->infile.reset(gsf_infile_msole_new(compound->input.get(), &error));
        // The error is ours to free. Its text is dropped, since a null infile already tells the
        // callers enough.
        if (error != nullptr) g_error_free(error);
      }
    }
  }
  compound_ = std::move(compound);
  return *compound_;
}

bool ByteSource::IsCompound() const {
  return compound().infile != nullptr;
}

// Copies one stream into a source of its own, which stays readable after this one is gone. Null
// when this is not a compound file, has no such child, the child is a storage, or reading it
// fails.
std::shared_ptr<const ByteSource> ByteSource::OpenStream(std::string_view name) const {
  const Compound& compound = this->compound();
  if (!compound.infile) return nullptr;
  // A string_view need not end in a zero byte, which libgsf's C string must.
  const std::string key(name);
  GObjectPtr<GsfInput> child(gsf_infile_child_by_name(compound.infile.get(), key.c_str()));
  if (!child) return nullptr;
  // A storage is not a stream the filter can read.
  if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(child.get(), bytes)) return nullptr;
  return std::make_shared<MemorySource>(std::move(bytes));
}

// Lists the direct children of the root, storages among them, so OpenStream may still refuse a
// name given here.
std::vector<std::string> ByteSource::StreamNames() const {
  std::vector<std::string> names;
  const Compound& compound = this->compound();
  if (!compound.infile) return names;
  const int count = gsf_infile_num_children(compound.infile.get());
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(compound.infile.get(), i);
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
    // close() may overwrite errno, so it is kept first.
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
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here, as after a failed fstat.
  if (refusal != nullptr) {
    ::close(fd_);
    throw FileError(refusal);
  }
  // Fixed from here on: bytes appended to the file later are not read.
  size_ = static_cast<uint64_t>(status.st_size);
}

PlainFileSource::~PlainFileSource() {
  ::close(fd_);
}

// Returns the bytes read, 0 at or past the end, or -1 on a read error, even if earlier turns of
// the loop had delivered some.
int64_t PlainFileSource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= size_) return 0;
  // With a size of 100, a read of 20 at offset 90 is cut to 10.
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // pread may deliver less than asked without being at the end, so the loop goes on until all is
  // there.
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

int64_t MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= bytes_.size()) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  return static_cast<int64_t>(count);
}

// Cuts the window to what the parent holds: for a parent of 100 bytes, start 90 and length 50
// leave 10, and start 120 leaves an empty range rather than an error.
RangeSource::RangeSource(std::shared_ptr<const ByteSource> parent, uint64_t start,
                         uint64_t length)
    : parent_(std::move(parent)), start_(start) {
  const uint64_t parentSize = parent_->size();
  const uint64_t available = start < parentSize ? parentSize - start : 0;
  length_ = std::min(length, available);
}

int64_t RangeSource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= length_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
  // The sum cannot wrap: offset is below length_, and start_ + length_ lies within the parent.
  return parent_->ReadAt(start_ + offset, buffer, count);
}

// ---------------------------------------------------------------------------
// The HostFile operations
// ---------------------------------------------------------------------------

namespace {

// The filter calls these from C frames, which an exception must not cross;
// a failure inside the host (memory, a broken libgsf input) is an answer.
template <class Operation>
int32_t Answer(HostFile* file, Operation operation) {
  HostFileObject* object = HostFileObject::FromC(file);
  if (object == nullptr) return kFailed;
  try {
    return operation(*object);
  } catch (...) {
    return kFailed;
  }
}

extern "C" {

static int32_t FileClose(HostFile* file) {
  return Answer(file, [](HostFileObject& object) { return object.Close(); });
}

static int32_t FileRead(HostFile* file, void* buffer, uint32_t count, uint32_t* got) {
  // Cleared before Answer, so the caller sees 0 bytes even when the handle is null and no object
  // is reached.
  if (got != nullptr) *got = 0;
  return Answer(file, [&](HostFileObject& object) { return object.Read(buffer, count, got); });
}

static void FileUnused(void) {}

static int32_t FileSeek(HostFile* file, uint16_t mode, uint32_t offset) {
  return Answer(file, [&](HostFileObject& object) { return object.Seek(mode, offset); });
}

static int32_t FileTell(HostFile* file, uint32_t* position) {
  return Answer(file, [&](HostFileObject& object) { return object.Tell(position); });
}

// Answers 0 for yes and 1 for no; a query other than DF_QUERY_IS_COMPOUND also gets 1.
static int32_t FileQuery(HostFile* file, uint32_t query, void*) {
  return Answer(file, [&](HostFileObject& object) {
    return query == DF_QUERY_IS_COMPOUND && object.IsCompound() ? 0 : 1;
  });
}

static int32_t FileOpenSubFile(HostFile** newFile, uint32_t kind, const SubFileSpec* spec,
                               uint32_t) {
  if (newFile != nullptr) *newFile = nullptr;
  if (spec == nullptr) return kFailed;
  // Answer turns away a null parent, which FileSession::OpenSubFile relies on when it dereferences
  // it.
  return Answer(spec->Parent, [&](HostFileObject& parent) {
    return parent.session().OpenSubFile(newFile, kind, spec);
  });
}

}  // extern "C"

// Filled by position, so the order must follow the members of HostFile.
constexpr HostFile kOperations = {FileClose, FileRead,  FileUnused,     FileSeek,
                                  FileTell,  FileQuery, FileOpenSubFile};

}  // namespace

// The anchor stores `this`, so the object must stay at its address; the session holds it by
// unique_ptr, and growing subFiles_ moves only the pointers.
HostFileObject::HostFileObject(FileSession& session, std::shared_ptr<const ByteSource> source,
                               std::string label)
    : anchor_{kOperations, this},
      session_(session),
      source_(std::move(source)),
      label_(std::move(label)) {
  // FromC casts a HostFile pointer to the Anchor around it, which is valid only while ops is the
  // first member of a standard-layout type.
  static_assert(std::is_standard_layout_v<Anchor>);
  static_assert(offsetof(Anchor, ops) == 0);
}

HostFileObject::~HostFileObject() = default;

HostFileObject* HostFileObject::FromC(HostFile* file) {
  if (file == nullptr) return nullptr;
  return reinterpret_cast<Anchor*>(file)->owner;
}

uint64_t HostFileObject::size() const {
  return source_ ? source_->size() : 0;
}

// Reading at or past the end succeeds with *got at 0; a closed file, which has no source, fails.
// The position moves by what was really read.
int32_t HostFileObject::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (got == nullptr) return kFailed;
  *got = 0;
  if (!source_ || (buffer == nullptr && count != 0)) return kFailed;
  const int64_t read = source_->ReadAt(position_, buffer, count);
  if (read < 0) return kFailed;
  position_ += static_cast<uint64_t>(read);
  *got = static_cast<uint32_t>(read);
  return 0;
}

// Mode 0 counts from the start with an unsigned offset, modes 1 and 2 from the position and the
// end with a signed one. With size 100, mode 2 and offset 0xFFFFFFFC (-4) lead to 96.
int32_t HostFileObject::Seek(uint16_t mode, uint32_t offset) {
  int64_t target = 0;
  switch (mode) {
    case 0:
      target = offset;
      break;
    case 1:
      target = static_cast<int64_t>(position_) + static_cast<int32_t>(offset);
      break;
    case 2:
      target = static_cast<int64_t>(size()) + static_cast<int32_t>(offset);
      break;
    default:
      return kFailed;
  }
  // A target past the end of the file is allowed up to the limit, and reads there give 0 bytes. A
  // refused seek leaves the position as it was.
  if (target < 0 || static_cast<uint64_t>(target) > kMaxFileSize) return kFailed;
  position_ = static_cast<uint64_t>(target);
  return 0;
}

int32_t HostFileObject::Tell(uint32_t* position) const {
  if (position == nullptr) return kFailed;
  *position = static_cast<uint32_t>(position_);
  return 0;
}

bool HostFileObject::IsCompound() const {
  return source_ && source_->IsCompound();
}

int32_t HostFileObject::Close() {
  return session_.Close(*this);
}

// ---------------------------------------------------------------------------
// The session
// ---------------------------------------------------------------------------

FileSession::~FileSession() = default;

// Replaces an earlier root, whose object is destroyed; pointers to that one must no longer be
// used.
HostFileObject& FileSession::OpenRoot(std::shared_ptr<const ByteSource> source) {
  root_ = std::make_unique<HostFileObject>(*this, std::move(source), "file");
  return *root_;
}

// Closed files stay in subFiles_, so the ones that still have a source are counted, not the
// vector's length.
size_t FileSession::openSubFiles() const {
  return static_cast<size_t>(
      std::count_if(subFiles_.begin(), subFiles_.end(),
                    [](const auto& file) { return file->source_ != nullptr; }));
}

// Opens a range or a stream of the parent. A closed parent, an unknown kind or a null newFile
// fails, and the listener hears of failures too.
int32_t FileSession::OpenSubFile(HostFile** newFile, uint32_t kind, const SubFileSpec* spec) {
  HostFileObject& parent = *HostFileObject::FromC(spec->Parent);
  std::unique_ptr<HostFileObject> opened;
  if (newFile != nullptr && parent.source_) {
    if (kind == DF_SUBFILE_RANGE) {
      // The range shares the parent's source, so it remains readable after the parent is closed.
      opened = std::make_unique<HostFileObject>(
          *this,
          std::make_shared<RangeSource>(parent.source_, spec->u.Range.Start,
                                        spec->u.Range.Length),
          "prefix");
    } else if (kind == DF_SUBFILE_STREAM) {
      const char* name = spec->u.StreamName;
      const size_t length = strnlen(name, sizeof spec->u.StreamName);
      // strnlen gives the full array size when there is no terminator; such a name is refused
      // rather than cut.
      if (length < sizeof spec->u.StreamName) {
        auto stream = parent.source_->OpenStream(std::string_view(name, length));
        if (stream) {
          opened = std::make_unique<HostFileObject>(*this, std::move(stream),
                                                    std::string(name, length));
        }
      }
    }
  }
  if (newFile != nullptr) *newFile = opened ? opened->c_file() : nullptr;
  const int32_t result = opened ? 0 : kFailed;
  if (opened) subFiles_.push_back(std::move(opened));
  if (events_ != nullptr) events_->SubFileOpened(kind, spec, result);
  return result;
}

// The listener is told first, so it also hears of closes that are then refused.
int32_t FileSession::Close(HostFileObject& file) {
  if (events_ != nullptr) events_->SubFileClosed(file.label());
  // The host's own file stays open, and a file closed twice stays closed:
  // its object lives on (without its bytes) until the session ends, so a
  // second Close is answered instead of touching freed memory.
  if (&file == root_.get() || !file.source_) return kFailed;
  // Releases this object's share of the bytes; a range opened from it keeps its own.
  file.source_.reset();
  return 0;
}

}  // namespace dfhost
