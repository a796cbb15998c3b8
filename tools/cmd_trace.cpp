// deckfilter trace FILE: drives the filter over FILE and prints every call
// that crosses the boundary, one line each.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "commands.h"
#include "host/trace/trace_driver.h"
#include "host/trace/trace_recorder.h"

namespace {

// The words of the command line; an empty string means that the option was not given, and RunTrace
// tests format and output for that.
struct TraceArgs {
  std::string file;
  std::string format;
  // 0 asks for no stop: --stop-at accepts 1 and up, so the default cannot be typed.
  uint32_t stopAt = 0;
  bool abortReturns = false;
  bool saveRestore = false;
  bool extensions = false;
  std::string output;
  std::string library;
};

// The trace goes to `-o OUT` or to standard output.
class TraceOutput {
 public:
  // An empty path leaves file_ closed and selects standard output. Otherwise the file is emptied
  // right here, so whatever must not cost the user an old trace has to be checked before this
  // object is made.
  explicit TraceOutput(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) throw dfcli::CommandError(dfcli::kUnreadable, path, "cannot write the trace");
  }
  std::ostream& stream() { return path_.empty() ? std::cout : file_; }
  // To be called once the last line is written. The flush brings out errors still hidden in the
  // buffer, such as a full disk, which the stream's destructor would swallow.
  void Finish() {
    stream().flush();
    if (!stream()) {
      throw dfcli::CommandError(dfcli::kUnreadable, path_.empty() ? "standard output" : path_,
                                "cannot write the trace");
    }
  }

 private:
  std::string path_;
  std::ofstream file_;
};

void RunTrace(const TraceArgs& args) {
  // Without --format this stays empty, which leaves the choice to OpenDocument; the id it settled
  // on is read back from document.formatId below.
  std::optional<uint16_t> formatId;
  if (!args.format.empty()) formatId = dfcli::ParseFormatId(args.format);
  const dfcli::Document document = dfcli::OpenDocument(args.file, formatId);
  const auto filter = dfcli::LoadFilter(args.library);
  std::error_code error;
  // This has to come before TraceOutput, whose constructor truncates the file. The document and
  // the library are also opened first, so that a failure there leaves an earlier trace as it was.
  if (!args.output.empty() && std::filesystem::equivalent(args.file, args.output, error)) {
    throw dfcli::CommandError(dfcli::kUsage, args.output,
                              "is the file being traced; not overwritten");
  }
  TraceOutput output(args.output);

  // The recorder writes into output's stream and the session holds a pointer to the recorder.
  // Declared in this order, they are destroyed in reverse, so neither outlives what it uses.
  dfhost::TraceRecorder recorder(output.stream(),
                                 {args.stopAt, args.abortReturns, args.extensions});
  dfhost::FileSession session(&recorder);
  dfhost::HostFileObject& file = session.OpenRoot(document.bytes);
  dfhost::DriveOptions options;
  options.formatId = document.formatId;
  options.saveRestore = args.saveRestore;
  const dfhost::DriveResult result =
      dfhost::DriveDocument(filter->table(), file.c_file(), recorder, options);
  // Finished before the result is looked at, so the lines up to a failure are kept, and a trace
  // that could not be written is reported ahead of the document's own error.
  output.Finish();

  using dfhost::DocumentEnd;
  // Completed returns; the other cases become a CommandError. Faults of the presentation name the
  // document, those of the filter name the library's path.
  switch (result.end) {
    case DocumentEnd::Completed:
      return;
    case DocumentEnd::OpenFailed:
      throw dfcli::OpenRefused(document, result.openResult);
    case DocumentEnd::Aborted:
      throw dfcli::CommandError(dfcli::kNotPresentation, document.path,
                                "damaged presentation: the filter abandoned reading it");
    // The limit is the default of DriveOptions, since nothing above sets it.
    case DocumentEnd::Limit:
      throw dfcli::CommandError(dfcli::kNotPresentation, document.path,
                                "damaged presentation: no end after " +
                                    std::to_string(options.sectionLimit) + " slides");
    case DocumentEnd::NoInstance:
      throw dfcli::CommandError(dfcli::kUnreadable, filter->path().string(),
                                "the filter could not allocate a document instance");
    case DocumentEnd::MissingEntry:
      throw dfcli::CommandError(
          dfcli::kUnreadable, filter->path().string(),
          "the filter's entry table lacks " + dfhost::MissingEntryPoint(filter->table()));
  }
}

}  // namespace

void AddTraceCommand(CLI::App& app) {
  auto args = std::make_shared<TraceArgs>();
  CLI::App* command = app.add_subcommand(
      "trace", "Print every call between the filter and the host while reading FILE");
  command->add_option("FILE", args->file, "The presentation")->required();
  command->add_option("--format", args->format, "Format id to open with (default: detected)")
      ->check(dfcli::FormatIdValidator());
  // The range begins at 1 because 0 is the field's value for no stop.
  command
      ->add_option("--stop-at", args->stopAt,
                   "Answer 1 (stop) to the N-th object question of the run")
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
  command->add_flag("--abort-returns", args->abortReturns,
                    "Return from AbortRead instead of leaving the call");
  command->add_flag("--save-restore", args->saveRestore,
                    "Save and restore the reading position around every read");
  command->add_flag("--extensions", args->extensions,
                    "Also receive and print the filter's extension records (routine 100)");
  command->add_option("-o,--output", args->output, "Write the trace to OUT");
  dfcli::AddLibraryOption(*command, args->library);
  command->callback([args] { RunTrace(*args); });
}
