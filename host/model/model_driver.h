// Reads a whole document through the filter into the slide model: the host
// side of the entry points, with output routines that feed a ModelBuilder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deckfilter/deckfilter.h"
#include "host/drive/entry_call.h"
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
  // The finished slides keep their items while the model holds fewer bytes
  // than this (ModelBuilder::HeldBytes); past it every finished slide keeps
  // its page only (Document::slidesHeld turns false), and whoever draws or
  // prints it reads it again with a SlideReader.
  size_t heldBytes = SIZE_MAX;
};

struct LoadResult {
  LoadEnd end = LoadEnd::Completed;
  int16_t openResult = 0;
  FileInfo info{};
  Document document;
};

// Reads a document one slide at a time: the filter instance stays open
// between slides, so that a caller can hold one slide's model at a time.
// Not reentrant on one thread: the output routines find their builder
// through a thread-local, set for the length of each call.
class SlideReader {
 public:
  // Opens the document (VwAllocProc, VwStreamOpen); end() says whether it
  // opened.
  SlideReader(const FilterEntryTable& table, HostFile* file, const LoadOptions& options);
  ~SlideReader();
  SlideReader(const SlideReader&) = delete;
  SlideReader& operator=(const SlideReader&) = delete;

  // Reads the next slide to its end: the builder's last slide. False when
  // no slide was finished (the document had ended, or end() tells why not).
  bool Next();
  // Whether the document is over: its last slide was read, or it failed.
  bool done() const { return done_; }
  LoadEnd end() const { return end_; }
  int16_t openResult() const { return call_.result; }
  const FileInfo& info() const { return info_; }
  ModelBuilder& builder() { return builder_; }

 private:
  void Finish();

  ModelBuilder builder_;
  uint32_t sectionLimit_;
  uint32_t sections_ = 0;
  FileInfo info_{};
  EntryCall call_{};
  bool opened_ = false;  // VwStreamOpen succeeded: VwStreamClose is owed
  bool done_ = false;
  LoadEnd end_ = LoadEnd::Completed;
};

// Drives the document from VwAllocProc to VwFreeProc. Not reentrant on one
// thread: the output routines find their builder through a thread-local.
LoadResult LoadDocument(const FilterEntryTable& table, HostFile* file,
                        const LoadOptions& options);

}  // namespace dfhost::model
