/*
 * Supplies plain files on disk and the reader of compound files for the host's byte sources. Disk
 * reads go through pread on a descriptor held by the source, while compound files go through a
 * table of C functions from a module loaded on first need. ReadCompound hands that module either a
 * copy in memory or a callback onto the source, and the reader it gives back then serves stream
 * lookups and name lists. The callbacks turn exceptions into return values, since they are called
 * from the module.
 */
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "compound_module.h"
#include "installed.h"

namespace dfhost {

// ---------------------------------------------------------------------------
// Compound files, through the module
// ---------------------------------------------------------------------------

const dfhost_compound_table& CompoundModule() {
  struct Loaded {
    const dfhost_compound_table* table = nullptr;
    std::string problem;
  };
  // Loaded by the first thread that reads a compound file; the others wait
  // for it, and libgsf's types are registered by then.
  static const Loaded loaded = [] {
    Loaded result;
    result.table = ModuleTable<dfhost_compound_table>(
        "the compound-file module", kCompoundModuleName, "DECKFILTER_COMPOUND_MODULE",
        kCompoundModuleEntry, kCompoundTableVersion, result.problem);
    return result;
  }();
  // A failed load is kept like a successful one, so later calls throw the same text without trying
  // again.
  if (loaded.table == nullptr) throw FileError(loaded.problem);
  return *loaded.table;
}

struct CompoundReader {
  // What the module reads: the compound file in memory when it was read
  // into it, else the source itself from `start` on.
  ByteBuffer copy;
  // Not owned: the source keeps the reader in its own cache, so owning it back would form a cycle
  // that is never freed.
  const ByteSource* source = nullptr;
  uint64_t start = 0;
  dfhost_compound_bytes bytes{};
  const dfhost_compound_table* module = nullptr;
  dfhost_compound_reader* reader = nullptr;

  CompoundReader() = default;
  CompoundReader(const CompoundReader&) = delete;
  CompoundReader& operator=(const CompoundReader&) = delete;
  ~CompoundReader() {
    // Runs before the members are destroyed, so `copy` still exists while the module closes its
    // reader.
    if (reader != nullptr) module->close(reader);
  }
};

namespace {

extern "C" int64_t ReadForModule(const void* context, uint64_t offset, void* buffer,
                                 size_t count) {
  const auto& self = *static_cast<const CompoundReader*>(context);
  try {
    // The module counts offsets from the start of the compound file: with `start` 128, its offset
    // 512 is byte 640 of the source.
    return self.source->ReadAt(self.start + offset, buffer, count);
  } catch (...) {
    return -1;
  }
}

extern "C" uint8_t* AllocateForModule(void* context, uint64_t size) {
  if (size > kMaxFileSize) return nullptr;
  try {
    auto& bytes = *static_cast<ByteBuffer*>(context);
    // The caller's buffer keeps ownership and the module only fills it. A size of 0 still gives a
    // non-null pointer, so null means failure alone.
    bytes = ByteBuffer(static_cast<size_t>(size));
    return bytes.data();
  } catch (...) {
    return nullptr;
  }
}

extern "C" void AddName(void* context, const char* name) {
  try {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
  } catch (...) {
    // A name that cannot be kept is left out.
  }
}

}  // namespace

// libgsf reads a compound file a sector at a time, and the small streams'
// sectors are 64 bytes: 127 reads for a 33 KB deck, unless it is in memory.
std::shared_ptr<CompoundReader> ReadCompound(const ByteSource& source, uint64_t start,
                                             uint64_t length) {
  auto reader = std::make_shared<CompoundReader>();
  reader->module = &CompoundModule();
  reader->source = &source;
  reader->start = start;
  reader->bytes.length = length;
  if (std::optional<ByteBuffer> copy = ReadFileOnce(source, start, length)) {
    reader->copy = std::move(*copy);
    reader->bytes.data = reader->copy.data();
  } else {
    reader->bytes.read = ReadForModule;
    // A plain pointer, valid because the reader never moves; a shared one would keep the reader
    // alive forever.
    reader->bytes.context = reader.get();
  }
  reader->reader = reader->module->open(&reader->bytes);
  return reader->reader != nullptr ? reader : nullptr;
}

std::shared_ptr<const ByteSource> ReadCompoundStream(const CompoundReader& reader,
                                                     std::string_view name) {
  // A string_view need not end in a zero byte, which the module's C string needs.
  const std::string key(name);
  ByteBuffer bytes;
  if (reader.module->stream(reader.reader, key.c_str(), AllocateForModule, &bytes) == 0)
    return nullptr;
  return std::make_shared<MemorySource>(std::move(bytes));
}

std::vector<std::string> CompoundStreamNames(const CompoundReader& reader) {
  std::vector<std::string> names;
  reader.module->names(reader.reader, AddName, &names);
  return names;
}

void PrepareCompoundFiles() {
  CompoundModule();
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
    // Saved first, because close may overwrite errno.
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
  // The destructor does not run when a constructor throws, so the descriptor is closed here.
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
  // A short read or an error drops the copy, and ReadCompound falls back to the callback.
  if (source.ReadAt(start, copy.data(), copy.size()) != static_cast<int64_t>(copy.size()))
    return std::nullopt;
  return copy;
}

int64_t PlainFileSource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  // Checked first so that the subtraction below cannot wrap. With size 1000, offset 900 and count
  // 200, 100 bytes are read.
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Bytes already read in earlier rounds are not reported: an error fails the whole call.
    if (got < 0) return -1;
    if (got == 0) break;  // the file shrank under us
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

}  // namespace dfhost
