// The program builds only the commands its first word needs
// (dfcli::AddCommands): what a run says must be what the whole program says.
#include "app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<CLI::App*> CommandsOf(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// What parsing `words` (after the program's name) ends with: the error's
// exit code and first line, or "parsed".
std::string ParseEnd(CLI::App& app, std::vector<std::string> words) {
  std::vector<const char*> argv = {"deckfilter"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Error& error) {
    return std::to_string(error.get_exit_code()) + " " + error.get_name() + ": " + error.what();
  }
  return "parsed";
}

TEST(App, EachCommandAloneHelpsAsInTheWholeProgram) {
  CLI::App whole;
  dfcli::AddCommands(whole);
  ASSERT_EQ(CommandsOf(whole).size(), 8u);
  for (CLI::App* command : CommandsOf(whole)) {
    SCOPED_TRACE(command->get_name());
    CLI::App alone;
    dfcli::AddCommands(alone, command->get_name());
    ASSERT_EQ(CommandsOf(alone).size(), 1u);
    EXPECT_EQ(CommandsOf(alone)[0]->help("deckfilter"), command->help("deckfilter"));
  }
}

TEST(App, ARunEndsAsInTheWholeProgram) {
  // Each fails while parsing, before a command's callback would run.
  const std::vector<std::vector<std::string>> runs = {
      {"--version"},
      {"--version", "text"},
      {"--help"},
      {"text", "--help"},
      {"text"},
      {"text", "--bogus", "deck.ppt"},
      {"text", "deck.ppt", "out.txt", "third"},
      {"info", "--format", "nonsense", "deck.ppt"},
      {"render", "deck.ppt", "--to", "nothing"},
      {"batch"},
      {"bogus", "deck.ppt"},
      {"--bogus"},
      {}};
  for (const std::vector<std::string>& run : runs) {
    const std::string first = run.empty() ? "" : run[0];
    SCOPED_TRACE(first);
    CLI::App whole;
    dfcli::AddCommands(whole);
    CLI::App alone;
    dfcli::AddCommands(alone, first);
    const std::string end = ParseEnd(whole, run);
    EXPECT_NE(end, "parsed");
    EXPECT_EQ(ParseEnd(alone, run), end);
  }
}

}  // namespace
