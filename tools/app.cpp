#include "app.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "cli_common.h"
#include "commands.h"
#include "deckfilter/document.h"

namespace dfcli {

const std::vector<ExitStatus>& ExitStatuses() {
  static const std::vector<ExitStatus> statuses = {
      {kSuccess, "the whole document was read (batch: every input was converted)"},
      {kUsage,
       "usage: an unknown option, a missing FILE, a bad --format (not one of the eight ids), "
       "--stop-at or --slides"},
      {kNotPresentation,
       "not a readable presentation: not one at all, damaged or truncated, or a generation "
       "the filter does not read"},
      {kNoStream, "a compound file without a readable \"PP40\" stream"},
      {kUnreadable, "the file, the filter library or the output cannot be used"},
      {kSomeFailed, "batch: at least one input was not converted (see the report)"},
      {kNoThumbnail,
       "thumbnail: the document keeps no thumbnail, or none this program can draw"},
      {kCutShort,
       "cut short: the document passes the slide model's limits; what was read is written "
       "(batch: an input was cut short so, and none failed)"},
      {kReportFailed,
       "batch: a report line could not be written; the run stopped, leaving no output the "
       "report does not list"}};
  return statuses;
}

const std::vector<EnvironmentVariable>& EnvironmentVariables() {
  static const std::vector<EnvironmentVariable> variables = {
      {"DECKFILTER_LIBRARY",
       "the filter library to load when --library is not given (default: libdeckfilter.so.0 "
       "in the library directory of the installation)"},
      {"DECKFILTER_MAGICK_MODULE",
       "the GraphicsMagick module that decodes Mac pictures and EPS (default: "
       "deckfilter/libdeckfilter_magick.so in the library directory)"}};
  return variables;
}

namespace {

// In the order --help lists them.
struct Command {
  std::string_view name;
  void (*add)(CLI::App&);
};
constexpr Command kCommands[] = {
    {"trace", AddTraceCommand},         {"batch", AddBatchCommand},
    {"render", AddRenderCommand},       {"text", AddTextCommand},
    {"info", AddInfoCommand},           {"pictures", AddPicturesCommand},
    {"thumbnail", AddThumbnailCommand}, {"identify", AddIdentifyCommand}};

}  // namespace

void AddCommands(CLI::App& app, std::string_view firstWord) {
  app.name("deckfilter");
  app.description(
      "Reads presentations of the old block-structured format (data 0x0BADDEED): traces, "
      "text, facts, pictures and drawings of their slides.");
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("deckfilter ") + deckfilter_version());
  // Building all eight commands' options took a third of a millisecond, a
  // twentieth of reading a small deck's text: a run builds only what its
  // first word needs, the command it names (which then parses everything
  // after it and prints its own help) or, for --version, none. Any other
  // first word (--help, a mistake) gets every command and the footer of the
  // program's help, so that help and errors are those of the whole program.
  const auto named =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const Command& command) { return command.name == firstWord; });
  if (named != std::end(kCommands)) {
    named->add(app);
    return;
  }
  if (firstWord == "--version") return;
  for (const Command& command : kCommands) command.add(app);
  std::string footer = "Exit status:\n";
  for (const ExitStatus& status : ExitStatuses())
    footer += "  " + std::to_string(status.value) + "  " + status.meaning + "\n";
  footer += "\nEnvironment:\n";
  for (const EnvironmentVariable& variable : EnvironmentVariables())
    footer += "  " + std::string(variable.name) + "  " + variable.meaning + "\n";
  footer += "\nSee deckfilter COMMAND --help, and the manual page deckfilter-COMMAND(1).";
  app.footer(footer);
}

}  // namespace dfcli
