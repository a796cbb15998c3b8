// deckfilter text FILE: the slides' text in UTF-8, one paragraph per line,
// a blank line between text frames and a form feed after each slide (as
// pdftotext prints pages); --json gives the structure and the properties.
#include <iostream>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"

namespace {

struct TextArgs {
  dfcli::DeckOptions deck;
  bool json = false;
};

void RunText(const TextArgs& args) {
  const deckfilter::Document deck = dfcli::OpenDeck(args.deck);
  std::cout << (args.json ? deck.Json() : deck.Text());
  std::cout.flush();
  if (!std::cout)
    throw dfcli::CommandError(dfcli::kUnreadable, "standard output", "cannot write the text");
}

}  // namespace

void AddTextCommand(CLI::App& app) {
  auto args = std::make_shared<TextArgs>();
  CLI::App* command = app.add_subcommand("text", "Print the text of the slides of FILE");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_flag("--json", args->json, "Slides, frames, paragraphs and properties as JSON");
  command->callback([args] { RunText(*args); });
}
