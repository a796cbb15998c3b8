// deckfilter-bench: the reader benchmarks and the whole-document runs over
// large synthetic decks, then one table of time, throughput and peak memory
// with the ratios of the runs to the raw pass.
//
//   deckfilter-bench [--decks DIR] [benchmark flags]
//   deckfilter-bench --peak CASE FILE FORMAT   (child: one run, prints VmHWM)
//
// Peak memory is measured in a fresh child process per run, so that neither
// the decks held in memory for the timed runs nor an earlier run's heap is
// counted; the child reads its deck from disk through the host's plain file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_decks.h"
#include "document_cases.h"
#ifdef DF_BENCH_INTERFACE
#include "text_cases.h"
#endif

namespace {

// Peak resident memory of this process so far, in KiB.
uint64_t PeakResidentKiB() {
  // The kernel writes a line like "VmHWM:     1234 kB". The number starts after the six characters
  // of the label; strtoull skips the blanks and stops at the unit, giving 1234.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  // Reached when the status file cannot be read or has no such line.
  return 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  // The first three fields are the averages over 1, 5 and 15 minutes; the rest of the line is not
  // read.
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// CPU time (user and system) of this process so far, in microseconds.
uint64_t CpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) {
    // Both parts are widened before the arithmetic: 2 s and 500 us give 2000500.
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_usec);
  };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// The child's side of MeasurePeak. Its exit status tells the parent whether to use the numbers: 0
// for a finished run, 2 for an unknown case, 3 for a run that did not reach the end; main adds 4
// for an exception. Standard output must carry nothing but the three numbers, since the parent
// scans it from the first character.
int PeakChild(const std::string& caseName, const std::string& path, const std::string& format) {
  // Both starting values are taken before the deck is opened, so opening the file and its stream
  // counts towards the run.
  const uint64_t before = PeakResidentKiB();
  const uint64_t cpuBefore = CpuMicroseconds();
  const dfbench::DocumentCase* c = dfbench::FindCase(caseName);
  if (c == nullptr) return 2;
  std::shared_ptr<const dfhost::ByteSource> file =
      std::make_shared<dfhost::PlainFileSource>(path);
  std::shared_ptr<const dfhost::ByteSource> data =
      file->IsCompound() ? file->OpenStream("PP40") : file;
  // Base 0 lets strtoul accept the "0x" prefix that MeasurePeak writes.
  const auto formatId = static_cast<uint16_t>(std::strtoul(format.c_str(), nullptr, 0));
  const dfbench::RunResult r = c->run(file, data, formatId);
  if (!r.completed) return 3;
  // The order is peak, start, CPU time, and the fscanf in MeasurePeak relies on it.
  std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(PeakResidentKiB()),
              static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(CpuMicroseconds() - cpuBefore));
  return 0;
}

struct Peak {
  uint64_t peakKiB = 0;
  uint64_t startKiB = 0;
  uint64_t cpuMicroseconds = 0;  // of the one run, reading the deck from disk
};

// Runs this same executable again with --peak for one case and one deck. A result comes back only
// if the child started, printed all three numbers and exited with 0; otherwise the optional is
// empty and the table shows dashes.
std::optional<Peak> MeasurePeak(const std::string& self, const std::string& caseName,
                                const dfbench::BenchDeck& deck) {
  char format[16];
  std::snprintf(format, sizeof format, "0x%X", deck.formatId);
  // The shell splits this line, so the quotes keep a path with spaces in one piece.
  const std::string command =
      "'" + self + "' --peak " + caseName + " '" + deck.path.string() + "' " + format;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return std::nullopt;
  unsigned long long peak = 0, start = 0, cpu = 0;
  const int got = std::fscanf(child, "%llu %llu %llu", &peak, &start, &cpu);
  // pclose waits for the child to end and returns its status, so it has to come after the scan.
  const int status = pclose(child);
  if (got != 3 || status != 0) return std::nullopt;
  return Peak{peak, start, cpu};
}

// Keeps every run for the table while printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double cpuSeconds = 0;  // per iteration
    double realSeconds = 0;
    bool failed = false;
  };
  std::map<std::string, Result> results;

  explicit CollectingReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as means and medians are passed over, and a run without iterations would
      // divide by zero below.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      Result r;
      r.failed = run.error_occurred;
      // The library accumulates seconds over all iterations of a run; 1.5 s over 30 iterations is
      // kept as 0.05 s.
      r.cpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      r.realSeconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // The name carries the run settings ("/min_time:0.500") after the case.
      std::string name = run.benchmark_name();
      // A find without a match gives npos, the largest value, so the minimum picks whichever
      // suffix is there, and with neither the whole name stays.
      // "doc/standard3000/raw/min_time:0.500" becomes "doc/standard3000/raw", the key that
      // BenchmarkName builds.
      name = name.substr(0, std::min(name.find("/min_time"), name.find("/iterations")));
      results[name] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Used both to register a run and to look up its result, so the two sides cannot drift apart.
std::string BenchmarkName(const dfbench::BenchDeck& deck, const dfbench::DocumentCase& c) {
  return "doc/" + deck.name + "/" + c.name;
}

// The lambdas hold references to the decks and cases and run only later, in
// RunSpecifiedBenchmarks. The vector must therefore stay alive and unchanged until then; the case
// table is static.
void RegisterDocumentRuns(const std::vector<dfbench::BenchDeck>& decks) {
  for (const auto& deck : decks) {
    for (const auto& c : dfbench::DocumentCases()) {
      // A pair skipped here has no result later, and PrintTable lists it as "not run".
      if (c.heavy && !deck.light) continue;
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
          BenchmarkName(deck, c).c_str(), [&deck, &c](benchmark::State& state) {
            for (auto _ : state) {
              const dfbench::RunResult r = c.run(deck.file, deck.data, deck.formatId);
              if (!r.completed) {
                // An incomplete run would give a time that looks too good, so the benchmark is
                // marked as failed and PrintTable leaves it out of the ratios.
                state.SkipWithError("the run did not reach the end of the document");
                break;
              }
              benchmark::DoNotOptimize(r.checksum);
            }
            // These are totals over all iterations; the library turns them into rates. The bytes
            // are those of the presentation data, not of the compound file around it.
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(deck.data->size()));
            // The record count comes from the null traversal in MakeDecks and is the same for
            // every case, raw pass included, so the item rates of one deck can be compared.
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(deck.records));
          });
      b->Unit(benchmark::kMillisecond);
      if (c.heavy) {
        b->Iterations(1);
      } else {
        b->MinTime(0.5);
      }
    }
  }
}

double MiB(uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Joins the timed results, kept by the reporter, with a peak measurement that is made here, one
// child process per printed row. It runs after the benchmarks, so no child competes with a timed
// run. Each target that is missed clears `allMet`, which decides the last line.
void PrintTable(const std::vector<dfbench::BenchDeck>& decks,
                const CollectingReporter& reporter, const std::string& self) {
  std::printf("\n==== deckfilter benchmarks: whole documents ====\n");
  std::printf(
      "time = CPU time of one run; MB/s = presentation data bytes per second;\n"
      "Mrec/s = output routine calls of the null traversal per second;\n"
      "peak = VmHWM of a fresh process doing that one run (start: its RSS before);\n"
      "disk ms = CPU time of that one run, reading the deck from disk.\n");
  bool allMet = true;
  for (const auto& deck : decks) {
    const uint64_t size = deck.data->size();
    std::printf(
        "\n%s: %s\n  %.2f MB data (file %.2f MB), %llu slides, %llu objects, %llu texts, "
        "%llu records\n",
        deck.name.c_str(), deck.description.c_str(), static_cast<double>(size) / 1e6,
        static_cast<double>(deck.file->size()) / 1e6,
        static_cast<unsigned long long>(deck.slides),
        static_cast<unsigned long long>(deck.objects),
        static_cast<unsigned long long>(deck.texts),
        static_cast<unsigned long long>(deck.records));
    std::printf("  %-40s %10s %10s %10s %10s %10s %10s\n", "run", "time ms", "MB/s", "Mrec/s",
                "peak MiB", "start MiB", "disk ms");
    std::map<std::string, double> seconds;
    std::map<std::string, Peak> peaks;
    for (const auto& c : dfbench::DocumentCases()) {
      const auto found = reporter.results.find(BenchmarkName(deck, c));
      // The `continue` keeps the case out of `seconds` and `peaks`, so ratios that need it are not
      // printed.
      if (found == reporter.results.end() || found->second.failed) {
        std::printf("  %-34s %10s\n", c.title.c_str(),
                    found == reporter.results.end() ? "not run" : "FAILED");
        continue;
      }
      const double s = found->second.cpuSeconds;
      seconds[c.name] = s;
      const std::optional<Peak> peak = MeasurePeak(self, c.name, deck);
      if (peak) peaks[c.name] = *peak;
      // The dashes stay when the child gave no result; the timed columns are printed all the same.
      char peakText[32] = "-", startText[32] = "-", diskText[32] = "-";
      if (peak) {
        std::snprintf(diskText, sizeof diskText, "%.2f",
                      static_cast<double>(peak->cpuMicroseconds) / 1e3);
        std::snprintf(peakText, sizeof peakText, "%.1f",
                      static_cast<double>(peak->peakKiB) / 1024);
        std::snprintf(startText, sizeof startText, "%.1f",
                      static_cast<double>(peak->startKiB) / 1024);
      }
      std::printf("  %-40s %10.2f %10.1f %10.2f %10s %10s %10s\n", c.title.c_str(), s * 1e3,
                  static_cast<double>(size) / s / 1e6,
                  static_cast<double>(deck.records) / s / 1e6, peakText, startText, diskText);
    }
    // Compares a run with the raw pass of the same deck. A target of 0 means the ratio is only
    // printed. With 12 ms for raw and 30 ms for traverse the ratio is 2.50, which meets a target
    // of 3. If either time is absent nothing is printed and `allMet` keeps its value.
    auto ratio = [&](const char* run, double target) {
      if (!seconds.count(run) || !seconds.count("raw")) return;
      const double r = seconds[run] / seconds["raw"];
      const bool met = target <= 0 || r <= target;
      if (!met) allMet = false;
      if (target > 0) {
        std::printf("  %s/(a) = %.2f  (target <= %.0f: %s)\n", run, r, target,
                    met ? "met" : "NOT MET");
      } else {
        std::printf("  %s/(a) = %.2f\n", run, r);
      }
    };
    ratio("traverse", 3);
    ratio("trace", 0);
    ratio("text", 5);
    ratio("modeltext", 5);
    ratio("doctext", 0);
    ratio("docjson", 0);
    ratio("svg", 0);
    ratio("pdf", 0);
    ratio("png", 0);
    // The same ratios with the deck read from disk through the host's plain
    // file (pread per refill), from the single runs of the peak column.
    auto diskRatio = [&](const char* run) {
      // A very short raw run can report 0 microseconds, which cannot serve as a divisor.
      if (!peaks.count(run) || !peaks.count("raw") || peaks["raw"].cpuMicroseconds == 0) return;
      std::printf("  from disk: %s/(a) = %.2f\n", run,
                  static_cast<double>(peaks[run].cpuMicroseconds) /
                      static_cast<double>(peaks["raw"].cpuMicroseconds));
    };
    diskRatio("traverse");
    diskRatio("text");
    diskRatio("modeltext");
    diskRatio("doctext");
    if (peaks.count("traverse")) {
      // For 10 MiB of data the bound is 52 MiB. The peak is that of the whole process, so what it
      // held before the run counts too.
      const double bound = 2 * MiB(size) + 32;
      const double peak = static_cast<double>(peaks["traverse"].peakKiB) / 1024;
      const bool met = peak <= bound;
      if (!met) allMet = false;
      std::printf("  traversal peak %.1f MiB, bound 2 x %.1f MiB + 32 MiB = %.1f MiB: %s\n",
                  peak, MiB(size), bound, met ? "met" : "NOT MET");
    }
  }
#ifdef DF_BENCH_INTERFACE
  // The command timings have targets of their own, and a false answer counts like a missed ratio.
  if (!dfbench::PrintCommandTimes(std::filesystem::path(self).parent_path(), decks, 11))
    allMet = false;
#endif
  std::printf("\nload average at the end: %s (on %ld cores)\n", LoadAverage().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("targets: %s\n", allMet ? "all met" : "not all met (see above)");
}

// The link names the running executable even when argv[0] is relative or was found through PATH.
// The answer is empty if the link cannot be read.
std::string SelfPath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before anything else, so that a child makes no decks and prints no load average into
  // the output its parent scans.
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) {
    try {
      return PeakChild(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "deckfilter-bench: %s\n", e.what());
      return 4;
    }
  }
  const std::string self = SelfPath();
  // Beside the directory of the executable: /b/bench/deckfilter-bench gives /b/bench-decks.
  std::filesystem::path deckDir =
      std::filesystem::path(self).parent_path().parent_path() / "bench-decks";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The option and its value are taken out because the benchmark library would refuse them as
    // unknown. A "--decks" with no value after it is passed on and ends the program as an
    // unrecognised argument.
    if (std::strcmp(argv[i], "--decks") == 0 && i + 1 < argc) {
      deckDir = argv[++i];
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());

  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::vector<dfbench::BenchDeck> decks;
  try {
    decks = dfbench::MakeDecks(deckDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deckfilter-bench: %s\n", e.what());
    return 1;
  }
  RegisterDocumentRuns(decks);
  // Initialize removes the flags it knows from `args` and lowers `count`; whatever is left besides
  // the program name is reported as an error.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // Colours only on a terminal: make bench's output is read in logs too.
  CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(decks, reporter, self);
  benchmark::Shutdown();
  return 0;
}
