// deckfilter batch INPUT... -o DIR --to KIND [-j N]: converts many
// presentations (directories taken recursively) on N worker processes,
// each document with its own filter instance, and writes DIR/report.jsonl
// with one line per input. One file's failure is its line in the report;
// the others go on.
#include <gsf/gsf-utils.h>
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
#include "deckfilter/document.h"
#include "host/batch/batch.h"
#include "host/batch/digest.h"
#include "host/io/summary.h"
#include "host/model/model_text.h"
#include "host/model/text_json.h"
#include "host/pictures/pictures.h"
#include "host/render/document_info.h"
#include "host/render/render.h"
#include "host/render/writers.h"
#include "model_cli.h"

namespace {

namespace fs = std::filesystem;
using dfhost::batch::Conversion;
using dfhost::batch::Input;
using dfhost::batch::Outcome;
using dfhost::batch::Result;

struct BatchArgs {
  std::vector<std::string> inputs;
  std::string output;
  std::string to;
  unsigned jobs = 0;
  std::string report;
  double dpi = 96;
  int pngCompression = dfhost::render::kDefaultPngCompression;
  std::string library;
  bool processes = false;
  dfcli::SlideOptions slides;
  double timeout = 300;
  uint64_t maxMemory = 1024;
  bool resume = false;
};

// The category of the report for an exit status of the single-file commands.
std::string CategoryOf(int status) {
  switch (status) {
    case dfcli::kNotPresentation:
      return "not-presentation";
    case dfcli::kNoStream:
      return "no-stream";
    case dfcli::kCutShort:
      return "truncated";
    default:
      return "unreadable";
  }
}

Outcome Failed(int status, const std::string& reason) {
  Outcome outcome;
  outcome.result = Result::Failed;
  outcome.category = CategoryOf(status);
  outcome.exitStatus = status;
  outcome.error = reason;
  return outcome;
}

// Drawing is one document at a time in each worker process: cairo 1.16
// shares its FreeType faces between threads without a lock.
void Draw(const dfcli::Deck& deck, const Input& input, const BatchArgs& args,
          const std::vector<uint32_t>& numbers, const fs::path& dir, Outcome& outcome) {
  const dfhost::model::Document& model = deck.model();
  std::ostringstream warnings;
  dfhost::pictures::PictureCache pictures(deck.source.bytes, model, input.path.string(),
                                          &warnings);
  const dfhost::render::DocumentInfo info =
      dfhost::render::DescribeDocument(model, dfhost::ReadSummary(deck.source.bytes));
  dfhost::render::DrawOptions options;
  options.pictures = &pictures;
  options.info = &info;
  const dfhost::render::OutputKind& kind = *dfhost::render::FindOutputKind(args.to);
  const fs::path& base = input.outputBase;
  for (const dfhost::render::OutputFile& file :
       dfhost::render::OutputFiles(kind, base.filename().string(), numbers, outcome.slides)) {
    dfhost::render::OutputJob job{model,
                                  file.slides.size(),
                                  [&](size_t i) -> const dfhost::model::Slide& {
                                    return model.slides[file.slides[i] - 1];
                                  },
                                  options,
                                  args.dpi,
                                  base.stem().string()};
    job.pngCompression = args.pngCompression;
    dfhost::render::WriteOutputFile(kind, dir / file.name, job);
  }
  std::istringstream lines(warnings.str());
  for (std::string line; std::getline(lines, line);) outcome.warnings.push_back(line);
}

// Everything one input needs, in its worker process.
Outcome Convert(const Input& input, Conversion& conversion, const BatchArgs& args) {
  dfhost::batch::Identity identity;
  dfcli::Document document;
  document.path = input.path.string();
  try {
    document.bytes = std::make_shared<dfhost::PlainFileSource>(input.path);
  } catch (const dfhost::FileError& error) {
    conversion.Identified(identity);
    return Failed(dfcli::kUnreadable, error.what());
  }
  // The bytes hashed are the bytes converted: the file is read through one
  // descriptor from here on.
  identity.size = document.bytes->size();
  identity.sha256 = dfhost::batch::Sha256Hex(*document.bytes);
  const dfhost::Identification id = dfhost::Identify(document.bytes);
  identity.mimeType = id.mimeType;
  identity.formatName = id.Name();
  if (id.readable) {
    document.detection = id.detection;
    document.formatId = id.detection.formatId;
    identity.formatId = document.formatId;
  }
  if (!conversion.Identified(identity)) return {};
  if (!id.readable) return Failed(dfcli::StatusForDetectFailure(id.failure), id.reason);

  Outcome outcome;
  try {
    const dfcli::Deck deck = dfcli::LoadDeck(std::move(document), args.library);
    const dfhost::model::Document& model = deck.model();
    outcome.slides = static_cast<uint32_t>(model.slides.size());
    // Numbers past a document's end choose nothing of it: the documents are
    // of their own lengths.
    const std::vector<uint32_t> numbers =
        dfcli::ChooseSlides(args.slides, outcome.slides, false);
    if (numbers.empty()) {
      outcome.warnings.push_back("deckfilter: " + input.path.string() +
                                 ": none of the slides asked for is in the document");
      return outcome;
    }
    const auto slide = [&](uint32_t k) -> const dfhost::model::Slide& {
      return model.slides[numbers[k - 1] - 1];
    };
    const std::string stem = input.outputBase.filename().string();
    dfhost::batch::StagedOutputs& outputs = conversion.Outputs();
    if (args.to == "text") {
      std::string text;
      for (uint32_t k = 1; k <= numbers.size(); ++k)
        dfhost::model::AppendPlainText(slide(k), text);
      outputs.Write(stem + ".txt", text);
    } else if (args.to == "json") {
      std::string json;
      dfhost::model::WriteTextJson(model, static_cast<uint32_t>(numbers.size()), slide,
                                   [&](const std::string& piece) { json += piece; });
      outputs.Write(stem + ".json", json);
    } else {
      Draw(deck, input, args, numbers, outputs.Directory(), outcome);
    }
    if (model.truncated) {
      outcome.result = Result::Truncated;
      outcome.category = CategoryOf(dfcli::kCutShort);
      outcome.exitStatus = dfcli::kCutShort;
      outcome.error = dfcli::CutShortReason();
    }
  } catch (const dfcli::CommandError& error) {
    return Failed(error.status(), error.what());
  } catch (const dfhost::batch::OutputError& error) {
    outcome = Failed(dfcli::kUnreadable, error.what());
    outcome.category = "output";
  } catch (const std::runtime_error& error) {
    // The writers' failures: the output could not be made.
    outcome = Failed(dfcli::kUnreadable, conversion.Outputs().InFinalNames(error.what()));
    outcome.category = "output";
  }
  return outcome;
}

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
  const auto work = static_cast<size_t>(std::count_if(
      inputs.begin(), inputs.end(), [](const Input& input) { return input.skipped.empty(); }));
  for (const Input& input : inputs) {
    if (!input.skipped.empty() &&
        std::find(names.begin(), names.end(), input.path.string()) != names.end())
      std::cerr << "deckfilter: " << input.path.string() << ": " << input.skipped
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

  // libgsf registers its object types on first use; done here once, the
  // workers inherit them.
  gsf_init();

  dfhost::batch::RunOptions options;
  options.jobs = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.progress = &std::cerr;
  options.terminal = isatty(STDERR_FILENO) != 0;
  options.timeoutSeconds = args.timeout;
  options.maxMemoryBytes = args.maxMemory << 20;
  options.tool = std::string("deckfilter ") + deckfilter_version();
  options.kind = args.to;
  options.earlier = args.resume ? &earlier : nullptr;
  const dfhost::batch::Summary summary = dfhost::batch::Run(
      inputs,
      [&args](const Input& input, Conversion& conversion) {
        return Convert(input, conversion, args);
      },
      *tree, *report, options);

  std::cerr << "deckfilter: " << summary.converted << " of "
            << Plural(inputs.size(), "file", "files") << " converted";
  if (summary.truncated) std::cerr << ", " << summary.truncated << " cut short";
  if (summary.kept) std::cerr << ", " << summary.kept << " kept from the earlier run";
  if (summary.failed) std::cerr << ", " << summary.failed << " failed";
  std::cerr << " in " << static_cast<long long>(summary.seconds * 1000) << " ms on "
            << Plural(std::clamp<size_t>(options.jobs, 1, std::max<size_t>(work, 1)), "process",
                      "processes")
            << "; report: " << report->path().string() << '\n';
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
  std::vector<std::string> kinds = {"text", "json"};
  for (const std::string& kind : dfhost::render::OutputKindNames(true)) kinds.push_back(kind);
  command->add_option("--to", args->to, "Output kind")->required()->check(CLI::IsMember(kinds));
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
                    "Kept for old scripts: every kind runs in worker processes");
  dfcli::AddSlideOptions(*command, args->slides);
  dfcli::AddLibraryOption(*command, args->library);
  command->callback([args] { RunBatch(*args); });
}
