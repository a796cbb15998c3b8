// deckfilter render FILE -o DIR: draws the slides as SVG or PNG files (one
// per slide), one PDF, or an HTML page.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "commands.h"
#include "host/pictures/pictures.h"
#include "host/render/render.h"
#include "host/render/render_html.h"
#include "model_cli.h"

namespace {

struct RenderArgs {
  dfcli::DeckOptions deck;
  std::string output;
  std::string to = "png";
  double dpi = 96;
  std::string slides;
};

// Output names come from the input's name and slide numbers only.
std::string Stem(const std::string& file) {
  std::string stem = std::filesystem::path(file).stem().string();
  return stem.empty() ? "slides" : stem;
}

std::string Numbered(const std::string& stem, uint32_t n, size_t count, const char* extension) {
  std::string digits = std::to_string(n);
  const size_t width = std::to_string(count).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return stem + "-" + digits + "." + extension;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out)
    throw dfcli::CommandError(dfcli::kUnreadable, path.string(), "cannot write the file");
}

void RunRender(const RenderArgs& args) {
  const dfcli::Deck deck = dfcli::LoadDeck(args.deck);
  const dfhost::model::Document& model = deck.model();
  const auto count = static_cast<uint32_t>(model.slides.size());
  std::vector<uint32_t> numbers;
  if (args.slides.empty()) {
    for (uint32_t n = 1; n <= count; ++n) numbers.push_back(n);
  } else {
    numbers = dfcli::ParseSlideList(args.slides, count);
  }
  std::vector<const dfhost::model::Slide*> slides;
  for (uint32_t n : numbers) slides.push_back(&model.slides[n - 1]);

  const std::filesystem::path dir = dfcli::OutputDirectory(args.output);

  dfhost::pictures::PictureCache pictures(deck.source.bytes, model, args.deck.file, &std::cerr);
  dfhost::render::DrawOptions options;
  options.pictures = &pictures;
  const std::string stem = Stem(args.deck.file);
  try {
    if (args.to == "pdf") {
      dfhost::render::WritePdf(dir / (stem + ".pdf"), model, slides, options);
    } else if (args.to == "html") {
      WriteText(dir / "index.html", dfhost::render::HtmlPage(model, slides, stem, options));
    } else {
      for (const dfhost::model::Slide* slide : slides) {
        const bool png = args.to == "png";
        const auto path = dir / Numbered(stem, slide->number, count, png ? "png" : "svg");
        if (png) {
          dfhost::render::WritePng(path, model, *slide, args.dpi, options);
        } else {
          dfhost::render::WriteSvg(path, model, *slide, options);
        }
      }
    }
  } catch (const dfcli::CommandError&) {
    throw;
  } catch (const std::runtime_error& error) {
    throw dfcli::CommandError(dfcli::kUnreadable, args.output, error.what());
  }
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
  auto args = std::make_shared<RenderArgs>();
  CLI::App* command = app.add_subcommand(
      "render", "Draw the slides of FILE as SVG or PNG files, a PDF, or an HTML page");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_option("-o,--output", args->output, "Directory to write into")->required();
  command->add_option("--to", args->to, "Output kind (default: png)")
      ->check(CLI::IsMember({"svg", "png", "pdf", "html"}));
  command->add_option("--dpi", args->dpi, "Resolution of PNG output (default: 96)")
      ->check(CLI::Range(1.0, 2400.0));
  command->add_option("--slides", args->slides, "Slides to draw, e.g. 1,3-5 (default: all)");
  command->callback([args] { RunRender(*args); });
}
