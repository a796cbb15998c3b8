// Reads a whole document through the filter into the slide model: the drive
// layer's loop, with a sink that feeds a ModelBuilder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "deckfilter/deckfilter.h"
#include "host/drive/drive.h"
#include "model.h"
#include "model_builder.h"

namespace dfhost::model {

// How a load ended. Aborted: the filter gave up through AbortRead, and the
// slides before are kept.
using LoadEnd = DocumentEnd;

struct LoadOptions {
  uint16_t formatId = DF_FORMAT_LE4;
  uint32_t sectionLimit = 65536;
  BuilderLimits limits;
  // The finished slides keep their items while the model holds fewer bytes
  // than this (ModelBuilder::HeldBytes); past it every finished slide keeps
  // its page and its plain text only (Document::slidesHeld turns false), and
  // whoever draws it or asks for more than the plain text reads it again
  // with a SlideReader.
  size_t heldBytes = SIZE_MAX;
  // What the slides not released keep (Document::kept); but for
  // Keep::Everything, Document::slidesHeld is false from the first.
  Keep keep = Keep::Everything;
};

struct LoadResult {
  LoadEnd end = LoadEnd::Completed;
  int16_t openResult = 0;
  FileInfo info{};
  Document document;
};

// Reads a document one slide at a time: the filter instance stays open
// between slides, so that a caller can hold one slide's model at a time.
// Readers of several documents may take turns on one thread, and a reader
// may move between threads between calls. An exception of the builder
// (memory) comes out of the call it was thrown in, after the document was
// closed.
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
  bool done() const;
  LoadEnd end() const;
  int16_t openResult() const;
  const FileInfo& info() const;
  ModelBuilder& builder() { return builder_; }

 private:
  ModelBuilder builder_;
  std::unique_ptr<OutputSink> sink_;  // feeds builder_
  std::unique_ptr<DocumentDrive> drive_;
};

// Drives the document from VwAllocProc to VwFreeProc. An exception of the
// builder (memory) comes out of here after the document was closed.
LoadResult LoadDocument(const FilterEntryTable& table, HostFile* file,
                        const LoadOptions& options);

}  // namespace dfhost::model
