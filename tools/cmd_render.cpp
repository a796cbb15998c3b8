// deckfilter render FILE -o DIR: draws the slides as SVG or PNG files (one
// per slide), one PDF, or an HTML page.
#include <filesystem>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"
#include "host/render/writers.h"

namespace {

struct RenderArgs {
  dfcli::DeckOptions deck;
  std::string output;
  std::string to = "png";
  double dpi = 96;
  std::string slides;
  bool pdfa = false;
};

// Output names come from the input's name and slide numbers only.
std::string Stem(const std::string& file) {
  std::string stem = std::filesystem::path(file).stem().string();
  return stem.empty() ? "slides" : stem;
}

void RunRender(const RenderArgs& args) {
  if (args.pdfa && args.to != "pdf")
    throw dfcli::CommandError(dfcli::kUsage, "render", "--pdfa is for --to pdf");
  const deckfilter::Document deck = dfcli::OpenDeck(args.deck);
  const uint32_t count = deck.SlideCount();
  std::vector<uint32_t> numbers;
  if (args.slides.empty()) {
    for (uint32_t n = 1; n <= count; ++n) numbers.push_back(n);
  } else {
    numbers = dfcli::ParseSlideList(args.slides, count);
  }
  const std::filesystem::path dir = dfcli::OutputDirectory(args.output);
  // --pdfa asks for the PDF kind that conforms to PDF/A-2b.
  const dfhost::render::OutputKind& kind =
      *dfhost::render::FindOutputKind(args.pdfa ? "pdfa" : args.to);
  for (const dfhost::render::OutputFile& file :
       dfhost::render::OutputFiles(kind, Stem(args.deck.file), numbers, count)) {
    dfcli::WriteOutput(dir / file.name, args.output,
                       [&](deckfilter_write_fn write, void* context, deckfilter_error* error) {
                         return deckfilter_render_slides(deck.get(), file.slides.data(),
                                                         file.slides.size(), kind.name,
                                                         args.dpi, write, context, error);
                       });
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
      ->check(CLI::IsMember(dfhost::render::OutputKindNames(false)));
  command->add_option("--dpi", args->dpi, "Resolution of PNG output (default: 96)")
      ->check(CLI::Range(1.0, 2400.0));
  command->add_option("--slides", args->slides, "Slides to draw, e.g. 1,3-5 (default: all)");
  command->add_flag("--pdfa", args->pdfa, "With --to pdf: a PDF/A-2b file, for archiving");
  command->callback([args] { RunRender(*args); });
}
