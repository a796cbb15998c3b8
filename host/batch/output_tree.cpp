#include "output_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace dfhost::batch {

namespace fs = std::filesystem;

namespace {

std::string Reason(const fs::path& path, int error) {
  return path.generic_string() + ": " + std::strerror(error);
}

// The staging directory in use, for RemoveStagingAndExit in a signal
// handler: descriptors and a name in static storage, changed only while the
// signals that lead there are blocked.
struct ActiveStaging {
  volatile sig_atomic_t parent = -1;
  volatile sig_atomic_t dir = -1;
  char name[128] = {};
};
ActiveStaging g_active;

// Blocks the signals that end a worker while the staging bookkeeping or a
// commit is half done.
class TerminationBlocked {
 public:
  TerminationBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TerminationBlocked(const TerminationBlocked&) = delete;
  TerminationBlocked& operator=(const TerminationBlocked&) = delete;

 private:
  sigset_t old_;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls `visit` with each entry's name of the directory `dir`, through the
// raw system call so that a signal handler may use it too.
template <typename Visit>
void ForEachEntry(int dir, Visit visit) {
  alignas(8) char buffer[4096];
  if (lseek(dir, 0, SEEK_SET) < 0) return;
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!IsDotOrDotDot(entry->d_name)) visit(entry->d_name);
    }
  }
}

// Empties a staging directory (it holds files only). Async-signal-safe.
void RemoveContents(int dir) {
  for (int pass = 0; pass < 16; ++pass) {
    bool removed = false;
    ForEachEntry(dir, [&](const char* name) {
      if (unlinkat(dir, name, 0) == 0 || unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
    });
    if (!removed) return;
  }
}

// A descriptor's path through /proc, for what must be reached by name.
std::string ProcFd(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the unnamed file `fd` the name `name` in the directory `dir`:
// through the descriptor itself where the kernel lets its opener do that
// (Linux 6.10; before, only with CAP_DAC_READ_SEARCH), else through
// /proc, whose lookup cost more than the link.
int LinkAt(int fd, int dir, const std::string& name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  return linkat(AT_FDCWD, ProcFd(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

// The name an unnamed file is linked at before it replaces what stands at
// its final name.
std::string LinkName(const std::string& staging) {
  return staging + ".link";
}

// How many files of one input are made unnamed: each is held open until
// the commit, and an input may have a file per slide. The rest go into the
// staging directory.
constexpr size_t kMostUnnamed = 64;

// What a staged file gathers before it writes.
constexpr size_t kBuffered = 64 * 1024;

void WriteFully(int fd, const void* data, size_t size, int& error) {
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; error == 0 && done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

void RemoveDirectoryAt(int parent, const char* name) {
  const int dir = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    RemoveContents(dir);
    close(dir);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

OutputTree::OutputTree(const fs::path& root) : root_(root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  fd_ = Fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) throw OutputError(Reason(root, errno));
  unnamed_ = access("/proc/self/fd", X_OK) == 0;
}

Fd OutputTree::OpenDirectory(const fs::path& relative, bool create) const {
  // Walked from the root's own descriptor, which is opened again only for
  // a caller that asks for the root itself.
  Fd current;
  const auto at = [&] { return current ? current.get() : fd_.get(); };
  if (relative.empty()) {
    current = Fd(openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) throw OutputError(Reason(root_, errno));
  }
  fs::path walked = root_;
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    walked /= part;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      throw OutputError(walked.generic_string() + ": not a name below the output directory");
    // Opened first and made only when missing: a mkdir takes the parent's
    // lock for writing even where the name exists, and every worker walks
    // the same directories for every file.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd next(openat(at(), name.c_str(), kFlags));
    if (!next && errno == ENOENT && create) {
      if (mkdirat(at(), name.c_str(), 0777) != 0 && errno != EEXIST)
        throw OutputError(Reason(walked, errno));
      next = Fd(openat(at(), name.c_str(), kFlags));
    }
    if (!next) {
      const int error = errno;
      if (error == ENOENT && !create) return Fd();
      struct stat st {};
      if (fstatat(at(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw OutputError(walked.generic_string() +
                          ": a symbolic link in the output directory, not followed");
      }
      throw OutputError(Reason(walked, error));
    }
    current = std::move(next);
  }
  return current;
}

bool OutputTree::HasFile(const fs::path& relative) const {
  try {
    const Fd dir = OpenDirectory(relative.parent_path(), false);
    struct stat st {};
    return dir &&
           fstatat(dir.get(), relative.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
  } catch (const OutputError&) {
    return false;
  }
}

bool OutputTree::RemoveFile(const fs::path& relative) const {
  try {
    const Fd dir = OpenDirectory(relative.parent_path(), false);
    return dir && unlinkat(dir.get(), relative.filename().c_str(), 0) == 0;
  } catch (const OutputError&) {
    return false;
  }
}

void OutputTree::RemoveStaging(const fs::path& relative, const std::string& name) const {
  try {
    const Fd dir = OpenDirectory(relative, false);
    if (!dir) return;
    RemoveDirectoryAt(dir.get(), name.c_str());
    unlinkat(dir.get(), LinkName(name).c_str(), 0);
  } catch (const OutputError&) {
  }
}

std::string StagingName(long pid, size_t index) {
  return ".deckfilter-" + std::to_string(pid) + "-" + std::to_string(index) + ".partial";
}

StagedOutputs::StagedOutputs(const OutputTree& tree, fs::path directory, std::string name)
    : tree_(tree), directory_(std::move(directory)), name_(std::move(name)) {}

StagedOutputs::~StagedOutputs() {
  Discard();
}

void StagedOutputs::OpenParent() {
  if (!parent_) parent_ = tree_.OpenDirectory(directory_, true);
}

void StagedOutputs::OpenStaging() {
  if (staging_) return;
  if (name_.size() >= sizeof g_active.name) throw OutputError(name_ + ": name too long");
  OpenParent();
  const TerminationBlocked blocked;
  if (mkdirat(parent_.get(), name_.c_str(), 0700) != 0 && errno == EEXIST) {
    // Left by a worker of an earlier run that was killed with its parent
    // (the process number came round again): nothing in it is anyone's.
    RemoveDirectoryAt(parent_.get(), name_.c_str());
    unlinkat(parent_.get(), name_.c_str(), 0);
    mkdirat(parent_.get(), name_.c_str(), 0700);
  }
  Fd staging(
      openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging) throw OutputError(Reason(tree_.root() / directory_ / name_, errno));
  std::memcpy(g_active.name, name_.c_str(), name_.size() + 1);
  g_active.parent = parent_.get();
  g_active.dir = staging.get();
  staging_ = std::move(staging);
}

fs::path StagedOutputs::Directory() {
  OpenStaging();
  const fs::path path = ProcFd(staging_.get());
  if (access(path.c_str(), W_OK | X_OK) != 0)
    throw OutputError("/proc/self/fd: " + std::string(std::strerror(errno)) +
                      " (the drawings are written through it)");
  return path;
}

std::string StagedOutputs::InFinalNames(std::string message) const {
  if (!staging_) return message;
  const std::string staged = ProcFd(staging_.get());
  fs::path shown = (tree_.root() / directory_).lexically_normal();
  if (!shown.has_filename()) shown = shown.parent_path();
  const std::string final = shown.generic_string();
  for (size_t at; (at = message.find(staged)) != std::string::npos;)
    message.replace(at, staged.size(), final);
  return message;
}

void StagedOutputs::Write(const std::string& name, std::string_view bytes) {
  StagedFile file = Create(name);
  file.Append(bytes.data(), bytes.size());
  file.Close();
}

StagedFile StagedOutputs::Create(const std::string& name) {
  fs::path shown = tree_.root() / directory_ / name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    throw OutputError(shown.generic_string() + ": not a file name");
  if (std::find(names_.begin(), names_.end(), name) != names_.end())
    throw OutputError(Reason(shown, EEXIST));
  names_.push_back(name);
  OpenParent();
  if (tree_.unnamedFiles() && unnamedMade_ < kMostUnnamed) {
    Fd file(openat(parent_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file) {
      ++unnamedMade_;
      return StagedFile(std::move(file), std::move(shown), this, name);
    }
    // The file system cannot (EOPNOTSUPP; EISDIR from a kernel that knows
    // no O_TMPFILE): the staging directory does it.
  }
  OpenStaging();
  Fd file(openat(staging_.get(), name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) throw OutputError(Reason(shown, errno));
  return StagedFile(std::move(file), std::move(shown), nullptr, name);
}

bool StagedFile::Append(const void* data, size_t size) {
  if (error_ != 0) return false;
  if (buffer_.size() + size > kBuffered) Flush();
  if (size >= kBuffered) {
    WriteFully(fd_.get(), data, size, error_);
  } else {
    buffer_.append(static_cast<const char*>(data), size);
  }
  return error_ == 0;
}

void StagedFile::Flush() {
  if (error_ == 0 && !buffer_.empty())
    WriteFully(fd_.get(), buffer_.data(), buffer_.size(), error_);
  buffer_.clear();
}

void StagedFile::Close() {
  Flush();
  if (holder_ != nullptr && error_ == 0) {
    holder_->Hold(std::move(name_), std::move(fd_));
    return;
  }
  if (close(fd_.Release()) != 0 && error_ == 0) error_ = errno;
  if (error_ != 0) throw OutputError(Reason(shown_, error_));
}

std::vector<std::string> StagedOutputs::Commit() {
  if (!parent_) return {};
  struct Staged {
    std::string name;
    int fd;  // an unnamed file's; -1 for one in the staging directory
  };
  std::vector<Staged> staged;
  for (const Unnamed& file : unnamed_) staged.push_back({file.name, file.fd.get()});
  if (staging_)
    ForEachEntry(staging_.get(), [&](const char* name) { staged.push_back({name, -1}); });
  std::sort(staged.begin(), staged.end(),
            [](const Staged& a, const Staged& b) { return a.name < b.name; });
  const auto failure = [&](const std::string& name, const std::string& why) {
    Discard();
    return OutputError((tree_.root() / directory_ / name).generic_string() + ": " + why);
  };
  for (size_t i = 1; i < staged.size(); ++i) {
    if (staged[i].name == staged[i - 1].name)
      throw failure(staged[i].name, std::strerror(EEXIST));
  }

  const int dir = parent_.get();
  std::vector<std::string> placed;
  const auto undo = [&] {
    for (const std::string& name : placed) unlinkat(dir, name.c_str(), 0);
  };
  const TerminationBlocked blocked;
  // Where nothing stands yet first: a link made there, or a rename that
  // replaced nothing, is taken back without loss.
  std::vector<const Staged*> standing;
  for (const Staged& file : staged) {
    const int done = file.fd >= 0 ? LinkAt(file.fd, dir, file.name)
                                  : renameat2(staging_.get(), file.name.c_str(), dir,
                                              file.name.c_str(), RENAME_NOREPLACE);
    if (done == 0) {
      placed.push_back(file.name);
    } else if (errno == EEXIST || (file.fd < 0 && errno == EINVAL)) {
      standing.push_back(&file);  // EINVAL: a file system that cannot refuse to replace
    } else {
      const int error = errno;
      undo();
      throw failure(file.name, std::strerror(error));
    }
  }
  // A directory at a final name would stop the replacements half way:
  // refused before the first one.
  for (const Staged* file : standing) {
    struct stat st {};
    if (fstatat(dir, file->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      undo();
      throw failure(file->name, "a directory stands at the output's name");
    }
  }
  const std::string link = LinkName(name_);
  for (const Staged* file : standing) {
    // An unnamed file is linked at a name of its own, which is then renamed
    // over what stands: a link there is replaced, not written through.
    int done = -1;
    if (file->fd < 0) {
      done = renameat(staging_.get(), file->name.c_str(), dir, file->name.c_str());
    } else {
      // Left by a worker of an earlier run that was killed there.
      unlinkat(dir, link.c_str(), 0);
      done = LinkAt(file->fd, dir, link);
      if (done == 0) done = renameat(dir, link.c_str(), dir, file->name.c_str());
    }
    if (done != 0) {
      const int error = errno;
      if (file->fd >= 0) unlinkat(dir, link.c_str(), 0);
      undo();
      throw failure(file->name, std::strerror(error));
    }
    placed.push_back(file->name);
  }
  std::vector<std::string> committed;
  for (const Staged& file : staged)
    committed.push_back((directory_ / file.name).generic_string());
  Discard();
  return committed;
}

void StagedOutputs::Discard() {
  unnamed_.clear();
  names_.clear();
  unnamedMade_ = 0;
  if (staging_) {
    const TerminationBlocked blocked;
    RemoveContents(staging_.get());
    unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
    g_active.dir = -1;
    g_active.parent = -1;
    staging_ = Fd();
  }
  parent_ = Fd();
}

void RemoveStagingAndExit(int status) {
  const int dir = g_active.dir;
  const int parent = g_active.parent;
  if (dir >= 0 && parent >= 0) {
    RemoveContents(dir);
    unlinkat(parent, g_active.name, AT_REMOVEDIR);
  }
  _exit(status);
}

}  // namespace dfhost::batch
