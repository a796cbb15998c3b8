/*
 * Builds byte-vector documents and runs the filter over them in two ways. TraceWithFilter stays in
 * this process: the bytes become a memory source, a file session opens it as root, and the
 * recorder's text is returned with the drive result. RunCliTo forks the command with its streams
 * redirected to files and reads those back after the child ends, and RunCli calls it with an
 * output file in a temporary directory. ReadFile and WriteFile throw when they fail, while a
 * process run reports failure through its status.
 */
#include "host_test_support.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/drive/filter_library.h"
#include "host/io/host_file.h"

namespace dfhost::test {

Bytes CompoundFile(const std::vector<std::pair<std::string, Bytes>>& streams) {
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* outfile = gsf_outfile_msole_new(memory);
  for (const auto& [name, bytes] : streams) {
    GsfOutput* child = gsf_outfile_new_child(outfile, name.c_str(), FALSE);
    gsf_output_write(child, bytes.size(), bytes.data());
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Closing the outfile closes the memory it wrote into too.
  gsf_output_close(GSF_OUTPUT(outfile));
  g_object_unref(outfile);
  // These bytes belong to the memory output, so they are copied into the result before its last
  // reference is dropped.
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  Bytes result(data, data + gsf_output_size(memory));
  g_object_unref(memory);
  return result;
}

Bytes DataHeader(bool bigEndian, uint32_t generation, size_t padding) {
  Bytes bytes = bigEndian ? Bytes{0x0B, 0xAD, 0xDE, 0xED} : Bytes{0xED, 0xDE, 0xAD, 0x0B};
  for (int i = 0; i < 4; ++i) {
    // Generation 3 becomes 00 00 00 03 with shifts 24, 16, 8, 0 and 03 00 00 00 with shifts 0, 8,
    // 16, 24.
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    bytes.push_back(static_cast<uint8_t>(generation >> shift));
  }
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

Bytes WithPrefix(const Bytes& data, size_t prefix) {
  // Parentheses select the count-and-value constructor; braces would make a vector of two
  // elements.
  Bytes bytes(prefix, 0x55);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("deckfilter-host-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TraceRun TraceWithFilter(const Bytes& bytes, uint16_t formatId, RecorderOptions recorderOptions,
                         bool saveRestore) {
  // Static, so the library is loaded on the first call and shared by later ones in the process.
  static const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  std::ostringstream out;
  TraceRun run;
  {
    // The inner block ends the session before the recorder it points to, and both before the trace
    // text is taken.
    TraceRecorder recorder(out, recorderOptions);
    FileSession session(&recorder);
    HostFileObject& file = session.OpenRoot(std::make_shared<MemorySource>(bytes));
    DriveOptions options;
    options.formatId = formatId;
    options.saveRestore = saveRestore;
    run.result = DriveDocument(library.table(), file.c_file(), recorder, options);
    run.subFilesLeftOpen = session.openSubFiles();
  }
  run.trace = out.str();
  return run;
}

namespace {

// Unlike ReadFile, this gives an empty string for a file that cannot be opened.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ProcessRun RunCli(const std::vector<std::string>& arguments,
                  const std::filesystem::path& input) {
  TempDir dir;
  return RunCliTo(arguments, dir / "out", input);
}

ProcessRun RunCliTo(const std::vector<std::string>& arguments,
                    const std::filesystem::path& outPath, const std::filesystem::path& input) {
  TempDir dir;
  const auto errPath = dir / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    std::string program = DF_TEST_CLI;
    argv.push_back(program.data());
    // execv wants writable char pointers, so argv points into these copies, which must stay alive
    // and unchanged until the call.
    std::vector<std::string> words = arguments;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Status 127 means that a redirection or the exec itself failed. _exit keeps the child from
    // flushing buffers or running exit handlers inherited from the test process.
    if (!std::freopen(outPath.c_str(), "w", stdout) ||
        !std::freopen(errPath.c_str(), "w", stderr) ||
        (!input.empty() && !std::freopen(input.c_str(), "r", stdin))) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProcessRun run;
  int status = 0;
  // If the fork or the wait fails, status keeps its initial -1. A child ended by signal 9 gives
  // 128 + 9 = 137.
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Not a file to read back when it is a device (/dev/full reads as zeros).
  if (std::filesystem::is_regular_file(outPath)) run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

std::filesystem::path SamplePath(const std::string& name) {
  return std::filesystem::path(DF_TEST_SAMPLES) / name;
}

// The first newline must also be the last character. Text without a newline fails too, because
// find then gives npos, which cannot equal size - 1 once the prefix has matched.
bool OneErrorLine(const std::string& err) {
  return err.rfind("deckfilter: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

}  // namespace dfhost::test
