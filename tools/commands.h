// One registration function per subcommand; main.cpp calls each.
#pragma once

#include <CLI/CLI.hpp>

void AddTraceCommand(CLI::App& app);
