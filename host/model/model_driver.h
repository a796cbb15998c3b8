// Reads a whole document through the filter into the slide model: the host
// side of the entry points, with output routines that feed a ModelBuilder.
#pragma once

#include <cstdint>

#include "deckfilter/deckfilter.h"
#include "model.h"
#include "model_builder.h"

namespace dfhost::model {

enum class LoadEnd {
  Completed,     // the last slide reported break 2
  OpenFailed,    // VwStreamOpen answered non-zero
  Aborted,       // the filter gave up through AbortRead; the slides before are kept
  Limit,         // no end after the section limit
  NoInstance,    // VwAllocProc answered null
  MissingEntry,  // the entry table lacks an entry point the loader needs
};

struct LoadOptions {
  uint16_t formatId = DF_FORMAT_LE4;
  uint32_t sectionLimit = 65536;
  BuilderLimits limits;
};

struct LoadResult {
  LoadEnd end = LoadEnd::Completed;
  int16_t openResult = 0;
  FileInfo info{};
  Document document;
};

// Drives the document from VwAllocProc to VwFreeProc. Not reentrant on one
// thread: the output routines find their builder through a thread-local.
LoadResult LoadDocument(const FilterEntryTable& table, HostFile* file,
                        const LoadOptions& options);

}  // namespace dfhost::model
