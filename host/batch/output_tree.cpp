#include "output_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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
}

Fd OutputTree::OpenDirectory(const fs::path& relative, bool create) const {
  Fd current(openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) throw OutputError(Reason(root_, errno));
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
    Fd next(openat(current.get(), name.c_str(), kFlags));
    if (!next && errno == ENOENT && create) {
      if (mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        throw OutputError(Reason(walked, errno));
      next = Fd(openat(current.get(), name.c_str(), kFlags));
    }
    if (!next) {
      const int error = errno;
      if (error == ENOENT && !create) return Fd();
      struct stat st {};
      if (fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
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
    if (dir) RemoveDirectoryAt(dir.get(), name.c_str());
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

void StagedOutputs::Open() {
  if (staging_) return;
  if (name_.size() >= sizeof g_active.name) throw OutputError(name_ + ": name too long");
  Fd parent = tree_.OpenDirectory(directory_, true);
  const TerminationBlocked blocked;
  if (mkdirat(parent.get(), name_.c_str(), 0700) != 0 && errno == EEXIST) {
    // Left by a worker of an earlier run that was killed with its parent
    // (the process number came round again): nothing in it is anyone's.
    RemoveDirectoryAt(parent.get(), name_.c_str());
    unlinkat(parent.get(), name_.c_str(), 0);
    mkdirat(parent.get(), name_.c_str(), 0700);
  }
  Fd staging(
      openat(parent.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging) throw OutputError(Reason(tree_.root() / directory_ / name_, errno));
  std::memcpy(g_active.name, name_.c_str(), name_.size() + 1);
  g_active.parent = parent.get();
  g_active.dir = staging.get();
  parent_ = std::move(parent);
  staging_ = std::move(staging);
}

fs::path StagedOutputs::Directory() {
  Open();
  const fs::path path = "/proc/self/fd/" + std::to_string(staging_.get());
  if (access(path.c_str(), W_OK | X_OK) != 0)
    throw OutputError("/proc/self/fd: " + std::string(std::strerror(errno)) +
                      " (the drawings are written through it)");
  return path;
}

std::string StagedOutputs::InFinalNames(std::string message) const {
  if (!staging_) return message;
  const std::string staged = "/proc/self/fd/" + std::to_string(staging_.get());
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
  Open();
  fs::path shown = tree_.root() / directory_ / name;
  Fd file(openat(staging_.get(), name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) throw OutputError(Reason(shown, errno));
  return StagedFile(std::move(file), std::move(shown));
}

bool StagedFile::Append(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; error_ == 0 && done < size;) {
    const ssize_t n = write(fd_.get(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error_ = n < 0 ? errno : ENOSPC;
    if (n > 0) done += static_cast<size_t>(n);
  }
  return error_ == 0;
}

void StagedFile::Close() {
  if (close(fd_.Release()) != 0 && error_ == 0) error_ = errno;
  if (error_ != 0) throw OutputError(Reason(shown_, error_));
}

std::vector<std::string> StagedOutputs::Commit() {
  if (!staging_) return {};
  std::vector<std::string> names;
  ForEachEntry(staging_.get(), [&](const char* name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  // A directory at a final name would stop the renames half way: refuse
  // before the first one.
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(parent_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      Discard();
      throw OutputError((tree_.root() / directory_ / name).generic_string() +
                        ": a directory stands at the output's name");
    }
  }
  std::vector<std::string> committed;
  {
    const TerminationBlocked blocked;
    for (const std::string& name : names) {
      if (renameat(staging_.get(), name.c_str(), parent_.get(), name.c_str()) != 0) {
        const int error = errno;
        for (const std::string& done : committed)
          unlinkat(parent_.get(), fs::path(done).filename().c_str(), 0);
        Discard();
        throw OutputError(Reason(tree_.root() / directory_ / name, error));
      }
      committed.push_back((directory_ / name).generic_string());
    }
  }
  Discard();
  return committed;
}

void StagedOutputs::Discard() {
  if (!staging_) return;
  const TerminationBlocked blocked;
  RemoveContents(staging_.get());
  unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
  g_active.dir = -1;
  g_active.parent = -1;
  staging_ = Fd();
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
