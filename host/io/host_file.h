// The host's file objects: what the filter reads through the HostFile
// operation table.
//
// A HostFileObject is one open file as the filter sees it: a byte source and
// a position of its own. It can be the host's own file (a plain file on disk
// or bytes in memory), the prefix view that OpenSubFile kind 8 gives (the
// parent from byte 128 on), or a named stream of a compound file that
// OpenSubFile kind 11 gives. Sub-files belong to the FileSession of the file
// they were opened from; the filter closes them with Close (slot 0), and the
// session closes whatever the filter left open when it is destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deckfilter/deckfilter.h"

namespace dfhost {

class ByteSource;
class FileSession;

// What the filter asked of the host's files, reported by the session in
// call order (the trace shows it).
class FileEventSink {
 public:
  // `result` is what the host answered (0 success).
  virtual void SubFileOpened(uint32_t kind, const SubFileSpec* request, int32_t result) = 0;
  // `label`: the stream name, or "prefix" for the prefix view.
  virtual void SubFileClosed(std::string_view label) = 0;

 protected:
  ~FileEventSink() = default;
};

class HostFileObject {
 public:
  HostFileObject(FileSession& session, std::shared_ptr<const ByteSource> source,
                 std::string label);
  ~HostFileObject();
  HostFileObject(const HostFileObject&) = delete;
  HostFileObject& operator=(const HostFileObject&) = delete;

  // What the filter receives; valid as long as this object lives.
  HostFile* c_file() { return &anchor_.ops; }
  static HostFileObject* FromC(HostFile* file);

  const std::string& label() const { return label_; }
  const ByteSource& source() const { return *source_; }
  const std::shared_ptr<const ByteSource>& sharedSource() const { return source_; }
  uint64_t size() const;

  // The operations behind the table, 0 for success.
  int32_t Read(void* buffer, uint32_t count, uint32_t* got);
  int32_t Seek(uint16_t mode, uint32_t offset);
  int32_t Tell(uint32_t* position) const;
  bool IsCompound() const;
  // Slot 0: closes a sub-file (the host's own file refuses).
  int32_t Close();
  FileSession& session() { return session_; }

 private:
  friend class FileSession;
  // Standard layout, the C record first: the filter hands back the address
  // of `ops`, which is the address of the anchor.
  struct Anchor {
    HostFile ops;
    HostFileObject* owner;
  };

  Anchor anchor_;
  FileSession& session_;
  std::shared_ptr<const ByteSource> source_;
  std::string label_;
  uint64_t position_ = 0;
};

// Owns the host's own file and every sub-file opened from it.
class FileSession {
 public:
  // Where OpenSubFile and Close are reported (may be null).
  explicit FileSession(FileEventSink* events = nullptr) : events_(events) {}
  ~FileSession();
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

  void setEvents(FileEventSink* events) { events_ = events; }

  // The host's own file; the filter may not close it.
  HostFileObject& OpenRoot(std::shared_ptr<const ByteSource> source);
  HostFileObject* root() { return root_.get(); }

  // Sub-files the filter opened and has not closed.
  size_t openSubFiles() const;

  // Whether the filter asked any of the session's files for bytes at or past
  // its end. Complete documents are read without that; a document that is
  // refused or given up after it is a truncated one.
  bool readPastEnd() const { return readPastEnd_; }
  void NoteReadPastEnd() { readPastEnd_ = true; }

  // The C operations OpenSubFile and Close, as the session carries them out.
  int32_t OpenSubFile(HostFile** newFile, uint32_t kind, const SubFileSpec* request);
  int32_t Close(HostFileObject& file);

 private:
  FileEventSink* events_;
  std::unique_ptr<HostFileObject> root_;
  std::vector<std::unique_ptr<HostFileObject>> subFiles_;
  bool readPastEnd_ = false;
};

// ---------------------------------------------------------------------------
// Byte sources
// ---------------------------------------------------------------------------

// Bytes read in one go into memory: the buffer is not zeroed first, since
// the read fills all of it at once.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(size_t size)
      : data_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

// The platform's reader of one compound file (libgsf in the compound-file
// module, or ole32 on Windows).
struct CompoundReader;

// Fixed-size bytes that can be read at any offset. Sources are shared: a view
// or stream keeps its parent's bytes alive.
class ByteSource {
 public:
  ByteSource();
  virtual ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  virtual uint64_t size() const = 0;
  // Reads up to `count` bytes at `offset`; answers the number read, or -1 on
  // a read error. Reads at or past the end answer 0.
  virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const = 0;

  // Whether the bytes are a compound file that libgsf can read, and its
  // top-level stream of that name (null when none). The compound file is
  // read once and each stream opened once per document: every view of the
  // same bytes (the prefix view that detection, the filter and the pictures
  // each make) shares what this source read.
  bool IsCompound() const;
  std::shared_ptr<const ByteSource> OpenStream(std::string_view name) const;
  // Names of the top-level streams (empty when not a compound file).
  std::vector<std::string> StreamNames() const;

 private:
  friend class RangeSource;
  struct Compound;
  // The compound file in this source's bytes from `start` on, `length` of
  // them: read on first use, then kept with this source. A view answers
  // with its parent's, so that views of the same bytes share one.
  virtual std::shared_ptr<Compound> CompoundAt(uint64_t start, uint64_t length) const;
  std::shared_ptr<Compound> ThisCompound() const { return CompoundAt(0, size()); }

  mutable std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<Compound>> compounds_;
};

// Reads the compound file at [start, start + length) of `bytes` (the caller
// has checked its signature); null when the platform cannot read it. The
// reader may read `bytes` for as long as it lives: `bytes` keeps it. On
// Linux, throws FileError when the module that reads them is missing.
std::shared_ptr<CompoundReader> ReadCompound(const ByteSource& bytes, uint64_t start,
                                             uint64_t length);
// The top-level stream of that name, read into memory; null when there is
// none, or it is a storage.
std::shared_ptr<const ByteSource> ReadCompoundStream(const CompoundReader& reader,
                                                     std::string_view name);
std::vector<std::string> CompoundStreamNames(const CompoundReader& reader);

// A regular file on disk, read with pread.
class PlainFileSource final : public ByteSource {
 public:
  // Throws FileError when the file cannot be opened or is not a regular file.
  explicit PlainFileSource(const std::filesystem::path& path);
  ~PlainFileSource() override;
  uint64_t size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override;
  // The descriptor it reads through, for a reader that must see these very
  // bytes again (through /proc/self/fd) after the name was replaced.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A file on disk of up to this size is read into memory once where its
// reader would read it many times in small pieces (the filter at its seeks,
// libgsf a sector at a time): from disk each piece is a system call.
constexpr uint64_t kMostFileBytesInMemory = uint64_t{64} << 20;

// The `length` bytes of `source` from `start`, read at once, when the source
// is a file on disk and they are no more than kMostFileBytesInMemory;
// nothing otherwise, or when the read falls short.
std::optional<ByteBuffer> ReadFileOnce(const ByteSource& source, uint64_t start,
                                       uint64_t length);

// Bytes in memory: streams of compound files, tests, fuzzing.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes)
      : vector_(std::move(bytes)), data_(vector_.data()), size_(vector_.size()) {}
  explicit MemorySource(ByteBuffer bytes)
      : buffer_(std::move(bytes)), data_(buffer_.data()), size_(buffer_.size()) {}
  uint64_t size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override;

 private:
  std::vector<uint8_t> vector_;
  ByteBuffer buffer_;
  const uint8_t* data_;
  size_t size_;
};

// The parent's bytes from `start` on, at most `length` of them.
class RangeSource final : public ByteSource {
 public:
  RangeSource(std::shared_ptr<const ByteSource> parent, uint64_t start, uint64_t length);
  uint64_t size() const override { return length_; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override;

 private:
  std::shared_ptr<Compound> CompoundAt(uint64_t start, uint64_t length) const override;

  std::shared_ptr<const ByteSource> parent_;
  uint64_t start_;
  uint64_t length_;
};

// Why a file could not be opened; `what()` is the one-line reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the compound-file module now (compound_module.h), which registers
// every libgsf type the reading of compound files here creates: two threads
// registering one at once would corrupt GLib's type table. ReadCompound
// loads it first; a program whose workers inherit its state (batch's
// processes) may load it before starting them. Throws FileError when the
// module cannot be loaded; further calls do nothing.
void PrepareCompoundFiles();

// The largest file the filter can address with its 32-bit positions.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

}  // namespace dfhost
