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
#include <thread>

#include "cli_common.h"
#include "commands.h"
#include "deckfilter/document.hpp"
#include "document_cli.h"
#include "host/batch/batch.h"
#include "host/batch/digest.h"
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
  int pngCompression = -1;  // -1: the interface's default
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

// The output kinds batch takes: those whose files are named after their
// input (a kind with a name of its own would have every input overwrite
// the last one's).
std::vector<std::string> BatchKinds() {
  std::vector<std::string> kinds = {"text", "json"};
  for (size_t i = 0; const deckfilter_output_kind* kind = deckfilter_output_kind_at(i); ++i) {
    if (kind->file_name == nullptr) kinds.emplace_back(kind->name);
  }
  return kinds;
}

const deckfilter_output_kind* FindKind(const std::string& name) {
  for (size_t i = 0; const deckfilter_output_kind* kind = deckfilter_output_kind_at(i); ++i) {
    if (name == kind->name) return kind;
  }
  return nullptr;
}

std::string FileName(const deckfilter_output_kind& kind, const std::string& stem,
                     uint32_t slide, uint32_t count) {
  std::string name;
  deckfilter_error error;
  if (deckfilter_output_file_name(kind.name, stem.c_str(), slide, count,
                                  deckfilter::detail::deckfilter_cxx_append, &name,
                                  &error) != DECKFILTER_OK)
    throw dfcli::CommandError(error.status, "", error.message);
  return name;
}

// Hands the interface's output to a staged file.
extern "C" int AppendToStaged(void* file, const void* data, size_t size) {
  return static_cast<dfhost::batch::StagedFile*>(file)->Append(data, size) ? 0 : 1;
}

extern "C" void KeepWarning(void* warnings, const char* line) {
  try {
    static_cast<std::vector<std::string>*>(warnings)->emplace_back(line);
  } catch (...) {
    // A warning lost to a lack of memory is not worth the file.
  }
}

// Draws the slides chosen into files of `kind`, each written in pieces as
// it is drawn (a PDF of thousands of pages is never held whole).
void Draw(const deckfilter::Document& deck, const Input& input, const BatchArgs& args,
          const deckfilter_output_kind& kind, const std::vector<uint32_t>& numbers,
          dfhost::batch::StagedOutputs& outputs) {
  if (args.pngCompression >= 0) deck.SetPngCompression(args.pngCompression);
  const std::string stem = input.outputBase.filename().string();
  const uint32_t count = deck.SlideCount();
  const auto write = [&](const std::string& name, const uint32_t* slides, size_t n) {
    dfhost::batch::StagedFile file = outputs.Create(name);
    deckfilter_error error;
    const int status = deckfilter_render_slides(deck.get(), slides, n, kind.name, args.dpi,
                                                AppendToStaged, &file, &error);
    // A write that failed is the output's failure, said of the file.
    file.Close();
    if (error.kind == DECKFILTER_ERROR_OUTPUT)
      throw dfhost::batch::OutputError(outputs.InFinalNames(error.message));
    if (status != DECKFILTER_OK) throw dfcli::CommandError(status, "", error.message);
  };
  if (kind.per_slide) {
    for (const uint32_t n : numbers) write(FileName(kind, stem, n, count), &n, 1);
  } else {
    write(FileName(kind, stem, 1, count), numbers.data(), numbers.size());
  }
}

// Files up to this size are read into memory once.
constexpr uint64_t kHeldFileBytes = uint64_t{4} << 20;

// Everything one input needs, in its worker process.
Outcome Convert(const Input& input, Conversion& conversion, const BatchArgs& args) {
  dfhost::batch::Identity identity;
  std::shared_ptr<const dfhost::PlainFileSource> bytes;
  try {
    bytes = std::make_shared<dfhost::PlainFileSource>(input.path);
  } catch (const dfhost::FileError& error) {
    conversion.Identified(identity);
    return Failed(dfcli::kUnreadable, error.what());
  }
  // The bytes hashed are the bytes converted: a small file is read once,
  // and a larger one through the one descriptor from here on (/proc/self/fd),
  // whatever is renamed over its name meanwhile. Held in memory, a small
  // deck costs no more system calls: read from a file, the interface asks
  // for it 2 KB at a time.
  identity.size = bytes->size();
  std::vector<uint8_t> held;
  const bool inMemory = bytes->size() <= kHeldFileBytes;
  if (inMemory) {
    held.resize(static_cast<size_t>(bytes->size()));
    if (bytes->ReadAt(0, held.data(), held.size()) != static_cast<int64_t>(held.size())) {
      conversion.Identified(identity);
      return Failed(dfcli::kUnreadable, input.path.string() + ": cannot be read");
    }
    identity.sha256 = dfhost::batch::Sha256Hex(held);
  } else {
    identity.sha256 = dfhost::batch::Sha256Hex(*bytes);
  }
  const std::string same = "/proc/self/fd/" + std::to_string(bytes->fd());
  deckfilter_identity id = DECKFILTER_IDENTITY_INIT;
  deckfilter_error error;
  const int identified = inMemory
                             ? deckfilter_identify_bytes(held.data(), held.size(), &id, &error)
                             : deckfilter_identify_file(same.c_str(), &id, &error);
  identity.mimeType = id.mime_type;
  identity.formatName = id.name;
  if (id.readable) identity.formatId = static_cast<uint16_t>(id.format);
  if (!conversion.Identified(identity)) return {};
  if (identified != DECKFILTER_OK) return Failed(error.status, error.message);

  Outcome outcome;
  try {
    deckfilter_open_options open = DECKFILTER_OPEN_OPTIONS_INIT;
    if (!args.library.empty()) open.filter_library = args.library.c_str();
    const std::string label = input.path.string();
    open.label = label.c_str();
    open.warning = KeepWarning;
    open.warning_context = &outcome.warnings;
    const deckfilter::Document deck =
        inMemory ? deckfilter::Document::FromBytes(held.data(), held.size(), open)
                 : deckfilter::Document::Open(same, open);
    // The document holds its own copy.
    std::vector<uint8_t>().swap(held);
    outcome.slides = deck.SlideCount();
    // Numbers past a document's end choose nothing of it: the documents are
    // of their own lengths.
    const std::vector<uint32_t> numbers =
        dfcli::ChooseSlides(args.slides, outcome.slides, false);
    if (numbers.empty()) {
      outcome.warnings.push_back("deckfilter: " + label +
                                 ": none of the slides asked for is in the document");
      return outcome;
    }
    const std::string stem = input.outputBase.filename().string();
    dfhost::batch::StagedOutputs& outputs = conversion.Outputs();
    if (args.to == "text" || args.to == "json") {
      outputs.Write(stem + (args.to == "text" ? ".txt" : ".json"),
                    dfcli::ChosenText(deck, numbers, args.to == "json"));
    } else {
      Draw(deck, input, args, *FindKind(args.to), numbers, outputs);
    }
    if (deck.CutShort()) {
      outcome.result = Result::Truncated;
      outcome.category = CategoryOf(dfcli::kCutShort);
      outcome.exitStatus = dfcli::kCutShort;
      outcome.error = dfcli::CutShortReason();
    }
  } catch (const deckfilter::Error& failure) {
    return Failed(failure.status(), failure.what());
  } catch (const dfcli::CommandError& failure) {
    return Failed(failure.status(), failure.what());
  } catch (const dfhost::batch::OutputError& failure) {
    outcome = Failed(dfcli::kUnreadable, failure.what());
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
  command->add_option("--to", args->to, "Output kind")
      ->required()
      ->check(CLI::IsMember(BatchKinds()));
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
