#include "pictures_eps.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace dfhost::pictures {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kDotsPerPoint = 144.0 / 72.0;
constexpr double kMaxSide = 16384;
// Ghostscript draws the largest page one picture may have in about 30 MB
// (it bands pages past MaxBitmap); a gibibyte leaves room for intricate
// drawings and stops a program that would take the machine's memory.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// Files it may write (the bands of a large page) beyond the page's size.
constexpr rlim_t kFileMargin = rlim_t{64} << 20;
// "P6", Ghostscript's comment naming itself, the size and 255.
constexpr size_t kMaxHeader = 1024;

constexpr std::string_view kBlanks = " \t\v\f";

// A number as sscanf's "%lf" reads it (blanks first, a sign, a decimal
// number); `value` is left as it was when there is none.
bool NextNumber(std::string_view& line, double& value) {
  const size_t start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  std::string_view number = line;
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('+') || number.starts_with('-')) return false;
  }
  double read = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), read);
  if (ec != std::errc{} || !std::isfinite(read)) return false;
  value = read;
  line.remove_prefix(static_cast<size_t>(end - line.data()));
  return true;
}

std::string Seconds(milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

// The program on PATH, searched as execvp does but only in absolute
// directories (an empty or relative entry would run whatever the working
// directory holds).
std::optional<std::string> FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    if (!dir.starts_with('/')) continue;
    std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

// A directory of its own for Ghostscript's files, removed with everything
// in it. Ghostscript (under -dSAFER) may write only in its temporary
// directory, so what a program writes stays here too.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string name = (base != nullptr && base[0] == '/' ? base : "/tmp");
    name += "/deckfilter-gs-XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = std::move(name);
  }
  ~PrivateDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything the child needs, made before the fork: after it, in a host of
// many threads, the child may only make async-signal-safe calls.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
  rlimit cpu{};
  rlimit fileSize{};
  rlimit addressSpace{};
  rlimit core{};
  int null = -1;
  int output = -1;
  pid_t parent = 0;

  void Seal() {
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

// A descriptor of the child's moved to 3 or above, so that setting up 0, 1
// and 2 cannot overwrite it (a host that closed its standard input gets 0
// from pipe()).
int AboveStandard(int fd) {
  return fd >= 3 ? fd : fcntl(fd, F_DUPFD, 3);
}

[[noreturn]] void RunChild(const Launch& launch) {
  // Ends with the thread that started it, should that die before it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != launch.parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGXCPU, SIGXFSZ}) sigaction(sig, &standard, nullptr);
  if (setrlimit(RLIMIT_CPU, &launch.cpu) != 0 ||
      setrlimit(RLIMIT_FSIZE, &launch.fileSize) != 0 ||
      setrlimit(RLIMIT_AS, &launch.addressSpace) != 0 ||
      setrlimit(RLIMIT_CORE, &launch.core) != 0)
    _exit(127);
  const int null = AboveStandard(launch.null);
  const int output = AboveStandard(launch.output);
  if (null < 0 || output < 0 || dup2(null, STDIN_FILENO) < 0 ||
      dup2(output, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0)
    _exit(127);
  if (close_range(3, ~0u, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
  _exit(127);
}

// The started Ghostscript, ended and waited for (that process only) when
// this goes.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
    // Signalled through a descriptor of the process, so that a host that
    // reaps its children itself cannot have the number reused under us.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  }
  ~Child() {
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0)
      syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    else
#endif
      kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // ECHILD: the host ignores SIGCHLD or reaps on its own; the process
    // is gone when its descriptor reads.
    if (pidfd_ >= 0) {
      pollfd gone{pidfd_, POLLIN, 0};
      while (poll(&gone, 1, 1000) < 0 && errno == EINTR) {
      }
      close(pidfd_);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_;
  int pidfd_ = -1;
};

// Reads of Ghostscript's output against the wall-clock deadline.
class Output {
 public:
  Output(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  // What was read (0 at its end), or -1: a failure or, when timedOut(), the
  // deadline passed.
  ssize_t Read(uint8_t* into, size_t size) {
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        timedOut_ = true;
        return -1;
      }
      pollfd ready{fd_, POLLIN, 0};
      const int polled =
          poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
      if (polled < 0 && errno != EINTR) return -1;
      if (polled <= 0) continue;
      const ssize_t n = read(fd_, into, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  }
  bool timedOut() const { return timedOut_; }

 private:
  int fd_;
  Clock::time_point deadline_;
  bool timedOut_ = false;
};

enum class Header { More, Bad, Done };

// The binary PPM header at the start of `bytes`: "P6", the width, height
// and largest value, blanks and comments between them, one blank after.
Header ReadHeader(std::span<const uint8_t> bytes, uint64_t (&numbers)[3], size_t& length) {
  if (bytes.size() < 2) return Header::More;
  if (bytes[0] != 'P' || bytes[1] != '6') return Header::Bad;
  size_t at = 2;
  const auto blank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (uint64_t& number : numbers) {
    for (;;) {  // blanks and comments
      if (at == bytes.size()) return Header::More;
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        if (at == bytes.size()) return Header::More;
      } else if (!blank(bytes[at])) {
        break;
      }
      ++at;
    }
    number = 0;
    const size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 6)
      number = number * 10 + (bytes[at++] - '0');
    if (at == start) return Header::Bad;
    if (at == bytes.size()) return Header::More;
    if (!blank(bytes[at])) return Header::Bad;
  }
  length = at + 1;
  return Header::Done;
}

// Ghostscript's page of `width` x `height` pixels read from `output` into
// an opaque image; null with `error` set when it does not come in full.
cairo_surface_t* ReadPage(Output& output, uint32_t width, uint32_t height, std::string& error) {
  uint8_t header[kMaxHeader];
  size_t got = 0, length = 0;
  uint64_t numbers[3] = {0, 0, 0};
  for (;;) {
    const Header state = ReadHeader({header, got}, numbers, length);
    if (state == Header::Done) break;
    const ssize_t n = state == Header::More && got < sizeof header
                          ? output.Read(header + got, sizeof header - got)
                          : -1;
    if (n <= 0) {
      error = output.timedOut()    ? ""
              : n == 0 && got == 0 ? "Ghostscript drew no page"
                                   : "Ghostscript's page is not a picture";
      return nullptr;
    }
    got += static_cast<size_t>(n);
  }
  if (numbers[0] != width || numbers[1] != height || numbers[2] != 255) {
    error = "Ghostscript's page is not the size asked for";
    return nullptr;
  }
  cairo_surface_t* surface =
      NewImage(CAIRO_FORMAT_ARGB32, width, height, "picture too large to draw", error);
  if (surface == nullptr) return nullptr;
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const size_t rowBytes = size_t{width} * 3;
  std::vector<uint8_t> row(rowBytes);
  size_t filled = 0;
  uint32_t y = 0;
  const auto rowDone = [&] {
    auto* out = reinterpret_cast<uint32_t*>(pixels + y * stride);
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* rgb = &row[3 * x];
      out[x] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    ++y;
    filled = 0;
  };
  // The pixels that came with the header.
  for (size_t at = length; at < got && y < height;) {
    const size_t take = std::min(got - at, rowBytes - filled);
    std::memcpy(row.data() + filled, header + at, take);
    at += take;
    filled += take;
    if (filled == rowBytes) rowDone();
  }
  while (y < height) {
    const ssize_t n = output.Read(row.data() + filled, rowBytes - filled);
    if (n <= 0) {
      cairo_surface_destroy(surface);
      error = output.timedOut() ? "" : "Ghostscript's page was cut short";
      return nullptr;
    }
    filled += static_cast<size_t>(n);
    if (filled == rowBytes) rowDone();
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

EpsPage EpsPageOf(std::span<const uint8_t> eps) {
  constexpr std::string_view kBoxes[] = {"%%BoundingBox:", "%%PageBoundingBox:"};
  constexpr std::string_view kMedia = "%%DocumentMedia:";
  const std::string_view text(reinterpret_cast<const char*>(eps.data()), eps.size());
  // Left, bottom, right and top as the comments read so far left them: a
  // comment cut short keeps what it read, and the media's size is read
  // over the last box's corner.
  double box[4] = {0, 0, 0, 0};
  double widest = 0, tallest = 0;
  EpsPage page;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    int count = 0;
    if (const auto* prefix =
            std::find_if(std::begin(kBoxes), std::end(kBoxes),
                         [&](std::string_view p) { return line.starts_with(p); });
        prefix != std::end(kBoxes)) {
      line.remove_prefix(prefix->size());
    } else if (line.starts_with(kMedia)) {
      line.remove_prefix(kMedia.size());
      // The medium's name, then its width and height.
      const size_t name = line.find_first_not_of(kBlanks);
      if (name == std::string_view::npos) continue;
      line.remove_prefix(name);
      line.remove_prefix(std::min(line.find_first_of(kBlanks), line.size()));
      count = 2;
    } else {
      continue;
    }
    while (count < 4 && NextNumber(line, box[count])) ++count;
    if (count != 4 || box[0] > box[2] || box[1] > box[3]) continue;
    page.left = box[0];
    page.bottom = box[1];
    widest = std::max(widest, std::floor(box[2] - box[0] + 0.5));
    tallest = std::max(tallest, std::floor(box[3] - box[1] + 0.5));
  }
  if (widest == 0 || tallest == 0) {
    widest = 612;
    tallest = 792;
  }
  page.width = widest * kDotsPerPoint;
  page.height = tallest * kDotsPerPoint;
  return page;
}

cairo_surface_t* DecodeEps(std::span<const uint8_t> eps, uint64_t maxPixels,
                           GhostscriptTime& time, std::string& error) {
  const EpsPage page = EpsPageOf(eps);
  if (page.width > kMaxSide || page.height > kMaxSide) {
    char size[64];
    std::snprintf(size, sizeof size, "%.6g x %.6g", page.width, page.height);
    error = std::string("picture of ") + size + " pixels, past 16384 a side";
    return nullptr;
  }
  const auto width = static_cast<uint32_t>(page.width);
  const auto height = static_cast<uint32_t>(page.height);
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > maxPixels) {
    error = kPastTheDocumentsPixels;
    return nullptr;
  }
  if (pixels > kMaxBitmapPixels) {
    error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return nullptr;
  }
  if (time.left.count() <= 0) {
    error = "the document's EPS pictures have taken the " + Seconds(time.perDocument) +
            " of Ghostscript they may take";
    return nullptr;
  }
  const std::optional<std::string> program = FindOnPath("gs");
  if (!program) {
    error = "Ghostscript (gs) is not on the PATH";
    return nullptr;
  }
  const PrivateDirectory directory;
  if (directory.path().empty()) {
    error = std::string("no directory for Ghostscript's files: ") + std::strerror(errno);
    return nullptr;
  }

  // The program: the box's corner moved to the page's, the picture, and a
  // page ended for pictures that do not end theirs (a second one is not
  // drawn).
  const std::string input = directory.path() + "/picture.ps";
  {
    char translate[96];
    std::snprintf(translate, sizeof translate, "%g %g translate\n", -page.left, -page.bottom);
    const Fd file(open(input.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0 || !WriteAll(file.get(), translate) ||
        !WriteAll(file.get(),
                  std::string_view(reinterpret_cast<const char*>(eps.data()), eps.size())) ||
        !WriteAll(file.get(), "\nshowpage\n")) {
      error = std::string("cannot write the picture for Ghostscript: ") + std::strerror(errno);
      return nullptr;
    }
  }

  const milliseconds limit = std::min(time.perPicture, time.left);
  Launch launch;
  launch.program = *program;
  launch.args = {"gs",
                 "-q",
                 "-dSAFER",
                 "-dBATCH",
                 "-dNOPAUSE",
                 "-sstdout=%stderr",
                 "-dMaxBitmap=50000000",
                 "-sDEVICE=ppmraw",
                 "-dTextAlphaBits=4",
                 "-dGraphicsAlphaBits=4",
                 "-r144x144",
                 "-dFirstPage=1",
                 "-dLastPage=1",
                 "-g" + std::to_string(width) + "x" + std::to_string(height),
                 "-dFIXEDMEDIA",
                 "-sOutputFile=-",
                 "--",
                 input};
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("TMPDIR=") && !variable.starts_with("TEMP=") &&
        !variable.starts_with("TMP="))
      launch.env.emplace_back(variable);
  }
  launch.env.push_back("TMPDIR=" + directory.path());
  launch.Seal();
  const auto cpu =
      static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(limit).count() + 1);
  launch.cpu = {cpu, cpu + 1};
  const rlim_t files = pixels * 3 + kFileMargin;
  launch.fileSize = {files, files};
  launch.addressSpace = {kAddressSpace, kAddressSpace};
  launch.core = {0, 0};
  launch.parent = getpid();

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
    return nullptr;
  }
  Fd readEnd(ends[0]), writeEnd(ends[1]);
  Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) {
    error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
    return nullptr;
  }
  launch.null = null.get();
  launch.output = writeEnd.get();

  const Clock::time_point start = Clock::now();
  cairo_surface_t* surface = nullptr;
  bool timedOut = false;
  {
    const pid_t pid = fork();
    if (pid == 0) RunChild(launch);
    if (pid < 0) {
      error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
      return nullptr;
    }
    const Child child(pid);
    writeEnd.Close();
    null.Close();
    Output output(readEnd.get(), start + limit);
    surface = ReadPage(output, width, height, error);
    timedOut = output.timedOut();
  }
  const auto spent = std::chrono::ceil<milliseconds>(Clock::now() - start);
  time.left = std::max(milliseconds{0}, time.left - spent);
  if (timedOut) {
    error = limit == time.perPicture
                ? "Ghostscript did not finish within " + Seconds(limit)
                : "Ghostscript did not finish within the " + Seconds(limit) + " left of the " +
                      Seconds(time.perDocument) + " the document's EPS pictures may take";
  }
  return surface;
}

}  // namespace dfhost::pictures
