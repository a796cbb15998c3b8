// The trace driver: runs one document through the filter's entry table the
// way a viewing host does, with every boundary crossing printed by a
// TraceRecorder.
//
// Portable on purpose (standard library and the filter's C interface only):
// the Windows trace host compiles this file unchanged.
#pragma once

#include "deckfilter/deckfilter.h"
#include "host/drive/drive.h"
#include "trace_recorder.h"

namespace dfhost {

// Drives the document in `file` from VwAllocProc to VwFreeProc. `table` must
// have been filled by VwGetRtns (DF_TABLE_VERSION). The recorder's options decide
// the break and abort answers.
inline DriveResult DriveDocument(const FilterEntryTable& table, HostFile* file,
                                 TraceRecorder& recorder, const DriveOptions& options) {
  return Drive(table, file, recorder, options);
}

}  // namespace dfhost
