// deckfilter text FILE: the slides' text in UTF-8, one paragraph per line,
// a blank line between text frames and a form feed after each slide (as
// pdftotext prints pages); --json gives the structure and the properties.
#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "cli_common.h"
#include "commands.h"
#include "host/model_text.h"
#include "model_cli.h"

namespace {

using dfhost::model::TextFrame;

struct TextArgs {
  dfcli::DeckOptions deck;
  bool json = false;
};

const char* AlignmentName(uint32_t a) {
  switch (a) {
    case dfhost::model::kAlignCenter:
      return "center";
    case dfhost::model::kAlignRight:
      return "right";
    case dfhost::model::kAlignJustify:
      return "justify";
    default:
      return "left";
  }
}

nlohmann::json PropertiesJson(const dfhost::model::Document& model) {
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& p : model.properties) properties[p.name] = p.value;
  return properties;
}

void PrintJson(const dfhost::model::Document& model) {
  nlohmann::json slides = nlohmann::json::array();
  for (const auto& slide : model.slides) {
    nlohmann::json frames = nlohmann::json::array();
    for (const TextFrame* frame : dfhost::model::TextFrames(slide)) {
      nlohmann::json paragraphs = nlohmann::json::array();
      for (const auto& paragraph : frame->paragraphs) {
        nlohmann::json p{{"text", paragraph.Text()},
                         {"alignment", AlignmentName(paragraph.format.alignment)}};
        if (paragraph.bullet) p["bullet"] = paragraph.bullet->text;
        nlohmann::json runs = nlohmann::json::array();
        for (const auto& run : paragraph.runs) {
          runs.push_back({{"text", run.text},
                          {"font", run.style.font},
                          {"size", run.style.size / 8.0},
                          {"bold", run.style.bold},
                          {"italic", run.style.italic},
                          {"underline", run.style.underline}});
        }
        p["runs"] = std::move(runs);
        paragraphs.push_back(std::move(p));
      }
      const auto& b = frame->bounds;
      frames.push_back({{"bounds", {b.left, b.top, b.right, b.bottom}},
                        {"paragraphs", std::move(paragraphs)}});
    }
    slides.push_back({{"number", slide.number}, {"frames", std::move(frames)}});
  }
  const nlohmann::json doc{{"properties", PropertiesJson(model)},
                           {"slides", std::move(slides)}};
  std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void RunText(const TextArgs& args) {
  const dfcli::Deck deck = dfcli::LoadDeck(args.deck);
  if (args.json) {
    PrintJson(deck.model());
  } else {
    std::cout << dfhost::model::PlainText(deck.model());
  }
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
