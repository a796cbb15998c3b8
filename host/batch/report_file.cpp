/*
 * Opens the file that takes one line of text per input, either below an OutputTree's descriptor or
 * at a caller's path, and appends to it. Both ways in can first read back an earlier run's lines,
 * which leaves the descriptor just after the last whole line. The constructor takes the current
 * position as the start of the next line, so it has to come after that reading. WriteLine moves
 * this start on after a success and cuts back to it on failure.
 */
#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace dfhost::batch {

namespace fs = std::filesystem;

namespace {

std::string Reason(const fs::path& path, int error) {
  return path.generic_string() + ": " + std::strerror(error);
}

}  // namespace

void ReportFile::KeepEarlier(const fs::path& path, int fd, std::vector<std::string>& earlier) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(Reason(path, errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // A run killed while writing may have left part of a line at the end.
  const size_t end = text.rfind('\n');
  // With "a\nb\npar" the last newline is at 3, so whole is 4 and "par" is cut off; text without a
  // newline is dropped entirely.
  const size_t whole = end == std::string::npos ? 0 : end + 1;
  if (whole != text.size() && ftruncate(fd, static_cast<off_t>(whole)) != 0)
    throw OutputError(Reason(path, errno));
  // Reading left the position at the old end; writing there after a cut would leave a gap of zero
  // bytes.
  if (lseek(fd, static_cast<off_t>(whole), SEEK_SET) < 0)
    throw OutputError(Reason(path, errno));
  for (size_t at = 0; at < whole;) {
    const size_t next = text.find('\n', at);
    if (next > at) earlier.push_back(text.substr(at, next - at));
    at = next + 1;
  }
}

ReportFile::ReportFile(fs::path path, Fd fd)
    : path_(std::move(path)), fd_(std::move(fd)), end_(lseek(fd_.get(), 0, SEEK_CUR)) {}

ReportFile ReportFile::InTree(const OutputTree& tree, const std::string& name,
                              std::vector<std::string>* earlier) {
  const fs::path shown = tree.root() / name;
  if (earlier) {
    Fd fd(openat(tree.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) throw OutputError(Reason(shown, errno));
    KeepEarlier(shown, fd.get(), *earlier);
    return ReportFile(shown, std::move(fd));
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temporary = "." + name + "." + std::to_string(random()) + ".partial";
    Fd fd(openat(tree.fd(), temporary.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // The name is taken: another random one is tried, at most 16 in all.
    if (!fd && errno == EEXIST) continue;
    if (!fd) throw OutputError(Reason(shown, errno));
    if (renameat(tree.fd(), temporary.c_str(), tree.fd(), name.c_str()) != 0) {
      // Kept before unlinkat, which may overwrite errno.
      const int error = errno;
      unlinkat(tree.fd(), temporary.c_str(), 0);
      throw OutputError(Reason(shown, error));
    }
    return ReportFile(shown, std::move(fd));
  }
  throw OutputError(Reason(shown, EEXIST));
}

ReportFile ReportFile::AtPath(const fs::path& path, std::vector<std::string>* earlier) {
  const int flags = earlier ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
  Fd fd(open(path.c_str(), flags | O_CLOEXEC, 0666));
  if (!fd) throw OutputError(Reason(path, errno));
  if (earlier) {
    struct stat st {};
    // A terminal or pipe is not read back, so `earlier` stays as it was.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) KeepEarlier(path, fd.get(), *earlier);
  }
  return ReportFile(path, std::move(fd));
}

bool ReportFile::WriteLine(std::string_view line, std::string& error) {
  std::string& text = text_;
  text.assign(line);
  text += '\n';
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Reason(path_, n < 0 ? errno : ENOSPC);
      // The seek is needed as well as the cut: with end_ at 100 and 30 bytes written, the position
      // is 130, and the next line would start there after a gap.
      if (end_ >= 0 && ftruncate(fd_.get(), end_) == 0) lseek(fd_.get(), end_, SEEK_SET);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (end_ >= 0) end_ += static_cast<int64_t>(text.size());
  return true;
}

}  // namespace dfhost::batch
