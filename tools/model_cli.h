// What the subcommands that read a document (render, text, info, pictures,
// batch) share: its options, the slides chosen, and what a document cut
// short is told.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_common.h"

namespace dfcli {

// The options every model-based subcommand takes.
struct DeckOptions {
  std::string file;
  std::string format;
  std::string library;
};
void AddDeckOptions(CLI::App& command, DeckOptions& options);

// What the commands say of a document that passed the slide model's
// limits (one line).
std::string CutShortReason();

// "1,3-5" as slide numbers within 1..count, in the order given, each once;
// throws CommandError (usage) for anything else. Unless `strict`, numbers
// past `count` are left out instead.
std::vector<uint32_t> ParseSlideList(const std::string& list, uint32_t count,
                                     bool strict = true);

// --slides, -f and -l, as render, text and batch take them.
struct SlideOptions {
  std::string list;    // --slides: numbers and ranges, in the order wanted
  uint32_t first = 0;  // -f: from this slide (0: the first)
  uint32_t last = 0;   // -l: up to this slide (0: the last)
};
void AddSlideOptions(CLI::App& command, SlideOptions& options);
// Throws CommandError (usage) when the options cannot be right for any
// document (batch checks them before it starts).
void CheckSlideOptions(const SlideOptions& options);
// The slides chosen among `count`: the list's (all when none is given)
// between the first and the last. `strict`: a number past `count` is a
// usage error; otherwise it chooses nothing (many documents of their own
// lengths).
std::vector<uint32_t> ChooseSlides(const SlideOptions& options, uint32_t count,
                                   bool strict = true);

// The directory `path`, created when missing; throws CommandError (status
// 4) when it cannot be had.
std::filesystem::path OutputDirectory(const std::string& path);

}  // namespace dfcli
