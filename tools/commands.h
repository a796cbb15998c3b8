// One registration function per subcommand; main.cpp calls each.
#pragma once

#include <CLI/CLI.hpp>

void AddTraceCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddTextCommand(CLI::App& app);
void AddInfoCommand(CLI::App& app);
void AddPicturesCommand(CLI::App& app);
void AddBatchCommand(CLI::App& app);
void AddIdentifyCommand(CLI::App& app);
void AddThumbnailCommand(CLI::App& app);
