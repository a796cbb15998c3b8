/*
 * Drives one document through a filter's entry point table and reports each step to the recorder.
 * Run checks the table, sets up an instance, opens the file, then alternates section and read
 * calls until the document ends, a limit is hit or AbortRead is called. Entry calls from open to
 * close share one argument block layout and go through a setjmp guard, so an abort can end them
 * midway. The recorder carries the state that the calls report back: slide ends and aborts.
 */
#include "trace_driver.h"

#include <csetjmp>

#include "host/drive/entry_call.h"

namespace dfhost {

namespace {

using CallFn = EntryCallFn;

// Runs `call` so that AbortRead can leave it; answers true when it did. No
// object with a destructor lives in this frame, so the jump skips nothing
// that needs cleaning up.
bool CallGuarded(TraceRecorder& recorder, CallFn call, EntryCall* arguments) {
  std::jmp_buf target;
  recorder.setAbortTarget(&target);
  if (setjmp(target) != 0) {
    // The jump buffer dies with this frame, so both ways out withdraw it from the recorder.
    recorder.setAbortTarget(nullptr);
    return true;
  }
  call(arguments);
  recorder.setAbortTarget(nullptr);
  return false;
}

// Seeks with the position zeroed first, then with the saved data put back, so the second seek has
// to return from elsewhere. Only that second result is kept.
void CallSaveRestore(EntryCall* c) {
  const FilterEntryTable& t = *c->table;
  FilterSaveData saved{};
  t.StreamTell(c->file, c->proc);
  t.GetData(&saved, c->proc);
  FilterSaveData elsewhere = saved;
  elsewhere.SavedPosition = 0;
  t.SetData(&elsewhere, c->proc);
  t.StreamSeek(c->file, c->proc);
  t.SetData(&saved, c->proc);
  c->result = t.StreamSeek(c->file, c->proc);
}

class Document {
 public:
  Document(const FilterEntryTable& table, HostFile* file, TraceRecorder& recorder,
           const DriveOptions& options)
      : table_(table), file_(file), recorder_(recorder), options_(options) {}

  DriveResult Run() {
    // Comes before any call through the table, since the calls below don't test their pointers.
    if (!MissingEntryPoint(table_).empty()) return Finish(DocumentEnd::MissingEntry);
    proc_ = table_.AllocProc();
    if (proc_ == nullptr) return Finish(DocumentEnd::NoInstance);
    uint32_t localValue = 0;
    table_.LocalUp(0, &localValue, proc_);
    recorder_.InstallRoutines(table_, proc_);
    table_.SetUser(1, 2, proc_);

    DocumentEnd end = Open();
    // A failed open frees the instance without a close call; an aborted open still goes through
    // Close, as do Limit and Completed.
    if (end == DocumentEnd::OpenFailed) {
      table_.FreeProc(proc_);
      return Finish(end);
    }
    if (end == DocumentEnd::Completed) end = ReadSlides();
    Close();
    table_.FreeProc(proc_);
    return Finish(end);
  }

 private:
  // Runs one entry point call; answers false when AbortRead left it through
  // longjmp (printed as `< abort`).
  bool Call(CallFn call, EntryCall& arguments) {
    // Cleared per call, so the flag tells of this call alone.
    recorder_.clearAbortCalled();
    if (CallGuarded(recorder_, call, &arguments)) {
      recorder_.EntryAborted();
      return false;
    }
    return true;
  }

  // Runs a call and prints its result; answers false when AbortRead was
  // called during it, whichever way it was handled: that ends the document.
  bool CallPrinted(CallFn call, bool hasResult) {
    EntryCall arguments = Arguments();
    if (!Call(call, arguments)) return false;
    if (hasResult) {
      recorder_.EntryResult(arguments.result);
    } else {
      recorder_.EntryResultNone();
    }
    // Stays at the previous call's value when the call was left by the jump.
    lastResult_ = arguments.result;
    return !recorder_.abortCalled();
  }

  bool CallPrinted(const char* name, CallFn call, bool hasResult) {
    recorder_.EntryCall(name);
    return CallPrinted(call, hasResult);
  }

  DocumentEnd Open() {
    recorder_.EntryCallOpen(options_.formatId);
    if (!CallPrinted(CallOpen, true)) return DocumentEnd::Aborted;
    result_.openResult = lastResult_;
    if (lastResult_ != DF_OPEN_OK) return DocumentEnd::OpenFailed;
    recorder_.OpenedFileInfo(info_);
    return DocumentEnd::Completed;
  }

  // The limit bounds the sections and, separately, the reads within each one: with a limit of 2,
  // at most 2 sections of 2 reads run, 4 in all. A limit of 0 stops before the first section call.
  DocumentEnd ReadSlides() {
    while (true) {
      if (result_.sections == options_.sectionLimit) return Limit();
      ++result_.sections;
      if (!CallPrinted("VwStreamSection", CallSection, true)) return DocumentEnd::Aborted;
      for (uint32_t reads = 0;; ++reads) {
        if (reads == options_.sectionLimit) return Limit();
        if (options_.saveRestore && !SaveRestore()) return DocumentEnd::Aborted;
        // Cleared right before the read, so that an end reported earlier can't finish this
        // section.
        recorder_.clearSlideEnd();
        ++result_.reads;
        if (!CallPrinted("VwStreamRead", CallRead, true)) return DocumentEnd::Aborted;
        // Tested before the general case, which would go on to another section.
        if (recorder_.lastSlideEnd() == DF_BREAK_DOCUMENT_END) return DocumentEnd::Completed;
        if (recorder_.slideEndReported()) break;
      }
    }
  }

  bool SaveRestore() {
    EntryCall arguments = Arguments();
    return Call(CallSaveRestore, arguments) && !recorder_.abortCalled();
  }

  DocumentEnd Limit() {
    recorder_.Comment("limit");
    return DocumentEnd::Limit;
  }

  // The outcome is dropped: an abort during close leaves the document's end as it was.
  void Close() { CallPrinted("VwStreamClose", CallClose, false); }

  EntryCall Arguments() {
    // Points at the member info_, so what one call stores there is still present for the next; the
    // result starts at 0 each time.
    return EntryCall{&table_, file_, proc_, options_.formatId, &info_, 0};
  }

  DriveResult Finish(DocumentEnd end) {
    result_.end = end;
    return result_;
  }

  const FilterEntryTable& table_;
  HostFile* file_;
  TraceRecorder& recorder_;
  const DriveOptions& options_;
  FilterProc* proc_ = nullptr;
  FileInfo info_{};
  int16_t lastResult_ = 0;
  DriveResult result_;
};

}  // namespace

// Gives the first absent name in the order listed, or an empty string when all are present.
std::string MissingEntryPoint(const FilterEntryTable& t) {
  struct Needed {
    const char* name;
    bool present;
  };
  const Needed needed[] = {
      {"VwStreamOpen", t.StreamOpen != nullptr},
      {"VwStreamSection", t.StreamSection != nullptr},
      {"VwStreamRead", t.StreamRead != nullptr},
      {"VwStreamTell", t.StreamTell != nullptr},
      {"VwStreamSeek", t.StreamSeek != nullptr},
      {"VwGetData", t.GetData != nullptr},
      {"VwSetData", t.SetData != nullptr},
      {"VwLocalUp", t.LocalUp != nullptr},
      {"VwAllocProc", t.AllocProc != nullptr},
      {"VwFreeProc", t.FreeProc != nullptr},
      {"VwSetUser", t.SetUser != nullptr},
      {"VwSetSoRtn", t.SetSoRtn != nullptr},
      {"VwStreamClose", t.StreamClose != nullptr},
  };
  for (const Needed& entry : needed) {
    if (!entry.present) return entry.name;
  }
  return {};
}

DriveResult DriveDocument(const FilterEntryTable& table, HostFile* file,
                          TraceRecorder& recorder, const DriveOptions& options) {
  return Document(table, file, recorder, options).Run();
}

}  // namespace dfhost
