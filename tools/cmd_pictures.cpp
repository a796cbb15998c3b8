// deckfilter pictures FILE -o DIR: writes the bytes of every embedded
// picture to DIR/picture-<n>.<kind>.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "commands.h"
#include "host/pictures/pictures.h"
#include "model_cli.h"

namespace {

struct PicturesArgs {
  dfcli::DeckOptions deck;
  std::string output;
};

void RunPictures(const PicturesArgs& args) {
  const dfcli::Deck deck = dfcli::LoadDeck(args.deck);
  const std::filesystem::path dir = dfcli::OutputDirectory(args.output);
  const auto& pictures = deck.model().pictures;
  const size_t width =
      pictures.empty() ? 1 : std::to_string(pictures.rbegin()->first + 1ull).size();
  for (const auto& [number, info] : pictures) {
    std::string reason;
    const auto bytes = dfhost::pictures::ReadBytes(deck.source.bytes, info, reason);
    if (!bytes) {
      std::cerr << "deckfilter: " << args.deck.file << ": picture " << number + 1 << ": "
                << reason << '\n';
      continue;
    }
    const dfhost::pictures::Recognised kind = dfhost::pictures::Recognise(*bytes);
    std::string digits = std::to_string(number + 1ull);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    const auto path =
        dir / ("picture-" + digits + "." + dfhost::pictures::Extension(kind.kind));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Private bytes before the picture's own signature are left out, so that
    // the file opens as what its extension says.
    out.write(reinterpret_cast<const char*>(bytes->data() + kind.start),
              static_cast<std::streamsize>(bytes->size() - kind.start));
    out.close();
    if (!out)
      throw dfcli::CommandError(dfcli::kUnreadable, path.string(), "cannot write the file");
    std::cout << path.string() << '\n';
  }
}

}  // namespace

void AddPicturesCommand(CLI::App& app) {
  auto args = std::make_shared<PicturesArgs>();
  CLI::App* command =
      app.add_subcommand("pictures", "Write the pictures embedded in FILE to a directory");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_option("-o,--output", args->output, "Directory to write into")->required();
  command->callback([args] { RunPictures(*args); });
}
