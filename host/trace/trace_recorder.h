// The trace recorder: the host's output routines, each printing one line of
// the trace, and the host-side lines (entry point calls and results, sub-file
// events, comments).
//
// Portable on purpose: this file and trace_recorder.cpp depend only on the
// C++ standard library and the filter's C interface, so the Windows trace
// host compiles them unchanged and prints byte-identical traces.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "deckfilter/deckfilter.h"

namespace dfhost {

// ---------------------------------------------------------------------------
// Number and text formatting of trace lines
// ---------------------------------------------------------------------------

// Decimal when the value, read as signed 32-bit, lies in -32768..65535;
// otherwise 0x and eight upper-case hex digits of the unsigned value.
std::string FormatNumber(uint32_t value);
inline std::string FormatNumber(int32_t value) {
  return FormatNumber(static_cast<uint32_t>(value));
}

// 0x and at least `digits` upper-case hex digits.
std::string FormatHex(uint32_t value, int digits);

// The payload as consecutive 32-bit words in host byte order, space
// separated, runs of four or more zero words folded to 0*N. A trailing
// partial word (size not a multiple of 4) is printed as one more word made of
// the remaining bytes, zero-extended.
std::string FormatWords(const void* payload, size_t size);

// Double-quoted, with \" \\ and \xHH for bytes outside printable ASCII. Stops
// at the first NUL or after `limit` bytes, whichever comes first.
std::string FormatString(const char* text, size_t limit);

// ---------------------------------------------------------------------------
// Sub-file events: the host's file objects report what the filter asked of
// them, so that the trace shows it in call order.
// ---------------------------------------------------------------------------

class FileEventSink {
 public:
  // `result` is what the host answered (0 success).
  virtual void SubFileOpened(uint32_t kind, const SubFileSpec* request, int32_t result) = 0;
  // `label`: the stream name, or "prefix" for the prefix view.
  virtual void SubFileClosed(std::string_view label) = 0;

 protected:
  ~FileEventSink() = default;
};

// ---------------------------------------------------------------------------
// The recorder
// ---------------------------------------------------------------------------

struct RecorderOptions {
  uint32_t stopAt = 0;        // answer 1 to the stopAt-th code-10 break question; 0 never
  bool abortReturns = false;  // AbortRead returns 0 instead of leaving with longjmp
  bool extensions = false;    // also install the extension routine and print its records
};

class TraceRecorder final : public FileEventSink {
 public:
  TraceRecorder(std::ostream& out, RecorderOptions options);
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // Installs the output routine of every id the trace shows (the extension
  // routine only when asked for). Call after VwLocalUp (which resets the
  // filter's routine table).
  void InstallRoutines(const FilterEntryTable& table, FilterProc* proc);

  // Host-side lines.
  void EntryCall(std::string_view name);      // > VwStreamRead
  void EntryCallOpen(uint16_t formatId);      // > VwStreamOpen 0x602
  void EntryResult(int32_t result);           // < 0
  void EntryResultNone();                     // < -
  void EntryAborted();                        // < abort
  void OpenedFileInfo(const FileInfo& info);  // = FileInfo ...
  void Comment(std::string_view text);        // # text
  void SubFileOpened(uint32_t kind, const SubFileSpec* request, int32_t result) override;
  void SubFileClosed(std::string_view label) override;

  // Writes one complete line (the newline is added).
  void Line(std::string_view text);

  // State the driver reads between entry point calls.
  bool abortCalled() const { return abortCalled_; }
  void clearAbortCalled() { abortCalled_ = false; }
  // Whether break 2 or 3 (end of slide) was reported since the last clear.
  bool slideEndReported() const { return slideEnd_ != 0; }
  uint16_t lastSlideEnd() const { return slideEnd_; }
  void clearSlideEnd() { slideEnd_ = 0; }
  uint32_t breakQuestions() const { return questions_; }
  bool stopAnswered() const { return stopAnswered_; }

  // Where AbortRead leaves to; null while no guarded call is running.
  void setAbortTarget(std::jmp_buf* target) { abortTarget_ = target; }

  // Answers of the output routines, called from the routine entry points.
  int32_t OnBreak(uint16_t code, uint16_t zero);
  // Records the abort; answers where to jump (null: return to the filter).
  std::jmp_buf* OnAbort(uint32_t zero);
  uint32_t NextPatternId() { return ++patterns_; }
  uint32_t NextGradientId() { return ++gradients_; }

  // The recorder that the output routines of this thread report to: the
  // most recently constructed one that is still alive.
  static TraceRecorder* Active();

 private:
  std::ostream& out_;
  RecorderOptions options_;
  TraceRecorder* previous_ = nullptr;
  uint32_t questions_ = 0;
  uint32_t patterns_ = 0;
  uint32_t gradients_ = 0;
  uint16_t slideEnd_ = 0;
  bool stopAnswered_ = false;
  bool abortCalled_ = false;
  std::jmp_buf* abortTarget_ = nullptr;
};

}  // namespace dfhost
