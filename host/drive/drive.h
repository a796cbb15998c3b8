// Driving a document through the filter's entry table the way a viewing
// host does: VwAllocProc, the routines of an OutputSink, VwStreamOpen, for
// every slide VwStreamSection and VwStreamRead until the slide's end,
// VwStreamClose and VwFreeProc. The trace, the slide model, the benchmarks'
// hosts and the leak probe all read documents through Drive(); the fuzz host
// calls the steps of a FilterInstance in orders of its own.
//
// Standard C++ only: the Windows build compiles this unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "deckfilter/deckfilter.h"
#include "host/drive/output_sink.h"
#include "host/drive/routines.h"

namespace dfhost {

struct DriveOptions {
  uint16_t formatId = DF_FORMAT_LE4;
  // Sections before the document is given up as endless (`# limit`); also
  // bounds the reads of one section that end without a slide break.
  uint32_t sectionLimit = 65536;
  // Before every read, save the reading position (VwStreamTell, VwGetData),
  // move the reader to the start of the data and restore the position
  // (VwSetData, VwStreamSeek). A correct filter reads exactly as without it.
  bool saveRestore = false;
};

enum class DocumentEnd {
  Completed,     // a read reported DF_BREAK_DOCUMENT_END
  OpenFailed,    // VwStreamOpen answered non-zero; nothing else was called
  Aborted,       // AbortRead was called; the document was closed after that call
  Limit,         // the section or read limit was reached
  NoInstance,    // VwAllocProc answered null
  MissingEntry,  // the entry table lacks an entry point the driver needs
};

struct DriveResult {
  DocumentEnd end = DocumentEnd::Completed;
  int16_t openResult = 0;
  uint32_t sections = 0;
  uint32_t reads = 0;
  uint64_t routineCalls = 0;  // output routine calls of the whole drive
  FileInfo info{};            // what VwStreamOpen filled in
};

// Names the first entry point the driver needs that the table lacks, or "".
std::string MissingEntryPoint(const FilterEntryTable& table);

// The one-line reason for a VwStreamOpen result other than 0.
std::string OpenRefusal(int16_t result);

// Drives the document in `file` from VwAllocProc to VwFreeProc, its output
// going to `sink`. `table` must have been filled by VwGetRtns (DF_TABLE_VERSION).
// When the sink threw, the document is still closed and freed, and then the
// exception comes out of here.
DriveResult Drive(const FilterEntryTable& table, HostFile* file, OutputSink& sink,
                  const DriveOptions& options);

class FilterInstance;

// One document instance of the filter with the sink's routines installed.
// Each step is one entry point call, guarded so that AbortRead can leave it,
// and reported to the sink; it answers true when the call ran to its end
// with neither AbortRead nor a failure of the sink during it.
class FilterInstance {
 public:
  FilterInstance(const FilterEntryTable& table, HostFile* file, OutputSink& sink);
  // Frees the instance when Free was not called.
  ~FilterInstance();
  FilterInstance(const FilterInstance&) = delete;
  FilterInstance& operator=(const FilterInstance&) = delete;

  // VwAllocProc, VwLocalUp, the routines and VwSetUser(1, 2); false when
  // VwAllocProc answered null.
  bool Allocate();
  bool Open(uint16_t formatId);
  bool Section();
  bool Read();
  bool SaveRestore();
  bool Close();
  void Free();
  // Tells the sink that the document is given up as endless.
  void ReportLimit();

  FilterProc* proc() const { return proc_; }
  // The result of the last call that ran to its end.
  int16_t lastResult() const { return lastResult_; }
  const FileInfo& info() const { return info_; }
  // DF_BREAK_DOCUMENT_END or DF_BREAK_SECTION_END when the last read
  // reported the end of its slide, else 0.
  uint16_t slideEnd() const { return activation_.slideEnd(); }
  uint64_t routineCalls() const { return activation_.routineCalls(); }
  bool failed() const { return static_cast<bool>(activation_.failure()); }
  // Throws what the sink threw, if it did.
  void RethrowFailure() const;

 private:
  bool Call(EntryPoint entry, void (*call)(void*));

  const FilterEntryTable& table_;
  HostFile* file_;
  OutputSink& sink_;
  SinkActivation activation_;
  FilterProc* proc_ = nullptr;
  uint16_t formatId_ = 0;
  FileInfo info_{};
  int16_t lastResult_ = 0;
};

// Drive() a slide at a time, for a host that holds one slide at a time:
// the document opens on construction, each NextSlide() reads one slide to
// its end, and the close and free follow its end, its failure or the
// object's end. What the sink threw comes out of the call it was thrown in,
// once the document is closed and freed.
class DocumentDrive {
 public:
  DocumentDrive(const FilterEntryTable& table, HostFile* file, OutputSink& sink,
                const DriveOptions& options);
  ~DocumentDrive();
  DocumentDrive(const DocumentDrive&) = delete;
  DocumentDrive& operator=(const DocumentDrive&) = delete;

  // False when no slide was finished: the document had ended, or
  // result().end says why it stopped.
  bool NextSlide();
  bool done() const { return done_; }
  // So far: the end is Completed until the document ends otherwise.
  const DriveResult& result() const { return result_; }

 private:
  bool Stop(DocumentEnd end);
  void Finish();

  std::unique_ptr<FilterInstance> instance_;
  DriveOptions options_;
  DriveResult result_;
  bool closeOwed_ = false;
  bool done_ = true;
};

}  // namespace dfhost
