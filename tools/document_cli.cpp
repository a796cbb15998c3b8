/*
 * Opens a deck through the document interface, feeds output files from its write routine and
 * shares long jobs among forked processes. Errors of the interface leave here as CommandError,
 * with its status and the file they concern. In a worker neither errors nor warnings can reach the
 * parent directly, so both travel as text lines through a pipe: W for a warning, E for an error.
 * The parent reads the pipes once its own share is done, prints the warnings and throws one
 * failure at the end. g_warningPipe is what switches PrintWarning from stderr to the pipe.
 */
#include "document_cli.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "host/batch/batch.h"

namespace dfcli {

namespace {

// In a worker process, the pipe to the process that forked it: warnings
// go there, to be printed once however many workers meet them.
int g_warningPipe = -1;

// The parent splits what it reads at newlines, so a line break inside a warning becomes a space;
// otherwise its second half would arrive without the W mark and be dropped.
extern "C" void PrintWarning(void*, const char* line) {
  if (g_warningPipe >= 0) {
    std::string text = std::string("W ") + line;
    std::replace(text.begin(), text.end(), '\n', ' ');
    dfhost::batch::WriteAll(g_warningPipe, text + '\n');
    return;
  }
  std::cerr << line << '\n';
}

// The context pointer is the output stream. A non-zero result reports that the stream has failed;
// WriteOutput then looks at the stream itself to tell this from a failure of the document.
extern "C" int WriteToFile(void* file, const void* data, size_t size) {
  auto& out = *static_cast<std::ostream*>(file);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out ? 0 : 1;
}

}  // namespace

namespace {

// The result borrows the characters of options.library and label, so both strings must live until
// the open call has returned. Callers pass strings that outlast the full expression.
deckfilter_open_options OpenOptions(const DeckOptions& options, const std::string& label,
                                    uint32_t keep) {
  deckfilter_open_options open = DECKFILTER_OPEN_OPTIONS_INIT;
  open.keep = keep;
  if (!options.format.empty()) open.format = ParseFormatId(options.format).value_or(0);
  if (!options.library.empty()) open.filter_library = options.library.c_str();
  open.label = label.c_str();
  open.warning = PrintWarning;
  return open;
}

}  // namespace

deckfilter::Document OpenDeck(const DeckOptions& options, uint32_t keep) {
  // Standard input has no path to hand over, so its bytes are read first and go through the other
  // overload.
  if (options.file == kStandardStream) return OpenDeck(options, *OpenBytes(options.file), keep);
  try {
    return deckfilter::Document::Open(options.file, OpenOptions(options, options.file, keep));
  } catch (const deckfilter::Error& error) {
    throw CommandError(error.status(), options.file, error.what());
  }
}

deckfilter::Document OpenDeck(const DeckOptions& options, const dfhost::ByteSource& bytes,
                              uint32_t keep) {
  const std::string name = DisplayName(options.file);
  // Overwritten at once: not zeroed first.
  dfhost::ByteBuffer data(static_cast<size_t>(bytes.size()));
  // A short read counts as a failure too: the buffer is not zeroed, and its tail would be
  // undefined.
  if (bytes.ReadAt(0, data.data(), data.size()) != static_cast<int64_t>(data.size()))
    throw CommandError(kUnreadable, name, "cannot be read");
  try {
    return deckfilter::Document::FromBytes(data.data(), data.size(),
                                           OpenOptions(options, name, keep));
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
    // The stream is tested before the status, because a failed write usually makes produce fail as
    // well, and then the output is what to name, not the subject.
    if (!std::cout) throw CommandError(kUnreadable, "standard output", "cannot write");
    if (status != DECKFILTER_OK) throw CommandError(status, subject, error.message);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // When the file cannot be opened, produce is not run at all. The status put in its place is not
  // reported, since the stream test after close throws first.
  const int status = out ? produce(WriteToFile, &out, &error) : DECKFILTER_UNREADABLE;
  out.close();
  // A file that failed refused the output: the file is what to name.
  if (!out) throw CommandError(kUnreadable, path.string(), "cannot write the file");
  if (status != DECKFILTER_OK) throw CommandError(status, subject, error.message);
}

void ForEachInWorkers(size_t count, unsigned jobs, const std::function<void(size_t)>& write) {
  // A worker costs about as much to start as a few slides take to write.
  constexpr size_t kPerWorker = 8;
  constexpr unsigned kMostWorkers = 8;
  // Examples: 20 items with 4 jobs give min(20 / 8, 4) = 2 workers; 100 items with 16 jobs give
  // 12, cut to 8; 7 items give 0, raised to 1, and are written in this process.
  jobs = static_cast<unsigned>(
      std::clamp<size_t>(std::min<size_t>(count / kPerWorker, jobs), 1, kMostWorkers));
  if (jobs <= 1) {
    for (size_t i = 0; i < count; ++i) write(i);
    return;
  }
  // A fork copies unwritten buffers, so text left in them could come out twice.
  std::cout.flush();
  std::cerr.flush();
  struct Worker {
    pid_t pid;
    int fd;
  };
  std::vector<Worker> workers;
  // Taken before the fork, since in the child getpid gives the child's own id.
  const pid_t parent = getpid();
  for (unsigned k = 0; k < jobs; ++k) {
    int fds[2];
    // Running out of descriptors or processes is not an error: the loop ends, jobs keeps its
    // value, and this process writes the missing shares below.
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      break;
    }
    if (pid == 0) {
      // A render that is killed takes its workers with it.
      dfhost::batch::TieToParent(parent);
      close(fds[0]);
      // The child inherits the read ends of the workers started before it and has no use for them.
      for (const Worker& w : workers) close(w.fd);
      g_warningPipe = fds[1];
      int status = 0;
      try {
        // Worker k writes k, k + jobs, k + 2 * jobs and so on: with 20 items and 2 workers, worker
        // 1 takes 1, 3, up to 19. An exception ends this worker's share, not the others'.
        for (size_t i = k; i < count; i += jobs) write(i);
      } catch (const CommandError& error) {
        // Status, subject and reason are separated by tabs, which is how the parent takes them
        // apart again.
        dfhost::batch::WriteAll(fds[1], "E " + std::to_string(error.status()) + "\t" +
                                            error.subject() + "\t" + error.what() + "\n");
        status = 1;
      } catch (const std::exception& error) {
        dfhost::batch::WriteAll(fds[1], std::string("E 4\t\t") + error.what() + "\n");
        status = 1;
      }
      // Leaves without the parent's destructors and exit handlers.
      _exit(status);
    }
    // Without this close the parent would hold a write end itself and its read would never see the
    // end of the pipe. Closing before the next fork also keeps later workers from inheriting it.
    close(fds[1]);
    workers.push_back({pid, fds[0]});
  }
  std::optional<CommandError> failure;
  // The shares of workers that could not be started are written here.
  for (size_t k = workers.size(); k < jobs; ++k) {
    try {
      for (size_t i = k; i < count; i += jobs) write(i);
    } catch (const CommandError& error) {
      // Only the first failure is kept, and the loop goes on with the next missing share.
      if (!failure) failure = error;
    }
  }
  std::set<std::string> warned;
  // Each pipe is drained to its end before waitpid: a worker blocked on a full pipe would never
  // exit. Going in worker order, the failure thrown is the first by worker, not by time, and one
  // from this process's own shares comes before them.
  for (const Worker& w : workers) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(w.fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    close(w.fd);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("W ")) {
        if (warned.insert(line).second) std::cerr << line.substr(2) << '\n';
      } else if (line.starts_with("E ") && !failure) {
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        if (tab != std::string::npos && second != std::string::npos) {
          // For example, an E line with 4, out.svg and a reason gives status 4, as atoi stops at
          // the tab, then the text between the tabs as subject and the rest as reason.
          failure.emplace(std::atoi(line.c_str() + 2), line.substr(tab + 1, second - tab - 1),
                          line.substr(second + 1));
        }
      }
    }
    // A killed worker may have had no chance to write an E line, so its end is read from the wait
    // status. A failure already known is kept instead.
    if (!failure && WIFSIGNALED(status)) {
      failure.emplace(kUnreadable, "",
                      "a worker died (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
  }
  if (failure) throw *failure;
}

}  // namespace dfcli
