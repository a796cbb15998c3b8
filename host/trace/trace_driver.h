// The trace driver: runs one document through the filter's entry table the
// way a viewing host does, with every boundary crossing printed by a
// TraceRecorder.
//
// Portable on purpose (standard library and the filter's C interface only):
// the Windows trace host compiles this file unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "deckfilter/deckfilter.h"
#include "trace_recorder.h"

namespace dfhost {

struct DriveOptions {
  uint16_t formatId = DF_FORMAT_LE4;
  // Sections before the document is given up as endless (`# limit`); also
  // bounds the reads of one section that end without a slide break.
  uint32_t sectionLimit = 65536;
  // Before every read, save the reading position (VwStreamTell, VwGetData),
  // move the reader to the start of the data and restore the position
  // (VwSetData, VwStreamSeek). Not visible in the trace: a correct filter
  // reads exactly as without it.
  bool saveRestore = false;
};

enum class DocumentEnd {
  Completed,     // a read reported break 2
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
};

// Names the first entry point the driver needs that the table lacks, or "".
std::string MissingEntryPoint(const FilterEntryTable& table);

// Drives the document in `file` from VwAllocProc to VwFreeProc. `table` must
// have been filled by VwGetRtns (version 22). The recorder's options decide
// the break and abort answers.
DriveResult DriveDocument(const FilterEntryTable& table, HostFile* file,
                          TraceRecorder& recorder, const DriveOptions& options);

}  // namespace dfhost
