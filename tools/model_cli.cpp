/*
 * Turns the command-line options of the document-reading subcommands into values they can work
 * with, above all the ordered list of slides to process. Registration only binds option fields;
 * the slide options are checked later, first on their own and then against a document's slide
 * count. Range parsing is shared by both checks, so a malformed list gets the same message from
 * either. Bad input leaves as a CommandError carrying the status and message.
 */
#include "model_cli.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "host/model/model_builder.h"

namespace dfcli {

void AddDeckOptions(CLI::App& command, DeckOptions& options) {
  command.add_option("FILE", options.file, "The presentation")->required();
  command.add_option("--format", options.format, "Format id to open with (default: detected)")
      ->check(FormatIdValidator());
  AddLibraryOption(command, options.library);
}

std::string CutShortReason() {
  const dfhost::model::BuilderLimits limits;
  // Shortens only exact multiples, so no figure is rounded: 2097152 gives "2 Mi", 2048 gives "2
  // Ki" and 1500 stays "1500". The text limit adds its own "B" to form a unit such as "MiB".
  auto count = [](size_t n) {
    if (n % (1u << 20) == 0) return std::to_string(n >> 20) + " Mi";
    if (n % (1u << 10) == 0) return std::to_string(n >> 10) + " Ki";
    return std::to_string(n);
  };
  return "cut short: the document passes the slide model's limits (" + count(limits.maxItems) +
         " drawing items, " + count(limits.maxPoints) + " polygon points, " +
         count(limits.maxTextBytes) + "B of text, " + count(limits.maxRegistrations) +
         " patterns or shadings); the output ends where one was reached";
}

namespace {

// "1,3-5" as ranges, in the order given; throws CommandError (usage) for
// anything else.
std::vector<std::pair<uint32_t, uint32_t>> ParseRanges(const std::string& list) {
  // Always throws, so the code after a call may rely on the condition having been ruled out.
  auto fail = [&](const std::string& why) -> void {
    throw CommandError(kUsage, "",
                       "--slides " + list + ": " + why + " (see deckfilter --help)");
  };
  auto number = [&](std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1-3-5" fails because its second half, "3-5", stops at the
    // dash. Empty text covers "3-" and a trailing comma, and the error code covers values beyond
    // 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      fail("not a list of slide numbers such as 1,3-5");
    }
    if (value < 1) fail("slides are numbered from 1");
    return value;
  };
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::string_view rest = list;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    const size_t dash = part.find('-');
    const uint32_t first = number(part.substr(0, dash));
    const uint32_t last =
        dash == std::string_view::npos ? first : number(part.substr(dash + 1));
    if (last < first) fail("a range runs backwards");
    ranges.emplace_back(first, last);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ranges;
}

}  // namespace

std::vector<uint32_t> ParseSlideList(const std::string& list, uint32_t count, bool strict) {
  std::vector<uint32_t> slides;
  std::set<uint32_t> seen;
  for (const auto& [first, last] : ParseRanges(list)) {
    // Checking the upper end is enough, since a parsed range never runs backwards.
    if (strict && last > count) {
      throw CommandError(kUsage, "",
                         "--slides " + list + ": the document has " + std::to_string(count) +
                             (count == 1 ? " slide" : " slides") + " (see deckfilter --help)");
    }
    // Clamping keeps a lenient "1-4000000000" from looping past the document's end.
    for (uint32_t n = first; n <= std::min(last, count); ++n) {
      // The set drops repeats while the vector keeps the order of first mention: "3,1-4" gives 3,
      // 1, 2, 4.
      if (seen.insert(n).second) slides.push_back(n);
    }
  }
  return slides;
}

void AddSlideOptions(CLI::App& command, SlideOptions& options) {
  command.add_option("--slides", options.list, "Slides, e.g. 1,3-5 (default: all)");
  // Zero is refused here, which leaves it free to mean "not given" in the field.
  command.add_option("-f,--first", options.first, "First slide (default: 1)")
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
  command.add_option("-l,--last", options.last, "Last slide (default: the last)")
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
}

void CheckSlideOptions(const SlideOptions& options) {
  // Called only for its exceptions; the ranges are discarded. An empty list must be skipped
  // because the parser rejects it.
  if (!options.list.empty()) ParseRanges(options.list);
  if (options.first != 0 && options.last != 0 && options.last < options.first) {
    throw CommandError(kUsage, "",
                       "-f " + std::to_string(options.first) + " -l " +
                           std::to_string(options.last) +
                           ": the first slide comes after the last (see deckfilter --help)");
  }
}

std::vector<uint32_t> ChooseSlides(const SlideOptions& options, uint32_t count, bool strict) {
  CheckSlideOptions(options);
  const uint32_t first = options.first != 0 ? options.first : 1;
  // A last slide past the end means the end, as pdftotext takes it.
  const uint32_t last = options.last != 0 ? std::min(options.last, count) : count;
  // Testing for a given -f lets a document without slides yield an empty choice instead of an
  // error over the default of 1.
  if (strict && options.first != 0 && first > count) {
    throw CommandError(kUsage, "",
                       "-f " + std::to_string(first) + ": the document has " +
                           std::to_string(count) + (count == 1 ? " slide" : " slides") +
                           " (see deckfilter --help)");
  }
  std::vector<uint32_t> chosen;
  if (options.list.empty()) {
    for (uint32_t n = first; n <= last; ++n) chosen.push_back(n);
    return chosen;
  }
  // The list is held to the slide count before -f and -l narrow it, so a strict call rejects an
  // entry past the end even if -l would drop it. With six slides, "5,1-3" and -f 2 give 5, 2, 3.
  for (uint32_t n : ParseSlideList(options.list, count, strict)) {
    if (n >= first && n <= last) chosen.push_back(n);
  }
  return chosen;
}

std::filesystem::path OutputDirectory(const std::string& path) {
  const std::filesystem::path dir(path);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing directory is no error, so success is judged by the error code and the path's type,
  // not by whether anything was created.
  if (ec || !std::filesystem::is_directory(dir)) {
    throw CommandError(kUnreadable, path, "cannot create the output directory");
  }
  return dir;
}

}  // namespace dfcli
