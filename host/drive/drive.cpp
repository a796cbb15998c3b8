/*
 * Runs one document through a filter's table of entry points and tells a sink of each stream call
 * and its outcome. DocumentDrive sets the order: allocate, open, then for each slide one section
 * call and reads until the filter reports a break, and at last close and free. FilterInstance
 * makes the stream calls through Call, which guards them against a jump out of the filter and
 * takes the result from an EntryCall. An exception from the sink is held in the shared
 * SinkActivation until the filter is closed and freed, and only then thrown on.
 */
#include "host/drive/drive.h"

namespace dfhost {

namespace {

// One entry point call with its arguments and result. It lives in the frame
// of FilterInstance::Call, so it survives a longjmp out of the call.
struct EntryCall {
  const FilterEntryTable* table;
  HostFile* file;
  FilterProc* proc;
  uint16_t formatId;
  FileInfo* info;
  int16_t result;
};

EntryCall& Args(void* arguments) {
  return *static_cast<EntryCall*>(arguments);
}

void CallOpen(void* arguments) {
  EntryCall& c = Args(arguments);
  c.result = c.table->StreamOpen(c.file, c.formatId, nullptr, c.info, c.proc);
}

void CallSection(void* arguments) {
  EntryCall& c = Args(arguments);
  c.result = c.table->StreamSection(c.file, c.proc);
}

void CallRead(void* arguments) {
  EntryCall& c = Args(arguments);
  c.result = c.table->StreamRead(c.file, c.proc);
}

void CallClose(void* arguments) {
  EntryCall& c = Args(arguments);
  // No result is taken here, so Call sees the 0 that the EntryCall was built with.
  c.table->StreamClose(c.file, c.proc);
}

// Saves the filter's state, moves it to position 0 through a changed copy, then sets the saved
// state and seeks again. A saved position of 4096 is thus 0 for the first seek and 4096 for the
// second, whose answer alone is kept.
void CallSaveRestore(void* arguments) {
  EntryCall& c = Args(arguments);
  const FilterEntryTable& t = *c.table;
  FilterSaveData saved{};
  t.StreamTell(c.file, c.proc);
  t.GetData(&saved, c.proc);
  FilterSaveData elsewhere = saved;
  elsewhere.SavedPosition = 0;
  t.SetData(&elsewhere, c.proc);
  t.StreamSeek(c.file, c.proc);
  t.SetData(&saved, c.proc);
  c.result = t.StreamSeek(c.file, c.proc);
}

// The host's side of the sink runs outside the filter's frames, but a throw
// there must still not skip the close and free: it is kept like a
// routine's, and ends the document after the current call.
template <class Report>
void Notify(SinkActivation& activation, Report report) {
  // A failure already held is not replaced by a later one from here.
  if (activation.failure()) return;
  try {
    report();
  } catch (...) {
    activation.Fail(std::current_exception());
  }
}

}  // namespace

// Answers the first missing name in the order listed, or an empty string when all are there. The
// calls in this file do not check their pointers, so an entry point newly used has to be added
// here.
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

std::string OpenRefusal(int16_t result) {
  switch (result) {
    case DF_OPEN_NOT_READABLE:
      return "not a readable presentation (the filter answered -2)";
    case DF_OPEN_NO_PP40:
      return "compound file without a readable \"" DF_DATA_STREAM_NAME
             "\" stream (the filter answered -5)";
    default:
      // The number goes into the message for an answer without a text of its own: -9 gives "it
      // answered -9".
      return "the filter refused the file (it answered " + std::to_string(result) + ")";
  }
}

DriveResult Drive(const FilterEntryTable& table, HostFile* file, OutputSink& sink,
                  const DriveOptions& options) {
  DocumentDrive document(table, file, sink, options);
  while (document.NextSlide()) {
  }
  return document.result();
}

DocumentDrive::DocumentDrive(const FilterEntryTable& table, HostFile* file, OutputSink& sink,
                             const DriveOptions& options)
    : options_(options) {
  if (!MissingEntryPoint(table).empty()) {
    result_.end = DocumentEnd::MissingEntry;
    return;
  }
  instance_ = std::make_unique<FilterInstance>(table, file, sink);
  if (!instance_->Allocate()) {
    result_.end = DocumentEnd::NoInstance;
    return;
  }
  // From here there is an instance to finish: NextSlide may make calls, and the destructor runs
  // Finish if nothing else has.
  done_ = false;
  // VwStreamClose is owed even to an open that was abandoned.
  closeOwed_ = true;
  if (!instance_->Open(options_.formatId)) {
    // If the sink failed, Stop throws out of the constructor and the destructor does not run;
    // Finish has closed and freed the instance by then.
    Stop(DocumentEnd::Aborted);
    return;
  }
  result_.openResult = instance_->lastResult();
  result_.info = instance_->info();
  if (result_.openResult != DF_OPEN_OK) {
    // A refused open is not closed, only freed.
    closeOwed_ = false;
    Stop(DocumentEnd::OpenFailed);
  }
}

DocumentDrive::~DocumentDrive() {
  if (done_) return;
  try {
    Finish();
  } catch (...) {
    // A destructor cannot pass the sink's failure on; the document is
    // closed and freed all the same.
  }
}

// Answers true for each slide read to its end, the last one included; the call after that answers
// false. The limit counts twice, for sections in the document and for reads in one section: with
// 3, neither a fourth section nor a fourth read in a section is begun.
bool DocumentDrive::NextSlide() {
  if (done_) return false;
  if (result_.sections == options_.sectionLimit) {
    instance_->ReportLimit();
    return Stop(DocumentEnd::Limit);
  }
  ++result_.sections;
  if (!instance_->Section()) return Stop(DocumentEnd::Aborted);
  for (uint32_t reads = 0;; ++reads) {
    if (reads == options_.sectionLimit) {
      instance_->ReportLimit();
      return Stop(DocumentEnd::Limit);
    }
    if (options_.saveRestore && !instance_->SaveRestore()) return Stop(DocumentEnd::Aborted);
    ++result_.reads;
    if (!instance_->Read()) return Stop(DocumentEnd::Aborted);
    if (instance_->slideEnd() == DF_BREAK_DOCUMENT_END) {
      // Stop's false is ignored, because this slide was read in full.
      Stop(DocumentEnd::Completed);
      return true;
    }
    if (instance_->slideEnd() == DF_BREAK_SECTION_END) return true;
  }
}

// The end is recorded before Finish, which may throw. The false it answers is for callers to
// return directly.
bool DocumentDrive::Stop(DocumentEnd end) {
  result_.end = end;
  Finish();
  return false;
}

void DocumentDrive::Finish() {
  // Set first, so that a throw from below does not make the destructor finish the document a
  // second time.
  done_ = true;
  if (closeOwed_) instance_->Close();
  closeOwed_ = false;
  instance_->Free();
  result_.routineCalls = instance_->routineCalls();
  result_.info = instance_->info();
  // Last, because it may throw: the instance is freed and the result filled in by now.
  instance_->RethrowFailure();
}

FilterInstance::FilterInstance(const FilterEntryTable& table, HostFile* file, OutputSink& sink)
    : table_(table), file_(file), sink_(sink), activation_(sink) {}

FilterInstance::~FilterInstance() {
  Free();
}

bool FilterInstance::Allocate() {
  // Stored before the setup below, so that Free can release it whatever happens there.
  proc_ = table_.AllocProc();
  if (proc_ == nullptr) return false;
  uint32_t localValue = 0;
  table_.LocalUp(0, &localValue, proc_);
  InstallRoutines(table_, proc_, sink_);
  table_.SetUser(1, 2, proc_);
  return true;
}

bool FilterInstance::Call(EntryPoint entry, void (*call)(void*)) {
  const SinkActivation::Scope current(activation_);
  // A sink that failed hears nothing more, but the calls go on: the close
  // and free must still happen.
  Notify(activation_, [&] { sink_.Calling(entry, formatId_); });
  EntryCall arguments{&table_, file_, proc_, formatId_, &info_, 0};
  activation_.clearAbortCalled();
  // Both flags are cleared for each call, so slideEnd() after a read speaks of that read and not
  // of an earlier break.
  activation_.clearSlideEnd();
  if (!activation_.Guarded(call, &arguments)) {
    Notify(activation_, [&] { sink_.Abandoned(entry); });
    // An abandoned call leaves lastResult_ at the value of the call before it.
    return false;
  }
  lastResult_ = arguments.result;
  Notify(activation_, [&] { sink_.Returned(entry, arguments.result); });
  // A call that returned normally still counts as failed when an abort was asked for during it or
  // the sink threw.
  return !activation_.abortCalled() && !failed();
}

// True means that the call came back, not that the file was accepted; a refusal is read from
// lastResult(). The failure is checked again at the end because the sink may throw in Opened,
// after Call has answered.
bool FilterInstance::Open(uint16_t formatId) {
  formatId_ = formatId;
  if (!Call(EntryPoint::Open, CallOpen)) return false;
  if (lastResult_ == DF_OPEN_OK) Notify(activation_, [&] { sink_.Opened(info_); });
  return !failed();
}

bool FilterInstance::Section() {
  return Call(EntryPoint::Section, CallSection);
}

bool FilterInstance::Read() {
  return Call(EntryPoint::Read, CallRead);
}

bool FilterInstance::SaveRestore() {
  return Call(EntryPoint::SaveRestore, CallSaveRestore);
}

bool FilterInstance::Close() {
  return Call(EntryPoint::Close, CallClose);
}

// Reached from both Finish and the destructor; clearing proc_ keeps the second visit from freeing
// it again.
void FilterInstance::Free() {
  if (proc_ == nullptr) return;
  table_.FreeProc(proc_);
  proc_ = nullptr;
}

void FilterInstance::ReportLimit() {
  Notify(activation_, [&] { sink_.LimitReached(); });
}

void FilterInstance::RethrowFailure() const {
  if (activation_.failure()) std::rethrow_exception(activation_.failure());
}

}  // namespace dfhost
