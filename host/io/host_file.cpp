#include "host_file.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
bool ReadAll(GsfInput* input, std::vector<uint8_t>& bytes) {
  const gsf_off_t size = gsf_input_size(input);
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize) return false;
  bytes.resize(static_cast<size_t>(size));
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

}  // namespace

// ---------------------------------------------------------------------------
// Compound files
// ---------------------------------------------------------------------------

struct ByteSource::Compound {
  std::vector<uint8_t> bytes;  // what `input` reads from; must outlive it
  GObjectPtr<GsfInput> input;
  GObjectPtr<GsfInfile> infile;  // null: not a compound file
};

const ByteSource::Compound& ByteSource::compound() const {
  if (compound_) return *compound_;
  auto compound = std::make_shared<Compound>();
  std::array<char, DF_COMPOUND_SIGNATURE_BYTES> head{};
  if (ReadAt(0, head.data(), head.size()) == static_cast<int64_t>(head.size()) &&
      std::memcmp(head.data(), DF_COMPOUND_SIGNATURE, head.size()) == 0 &&
      size() <= kMaxFileSize) {
    QuietGsfLog();
    compound->bytes.resize(static_cast<size_t>(size()));
    if (ReadAt(0, compound->bytes.data(), compound->bytes.size()) ==
        static_cast<int64_t>(compound->bytes.size())) {
      compound->input.reset(gsf_input_memory_new(
          compound->bytes.data(), static_cast<gsf_off_t>(compound->bytes.size()), FALSE));
      if (compound->input) {
        GError* error = nullptr;
        compound->infile.reset(gsf_infile_msole_new(compound->input.get(), &error));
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

std::shared_ptr<const ByteSource> ByteSource::OpenStream(std::string_view name) const {
  const Compound& compound = this->compound();
  if (!compound.infile) return nullptr;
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
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

}  // namespace dfhost
