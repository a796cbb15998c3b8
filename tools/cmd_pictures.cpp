// deckfilter pictures FILE -o DIR: writes the bytes of every embedded
// picture to DIR/picture-<n>.<kind>.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"
#include "host/render/output_kinds.h"

namespace {

// CLI11 fills these fields while it parses the command line, and RunPictures reads them once the
// subcommand's callback runs.
struct PicturesArgs {
  dfcli::DeckOptions deck;
  std::string output;
};

void RunPictures(const PicturesArgs& args) {
  const deckfilter::Document deck = dfcli::OpenDeck(args.deck);
  const std::filesystem::path dir = dfcli::OutputDirectory(args.output);
  const uint32_t count = deckfilter_picture_count(deck.get());
  // Numbered gets the last picture's number along with each picture's own. Only the number is
  // asked for here, so the other outputs are null. Without the test for zero, count - 1 would wrap
  // around to 4294967295.
  uint32_t last = 0;
  if (count != 0)
    deckfilter_picture(deck.get(), count - 1, &last, nullptr, nullptr, nullptr, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = 0;
    int kind = DECKFILTER_PICTURE_UNKNOWN;
    // Declared inside the loop so that each picture starts from an empty string; the append
    // routine gets it as its context and adds the picture's bytes to it.
    std::string bytes;
    deckfilter_error error;
    if (deckfilter_picture(deck.get(), i, &number, &kind,
                           deckfilter::detail::deckfilter_cxx_append, &bytes,
                           &error) != DECKFILTER_OK) {
      // A picture that cannot be had costs only its own file: the loop goes on to the next.
      std::cerr << "deckfilter: " << args.deck.file << ": " << error.message << '\n';
      continue;
    }
    const auto path = dir / dfhost::render::Numbered("picture", number, last,
                                                     deckfilter_picture_kind_extension(kind));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the test, since buffered bytes may reach the disk only now and a full disk
    // would otherwise go unnoticed. Unlike a picture that cannot be had, a failed write ends the
    // command.
    out.close();
    if (!out)
      throw dfcli::CommandError(dfcli::kUnreadable, path.string(), "cannot write the file");
    std::cout << path.string() << '\n';
  }
}

}  // namespace

void AddPicturesCommand(CLI::App& app) {
  // Shared with the callback, which runs after this function has returned; the options write into
  // the same object.
  auto args = std::make_shared<PicturesArgs>();
  CLI::App* command =
      app.add_subcommand("pictures", "Write the pictures embedded in FILE to a directory");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_option("-o,--output", args->output, "Directory to write into")->required();
  command->callback([args] { RunPictures(*args); });
}
