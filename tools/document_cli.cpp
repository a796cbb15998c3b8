#include "document_cli.h"

#include <fstream>
#include <iostream>

namespace dfcli {

namespace {

extern "C" void PrintWarning(void*, const char* line) {
  std::cerr << line << '\n';
}

extern "C" int WriteToFile(void* file, const void* data, size_t size) {
  auto& out = *static_cast<std::ostream*>(file);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out ? 0 : 1;
}

}  // namespace

namespace {

deckfilter_open_options OpenOptions(const DeckOptions& options, const std::string& label) {
  deckfilter_open_options open = DECKFILTER_OPEN_OPTIONS_INIT;
  if (!options.format.empty()) open.format = ParseFormatId(options.format).value_or(0);
  if (!options.library.empty()) open.filter_library = options.library.c_str();
  open.label = label.c_str();
  open.warning = PrintWarning;
  return open;
}

}  // namespace

deckfilter::Document OpenDeck(const DeckOptions& options) {
  if (options.file == kStandardStream) return OpenDeck(options, *OpenBytes(options.file));
  try {
    return deckfilter::Document::Open(options.file, OpenOptions(options, options.file));
  } catch (const deckfilter::Error& error) {
    throw CommandError(error.status(), options.file, error.what());
  }
}

deckfilter::Document OpenDeck(const DeckOptions& options, const dfhost::ByteSource& bytes) {
  const std::string name = DisplayName(options.file);
  std::vector<uint8_t> data(static_cast<size_t>(bytes.size()));
  if (bytes.ReadAt(0, data.data(), data.size()) != static_cast<int64_t>(data.size()))
    throw CommandError(kUnreadable, name, "cannot be read");
  try {
    return deckfilter::Document::FromBytes(data.data(), data.size(),
                                           OpenOptions(options, name));
  } catch (const deckfilter::Error& error) {
    throw CommandError(error.status(), name, error.what());
  }
}

void CheckWhole(const deckfilter::Document& deck, const std::string& file) {
  if (deck.CutShort()) throw CommandError(kCutShort, file, CutShortReason());
}

void WriteOutput(
    const std::filesystem::path& path, const std::string& subject,
    const std::function<int(deckfilter_write_fn, void*, deckfilter_error*)>& produce) {
  deckfilter_error error;
  if (path == kStandardStream) {
    const int status = produce(WriteToFile, &std::cout, &error);
    std::cout.flush();
    if (!std::cout) throw CommandError(kUnreadable, "standard output", "cannot write");
    if (status != DECKFILTER_OK) throw CommandError(status, subject, error.message);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const int status = out ? produce(WriteToFile, &out, &error) : DECKFILTER_UNREADABLE;
  out.close();
  // A file that failed refused the output: the file is what to name.
  if (!out) throw CommandError(kUnreadable, path.string(), "cannot write the file");
  if (status != DECKFILTER_OK) throw CommandError(status, subject, error.message);
}

}  // namespace dfcli
