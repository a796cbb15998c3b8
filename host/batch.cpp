/*
 * Turns command arguments into a list of files with distinct output names, then converts them on
 * several threads. CollectInputs walks directories and derives each output base through BaseOf and
 * SafeRelative. Run hands out the inputs by an atomic counter; for each one a thread calls the
 * converter, writes a JSON line to the report and then tells the progress display. The report and
 * the display each have their own mutex, so lines appear in the order files finish, not the order
 * of the inputs.
 */
#include "batch.h"

#include <algorithm>
#include <atomic>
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

// Pads to three digits but lets a fourth through: 0x21 gives "0x021" and 0xFFFF gives "0xFFFF".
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
      // Starts again from the original base, so a third "deck" becomes "deck~3" and not
      // "deck~2~3".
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
  // SafeRelative turns ".." into "_", so "x/.." ends up as "x/unnamed"; a file really named "_" is
  // renamed too.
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
    const auto now = std::chrono::steady_clock::now();
    // The last file is drawn whatever the time since the last redraw, so the bar ends full and
    // gets its newline.
    if (done_ != total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    constexpr size_t kWidth = 30;
    // Whole cells only: 7 of 20 files fill 7 * 30 / 20 = 10 of the 30.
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

nlohmann::json ReportLine(const Input& input, const Outcome& outcome, double ms) {
  nlohmann::json line;
  line["path"] = input.path.string();
  line["format"] =
      outcome.formatId ? nlohmann::json(FormatId(*outcome.formatId)) : nlohmann::json();
  line["slides"] = outcome.slides;
  line["status"] = outcome.error.empty() ? "ok" : "error";
  line["error"] = outcome.error.empty() ? nlohmann::json() : nlohmann::json(outcome.error);
  // Rounds to a tenth: 12.37 becomes 124.2, is cut to 124 and written as 12.4.
  line["ms"] = static_cast<double>(static_cast<long long>(ms * 10 + 0.5)) / 10;
  line["outputs"] = outcome.outputs;
  if (!outcome.warnings.empty()) line["warnings"] = outcome.warnings;
  return line;
}

}  // namespace

// The result is relative and has no ".." component, so joining it to a directory stays below that
// directory by name: "/../a/./b" becomes "_/a/b". It can be empty, which BaseOf handles.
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
        // Kept apart from ec, so that one entry whose type cannot be read is passed over without
        // ending the walk.
        std::error_code fileError;
        if (it->is_regular_file(fileError)) found.push_back(it->path());
      }
      // Directory iteration has no set order; sorting keeps the "~2" suffixes the same from run to
      // run.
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

Summary Run(const std::vector<Input>& inputs, const Converter& convert, std::ostream& report,
            const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  Progress progress(options, inputs.size());
  std::mutex reportMutex;
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};

  auto work = [&] {
    // Each index goes to exactly one thread. The counter runs past the end, once for each thread
    // that finds nothing left.
    for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      const Input& input = inputs[i];
      const auto begin = std::chrono::steady_clock::now();
      Outcome outcome;
      // An exception leaving a thread's function would end the whole process, so it becomes this
      // file's error instead.
      try {
        outcome = convert(input);
      } catch (const std::exception& error) {
        outcome.error = error.what();
      } catch (...) {
        outcome.error = "unknown failure";
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count();
      if (!outcome.error.empty()) failed.fetch_add(1);
      // Built before taking the lock, to hold it only for the write. A path that is not UTF-8 gets
      // replacement characters; the default handler would throw here, outside the try.
      const std::string line =
          ReportLine(input, outcome, ms)
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      {
        std::lock_guard lock(reportMutex);
        report << line << '\n';
        report.flush();
      }
      progress.Finished(input, outcome, ms);
    }
  };

  // Zero jobs become 1, and 8 jobs for 3 inputs become 3. The inner max keeps the upper bound at 1
  // for an empty list, since clamp needs its bounds in order.
  const unsigned jobs = static_cast<unsigned>(
      std::clamp<size_t>(options.jobs, 1, std::max<size_t>(inputs.size(), 1)));
  {
    // The jthreads join at the end of this block, so the failure count is final when the summary
    // reads it.
    std::vector<std::jthread> workers;
    // Counts from 1 because the calling thread works too: 4 jobs start 3 threads.
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
  }
  Summary summary;
  summary.failed = failed.load();
  summary.converted = inputs.size() - summary.failed;
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace dfhost::batch
