// deckfilter info FILE: what the document is (format, container, byte
// order), its slides, page size, pictures and properties.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"

namespace {

struct InfoArgs {
  dfcli::DeckOptions deck;
  bool json = false;
};

std::string Hex(uint16_t id) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%03X", id);
  return buffer;
}

std::string Inches(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::round(v * 1000) / 1000);
  return buffer;
}

void RunInfo(const InfoArgs& args) {
  const deckfilter::Document deck = dfcli::OpenDeck(args.deck);
  std::string container = "unknown";
  if (const int c = deck.Container(); c != DECKFILTER_CONTAINER_UNKNOWN) {
    container =
        c & DECKFILTER_CONTAINER_COMPOUND ? "compound file, \"PP40\" stream" : "plain file";
    if (c & DECKFILTER_CONTAINER_PREFIXED) container += " after a 128-byte prefix";
  }
  const char* order = deck.ByteOrder() == DECKFILTER_BYTE_ORDER_BIG      ? "big-endian"
                      : deck.ByteOrder() == DECKFILTER_BYTE_ORDER_LITTLE ? "little-endian"
                                                                         : "unknown";
  const auto [width, height] = deck.SlideCount() != 0 ? deck.PageSize(1) : std::pair{0.0, 0.0};
  const auto properties = deck.Properties();
  const uint32_t slides = deck.SlideCount();
  const uint32_t pictures = deckfilter_picture_count(deck.get());
  const auto id = static_cast<uint16_t>(deck.Format());
  if (args.json) {
    nlohmann::json named = nlohmann::json::object();
    for (const auto& p : properties) named[p.name] = p.value;
    const nlohmann::json doc{{"format", {{"id", Hex(id)}, {"name", deck.FormatName()}}},
                             {"container", container},
                             {"byteOrder", order},
                             {"slides", slides},
                             {"pageSize",
                              {{"width", std::round(width * 1000) / 1000},
                               {"height", std::round(height * 1000) / 1000},
                               {"unit", "in"}}},
                             {"pictures", pictures},
                             {"properties", named}};
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  std::cout << "format: " << Hex(id) << " " << deck.FormatName() << '\n'
            << "container: " << container << '\n'
            << "byte order: " << order << '\n'
            << "slides: " << slides << '\n'
            << "page size: " << Inches(width) << " x " << Inches(height) << " in\n"
            << "pictures: " << pictures << '\n';
  for (const auto& p : properties) {
    // One line per property, whatever characters the value holds.
    std::string value = p.value;
    for (char& c : value) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    std::cout << p.name << ": " << value << '\n';
  }
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
  auto args = std::make_shared<InfoArgs>();
  CLI::App* command =
      app.add_subcommand("info", "Describe FILE: format, slides, page size, properties");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_flag("--json", args->json, "As JSON");
  command->callback([args] { RunInfo(*args); });
}
