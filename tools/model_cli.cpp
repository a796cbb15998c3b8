#include "model_cli.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "host/io/host_file.h"
#include "host/trace/trace_driver.h"

namespace dfcli {

void AddDeckOptions(CLI::App& command, DeckOptions& options) {
  command.add_option("FILE", options.file, "The presentation")->required();
  command.add_option("--format", options.format, "Format id to open with (default: detected)")
      ->check(FormatIdValidator());
  AddLibraryOption(command, options.library);
}

Deck LoadDeck(const DeckOptions& options) {
  std::optional<uint16_t> formatId;
  if (!options.format.empty()) formatId = ParseFormatId(options.format);
  return LoadDeck(OpenDocument(options.file, formatId), options.library);
}

Deck LoadDeck(Document source, const std::string& library) {
  Deck deck{std::move(source), {}};
  const std::string& name = deck.source.path;
  const auto filter = LoadFilter(library);
  dfhost::FileSession session;
  dfhost::HostFileObject& file = session.OpenRoot(deck.source.bytes);
  dfhost::model::LoadOptions load;
  load.formatId = deck.source.formatId;
  deck.load = dfhost::model::LoadDocument(filter->table(), file.c_file(), load);

  using dfhost::model::LoadEnd;
  switch (deck.load.end) {
    case LoadEnd::Completed:
      return deck;
    case LoadEnd::OpenFailed:
      throw OpenRefused(deck.source, deck.load.openResult);
    case LoadEnd::Aborted:
      throw CommandError(kNotPresentation, name,
                         "damaged presentation: the filter abandoned reading it");
    case LoadEnd::Limit:
      throw CommandError(kNotPresentation, name,
                         "damaged presentation: no end after " +
                             std::to_string(load.sectionLimit) + " slides");
    case LoadEnd::NoInstance:
      throw CommandError(kUnreadable, filter->path().string(),
                         "the filter could not allocate a document instance");
    case LoadEnd::MissingEntry:
      throw CommandError(
          kUnreadable, filter->path().string(),
          "the filter's entry table lacks " + dfhost::MissingEntryPoint(filter->table()));
  }
  return deck;
}

std::vector<uint32_t> ParseSlideList(const std::string& list, uint32_t count) {
  std::vector<uint32_t> slides;
  std::set<uint32_t> seen;
  auto fail = [&](const std::string& why) -> void {
    throw CommandError(kUsage, "",
                       "--slides " + list + ": " + why + " (see deckfilter --help)");
  };
  auto number = [&](std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      fail("not a list of slide numbers such as 1,3-5");
    }
    if (value < 1 || value > count) {
      fail("the document has " + std::to_string(count) + (count == 1 ? " slide" : " slides"));
    }
    return value;
  };
  std::string_view rest = list;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    const size_t dash = part.find('-');
    const uint32_t first = number(part.substr(0, dash));
    const uint32_t last =
        dash == std::string_view::npos ? first : number(part.substr(dash + 1));
    if (last < first) fail("a range runs backwards");
    for (uint32_t n = first; n <= last; ++n) {
      if (seen.insert(n).second) slides.push_back(n);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return slides;
}

std::filesystem::path OutputDirectory(const std::string& path) {
  const std::filesystem::path dir(path);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw CommandError(kUnreadable, path, "cannot create the output directory");
  }
  return dir;
}

}  // namespace dfcli
