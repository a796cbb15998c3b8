// What a document handle holds, and the exception barrier every function of
// the document interface runs behind.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "deckfilter/document.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"
#include "host/model/model.h"
#include "host/pictures/pictures.h"

struct deckfilter_document {
  std::shared_ptr<const dfhost::ByteSource> bytes;
  uint16_t formatId = 0;
  std::optional<dfhost::Detection> detection;  // empty when the bytes are not recognised
  dfhost::model::Document model;
  std::string label;  // names the document in warnings
  deckfilter_warning_fn warning = nullptr;
  void* warningContext = nullptr;

  // The decoded pictures and the streams they are read from change on
  // first use; they are reached under this lock only.
  mutable std::mutex mutex;
  mutable std::ostringstream warnings;
  mutable std::unique_ptr<dfhost::pictures::PictureCache> pictures;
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

// The slide numbered 1..count; throws Failure (usage) for another number.
const dfhost::model::Slide& SlideOf(const deckfilter_document* document, uint32_t number);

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
