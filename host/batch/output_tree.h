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

  // Whether files are made without a name and linked in (true where
  // /proc/self/fd, through which they are linked, can be used), or always
  // in a staging directory: what a file system without O_TMPFILE gets, and
  // what a test can ask for.
  bool unnamedFiles() const { return unnamed_; }
  void setUnnamedFiles(bool unnamed) { unnamed_ = unnamed; }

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
  // Removes what the input staged as `name` in the directory `relative`
  // and could leave behind when its worker was killed: the staging
  // directory with what it holds, and the name a file is linked at before
  // it is renamed over one that stands. (Unnamed files end with the
  // process.)
  void RemoveStaging(const std::filesystem::path& relative, const std::string& name) const;

 private:
  std::filesystem::path root_;
  Fd fd_;
  bool unnamed_ = true;
};

// The staging name for the input `index` of the worker `pid`: hidden, and
// told apart from anything the batch writes as outputs.
std::string StagingName(long pid, size_t index);

class StagedOutputs;

// A staged file, written in pieces through a buffer: a text output comes in
// a piece per run of text, and a system call for each cost a small deck's
// conversion more than its reading.
class StagedFile {
 public:
  StagedFile(StagedFile&&) = default;
  // Appends; false once a write failed (the reason is kept for Close).
  bool Append(const void* data, size_t size);
  // Writes what is buffered and closes the file (an unnamed one is handed
  // to its StagedOutputs, held open until the commit); throws OutputError
  // naming its final path when a write or the close failed.
  void Close();
  // The file's final path, as messages name it.
  const std::filesystem::path& shown() const { return shown_; }

 private:
  friend class StagedOutputs;
  StagedFile(Fd fd, std::filesystem::path shown, StagedOutputs* holder, std::string name)
      : fd_(std::move(fd)), shown_(std::move(shown)), holder_(holder), name_(std::move(name)) {}
  void Flush();

  Fd fd_;
  std::filesystem::path shown_;  // the final path, as messages name it
  StagedOutputs* holder_;        // an unnamed file's, null for a named one
  std::string name_;             // the final name in its directory
  std::string buffer_;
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
  // A new file `name` (no directory part) with these bytes: unnamed in the
  // final directory, or created with O_EXCL|O_NOFOLLOW in the staging
  // directory. Throws OutputError for a name given twice.
  void Write(const std::string& name, std::string_view bytes);
  // The same for a file written in pieces.
  StagedFile Create(const std::string& name);
  // Puts every staged file in place (links the unnamed ones, renames those
  // of the staging directory); answers their paths relative to the tree's
  // root, in name order. Throws OutputError (and keeps nothing) when one
  // cannot be put in place.
  std::vector<std::string> Commit();
  // Removes the staged files and the staging directory.
  void Discard();

 private:
  friend class StagedFile;
  struct Unnamed {
    std::string name;
    Fd fd;
  };
  void OpenParent();
  void OpenStaging();
  void Hold(std::string name, Fd fd) { unnamed_.push_back({std::move(name), std::move(fd)}); }

  const OutputTree& tree_;
  std::filesystem::path directory_;
  std::string name_;
  Fd parent_;
  Fd staging_;
  std::vector<Unnamed> unnamed_;    // closed by their writers, waiting for the commit
  std::vector<std::string> names_;  // every name asked for
  size_t unnamedMade_ = 0;
};

// For a worker process: removes the staging directory in use (if any) and
// ends the process with `status`. Safe to call from a signal handler.
[[noreturn]] void RemoveStagingAndExit(int status);

}  // namespace dfhost::batch
