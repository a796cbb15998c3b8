#include "batch.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace dfhost::batch {

namespace fs = std::filesystem;

namespace {

std::string FormatId(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(id));
  return text;
}

// Keeps output bases distinct: a second "deck" (deck.ppt beside deck.pps,
// or the same name under two directory arguments) becomes "deck~2".
void MakeDistinct(std::vector<Input>& inputs) {
  std::set<fs::path> taken;
  for (Input& input : inputs) {
    fs::path base = input.outputBase;
    for (unsigned n = 2; !taken.insert(base).second; ++n) {
      base = input.outputBase;
      base += '~';
      base += std::to_string(n);
    }
    input.outputBase = base;
  }
}

fs::path BaseOf(const fs::path& relative) {
  fs::path safe = SafeRelative(relative);
  if (safe.empty()) return "unnamed";
  safe.replace_extension();
  if (safe.filename().empty() || safe.filename() == "_") safe.replace_filename("unnamed");
  return safe;
}

// Redraws a bar on a terminal at most every tenth of a second, or prints
// one plain line per finished file.
class Progress {
 public:
  Progress(const RunOptions& options, size_t total)
      : out_(options.progress), terminal_(options.terminal), total_(total) {}

  void Finished(const Input& input, const Outcome& outcome, double ms) {
    if (out_ == nullptr) return;
    std::lock_guard lock(mutex_);
    ++done_;
    if (!outcome.error.empty()) ++failed_;
    if (!terminal_) {
      *out_ << "[" << done_ << "/" << total_ << "] "
            << (outcome.error.empty() ? "ok " : "error ") << input.path.string();
      if (!outcome.error.empty()) *out_ << ": " << outcome.error;
      *out_ << " (" << static_cast<long long>(ms) << " ms)\n";
      return;
    }
    const bool failure = !outcome.error.empty();
    // A failure gets a line of its own above the bar, which is drawn again.
    if (failure) *out_ << "\r\033[K" << input.path.string() << ": " << outcome.error << '\n';
    const auto now = std::chrono::steady_clock::now();
    if (!failure && done_ != total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    constexpr size_t kWidth = 30;
    const size_t filled = total_ ? done_ * kWidth / total_ : kWidth;
    *out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
          << done_ << "/" << total_;
    if (failed_) *out_ << ", " << failed_ << " failed";
    if (done_ == total_) *out_ << '\n';
    out_->flush();
  }

 private:
  std::ostream* out_;
  bool terminal_;
  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::mutex mutex_;
};

// One input converted, and its report line.
struct Converted {
  Outcome outcome;
  double ms = 0;
  std::string line;
};

nlohmann::json ReportLine(const Input& input, const Outcome& outcome, double ms);

Converted ConvertOne(const Input& input, const Converter& convert) {
  const auto begin = std::chrono::steady_clock::now();
  Converted c;
  try {
    c.outcome = convert(input);
  } catch (const std::exception& error) {
    c.outcome.error = error.what();
  } catch (...) {
    c.outcome.error = "unknown failure";
  }
  c.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
             .count();
  c.line = ReportLine(input, c.outcome, c.ms)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return c;
}

nlohmann::json ReportLine(const Input& input, const Outcome& outcome, double ms) {
  nlohmann::json line;
  line["path"] = input.path.string();
  line["format"] =
      outcome.formatId ? nlohmann::json(FormatId(*outcome.formatId)) : nlohmann::json();
  line["slides"] = outcome.slides;
  line["status"] = outcome.error.empty() ? "ok" : "error";
  line["error"] = outcome.error.empty() ? nlohmann::json() : nlohmann::json(outcome.error);
  line["ms"] = static_cast<double>(static_cast<long long>(ms * 10 + 0.5)) / 10;
  line["outputs"] = outcome.outputs;
  if (!outcome.warnings.empty()) line["warnings"] = outcome.warnings;
  return line;
}

}  // namespace

fs::path SafeRelative(const fs::path& name) {
  fs::path safe;
  for (const fs::path& part : name.relative_path()) {
    std::string text = part.string();
    if (text.empty() || text == "." || text == "/") continue;
    if (text == "..") text = "_";
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    safe /= text;
  }
  return safe;
}

std::vector<Input> CollectInputs(const std::vector<std::string>& arguments,
                                 std::vector<std::string>& missing) {
  std::vector<Input> inputs;
  for (const std::string& argument : arguments) {
    const fs::path path(argument);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> found;
      for (auto it = fs::recursive_directory_iterator(
               path, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileError;
        if (it->is_regular_file(fileError)) found.push_back(it->path());
      }
      std::sort(found.begin(), found.end());
      for (const fs::path& file : found)
        inputs.push_back({file, BaseOf(file.lexically_relative(path))});
    } else if (fs::is_regular_file(path, ec)) {
      inputs.push_back({path, BaseOf(path.filename())});
    } else {
      missing.push_back(argument);
    }
  }
  MakeDistinct(inputs);
  return inputs;
}

namespace {

Summary RunThreads(const std::vector<Input>& inputs, const Converter& convert,
                   std::ostream& report, unsigned jobs, Progress& progress) {
  std::mutex reportMutex;
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      const Converted c = ConvertOne(inputs[i], convert);
      if (!c.outcome.error.empty()) failed.fetch_add(1);
      {
        std::lock_guard lock(reportMutex);
        report << c.line << '\n';
        report.flush();
      }
      progress.Finished(inputs[i], c.outcome, c.ms);
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
  }
  Summary summary;
  summary.failed = failed.load();
  return summary;
}

// A worker process: takes inputs from the shared counter until none is
// left, and tells the parent "S i" before and "D i LINE" after each one, so
// that the parent knows which input a crash took down.
[[noreturn]] void WorkerProcess(const std::vector<Input>& inputs, const Converter& convert,
                                std::atomic<size_t>& next, int fd) {
  for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
    if (!WriteAll(fd, "S " + std::to_string(i) + "\n")) _exit(1);
    const Converted c = ConvertOne(inputs[i], convert);
    if (!WriteAll(fd, "D " + std::to_string(i) + " " + c.line + "\n")) _exit(1);
  }
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::string pending;            // bytes after the last complete line
  std::optional<size_t> current;  // the input it has started and not finished
};

Summary RunProcesses(const std::vector<Input>& inputs, const Converter& convert,
                     std::ostream& report, unsigned jobs, Progress& progress) {
  void* memory = mmap(nullptr, sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return RunThreads(inputs, convert, report, jobs, progress);
  auto* next = new (memory) std::atomic<size_t>(0);
  std::vector<Worker> workers;
  auto spawn = [&]() -> bool {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid == 0) {
      close(fds[0]);
      for (const Worker& w : workers) close(w.fd);
      WorkerProcess(inputs, convert, *next, fds[1]);
    }
    close(fds[1]);
    workers.push_back({pid, fds[0], {}, std::nullopt});
    return true;
  };
  for (unsigned j = 0; j < jobs && spawn(); ++j) {
  }
  Summary summary;
  auto finished = [&](size_t index, const std::string& line, const Outcome& outcome,
                      double ms) {
    report << line << '\n';
    report.flush();
    if (!outcome.error.empty()) ++summary.failed;
    progress.Finished(inputs[index], outcome, ms);
  };
  while (!workers.empty()) {
    std::vector<pollfd> polls;
    for (const Worker& w : workers) polls.push_back({w.fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
    for (size_t k = workers.size(); k-- > 0;) {
      if (polls[k].revents == 0) continue;
      Worker& w = workers[k];
      char buffer[65536];
      const ssize_t n = read(w.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = w.pending.find('\n')) != std::string::npos;) {
          const std::string line = w.pending.substr(0, end);
          w.pending.erase(0, end + 1);
          const size_t space = line.find(' ', 2);
          const size_t index = std::stoul(line.substr(2, space - 2));
          if (line[0] == 'S' || index >= inputs.size()) {
            w.current = index;
            continue;
          }
          const std::string json = line.substr(space + 1);
          const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
          Outcome outcome;
          if (!parsed.is_discarded() && parsed["error"].is_string())
            outcome.error = parsed["error"].get<std::string>();
          const double ms = parsed.is_discarded() ? 0 : parsed.value("ms", 0.0);
          finished(index, json, outcome, ms);
          w.current.reset();
        }
        continue;
      }
      // The worker is gone: finished, or killed by the file it was on.
      close(w.fd);
      int status = 0;
      waitpid(w.pid, &status, 0);
      if (w.current) {
        Outcome outcome;
        outcome.error =
            WIFSIGNALED(status)
                ? "the conversion crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                : "the conversion ended without a result (exit status " +
                      std::to_string(WEXITSTATUS(status)) + ")";
        finished(*w.current,
                 ReportLine(inputs[*w.current], outcome, 0)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                 outcome, 0);
      }
      workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(k));
      if (next->load() < inputs.size()) spawn();
    }
  }
  next->~atomic();
  munmap(memory, sizeof(std::atomic<size_t>));
  return summary;
}

}  // namespace

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Summary Run(const std::vector<Input>& inputs, const Converter& convert, std::ostream& report,
            const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  Progress progress(options, inputs.size());
  const unsigned jobs = static_cast<unsigned>(
      std::clamp<size_t>(options.jobs, 1, std::max<size_t>(inputs.size(), 1)));
  Summary summary = options.processes && jobs > 1
                        ? RunProcesses(inputs, convert, report, jobs, progress)
                        : RunThreads(inputs, convert, report, jobs, progress);
  summary.converted = inputs.size() - summary.failed;
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace dfhost::batch
