// The parts of the host's file objects that need nothing but the standard
// library: the HostFile operation table, positions, the prefix view, bytes
// in memory, the compound files and streams kept per source, and the
// session that owns sub-files. The platform's own file (host_file.cpp: POSIX,
// and libgsf through the compound-file module; the Windows host has its own)
// supplies plain files on disk and the compound-file reader.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host_file.h"

namespace dfhost {

namespace {

constexpr int32_t kFailed = -1;

}  // namespace

// ---------------------------------------------------------------------------
// Compound files, read once per source and range
// ---------------------------------------------------------------------------

struct ByteSource::Compound {
  std::shared_ptr<CompoundReader> reader;  // null: not a compound file
  // Every stream asked for so far, null for a name that finds none.
  std::map<std::string, std::shared_ptr<const ByteSource>, std::less<>> streams;
};

ByteSource::ByteSource() = default;
ByteSource::~ByteSource() = default;

std::shared_ptr<ByteSource::Compound> ByteSource::CompoundAt(uint64_t start,
                                                             uint64_t length) const {
  std::shared_ptr<Compound>& kept = compounds_[{start, length}];
  if (kept) return kept;
  auto compound = std::make_shared<Compound>();
  std::array<char, DF_COMPOUND_SIGNATURE_BYTES> head{};
  if (length >= head.size() && length <= kMaxFileSize &&
      ReadAt(start, head.data(), head.size()) == static_cast<int64_t>(head.size()) &&
      std::memcmp(head.data(), DF_COMPOUND_SIGNATURE, head.size()) == 0) {
    compound->reader = ReadCompound(*this, start, length);
  }
  kept = std::move(compound);
  return kept;
}

bool ByteSource::IsCompound() const {
  return ThisCompound()->reader != nullptr;
}

std::shared_ptr<const ByteSource> ByteSource::OpenStream(std::string_view name) const {
  const std::shared_ptr<Compound> compound = ThisCompound();
  if (!compound->reader) return nullptr;
  const auto found = compound->streams.find(name);
  if (found != compound->streams.end()) return found->second;
  auto stream = ReadCompoundStream(*compound->reader, name);
  compound->streams.emplace(std::string(name), stream);
  return stream;
}

std::vector<std::string> ByteSource::StreamNames() const {
  const std::shared_ptr<Compound> compound = ThisCompound();
  return compound->reader ? CompoundStreamNames(*compound->reader) : std::vector<std::string>{};
}

// ---------------------------------------------------------------------------
// Sources in memory and views
// ---------------------------------------------------------------------------

int64_t MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  std::memcpy(buffer, data_ + offset, count);
  return static_cast<int64_t>(count);
}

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
  return parent_->ReadAt(start_ + offset, buffer, count);
}

std::shared_ptr<ByteSource::Compound> RangeSource::CompoundAt(uint64_t start,
                                                              uint64_t length) const {
  start = std::min(start, length_);
  return parent_->CompoundAt(start_ + start, std::min(length, length_ - start));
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

static int32_t FileQuery(HostFile* file, uint32_t query, void*) {
  return Answer(file, [&](HostFileObject& object) {
    return query == DF_QUERY_IS_COMPOUND && object.IsCompound() ? 0 : 1;
  });
}

static int32_t FileOpenSubFile(HostFile** newFile, uint32_t kind, const SubFileSpec* request,
                               uint32_t) {
  if (newFile != nullptr) *newFile = nullptr;
  if (request == nullptr) return kFailed;
  return Answer(request->Parent, [&](HostFileObject& parent) {
    return parent.session().OpenSubFile(newFile, kind, request);
  });
}

}  // extern "C"

constexpr HostFile kOperations = {FileClose, FileRead,  FileUnused,     FileSeek,
                                  FileTell,  FileQuery, FileOpenSubFile};

}  // namespace

HostFileObject::HostFileObject(FileSession& session, std::shared_ptr<const ByteSource> source,
                               std::string label)
    : anchor_{kOperations, this},
      session_(session),
      source_(std::move(source)),
      label_(std::move(label)) {
  static_assert(std::is_standard_layout_v<Anchor>);
  static_assert(offsetof(Anchor, ops) == 0);
}

HostFileObject::~HostFileObject() = default;

HostFileObject* HostFileObject::FromC(HostFile* file) {
  // A host may hand the model files of its own (the fuzz and bench hosts
  // do); only a file whose table is ours carries an owner behind it.
  if (file == nullptr || file->Read != kOperations.Read) return nullptr;
  return reinterpret_cast<Anchor*>(file)->owner;
}

uint64_t HostFileObject::size() const {
  return source_ ? source_->size() : 0;
}

int32_t HostFileObject::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (got == nullptr) return kFailed;
  *got = 0;
  if (!source_ || (buffer == nullptr && count != 0)) return kFailed;
  const int64_t read = source_->ReadAt(position_, buffer, count);
  if (read < 0) return kFailed;
  if (read == 0 && count != 0) session_.NoteReadPastEnd();
  position_ += static_cast<uint64_t>(read);
  *got = static_cast<uint32_t>(read);
  return 0;
}

int32_t HostFileObject::Seek(uint16_t mode, uint32_t offset) {
  int64_t target = 0;
  switch (mode) {
    case DF_SEEK_FROM_START:
      target = offset;
      break;
    case DF_SEEK_FROM_CURRENT:
      target = static_cast<int64_t>(position_) + static_cast<int32_t>(offset);
      break;
    case DF_SEEK_FROM_END:
      target = static_cast<int64_t>(size()) + static_cast<int32_t>(offset);
      break;
    default:
      return kFailed;
  }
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

HostFileObject& FileSession::OpenRoot(std::shared_ptr<const ByteSource> source) {
  root_ = std::make_unique<HostFileObject>(*this, std::move(source), "file");
  return *root_;
}

size_t FileSession::openSubFiles() const {
  return static_cast<size_t>(
      std::count_if(subFiles_.begin(), subFiles_.end(),
                    [](const auto& file) { return file->source_ != nullptr; }));
}

int32_t FileSession::OpenSubFile(HostFile** newFile, uint32_t kind,
                                 const SubFileSpec* request) {
  HostFileObject& parent = *HostFileObject::FromC(request->Parent);
  std::unique_ptr<HostFileObject> opened;
  if (newFile != nullptr && parent.source_) {
    if (kind == DF_SUBFILE_RANGE) {
      opened = std::make_unique<HostFileObject>(
          *this,
          std::make_shared<RangeSource>(parent.source_, request->u.Range.Start,
                                        request->u.Range.Length),
          "prefix");
    } else if (kind == DF_SUBFILE_STREAM) {
      const char* name = request->u.StreamName;
      const size_t length = strnlen(name, sizeof request->u.StreamName);
      if (length < sizeof request->u.StreamName) {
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
  if (events_ != nullptr) events_->SubFileOpened(kind, request, result);
  return result;
}

int32_t FileSession::Close(HostFileObject& file) {
  if (events_ != nullptr) events_->SubFileClosed(file.label());
  // The host's own file stays open, and a file closed twice stays closed:
  // its object lives on (without its bytes) until the session ends, so a
  // second Close is answered instead of touching freed memory.
  if (&file == root_.get() || !file.source_) return kFailed;
  file.source_.reset();
  return 0;
}

}  // namespace dfhost
