// The errors of the document interface and the caller's write routine:
// built into the host library and into the drawing module alike (they hold
// no state).
#include "document_internal.h"

namespace dfapi {

// Kinds with no case of their own, DECKFILTER_ERROR_OUTPUT among them, come out as
// DECKFILTER_UNREADABLE.
int StatusOf(int kind) {
  switch (kind) {
    case DECKFILTER_ERROR_NONE:
      return DECKFILTER_OK;
    case DECKFILTER_ERROR_USAGE:
      return DECKFILTER_USAGE;
    case DECKFILTER_ERROR_NOT_PRESENTATION:
    case DECKFILTER_ERROR_DAMAGED:
    case DECKFILTER_ERROR_TRUNCATED:
      return DECKFILTER_NOT_PRESENTATION;
    case DECKFILTER_ERROR_NO_STREAM:
      return DECKFILTER_NO_STREAM;
    default:
      return DECKFILTER_UNREADABLE;
  }
}

void Clear(deckfilter_error* error) {
  if (error == nullptr) return;
  error->status = DECKFILTER_OK;
  error->kind = DECKFILTER_ERROR_NONE;
  error->message[0] = '\0';
}

// Answers the status even when error is null, so a caller can return the result directly.
int Fail(deckfilter_error* error, int kind, const char* message) {
  const int status = StatusOf(kind);
  if (error != nullptr) {
    error->status = status;
    error->kind = kind;
    // One line, whatever the reason holds.
    size_t n = 0;
    // Stops one byte short of the array to leave room for the terminator; a longer message is cut
    // there.
    for (; message[n] != '\0' && n + 1 < sizeof error->message; ++n) {
      const auto c = static_cast<unsigned char>(message[n]);
      // Bytes from 0x80 up pass unchanged, so UTF-8 text survives while a newline becomes '?'.
      error->message[n] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    error->message[n] = '\0';
  }
  return status;
}

const deckfilter_document& Checked(const deckfilter_document* document) {
  if (document == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no document (a null handle)");
  return *document;
}

// A refusal sticks: after one nonzero answer the write routine is not called again. An empty piece
// never reaches it.
bool CallerSink::operator()(const void* data, size_t size) {
  if (refused_) return false;
  if (size != 0 && write_(context_, data, size) != 0) refused_ = true;
  return !refused_;
}

void CallerSink::Send(const std::string& bytes) {
  // The reason can be empty: false comes back only once refused_ is set, and Failed then uses its
  // own message.
  if (!(*this)(bytes.data(), bytes.size())) Failed("");
}

void CallerSink::Failed(const std::string& reason) const {
  if (refused_) throw Failure(DECKFILTER_ERROR_OUTPUT, "the write routine refused the output");
  throw Failure(DECKFILTER_ERROR_OUTPUT, reason);
}

}  // namespace dfapi
