// One call of a filter entry point with its arguments and result, for hosts
// that guard their calls against AbortRead: the record lives in the caller's
// frame, so it survives a longjmp out of the call. Standard C++ only, so
// that the Windows trace host compiles it too.
#pragma once

#include <string>

#include "deckfilter/deckfilter.h"

namespace dfhost {

struct EntryCall {
  const FilterEntryTable* table;
  HostFile* file;
  FilterProc* proc;
  uint16_t formatId;
  FileInfo* info;
  int16_t result;
};

using EntryCallFn = void (*)(EntryCall*);

inline void CallOpen(EntryCall* c) {
  c->result = c->table->StreamOpen(c->file, c->formatId, nullptr, c->info, c->proc);
}
inline void CallSection(EntryCall* c) {
  c->result = c->table->StreamSection(c->file, c->proc);
}
inline void CallRead(EntryCall* c) {
  c->result = c->table->StreamRead(c->file, c->proc);
}
inline void CallClose(EntryCall* c) {
  c->table->StreamClose(c->file, c->proc);
}

// The one-line reason for a VwStreamOpen result other than 0.
inline std::string OpenRefusal(int16_t result) {
  switch (result) {
    case DF_OPEN_NOT_READABLE:
      return "not a readable presentation (the filter answered -2)";
    case DF_OPEN_NO_PP40:
      return "compound file without a readable \"" DF_DATA_STREAM_NAME
             "\" stream (the filter answered -5)";
    default:
      return "the filter refused the file (it answered " + std::to_string(result) + ")";
  }
}

}  // namespace dfhost
