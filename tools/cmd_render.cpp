// deckfilter render FILE -o DIR: draws the slides as SVG or PNG files (one
// per slide), one PDF, or an HTML page; -o - writes an output of one file to
// standard output.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"
#include "host/render/output_kinds.h"

namespace {

struct RenderArgs {
  dfcli::DeckOptions deck;
  std::string output;
  // The defaults here and below stand when the option is not given.
  std::string to = "png";
  double dpi = 96;
  int pngCompression = dfhost::render::kDefaultPngCompression;
  dfcli::SlideOptions slides;
  bool pdfa = false;
};

// Output names come from the input's name and slide numbers only.
std::string Stem(const std::string& file) {
  // The name that output files are built from: "talks/intro.ppt" gives "intro". Standard input has
  // no name, and a path such as "talks/" has an empty stem, so both become "slides".
  if (file == dfcli::kStandardStream) return "slides";
  std::string stem = std::filesystem::path(file).stem().string();
  return stem.empty() ? "slides" : stem;
}

void RunRender(const RenderArgs& args) {
  // Refused before the document is opened. As the kind defaults to png, --pdfa without --to pdf
  // ends here too.
  if (args.pdfa && args.to != "pdf")
    throw dfcli::CommandError(dfcli::kUsage, "render", "--pdfa is for --to pdf");
  dfcli::CheckSlideOptions(args.slides);
  const deckfilter::Document deck = dfcli::OpenDeck(args.deck);
  const uint32_t count = deck.SlideCount();
  // The choice needs the deck's slide count, so it can only be made after the open, while the
  // options themselves were checked before it.
  const std::vector<uint32_t> numbers = dfcli::ChooseSlides(args.slides, count);
  // --pdfa asks for the PDF kind that conforms to PDF/A-2b.
  const dfhost::render::OutputKind& kind =
      *dfhost::render::FindOutputKind(args.pdfa ? "pdfa" : args.to);
  const std::vector<dfhost::render::OutputFile> files =
      dfhost::render::OutputFiles(kind, Stem(args.deck.file), numbers, count);
  const bool standardOutput = args.output == dfcli::kStandardStream;
  // The test is on the number of files, not on the kind: png with one slide chosen passes, png
  // with three does not. It comes before OutputDirectory, so a refused command has not touched the
  // output directory.
  if (standardOutput && files.size() != 1) {
    throw dfcli::CommandError(dfcli::kUsage, "",
                              "-o - writes one file: --to pdf or html, or a single slide (this "
                              "output has " +
                                  std::to_string(files.size()) +
                                  " files; see deckfilter --help)");
  }
  const std::filesystem::path dir =
      standardOutput ? std::filesystem::path() : dfcli::OutputDirectory(args.output);
  // Set once on the deck before the first file is drawn, since every file is rendered from this
  // same deck.
  deck.SetPngCompression(args.pngCompression);
  // Writes one output file. WriteOutput supplies the routine and its context, and the renderer
  // hands its bytes to that routine, so this function never holds the rendered file itself. For
  // kinds with a file per slide it may be called from several workers, each call with a different
  // entry of files.
  auto write = [&](const dfhost::render::OutputFile& file) {
    dfcli::WriteOutput(
        standardOutput ? std::filesystem::path(dfcli::kStandardStream) : dir / file.name,
        args.output, [&](deckfilter_write_fn routine, void* context, deckfilter_error* error) {
          return deckfilter_render_slides(deck.get(), file.slides.data(), file.slides.size(),
                                          kind.name, args.dpi, routine, context, error);
        });
  };
  // A file per slide: a large deck's files are shared out among workers.
  dfcli::ForEachInWorkers(files.size(),
                          kind.perSlide ? std::max(std::thread::hardware_concurrency(), 1u) : 1,
                          [&](size_t i) { write(files[i]); });
  // Checked last, so that the files are already written when a deck that is not whole is reported.
  dfcli::CheckWhole(deck, dfcli::DisplayName(args.deck.file));
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
  // Held by the callback as well, because the options keep references to its fields and parsing
  // happens after this function returns.
  auto args = std::make_shared<RenderArgs>();
  CLI::App* command = app.add_subcommand(
      "render", "Draw the slides of FILE as SVG or PNG files, a PDF, or an HTML page");
  dfcli::AddDeckOptions(*command, args->deck);
  command
      ->add_option("-o,--output", args->output,
                   "Directory to write into, or - for standard output when the output is one "
                   "file (pdf, html, or a single slide)")
      ->required();
  // RunRender dereferences what FindOutputKind returns without a null test, so an unknown name has
  // to be stopped here.
  command->add_option("--to", args->to, "Output kind (default: png)")
      ->check(CLI::IsMember(dfhost::render::OutputKindNames(false)));
  command->add_option("--dpi", args->dpi, "Resolution of PNG output (default: 96)")
      ->check(CLI::Range(1.0, 2400.0));
  command
      ->add_option("--png-compression", args->pngCompression,
                   "zlib level of PNG output, 0 (none) to 9 (smallest); default 1, the fastest")
      ->check(CLI::Range(0, 9));
  dfcli::AddSlideOptions(*command, args->slides);
  command->add_flag("--pdfa", args->pdfa, "With --to pdf: a PDF/A-2b file, for archiving");
  command->callback([args] { RunRender(*args); });
}
