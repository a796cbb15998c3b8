// Where a batch writes: only below the directory it was given, never
// through a symbolic link found below it, and each input's files all at
// once or not at all.
//
// Every path below the output directory is walked one component at a time
// from the directory's descriptor with O_NOFOLLOW, so a link placed there
// (out/sub -> /etc) is refused rather than followed. An input's files are
// written into a staging directory of their own, made new (mode 0700) in
// their final directory, and renamed into place when the input is done: a
// link already standing at a final name (out/a.txt -> ../victim) is
// replaced by the file, never written through, and a failed or interrupted
// input leaves nothing under a final name.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dfhost::batch {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int Release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The output directory, as named (a link there is the caller's choice),
// made when missing and opened once.
class OutputTree {
 public:
  // Throws OutputError when the directory cannot be made or opened.
  explicit OutputTree(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  int fd() const { return fd_.get(); }

  // The directory `relative` below the root (empty: the root itself).
  // With `create`, missing components are made; without, an empty Fd
  // answers a missing one. Throws OutputError naming the component that is
  // a symbolic link or not a directory.
  Fd OpenDirectory(const std::filesystem::path& relative, bool create) const;
  // Whether `relative` is a regular file below the root, reached without
  // following a link.
  bool HasFile(const std::filesystem::path& relative) const;
  // Removes the file `relative` (a link there is removed, not followed);
  // false when it could not be.
  bool RemoveFile(const std::filesystem::path& relative) const;
  // Removes the staging directory `name` in the directory `relative`, with
  // what it holds: what a worker that was killed could not remove itself.
  void RemoveStaging(const std::filesystem::path& relative, const std::string& name) const;

 private:
  std::filesystem::path root_;
  Fd fd_;
};

// The staging directory's name for the input `index` of the worker `pid`:
// hidden, and told apart from anything the batch writes as outputs.
std::string StagingName(long pid, size_t index);

// A file of a staging directory, written in pieces.
class StagedFile {
 public:
  StagedFile(StagedFile&&) = default;
  // Appends; false once a write failed (the reason is kept for Close).
  bool Append(const void* data, size_t size);
  // Closes the file; throws OutputError naming its final path when a write
  // or the close failed.
  void Close();
  // The file's final path, as messages name it.
  const std::filesystem::path& shown() const { return shown_; }

 private:
  friend class StagedOutputs;
  StagedFile(Fd fd, std::filesystem::path shown)
      : fd_(std::move(fd)), shown_(std::move(shown)) {}

  Fd fd_;
  std::filesystem::path shown_;  // the final path, as messages name it
  int error_ = 0;
};

// The files of one input, all in one final directory.
class StagedOutputs {
 public:
  // `directory` is relative to the tree's root. Nothing is made until the
  // first file is asked for.
  StagedOutputs(const OutputTree& tree, std::filesystem::path directory, std::string name);
  // Removes whatever was not committed.
  ~StagedOutputs();
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // The staging directory as a path for writers that open their files by
  // name: /proc/self/fd/N, which reaches the directory through its
  // descriptor whatever happens to the names above it meanwhile.
  std::filesystem::path Directory();
  // `message` (a writer's error) with the staging directory's path
  // replaced by the final directory's, as a person would look for it.
  std::string InFinalNames(std::string message) const;
  // A new file `name` (no directory part) with these bytes, created with
  // O_EXCL|O_NOFOLLOW in the staging directory.
  void Write(const std::string& name, std::string_view bytes);
  // The same for a file written in pieces.
  StagedFile Create(const std::string& name);
  // Renames every staged file into place, in name order; answers their
  // paths relative to the tree's root. Throws OutputError (and keeps
  // nothing) when one cannot be renamed.
  std::vector<std::string> Commit();
  // Removes the staged files and the staging directory.
  void Discard();

 private:
  void Open();

  const OutputTree& tree_;
  std::filesystem::path directory_;
  std::string name_;
  Fd parent_;
  Fd staging_;
};

// For a worker process: removes the staging directory in use (if any) and
// ends the process with `status`. Safe to call from a signal handler.
[[noreturn]] void RemoveStagingAndExit(int status);

}  // namespace dfhost::batch
