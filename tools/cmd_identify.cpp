// deckfilter identify FILE...: one line per file saying what it is, from its
// headers alone, so that it runs fast over a whole collection: the path, the
// MIME type, the format's name and version, the container, and whether the
// filter reads it. Directories are taken recursively.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "commands.h"
#include "host/batch/batch.h"

namespace {

struct IdentifyArgs {
  std::vector<std::string> inputs;
  bool json = false;
};

// Tabs and line ends would break the columns.
std::string Field(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

void Print(const std::string& path, const dfhost::Identification& id, bool json) {
  if (json) {
    nlohmann::ordered_json line{
        {"path", path},
        {"mimeType", id.mimeType},
        {"format", id.Name()},
        {"container", id.container},
        {"readable", id.readable},
        {"formatId", nullptr},
        {"reason", id.reason.empty() ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(id.reason)}};
    if (id.readable) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%03X", id.detection.formatId);
      line["formatId"] = hex;
    }
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  std::cout << Field(path) << '\t' << id.mimeType << '\t' << Field(id.Name()) << '\t'
            << id.container << '\t' << (id.readable ? "yes" : "no") << '\n';
}

void RunIdentify(const IdentifyArgs& args) {
  // Each input in the order named, directories expanded in name order.
  std::vector<std::string> paths;
  size_t failed = 0;
  for (const std::string& input : args.inputs) {
    if (input == dfcli::kStandardStream) {
      paths.push_back(input);
      continue;
    }
    for (const auto& found : dfhost::batch::CollectInputs({input})) {
      if (found.skipped().empty()) {
        paths.emplace_back(found.pathText());
      } else if (found.path() == input) {
        // Entries below a directory that are not files are passed over; a
        // name given is said to be none.
        std::cerr << "deckfilter: " << Field(input) << ": " << found.skipped() << '\n';
        ++failed;
      }
    }
  }
  for (const std::string& path : paths) {
    try {
      Print(path, dfhost::Identify(dfcli::OpenBytes(path)), args.json);
    } catch (const dfcli::CommandError& error) {
      std::cout.flush();
      std::cerr << "deckfilter: " << Field(error.subject()) << ": " << error.what() << '\n';
      ++failed;
    }
  }
  std::cout.flush();
  if (!std::cout)
    throw dfcli::CommandError(dfcli::kUnreadable, "standard output", "cannot write");
  if (failed != 0) {
    throw dfcli::CommandError(
        dfcli::kUnreadable, "",
        std::to_string(failed) +
            (failed == 1 ? " input could not be read" : " inputs could not be read"));
  }
}

}  // namespace

void AddIdentifyCommand(CLI::App& app) {
  auto args = std::make_shared<IdentifyArgs>();
  CLI::App* command = app.add_subcommand(
      "identify",
      "One line per file from its headers alone: path, MIME type, format and version, "
      "container, readable yes/no (tab-separated); directories recursively");
  command->add_option("FILE", args->inputs, "Files and directories (- for standard input)")
      ->required();
  command->add_flag("--json", args->json, "One JSON object per line");
  command->callback([args] { RunIdentify(*args); });
}
