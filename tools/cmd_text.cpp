// deckfilter text FILE: the slides' text in UTF-8, one paragraph per line,
// a blank line between text frames and a form feed after each slide (as
// pdftotext prints pages); --json gives the structure and the properties.
#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "cli_common.h"
#include "commands.h"
#include "model_cli.h"

namespace {

using dfhost::model::TextFrame;

struct TextArgs {
  dfcli::DeckOptions deck;
  bool json = false;
};

std::vector<const TextFrame*> FramesOf(const dfhost::model::Slide& slide) {
  std::vector<const TextFrame*> frames;
  for (const auto& item : slide.items) {
    if (const auto* frame = std::get_if<TextFrame>(&item.shape)) frames.push_back(frame);
  }
  return frames;
}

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

void PrintPlain(const dfhost::model::Document& model) {
  std::string out;
  for (const auto& slide : model.slides) {
    bool firstFrame = true;
    for (const TextFrame* frame : FramesOf(slide)) {
      if (frame->paragraphs.empty()) continue;
      if (!firstFrame) out += '\n';
      firstFrame = false;
      for (const auto& paragraph : frame->paragraphs) {
        std::string text = paragraph.Text();
        // A line break inside a paragraph does not start a new one.
        for (char& c : text) {
          if (c == '\n') c = ' ';
        }
        out += text;
        out += '\n';
      }
    }
    out += '\f';
  }
  std::cout << out;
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
    for (const TextFrame* frame : FramesOf(slide)) {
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
    PrintPlain(deck.model());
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
