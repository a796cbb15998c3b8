/*
 * Measures the cost of getting text out of a deck, first inside this process through the C
 * document interface and then as separate processes. The in-process runs read the whole file into
 * memory, open it for the wanted output and count the bytes written instead of storing them. The
 * process runs spawn the command found in binDir once per round and file, and hand a failure on as
 * a negative time.
 */
#include "text_cases.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "deckfilter/document.h"

extern char** environ;

namespace dfbench {

namespace {

using Source = std::shared_ptr<const dfhost::ByteSource>;

// The context must point at a uint64_t. Here it is the checksum of the result, so for these runs
// the checksum is the length of the output.
extern "C" int CountBytes(void* context, const void*, size_t size) {
  *static_cast<uint64_t*>(context) += size;
  return 0;
}

using TextFunction = int (*)(const deckfilter_document*, uint32_t, deckfilter_write_fn, void*,
                             deckfilter_error*);

// Opened as the command opens it for that output (`keep`).
RunResult Interface(const Source& file, TextFunction text, uint32_t keep) {
  // The command reads the file's bytes too (from the page cache).
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  RunResult result;
  // A short read returns before anything is opened, so this path has no document to close.
  if (file->ReadAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
    return result;
  deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
  options.keep = keep;
  deckfilter_document* document = nullptr;
  deckfilter_error error;
  if (deckfilter_open_bytes(bytes.data(), bytes.size(), &options, &document, &error) !=
      DECKFILTER_OK)
    return result;
  // A text call that succeeds on a document that was cut short does not count as completed. The
  // slide count below has to be taken before the close.
  result.completed = text(document, 0, CountBytes, &result.checksum, &error) == DECKFILTER_OK &&
                     deckfilter_cut_short(document) == 0;
  result.slides = deckfilter_slide_count(document);
  deckfilter_close(document);
  return result;
}

// Wall seconds of one run of `argv` with its output to /dev/null; negative
// when it could not be run or failed.
double WallSeconds(const std::vector<std::string>& argv) {
  // The pointers borrow from the strings in argv, and posix_spawn finds the end of the list by the
  // null pushed last.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Started before the spawn, so that process creation is part of the time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

RunResult InterfaceText(const Source& file, const Source&, uint16_t) {
  return Interface(file, deckfilter_text, DECKFILTER_KEEP_TEXT);
}

RunResult InterfaceJson(const Source& file, const Source&, uint16_t) {
  return Interface(file, deckfilter_text_json, DECKFILTER_KEEP_TEXT_FRAMES);
}

bool PrintCommandTimes(const std::filesystem::path& binDir, const std::vector<BenchDeck>& decks,
                       int runs) {
  const std::string command = (binDir / "deckfilter").string();
  // Without an executable command in binDir the table is skipped, which does not count as a missed
  // target.
  if (access(command.c_str(), X_OK) != 0) return true;
  bool met = true;
  std::vector<std::pair<std::string, std::string>> files;  // name, path
#ifdef DF_BENCH_SAMPLE
  files.emplace_back("sample (3 slides)", DF_BENCH_SAMPLE);
#endif
  for (const BenchDeck& deck : decks) {
    // The 3000 standard slides: the deck of the text target, in both containers.
    if (deck.name.starts_with("standard3000"))
      files.emplace_back(deck.name, deck.path.string());
  }
  const std::vector<std::vector<std::string>> kinds = {{"text"}, {"text", "--json"}, {"info"}};
  std::printf("\n==== deckfilter as a whole process (wall time, %d runs each, in turns) ====\n",
              runs);
  std::printf("  %-22s %-12s %10s %10s\n", "file", "command", "median ms", "least ms");
  for (const auto& [name, path] : files) {
    std::vector<std::vector<double>> seconds(kinds.size());
    for (int round = 0; round < runs; ++round) {
      // The commands alternate within a round, so a slow spell of the machine is spread over them
      // instead of falling on one.
      for (size_t k = 0; k < kinds.size(); ++k) {
        std::vector<std::string> argv = {command};
        argv.insert(argv.end(), kinds[k].begin(), kinds[k].end());
        argv.push_back(path);
        seconds[k].push_back(WallSeconds(argv));
      }
    }
    for (size_t k = 0; k < kinds.size(); ++k) {
      std::vector<double>& s = seconds[k];
      std::sort(s.begin(), s.end());
      std::string label = kinds[k][0];
      if (kinds[k].size() > 1) label += " " + kinds[k][1];
      // A failed run is -1 and sorts first, so a single failure marks the whole row. The list is
      // empty when runs is 0.
      if (s.empty() || s.front() < 0) {
        std::printf("  %-22s %-12s %10s\n", name.c_str(), label.c_str(), "FAILED");
        met = false;
        continue;
      }
      // Five runs take s[2], the middle one; four runs also take s[2], the slower of the middle
      // pair.
      const double median = s[s.size() / 2];
      std::printf("  %-22s %-12s %10.1f %10.1f", name.c_str(), label.c_str(), median * 1e3,
                  s.front() * 1e3);
      // 25 times as fast as an independent import library's raw dump (0.70 s).
      if (label == "text" && name.starts_with("standard3000")) {
        // The times are in seconds, so 0.028 is the 28 ms of the message.
        std::printf("  (target <= 28 ms: %s)", median <= 0.028 ? "met" : "NOT MET");
        met = met && median <= 0.028;
      }
      std::printf("\n");
    }
  }
  return met;
}

}  // namespace dfbench
