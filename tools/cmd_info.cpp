// deckfilter info FILE: what the document is (format, container, byte
// order), its slides, page size, pictures and properties.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "commands.h"
#include "host/io/detect.h"
#include "host/render/render.h"
#include "model_cli.h"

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
  const dfcli::Deck deck = dfcli::LoadDeck(args.deck);
  const auto& model = deck.model();
  // The container and byte order come from the bytes even when the format
  // id was given.
  std::optional<dfhost::Detection> detection = deck.source.detection;
  if (!detection) {
    try {
      detection = dfhost::DetectFormat(deck.source.bytes);
    } catch (const dfhost::DetectError&) {
    }
  }
  std::string container = "unknown";
  std::string order = "unknown";
  if (detection) {
    container = detection->compound ? "compound file, \"PP40\" stream" : "plain file";
    if (detection->prefixed) container += " after a 128-byte prefix";
    order = detection->bigEndian ? "big-endian" : "little-endian";
  }
  double width = 0, height = 0;
  if (!model.slides.empty()) {
    const auto page = dfhost::render::PageOf(model.slides.front());
    width = page.WidthInches();
    height = page.HeightInches();
  }
  const uint16_t id = deck.source.formatId;
  if (args.json) {
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& p : model.properties) properties[p.name] = p.value;
    const nlohmann::json doc{{"format", {{"id", Hex(id)}, {"name", dfhost::FormatName(id)}}},
                             {"container", container},
                             {"byteOrder", order},
                             {"slides", model.slides.size()},
                             {"pageSize",
                              {{"width", std::round(width * 1000) / 1000},
                               {"height", std::round(height * 1000) / 1000},
                               {"unit", "in"}}},
                             {"pictures", model.PictureCount()},
                             {"properties", properties}};
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  std::cout << "format: " << Hex(id) << " " << dfhost::FormatName(id) << '\n'
            << "container: " << container << '\n'
            << "byte order: " << order << '\n'
            << "slides: " << model.slides.size() << '\n'
            << "page size: " << Inches(width) << " x " << Inches(height) << " in\n"
            << "pictures: " << model.PictureCount() << '\n';
  for (const auto& p : model.properties) {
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
