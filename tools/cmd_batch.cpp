// deckfilter batch INPUT... -o DIR --to KIND [-j N]: converts many
// presentations (directories taken recursively) on N threads, each document
// with its own filter instance, and writes DIR/report.jsonl with one line per
// input. One file's failure is its line in the report; the others go on.
#include <gsf/gsf-utils.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli_common.h"
#include "commands.h"
#include "host/batch/batch.h"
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
using dfhost::batch::Input;
using dfhost::batch::Outcome;

// Exit status when at least one input could not be converted.
constexpr int kSomeFailed = 5;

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
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write the file");
}

// Drawing is one at a time per process: cairo 1.16 shares its FreeType
// faces between threads without a lock, and text laid out by pango in two
// threads at once fails inside cairo's font code (FreeType errors, failed
// assertions). So the drawing kinds run in worker processes instead.
std::mutex g_drawing;

// Everything one input needs, on the calling worker thread.
Outcome Convert(const Input& input, const BatchArgs& args) {
  Outcome outcome;
  try {
    const dfcli::Document found = dfcli::OpenDocument(input.path.string(), std::nullopt);
    outcome.formatId = found.formatId;
    char format[8];
    std::snprintf(format, sizeof format, "0x%X", found.formatId);
    const dfcli::Deck deck = dfcli::LoadDeck({input.path.string(), format, args.library});
    const dfhost::model::Document& model = deck.model();
    outcome.slides = static_cast<uint32_t>(model.slides.size());

    const fs::path dir(args.output);
    fs::create_directories((dir / input.outputBase).parent_path());
    auto written = [&](const std::string& relative) {
      outcome.outputs.push_back(relative);
      return dir / relative;
    };
    const fs::path& base = input.outputBase;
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
    if (args.to == "text") {
      std::string text;
      for (uint32_t k = 1; k <= numbers.size(); ++k)
        dfhost::model::AppendPlainText(slide(k), text);
      WriteFile(written(base.string() + ".txt"), text);
      return outcome;
    }
    if (args.to == "json") {
      std::string json;
      dfhost::model::WriteTextJson(model, static_cast<uint32_t>(numbers.size()), slide,
                                   [&](const std::string& piece) { json += piece; });
      WriteFile(written(base.string() + ".json"), json);
      return outcome;
    }
    std::ostringstream warnings;
    const std::lock_guard drawing(g_drawing);
    dfhost::pictures::PictureCache pictures(deck.source.bytes, model, input.path.string(),
                                            &warnings);
    const dfhost::render::DocumentInfo info =
        dfhost::render::DescribeDocument(model, dfhost::ReadSummary(deck.source.bytes));
    dfhost::render::DrawOptions options;
    options.pictures = &pictures;
    options.info = &info;
    const dfhost::render::OutputKind& kind = *dfhost::render::FindOutputKind(args.to);
    for (const dfhost::render::OutputFile& file :
         dfhost::render::OutputFiles(kind, base.string(), numbers, outcome.slides)) {
      dfhost::render::OutputJob job{model,
                                    file.slides.size(),
                                    [&](size_t i) -> const dfhost::model::Slide& {
                                      return model.slides[file.slides[i] - 1];
                                    },
                                    options,
                                    args.dpi,
                                    base.stem().string()};
      job.pngCompression = args.pngCompression;
      dfhost::render::WriteOutputFile(kind, written(file.name), job);
    }
    std::istringstream lines(warnings.str());
    for (std::string line; std::getline(lines, line);) outcome.warnings.push_back(line);
  } catch (const dfcli::CommandError& error) {
    outcome.error = error.what();
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  return outcome;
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
  std::vector<std::string> missing;
  const std::vector<Input> inputs =
      dfhost::batch::CollectInputs(InputNames(args.inputs), missing);
  for (const std::string& name : missing)
    std::cerr << "deckfilter: " << name << ": no such file or directory, left out\n";

  std::error_code ec;
  fs::create_directories(args.output, ec);
  if (!fs::is_directory(args.output, ec))
    throw dfcli::CommandError(dfcli::kUnreadable, args.output,
                              "cannot create the output directory");
  // Loaded once here so that a missing library fails the batch at once
  // rather than every file; the workers' loads then only count references.
  const auto filter = dfcli::LoadFilter(args.library);

  const std::string reportPath =
      args.report.empty() ? (fs::path(args.output) / "report.jsonl").string() : args.report;
  std::ofstream report(reportPath, std::ios::binary | std::ios::trunc);
  if (!report)
    throw dfcli::CommandError(dfcli::kUnreadable, reportPath, "cannot write the report");

  // libgsf registers its object types on first use, and two threads doing
  // that at once corrupt the type table: register them all here first.
  gsf_init();

  dfhost::batch::RunOptions options;
  options.jobs = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.progress = &std::cerr;
  options.terminal = isatty(STDERR_FILENO) != 0;
  options.processes = args.processes || dfhost::render::FindOutputKind(args.to) != nullptr;
  const dfhost::batch::Summary summary = dfhost::batch::Run(
      inputs, [&args](const Input& input) { return Convert(input, args); }, report, options);
  report.close();
  if (!report)
    throw dfcli::CommandError(dfcli::kUnreadable, reportPath, "cannot write the report");

  std::cerr << "deckfilter: " << summary.converted << " of " << inputs.size()
            << " files converted in " << static_cast<long long>(summary.seconds * 1000)
            << " ms on " << options.jobs
            << (options.processes && options.jobs > 1 ? " processes"
                : options.jobs == 1                   ? " thread"
                                                      : " threads")
            << "; report: " << reportPath << '\n';
  if (summary.failed != 0 || !missing.empty()) {
    throw dfcli::CommandError(
        kSomeFailed, "",
        std::to_string(summary.failed + missing.size()) + " inputs failed (see the report)");
  }
}

}  // namespace

void AddBatchCommand(CLI::App& app) {
  auto args = std::make_shared<BatchArgs>();
  CLI::App* command = app.add_subcommand(
      "batch",
      "Convert many presentations (directories recursively) in parallel, with a JSON Lines "
      "report; exit status 5 when any input failed");
  command
      ->add_option("INPUT", args->inputs,
                   "Presentations and directories of them (-: their names from standard "
                   "input, one a line)")
      ->required();
  command->add_option("-o,--output", args->output, "Directory to write into")->required();
  std::vector<std::string> kinds = {"text", "json"};
  for (const std::string& kind : dfhost::render::OutputKindNames(true)) kinds.push_back(kind);
  command->add_option("--to", args->to, "Output kind")->required()->check(CLI::IsMember(kinds));
  command->add_option("-j,--jobs", args->jobs, "Threads (default: one per core)")
      ->check(CLI::Range(1u, 1024u));
  command->add_option("--report", args->report, "The report (default: DIR/report.jsonl)");
  command->add_option("--dpi", args->dpi, "Resolution of PNG output (default: 96)")
      ->check(CLI::Range(1.0, 2400.0));
  command
      ->add_option("--png-compression", args->pngCompression,
                   "zlib level of PNG output, 0 (none) to 9 (smallest); default 1, the fastest")
      ->check(CLI::Range(0, 9));
  command->add_flag("--processes", args->processes,
                    "Worker processes for text and JSON too, so that a file that crashes the "
                    "reader fails alone (the drawing kinds always use them)");
  dfcli::AddSlideOptions(*command, args->slides);
  dfcli::AddLibraryOption(*command, args->library);
  command->callback([args] { RunBatch(*args); });
}
