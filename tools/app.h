// The deckfilter command as one CLI11 application: its subcommands, the
// exit statuses and environment its help names. The program (main.cpp) runs
// it; the manual page and completion generator (manpages.cpp) describes it.
#pragma once

#include <CLI/CLI.hpp>
#include <string_view>
#include <vector>

namespace dfcli {

struct ExitStatus {
  int value;
  const char* meaning;
};
const std::vector<ExitStatus>& ExitStatuses();

struct EnvironmentVariable {
  const char* name;
  const char* meaning;
};
const std::vector<EnvironmentVariable>& EnvironmentVariables();

// Every command, or (`firstWord`: the program's first argument) only what a
// run that begins so needs; its help and errors are the same.
void AddCommands(CLI::App& app, std::string_view firstWord = {});

}  // namespace dfcli
