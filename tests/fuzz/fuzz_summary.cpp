// libFuzzer target: the host's compound-file path (libgsf through the host
// file objects, and its summary properties), and the filter's
// summary-information reader behind it. The
// first input byte chooses the format id and the host's answers; the rest
// is the file as the host would find it on disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "fuzz_input.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"
#include "host/io/metadata.h"
#include "host/io/summary.h"
#include "host/trace/trace_driver.h"
#include "host/trace/trace_recorder.h"

namespace {
volatile uint8_t g_sink;
}

// libgsf's property-set reader drops a few small blocks when it gives up on
// a damaged set (24 bytes each, once per stream read); they are its memory,
// not the document's, and no call of ours can free them. glib is built
// without frame pointers, so the fuzzer's fast unwinding often stops in
// g_malloc0 and only glib's own name is left to match.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:gsf_doc_meta_data_read_from_msole\nleak:libglib-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  auto bytes =
      std::make_shared<dfhost::MemorySource>(std::vector<uint8_t>(data + 1, data + size));

  // The compound reader on its own: every top-level stream, read to its end.
  for (const std::string &name : bytes->StreamNames()) {
    auto stream = bytes->OpenStream(name);
    if (!stream) continue;
    uint8_t buffer[4096];
    uint8_t sum = 0;
    for (uint64_t at = 0; at < stream->size();) {
      int64_t got = stream->ReadAt(at, buffer, sizeof buffer);
      if (got <= 0) break;
      for (int64_t i = 0; i < got; i++) sum ^= buffer[i];
      at += static_cast<uint64_t>(got);
    }
    g_sink = g_sink + sum;
  }

  // The host's own reading of the summary properties (dates, application).
  const dfhost::Summary summary = dfhost::ReadSummary(bytes);
  g_sink = g_sink + static_cast<uint8_t>(summary.application.size() + summary.language.size());
  // What info and identify read of the same file.
  const dfhost::Identification id = dfhost::Identify(bytes);
  const dfhost::Metadata metadata = dfhost::ReadMetadata(bytes);
  g_sink = g_sink + static_cast<uint8_t>(id.readable + metadata.entries.size() +
                                         (metadata.thumbnail ? 1 : 0));

  // The whole path: open (PP40 stream), the first section with the summary
  // information, a few slides, close.
  std::ostream discard(nullptr);
  dfhost::RecorderOptions answers;
  answers.abortReturns = control & 0x08;
  answers.stopAt = (control >> 4) & 0x7;
  dfhost::TraceRecorder recorder(discard, answers);
  try {
    dfhost::FileSession session(&recorder);
    dfhost::HostFileObject &file = session.OpenRoot(bytes);
    FilterEntryTable table{};
    VwGetRtns(&table, DF_TABLE_VERSION);
    dfhost::DriveOptions options;
    options.formatId = dffuzz::kFormatIds[control % 8];
    options.sectionLimit = 8;
    options.saveRestore = control & 0x80;
    dfhost::DriveDocument(table, file.c_file(), recorder, options);
    // Whatever the filter opened, it closed.
    if (session.openSubFiles() != 0) __builtin_trap();
  } catch (const dfhost::FileError &) {
    // A file the host refuses: nothing reached the filter.
  }
  return 0;
}
