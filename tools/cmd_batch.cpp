// deckfilter batch INPUT... -o DIR --to KIND [-j N]: converts many
// presentations (directories taken recursively) on N worker processes,
// each document with its own filter instance, and writes DIR/report.jsonl
// with one line per input. One file's failure is its line in the report;
// the others go on.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli_common.h"
#include "commands.h"
#include "deckfilter/document.hpp"
#include "document_cli.h"
#include "host/batch/batch.h"
#include "host/batch/convert.h"
#include "model_cli.h"

namespace {

namespace fs = std::filesystem;
using dfhost::batch::Conversion;
using dfhost::batch::Input;

struct BatchArgs {
  std::vector<std::string> inputs;
  std::string output;
  std::string to;
  unsigned jobs = 0;
  std::string report;
  double dpi = 96;
  int pngCompression = -1;  // -1: the interface's default
  std::string library;
  bool processes = false;
  dfcli::SlideOptions slides;
  double timeout = 300;
  uint64_t maxMemory = 1024;
  bool resume = false;
};

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The arguments with "-" standing for the names read from standard input,
// one a line (as find prints them), so that a collection's list can be
// piped in.
std::vector<std::string> InputNames(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const std::string& argument : arguments) {
    if (argument != dfcli::kStandardStream) {
      names.push_back(argument);
      continue;
    }
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) names.push_back(line);
    }
  }
  return names;
}

void RunBatch(const BatchArgs& args) {
  dfcli::CheckSlideOptions(args.slides);
  const std::vector<std::string> names = InputNames(args.inputs);
  const std::vector<Input> inputs = dfhost::batch::CollectInputs(names);
  const auto work =
      static_cast<size_t>(std::count_if(inputs.begin(), inputs.end(), [](const Input& input) {
        return input.skipped().empty();
      }));
  for (const Input& input : inputs) {
    if (!input.skipped().empty() &&
        std::find(names.begin(), names.end(), input.pathText()) != names.end())
      std::cerr << "deckfilter: " << input.pathText() << ": " << input.skipped()
                << ", left out\n";
  }

  std::optional<dfhost::batch::OutputTree> tree;
  try {
    tree.emplace(args.output);
  } catch (const dfhost::batch::OutputError& error) {
    throw dfcli::CommandError(dfcli::kUnreadable, args.output,
                              std::string("cannot use the output directory: ") + error.what());
  }
  // Loaded once here so that a missing library fails the batch at once
  // rather than every file; the workers' loads then only count references.
  const auto filter = dfcli::LoadFilter(args.library);

  std::vector<std::string> earlier;
  std::optional<dfhost::batch::ReportFile> report;
  try {
    std::vector<std::string>* keep = args.resume ? &earlier : nullptr;
    report = args.report.empty()
                 ? dfhost::batch::ReportFile::InTree(*tree, "report.jsonl", keep)
                 : dfhost::batch::ReportFile::AtPath(args.report, keep);
  } catch (const dfhost::batch::OutputError& error) {
    throw dfcli::CommandError(dfcli::kUnreadable, "",
                              std::string("cannot write the report: ") + error.what());
  }

  // The compound-file module is left to the workers that meet a compound
  // file: loaded here, libgsf and its dozen libraries were read before the
  // first fork and copied into every worker's mappings, for plain files
  // too. Without the module, each compound file says so in the report.

  dfhost::batch::RunOptions options;
  options.jobs = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.progress = &std::cerr;
  options.terminal = isatty(STDERR_FILENO) != 0;
  options.timeoutSeconds = args.timeout;
  options.maxMemoryBytes = args.maxMemory << 20;
  options.tool = std::string("deckfilter ") + deckfilter_version();
  options.kind = args.to;
  options.earlier = args.resume ? &earlier : nullptr;
  dfhost::batch::FileOptions file;
  file.to = args.to;
  file.dpi = args.dpi;
  file.pngCompression = args.pngCompression;
  // The library's path as found once here: found again for every document,
  // it cost each a readlink of /proc/self/exe and two stats.
  file.library = dfhost::FilterLibraryPath(args.library).string();
  // Numbers past a document's end choose nothing of it: the documents are
  // of their own lengths.
  file.choose = [&args](uint32_t count) {
    return dfcli::ChooseSlides(args.slides, count, false);
  };
  file.cutShortReason = dfcli::CutShortReason();
  const dfhost::batch::Summary summary = dfhost::batch::Run(
      inputs,
      [&file](const Input& input, Conversion& conversion) {
        return dfhost::batch::ConvertFile(input, conversion, file);
      },
      *tree, *report, options);

  // Put together first: stderr is unbuffered, and took a write for each piece.
  std::ostringstream said;
  said << "deckfilter: " << summary.converted << " of "
       << Plural(inputs.size(), "file", "files") << " converted";
  if (summary.truncated) said << ", " << summary.truncated << " cut short";
  if (summary.kept) said << ", " << summary.kept << " kept from the earlier run";
  if (summary.failed) said << ", " << summary.failed << " failed";
  said << " in " << static_cast<long long>(summary.seconds * 1000) << " ms on "
       << Plural(std::clamp<size_t>(options.jobs, 1, std::max<size_t>(work, 1)), "process",
                 "processes")
       << "; report: " << report->path().string() << '\n';
  std::cerr << said.str();
  if (summary.interruptedBy != 0) {
    std::cerr << "deckfilter: interrupted; the report lists the files finished, and "
                 "--resume goes on from it\n";
    // Dies of the same signal, so that the caller sees how the run ended.
    std::signal(summary.interruptedBy, SIG_DFL);
    std::raise(summary.interruptedBy);
  }
  if (!summary.reportError.empty()) {
    throw dfcli::CommandError(
        dfcli::kReportFailed, "",
        "cannot write the report (" + summary.reportError +
            "); the run stopped, and no output stays that it does not list");
  }
  if (summary.failed != 0) {
    throw dfcli::CommandError(
        dfcli::kSomeFailed, "",
        Plural(summary.failed, "input", "inputs") + " not converted (see the report)");
  }
  if (summary.truncated != 0) {
    throw dfcli::CommandError(dfcli::kCutShort, "",
                              Plural(summary.truncated, "input was", "inputs were") +
                                  " cut short at the slide model's limits (see the report)");
  }
}

}  // namespace

void AddBatchCommand(CLI::App& app) {
  auto args = std::make_shared<BatchArgs>();
  CLI::App* command = app.add_subcommand(
      "batch",
      "Convert many presentations (directories recursively) in parallel, with a JSON Lines "
      "report; exit status 5 when any input was not converted");
  command
      ->add_option("INPUT", args->inputs,
                   "Presentations and directories of them (-: their names from standard "
                   "input, one a line)")
      ->required();
  command->add_option("-o,--output", args->output, "Directory to write into")->required();
  command->add_option("--to", args->to, "Output kind")
      ->required()
      ->check(CLI::IsMember(dfhost::batch::FileKinds()));
  command->add_option("-j,--jobs", args->jobs, "Worker processes (default: one per core)")
      ->check(CLI::Range(1u, 1024u));
  command->add_option("--report", args->report, "The report (default: DIR/report.jsonl)");
  command->add_option("--dpi", args->dpi, "Resolution of PNG output (default: 96)")
      ->check(CLI::Range(1.0, 2400.0));
  command
      ->add_option("--png-compression", args->pngCompression,
                   "zlib level of PNG output, 0 (none) to 9 (smallest); default 1, the fastest")
      ->check(CLI::Range(0, 9));
  command
      ->add_option("--timeout", args->timeout,
                   "Seconds one file may take before its worker is ended (default: 300; 0: "
                   "no limit)")
      ->check(CLI::Range(0.0, 1e6));
  command
      ->add_option("--max-memory", args->maxMemory,
                   "Megabytes a worker may hold while converting a file before it is ended "
                   "(default: 1024; 0: no limit)")
      ->check(CLI::Range(uint64_t{0}, uint64_t{1} << 30));
  command->add_flag("--resume,--skip-existing", args->resume,
                    "Go on from the report of an earlier run: files it lists as converted, "
                    "unchanged and with their outputs in place are not converted again");
  command->add_flag("--processes", args->processes,
                    "Does nothing, kept for old scripts: every kind runs in worker processes");
  dfcli::AddSlideOptions(*command, args->slides);
  dfcli::AddLibraryOption(*command, args->library);
  command->callback([args] { RunBatch(*args); });
}
