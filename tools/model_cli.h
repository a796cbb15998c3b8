// What the model-based subcommands (render, text, info, pictures) share:
// reading a document into the slide model with the CLI's error handling.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_common.h"
#include "host/model/model_driver.h"

namespace dfcli {

// The options every model-based subcommand takes.
struct DeckOptions {
  std::string file;
  std::string format;
  std::string library;
};
void AddDeckOptions(CLI::App& command, DeckOptions& options);

struct Deck {
  Document source;
  dfhost::model::LoadResult load;
  const dfhost::model::Document& model() const { return load.document; }
};

// Throws CommandError with the statuses and reasons of `trace`.
Deck LoadDeck(const DeckOptions& options);
// The same for a document already opened.
Deck LoadDeck(Document source, const std::string& library);

// "1,3-5" as slide numbers within 1..count, in the order given, each once;
// throws CommandError (usage) for anything else.
std::vector<uint32_t> ParseSlideList(const std::string& list, uint32_t count);

// The directory `path`, created when missing; throws CommandError (status
// 4) when it cannot be had.
std::filesystem::path OutputDirectory(const std::string& path);

}  // namespace dfcli
