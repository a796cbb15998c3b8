// deckfilter text FILE [OUT]: the slides' text in UTF-8, one paragraph per
// line, a blank line between text frames and a form feed after each slide
// (as pdftotext prints pages); --json gives the structure and the
// properties. OUT (or -o OUT) is a file, or standard output for - and by
// default.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"
#include "host/batch/convert.h"

namespace {

struct TextArgs {
  dfcli::DeckOptions deck;
  std::string out;     // the second word
  std::string output;  // -o
  bool json = false;
  dfcli::SlideOptions slides;
};

// Building a large deck's model touches tens of megabytes of new heap a
// page at a time, and the page faults were a third of the command's time.
// The heap is grown at once by what that needs and asked to be in huge
// pages, as glibc's own glibc.malloc.hugetlb=1 does (where the kernel
// offers transparent huge pages on request). Not under the sanitizers,
// whose allocator is their own.
void HeapInHugePages([[maybe_unused]] const std::string& file) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
  // A small deck's model fits in what the heap has anyway, and there the
  // pad cost more than it saved (paired runs: 33 KB, 3.5 % slower with
  // it; 58 KB, 1.3 %; 114 KB, even; 280 KB, 6 % faster). A size not
  // known beforehand (a pipe) may be a large deck.
  constexpr off_t kFrom = off_t{128} << 10;
  struct stat status {};
  const bool known = file == dfcli::kStandardStream ? fstat(STDIN_FILENO, &status) == 0
                                                    : stat(file.c_str(), &status) == 0;
  if (known && S_ISREG(status.st_mode) && status.st_size < kFrom) return;
  constexpr size_t kPad = size_t{64} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Fixing the pad stops glibc's own choice of the other two: large blocks
  // (the file, its stream) come from the heap too, which is not trimmed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kPad));
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  void* block = std::malloc(size_t{256} << 10);  // grows the heap by the pad
  if (block == nullptr) return;
  const uintptr_t start =
      (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  std::free(block);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

// The command ends once the text is written: the document (the slides'
// model, with all their items up to a few thousand slides, and the file's
// bytes) is left to the end of the process rather than taken apart block
// by block. It stays reachable from here, so leak checkers do not count it.
const deckfilter::Document& KeptToExit(deckfilter::Document deck) {
  static auto* const kept = new std::deque<deckfilter::Document>();
  kept->push_back(std::move(deck));
  return kept->back();
}

void RunText(const TextArgs& args) {
  if (!args.out.empty() && !args.output.empty()) {
    throw dfcli::CommandError(dfcli::kUsage, "",
                              "give OUT or -o OUT, not both (see deckfilter --help)");
  }
  const std::string output = !args.output.empty() ? args.output
                             : !args.out.empty()  ? args.out
                                                  : dfcli::kStandardStream;
  dfcli::CheckSlideOptions(args.slides);
  std::error_code error;
  if (output != dfcli::kStandardStream && args.deck.file != dfcli::kStandardStream &&
      std::filesystem::equivalent(args.deck.file, output, error)) {
    throw dfcli::CommandError(dfcli::kUsage, output, "is the presentation; not overwritten");
  }
  HeapInHugePages(args.deck.file);
  // Neither the text nor its JSON needs the drawing of the slides.
  const deckfilter::Document& deck = KeptToExit(dfcli::OpenDeck(
      args.deck, args.json ? DECKFILTER_KEEP_TEXT_FRAMES : DECKFILTER_KEEP_TEXT));
  const std::vector<uint32_t> chosen = dfcli::ChooseSlides(args.slides, deck.SlideCount());
  bool every = chosen.size() == deck.SlideCount();  // all of them, in order
  for (size_t i = 0; every && i < chosen.size(); ++i) every = chosen[i] == i + 1;
  const std::string name = dfcli::DisplayName(args.deck.file);
  if (args.json && !every) {
    dfcli::WriteOutput(output, dfhost::batch::ChosenText(deck, chosen, true));
  } else {
    // Written as the document gives it, a slide at a time, so that memory
    // does not grow with the text of a long deck.
    dfcli::WriteOutput(
        output, name, [&](deckfilter_write_fn routine, void* context, deckfilter_error* error) {
          if (args.json) return deckfilter_text_json(deck.get(), 0, routine, context, error);
          if (every) return deckfilter_text(deck.get(), 0, routine, context, error);
          for (const uint32_t n : chosen) {
            const int status = deckfilter_text(deck.get(), n, routine, context, error);
            if (status != DECKFILTER_OK) return status;
          }
          return static_cast<int>(DECKFILTER_OK);
        });
  }
  dfcli::CheckWhole(deck, name);
}

}  // namespace

void AddTextCommand(CLI::App& app) {
  auto args = std::make_shared<TextArgs>();
  CLI::App* command =
      app.add_subcommand("text", "Print the text of the slides of FILE, or write it to OUT");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_option("OUT", args->out, "The text file (default and -: standard output)");
  command->add_option("-o,--output", args->output, "The same as OUT");
  command->add_flag("--json", args->json, "Slides, frames, paragraphs and properties as JSON");
  dfcli::AddSlideOptions(*command, args->slides);
  command->callback([args] { RunText(*args); });
}
