// What a document handle holds, and the exception barrier every function of
// the document interface runs behind.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "deckfilter/document.h"
#include "host/drive/filter_library.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"
#include "host/model/model.h"
#include "host/model/model_driver.h"
#include "host/render/output_kinds.h"

namespace dfapi {

// Reads the slides of a document whose open kept their pages only, one
// slide's model at a time: forwards from the slide read last, and from the
// start again for an earlier one.
class SlideCursor {
 public:
  SlideCursor(std::shared_ptr<const dfhost::FilterLibrary> filter,
              std::shared_ptr<const dfhost::ByteSource> bytes, uint16_t formatId);
  // Slide `number` (1..count); valid until the next call.
  const dfhost::model::Slide& At(uint32_t number);

 private:
  void Restart();

  std::shared_ptr<const dfhost::FilterLibrary> filter_;
  std::shared_ptr<const dfhost::ByteSource> bytes_;
  uint16_t formatId_;
  uint32_t last_ = 0;  // the slide read last
  std::unique_ptr<dfhost::FileSession> session_;
  std::unique_ptr<dfhost::model::SlideReader> reader_;  // ends before the session it reads
};

// What the drawing module keeps of a document, opaque to the host library;
// released by the module's routine.
struct DrawingState {
  void* state = nullptr;
  void (*release)(void* state) = nullptr;
  DrawingState() = default;
  DrawingState(const DrawingState&) = delete;
  DrawingState& operator=(const DrawingState&) = delete;
  ~DrawingState() {
    if (state != nullptr) release(state);
  }
};

}  // namespace dfapi

struct deckfilter_document {
  std::shared_ptr<const dfhost::ByteSource> bytes;
  uint16_t formatId = 0;
  // What the bytes are, found as the open detected their format: asked for
  // again, it is answered without reading them again.
  dfhost::Identification identification;
  std::optional<dfhost::Detection> detection;  // empty when the bytes are not recognised
  // The whole document but, for a large one, the slides' items
  // (model.slidesHeld false): the cursor reads those again one at a time.
  dfhost::model::Document model;
  std::shared_ptr<const dfhost::FilterLibrary> filter;
  std::string label;  // names the document in warnings
  deckfilter_warning_fn warning = nullptr;
  void* warningContext = nullptr;
  std::atomic<int> pngCompression{dfhost::render::kDefaultPngCompression};

  // What drawing keeps of the document changes on first use; it is reached
  // under this lock only.
  mutable std::mutex mutex;
  mutable std::ostringstream warnings;
  // Held while a slide from SlideOf is in use; taken before the locks above.
  mutable std::mutex slideMutex;
  mutable std::unique_ptr<dfapi::SlideCursor> cursor;
  // The decoded pictures and what the PDF and the page say of the
  // document: made by the drawing module, under `mutex`, and released by it
  // before the model they point into.
  mutable dfapi::DrawingState drawing;
};

namespace dfapi {

// A failure inside the interface: becomes the caller's deckfilter_error.
class Failure : public std::runtime_error {
 public:
  Failure(int kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  int kind() const { return kind_; }

 private:
  int kind_;
};

// The status a kind of error answers.
int StatusOf(int kind);

void Clear(deckfilter_error* error);
int Fail(deckfilter_error* error, int kind, const char* message);

// Runs `body` (which answers a status) so that no exception leaves it: a
// Failure, bad_alloc or any other exception becomes the status and error.
template <class Body>
int Barrier(deckfilter_error* error, Body body) noexcept {
  try {
    Clear(error);
    return body();
  } catch (const Failure& failure) {
    return Fail(error, failure.kind(), failure.what());
  } catch (const std::bad_alloc&) {
    return Fail(error, DECKFILTER_ERROR_MEMORY, "out of memory");
  } catch (const std::exception& unexpected) {
    return Fail(error, DECKFILTER_ERROR_UNREADABLE, unexpected.what());
  } catch (...) {
    return Fail(error, DECKFILTER_ERROR_UNREADABLE, "unexpected failure");
  }
}

// The page (number, header, background) of slide 1..count; throws Failure
// (usage) for another number. Its items may have been released.
const dfhost::model::Slide& PageSlideOf(const deckfilter_document* document, uint32_t number);

// The slide numbered 1..count; throws Failure (usage) for another number.
// The caller holds the document's slideMutex while it uses the slide: the
// next call may read another slide in its place.
const dfhost::model::Slide& SlideOf(const deckfilter_document* document, uint32_t number);

// Slide `number` for its text (`plain`: the plain text only) or its text's
// JSON: the page when it holds what they need, else SlideOf. The same
// locking as SlideOf.
const dfhost::model::Slide& TextSlideOf(const deckfilter_document* document, uint32_t number,
                                        bool plain);

// Throws Failure (usage) for a null handle.
const deckfilter_document& Checked(const deckfilter_document* document);

// The caller's write routine as the renderer's sink: a refusal is noted, so
// that the error says who stopped the output.
class CallerSink {
 public:
  CallerSink(deckfilter_write_fn write, void* context) : write_(write), context_(context) {}
  bool operator()(const void* data, size_t size);
  // Sends `bytes`; throws Failure (output) when the caller refuses them.
  void Send(const std::string& bytes);
  // Throws Failure (output) when the caller refused, else rethrows `reason`
  // as an output failure.
  [[noreturn]] void Failed(const std::string& reason) const;

 private:
  deckfilter_write_fn write_;
  void* context_;
  bool refused_ = false;
};

}  // namespace dfapi
