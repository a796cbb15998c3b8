// The output routines the filter calls, and the sink they report to.
//
// The routines have C linkage and the exact type of their id. Their user
// values are 32 bits wide, too narrow for a pointer, so each finds its sink
// through the SinkActivation the thread made current last (for the length
// of one entry point call: documents read in turns, or from several
// threads, each reach their own sink). An exception out of a sink
// stops at the routine: the first one is kept in the activation, which mutes
// the sink from then on, and the caller rethrows it once the filter's frames
// are gone (Drive() does so after closing and freeing the document).
//
// Standard C++ only: the Windows build compiles this unchanged.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>

#include "deckfilter/deckfilter.h"
#include "host/drive/output_sink.h"

namespace dfhost {

// Installs the routine of every id an OutputSink has, the extension routine
// only when `sink` receives extension records, the run routine only when it
// receives character runs, and one that does nothing
// for the ids it ignores (OutputSink::Ignores). Call after VwLocalUp, which
// empties the filter's routine table.
void InstallRoutines(const FilterEntryTable& table, FilterProc* proc, const OutputSink& sink);

// A sink and what its routines noted during a document's calls.
class SinkActivation {
 public:
  explicit SinkActivation(OutputSink& sink) : sink_(sink) {}
  SinkActivation(const SinkActivation&) = delete;
  SinkActivation& operator=(const SinkActivation&) = delete;

  // Makes the activation the one the routines of this thread report to for
  // as long as the scope lives; the previous one takes over again after it.
  class Scope {
   public:
    explicit Scope(SinkActivation& activation);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SinkActivation& activation_;
    SinkActivation* previous_;
  };

  // The current activation of this thread, or null.
  static SinkActivation* Current();

  OutputSink& sink() const { return sink_; }

  // Runs `call(arguments)` so that AbortRead can leave it with longjmp;
  // answers false when it did. `arguments` must live in the caller's frame
  // and nothing with a destructor may be alive inside `call` where the
  // filter's frames begin.
  bool Guarded(void (*call)(void*), void* arguments);

  // Whether AbortRead was called since the last clear, however it ended.
  bool abortCalled() const { return abortCalled_; }
  void clearAbortCalled() { abortCalled_ = false; }
  // DF_BREAK_DOCUMENT_END or DF_BREAK_SECTION_END once a break ending a
  // slide was reported since the last clear.
  uint16_t slideEnd() const { return slideEnd_; }
  void clearSlideEnd() { slideEnd_ = 0; }
  // Output routine calls that reached this activation.
  uint64_t routineCalls() const { return routineCalls_; }

  // The first exception a sink threw, or null; once set, the sink hears
  // nothing more.
  const std::exception_ptr& failure() const { return failure_; }
  void Fail(std::exception_ptr failure);

  // For the routines: the sink to call (null once it failed), counting the
  // call; what a break ends; an AbortRead the sink has answered.
  OutputSink* Receiver();
  void NoteBreak(uint16_t code);
  void Aborted(AbortAnswer answer);

 private:
  OutputSink& sink_;
  std::jmp_buf* target_ = nullptr;  // armed while a guarded call runs
  bool abortCalled_ = false;
  uint16_t slideEnd_ = 0;
  uint64_t routineCalls_ = 0;
  std::exception_ptr failure_;
};

}  // namespace dfhost
