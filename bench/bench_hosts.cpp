/*
 * Runs one document through the filter, or through the buffered reader alone, and sums up the
 * outcome in a RunResult. The null and text runs share the Drive helper and differ only in the
 * sink they hand it, while the trace run sets up its own session because its recorder has to watch
 * the file as well as the output. The raw pass goes around the entry table and pulls bytes
 * straight from a Pp2Stream.
 */
#include "bench_hosts.h"

#include <fstream>
#include <string>

#include "deckfilter/deckfilter.h"
#include "host/drive/drive.h"
#include "host/trace/trace_driver.h"
#include "host/trace/trace_recorder.h"

extern "C" {
#include "input/pp2stream.h"
}

namespace dfbench {

namespace {

// A host that keeps only the characters, one line per paragraph and a form
// feed after each slide.
class TextSink final : public dfhost::OutputSink {
 public:
  explicit TextSink(std::string& text) : text_(text) {}
  int32_t Character(uint16_t code) override {
    // Only the low byte is kept (0x0141 is stored as 0x41), so each character adds exactly one
    // byte to the text.
    text_.push_back(static_cast<char>(code & 0xFF));
    return 0;
  }
  int32_t SpecialCharacter(uint16_t code) override {
    text_.push_back(code == DF_SPECIAL_TAB ? '\t' : '\n');
    return 0;
  }
  int32_t Break(uint16_t code, uint16_t) override {
    if (code == DF_BREAK_PARAGRAPH) text_.push_back('\n');
    if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) text_.push_back('\f');
    return 0;
  }

 private:
  std::string& text_;
};

// A document's slides, the way a viewing host pulls them; no position is
// saved, no stop is asked for.
RunResult Drive(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint16_t formatId,
                dfhost::OutputSink& sink) {
  dfhost::FileSession session;
  HostFile* file = session.OpenRoot(bytes).c_file();
  dfhost::DriveOptions options;
  options.formatId = formatId;
  const dfhost::DriveResult r = dfhost::Drive(FilterTable(), file, sink, options);
  RunResult result;
  result.completed = r.end == dfhost::DocumentEnd::Completed;
  result.slides = r.sections;
  result.records = r.routineCalls;
  return result;
}

}  // namespace

const FilterEntryTable& FilterTable() {
  // Filled once, on the first call, and zeroed beforehand, so an entry that VwGetRtns leaves alone
  // stays null.
  static const FilterEntryTable table = [] {
    FilterEntryTable t{};
    VwGetRtns(&t, DF_TABLE_VERSION);
    return t;
  }();
  return table;
}

RunResult RawPass(const std::shared_ptr<const dfhost::ByteSource>& bytes) {
  dfhost::FileSession session;
  HostFile* file = session.OpenRoot(bytes).c_file();
  RunResult result;
  Pp2Stream* s = Pp2Open(file);
  // The default result has `completed` false, which is how a failed open reaches the caller.
  if (s == nullptr) return result;
  uint64_t sum = 0;
  // `c` is 16 bits wide so that a data byte of 0xFF is summed like any other; only 0xFFFF ends the
  // loop.
  for (uint16_t c; (c = Pp2Getc(s)) != 0xFFFF;) sum += c;
  Pp2Close(s);
  result.completed = true;
  result.checksum = sum;
  return result;
}

RunResult NullTraversal(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                        uint16_t formatId) {
  dfhost::OutputSink sink;
  return Drive(bytes, formatId, sink);
}

RunResult CollectText(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint16_t formatId,
                      std::string* text) {
  std::string local;
  // Without a caller's string the characters go to a local one, so both uses do the same
  // appending.
  std::string& kept = text != nullptr ? *text : local;
  TextSink sink(kept);
  RunResult result = Drive(bytes, formatId, sink);
  result.checksum = kept.size();
  return result;
}

RunResult TraceToNull(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                      uint16_t formatId) {
  std::ofstream sink("/dev/null", std::ios::binary);
  dfhost::TraceRecorder recorder(sink, {});
  // The recorder is declared before the session that points to it, and so is destroyed after it.
  dfhost::FileSession session(&recorder);
  HostFile* file = session.OpenRoot(bytes).c_file();
  dfhost::DriveOptions options;
  options.formatId = formatId;
  const dfhost::DriveResult r = dfhost::DriveDocument(FilterTable(), file, recorder, options);
  RunResult result;
  result.completed = r.end == dfhost::DocumentEnd::Completed;
  result.slides = r.sections;
  return result;
}

}  // namespace dfbench
