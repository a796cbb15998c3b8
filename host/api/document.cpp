// The document interface: opening, the document's facts, properties, text
// and pictures (drawing is in document_render.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "document_internal.h"
#include "host/drive/drive.h"
#include "host/drive/filter_library.h"
#include "host/model/model_driver.h"
#include "host/model/model_text.h"
#include "host/model/text_json.h"
#include "host/pictures/picture_bytes.h"
#include "host/render/page.h"
#include "host/trace/trace_driver.h"

namespace dfapi {

// Slide numbers start at 1, so slide 3 is slides[2], and 0 or a number past the end throws a usage
// failure. The entry found is whatever the open kept, which may be the page alone; callers that
// need the slide's content go through SlideOf or TextSlideOf.
const dfhost::model::Slide& PageSlideOf(const deckfilter_document* document, uint32_t number) {
  const auto& slides = Checked(document).model.slides;
  if (number < 1 || number > slides.size()) {
    throw Failure(DECKFILTER_ERROR_USAGE, "no slide " + std::to_string(number) +
                                              ": the document has " +
                                              std::to_string(slides.size()) +
                                              (slides.size() == 1 ? " slide" : " slides"));
  }
  return slides[number - 1];
}

// Checks the number first, so a wrong one is a usage failure and not a damaged file. When the open
// did not hold the slides, the answer comes from the document's single cursor and is good only
// until the cursor moves. The text calls therefore hold slideMutex for as long as they use the
// result.
const dfhost::model::Slide& SlideOf(const deckfilter_document* document, uint32_t number) {
  const dfhost::model::Slide& page = PageSlideOf(document, number);
  if (document->model.slidesHeld) return page;
  // Made at the first slide that has to be read again and then kept, so a run through slides 1, 2,
  // 3 continues one reading instead of starting a new one for each slide.
  if (!document->cursor) {
    document->cursor =
        std::make_unique<SlideCursor>(document->filter, document->bytes, document->formatId);
  }
  return document->cursor->At(number);
}

// `plain` says that the caller needs the text only, not its frames. A released slide that kept its
// plain text can serve such a caller, but one that wants frames makes the slide be read again.
const dfhost::model::Slide& TextSlideOf(const deckfilter_document* document, uint32_t number,
                                        bool plain) {
  const dfhost::model::Slide& page = PageSlideOf(document, number);
  // A released slide kept its text; one not released, its text frames at
  // least, unless the document kept the text only.
  if (page.plainText ? plain : document->model.kept != dfhost::model::Keep::PlainText)
    return page;
  return SlideOf(document, number);
}

SlideCursor::SlideCursor(std::shared_ptr<const dfhost::FilterLibrary> filter,
                         std::shared_ptr<const dfhost::ByteSource> bytes, uint16_t formatId)
    : filter_(std::move(filter)), bytes_(std::move(bytes)), formatId_(formatId) {}

// Begins a new reading at the first slide. The old reader goes before its session is replaced,
// because it was given that session's file. Only the format id is carried into the load options,
// so a document opened for text alone still has its slides read here with the default keep
// setting.
void SlideCursor::Restart() {
  reader_.reset();
  last_ = 0;
  session_ = std::make_unique<dfhost::FileSession>();
  dfhost::HostFileObject& file = session_->OpenRoot(bytes_);
  dfhost::model::LoadOptions load;
  load.formatId = formatId_;
  reader_ = std::make_unique<dfhost::model::SlideReader>(filter_->table(), file.c_file(), load);
}

// The reader only moves forward. With last_ at 5, asking for 7 reads 6 and 7, asking for 5 again
// reads nothing, and asking for 3 restarts and reads 1 to 3. Going through slides in descending
// order therefore restarts at every step.
const dfhost::model::Slide& SlideCursor::At(uint32_t number) {
  if (!reader_ || last_ > number) Restart();
  while (last_ < number) {
    // The slides before are done with: only the one asked for is held.
    reader_->builder().ReleaseSlides();
    if (!reader_->Next()) break;
    // Released slides keep their places in the vector, so its size is the number of the slide just
    // read and number - 1 still indexes the right entry below.
    last_ = static_cast<uint32_t>(reader_->builder().document().slides.size());
  }
  // The reading ended before the slide that the open had counted, so the page is known but its
  // content cannot be delivered.
  if (last_ != number) {
    throw Failure(
        DECKFILTER_ERROR_DAMAGED,
        "damaged presentation: slide " + std::to_string(number) + " could not be read again");
  }
  return reader_->builder().document().slides[number - 1];
}

namespace {

// Loaded once per path and kept for the life of the process: documents of
// every thread share the entry table, which the filter never changes.
std::shared_ptr<const dfhost::FilterLibrary> Filter(const char* option) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const dfhost::FilterLibrary>> loaded;
  const std::string path = dfhost::FilterLibraryPath(option != nullptr ? option : "").string();
  // Held while the library loads as well, so two threads that open the same path at once load it a
  // single time.
  const std::lock_guard lock(mutex);
  auto& slot = loaded[path];
  if (!slot) {
    try {
      slot = std::make_shared<const dfhost::FilterLibrary>(path);
    } catch (const dfhost::LibraryError& error) {
      // Takes out the empty slot made by the lookup, so the map holds loaded libraries only and a
      // later open of the same path tries again.
      loaded.erase(path);
      throw Failure(DECKFILTER_ERROR_FILTER, error.what());
    }
  }
  return slot;
}

// Declared ahead of its definition because TellIdentified, just below, uses it.
void Fill(const dfhost::Identification& id, deckfilter_identity* identity);

// Tells the caller what the bytes are before the filter reads them. The
// routine is the caller's C: it cannot throw.
void TellIdentified(const dfhost::Identification& id, const deckfilter_open_options& options) {
  if (options.identified == nullptr) return;
  // This identity has the library's own full size, so Fill copies every field into it.
  deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
  Fill(id, &identity);
  if (options.identified(options.identified_context, &identity) != 0)
    throw Failure(DECKFILTER_ERROR_STOPPED,
                  "the open was stopped once the bytes were identified");
}

// What opening bytes so identified would fail with.
Failure NotReadable(const dfhost::Identification& id) {
  return Failure(id.failure == dfhost::DetectFailure::NoStream
                     ? DECKFILTER_ERROR_NO_STREAM
                     : DECKFILTER_ERROR_NOT_PRESENTATION,
                 id.reason);
}

// Why the filter refused or gave up the document, as an error kind.
// Bytes that are not presentation data at all (the format was given) are
// not a presentation, however far the filter looked.
int RefusalKind(const deckfilter_document& document, const dfhost::FileSession& session) {
  if (!document.detection) return DECKFILTER_ERROR_NOT_PRESENTATION;
  // A read beyond the end of the data is taken as the sign of a file cut short; any other refusal
  // of recognised data counts as damage.
  return session.readPastEnd() ? DECKFILTER_ERROR_TRUNCATED : DECKFILTER_ERROR_DAMAGED;
}

// Past this, the open keeps the slides' pages only and each slide is read
// again when it is printed or drawn: the whole process then stays within
// 64 MiB and twice the file, whatever the number of slides.
size_t HeldBytesFor(uint64_t fileSize) {
  constexpr size_t kFloor = size_t{8} << 20;
  // A 40 MiB file gets 8 + 10 = 18 MiB. The quarter is capped at 1 GiB, which a 4 GiB file
  // reaches, and the cap is applied before the cast so that the value fits a 32-bit size_t.
  return kFloor + static_cast<size_t>(std::min<uint64_t>(fileSize / 4, size_t{1} << 30));
}

// The filter refills its small buffer at every seek, and so reads a plain
// file many times over (3000 slides: 25 000 reads of 2 KiB for 4.4 MB):
// through pread, each is a system call. A plain file of a common size is
// read into memory once instead. (A compound file's stream is in memory
// already.)
std::shared_ptr<const dfhost::ByteSource> InMemory(
    std::shared_ptr<const dfhost::ByteSource> bytes) {
  // An empty answer is not an error: the document then goes on with the source it already had.
  if (std::optional<dfhost::ByteBuffer> copy = dfhost::ReadFileOnce(*bytes, 0, bytes->size()))
    return std::make_shared<dfhost::MemorySource>(std::move(*copy));
  return bytes;
}

// Fills the document in a fixed order: identify the bytes, let the caller stop, settle the format,
// choose the source, load the filter, read the model. A stop or an unreadable file thus costs
// neither a filter load nor a reading. Failures leave by exception, and Open then discards the
// half-filled document.
void Load(deckfilter_document& document, const deckfilter_open_options* options) {
  const uint32_t forced = options != nullptr ? options->format : 0;
  // 0 means that no format was given. The id is kept in 16 bits, so without this check 0x10000
  // would be cut to 0 further down.
  if (forced > 0xFFFF) {
    throw Failure(DECKFILTER_ERROR_USAGE, "not a format id: " + std::to_string(forced));
  }
  // The container and byte order come from the bytes even when the format
  // is given; only without it does a failure end the open. The whole
  // identification is kept for deckfilter_document_identity.
  document.identification = dfhost::Identify(document.bytes);
  if (options != nullptr) TellIdentified(document.identification, *options);
  // With a format given, unreadable bytes leave detection empty and the open goes on. RefusalKind,
  // ContainerOf and ByteOrderOf each handle that empty state.
  if (document.identification.readable) {
    document.detection = document.identification.detection;
  } else if (forced == 0) {
    throw NotReadable(document.identification);
  }
  // A given format wins over the detected one. Without one, detection is certain to be set, since
  // the branch above has thrown otherwise.
  document.formatId =
      forced != 0 ? static_cast<uint16_t>(forced) : document.detection->formatId;
  // Replaced before the session below opens it, and kept in the document, so later slide and
  // picture reads use the same source as this load.
  if (document.detection && !document.detection->compound)
    document.bytes = InMemory(std::move(document.bytes));

  const auto filter = Filter(options != nullptr ? options->filter_library : nullptr);
  // Lives for this load only, but must outlast LoadDocument because RefusalKind asks it afterwards
  // how far the filter read. Slides read again later get a session of their own from SlideCursor.
  dfhost::FileSession session;
  dfhost::HostFileObject& file = session.OpenRoot(document.bytes);
  dfhost::model::LoadOptions load;
  load.formatId = document.formatId;
  load.heldBytes = HeldBytesFor(document.bytes->size());
  if (options != nullptr && options->keep == DECKFILTER_KEEP_TEXT)
    load.keep = dfhost::model::Keep::PlainText;
  if (options != nullptr && options->keep == DECKFILTER_KEEP_TEXT_FRAMES)
    load.keep = dfhost::model::Keep::TextFrames;
  // The document shares ownership of the library, because its cursor calls the entry table again
  // after the open has returned.
  document.filter = filter;
  dfhost::model::LoadResult result =
      dfhost::model::LoadDocument(filter->table(), file.c_file(), load);

  using dfhost::model::LoadEnd;
  // The model is moved into the document only for a completed load; each of the other ends listed
  // throws, so no partly read model is handed out.
  switch (result.end) {
    case LoadEnd::Completed:
      document.model = std::move(result.document);
      return;
    case LoadEnd::OpenFailed: {
      // Treated apart from the other refusals: the answer says that the expected stream is absent,
      // which is neither damage nor truncation, so RefusalKind is not asked.
      if (result.openResult == DF_OPEN_NO_PP40) {
        // With the format given, the later binary format is still named.
        const dfhost::Identification& id = document.identification;
        throw Failure(DECKFILTER_ERROR_NO_STREAM, id.kind == dfhost::FileKind::NewerPresentation
                                                      ? id.reason
                                                      : dfhost::OpenRefusal(result.openResult));
      }
      const int kind = RefusalKind(document, session);
      throw Failure(kind, kind == DECKFILTER_ERROR_TRUNCATED
                              ? "truncated presentation: the data ends early (the filter "
                                "answered " +
                                    std::to_string(result.openResult) + ")"
                              : dfhost::OpenRefusal(result.openResult));
    }
    case LoadEnd::Aborted: {
      const int kind = RefusalKind(document, session);
      throw Failure(kind, kind == DECKFILTER_ERROR_TRUNCATED
                              ? "truncated presentation: the data ends early, and the filter "
                                "abandoned reading it"
                              : "damaged presentation: the filter abandoned reading it");
    }
    case LoadEnd::Limit:
      throw Failure(DECKFILTER_ERROR_DAMAGED, "damaged presentation: no end after " +
                                                  std::to_string(load.sectionLimit) +
                                                  " slides");
    case LoadEnd::NoInstance:
      throw Failure(DECKFILTER_ERROR_FILTER,
                    filter->path().string() + ": the filter could not allocate a document");
    case LoadEnd::MissingEntry:
      throw Failure(DECKFILTER_ERROR_FILTER, filter->path().string() +
                                                 ": the filter's entry table lacks " +
                                                 dfhost::MissingEntryPoint(filter->table()));
  }
}

// The document belongs to a unique_ptr until the load has succeeded, so any exception on the way
// frees it. *out is written last and passes ownership to the caller, who ends it with
// deckfilter_close.
int Open(std::shared_ptr<const dfhost::ByteSource> bytes, std::string label,
         const deckfilter_open_options* options, deckfilter_document** out) {
  // Fields past the size the caller knows keep their defaults.
  deckfilter_open_options given = DECKFILTER_OPEN_OPTIONS_INIT;
  if (options != nullptr) {
    // A caller may know a shorter structure, as long as it holds every field before
    // filter_library. A longer one is refused, because it could carry settings that this library
    // would silently ignore.
    if (options->size < offsetof(deckfilter_open_options, filter_library) ||
        options->size > sizeof given) {
      throw Failure(DECKFILTER_ERROR_USAGE, "the options' size is not that of this library");
    }
    std::memcpy(&given, options, options->size);
    // Load compares keep with the two text settings and treats any other value as the default, so
    // an unknown value has to be refused here.
    if (given.keep > DECKFILTER_KEEP_TEXT_FRAMES)
      throw Failure(DECKFILTER_ERROR_USAGE, "not a keep option: " + std::to_string(given.keep));
  }
  auto document = std::make_unique<deckfilter_document>();
  document->bytes = std::move(bytes);
  // The caller's label wins over the path or the generic name passed in. The warning routine and
  // its context are stored as plain values, so the context has to stay valid for as long as the
  // document may use it.
  document->label = given.label != nullptr ? given.label : std::move(label);
  document->warning = given.warning;
  document->warningContext = given.warning_context;
  Load(*document, &given);
  *out = document.release();
  return DECKFILTER_OK;
}

// The interface's picture kinds, in the order of its enumeration.
constexpr dfhost::pictures::Kind kPictureKinds[] = {
    dfhost::pictures::Kind::Unknown,      dfhost::pictures::Kind::Wmf,
    dfhost::pictures::Kind::PlaceableWmf, dfhost::pictures::Kind::Pict,
    dfhost::pictures::Kind::Dib,          dfhost::pictures::Kind::Bmp,
    dfhost::pictures::Kind::Eps,          dfhost::pictures::Kind::DosEps};

// Accepts any int from the C interface: negative values and those past the table become Unknown
// instead of indexing outside it.
dfhost::pictures::Kind HostKind(int kind) {
  return kind >= 0 && kind < static_cast<int>(std::size(kPictureKinds)) ? kPictureKinds[kind]
                                                                        : kPictureKinds[0];
}

// The inverse of HostKind: a kind's position in the table is its interface value. A kind added to
// one enumeration therefore needs its entry at the matching place in the table.
int InterfaceKind(dfhost::pictures::Kind kind) {
  for (size_t i = 0; i < std::size(kPictureKinds); ++i) {
    if (kPictureKinds[i] == kind) return static_cast<int>(i);
  }
  return DECKFILTER_PICTURE_UNKNOWN;
}

// The two facts combine as bits, so a file that is both compound and prefixed reports both, and
// one that is neither gives 0. An empty detection has an answer of its own.
int ContainerOf(const std::optional<dfhost::Detection>& detection) {
  if (!detection) return DECKFILTER_CONTAINER_UNKNOWN;
  return (detection->compound ? DECKFILTER_CONTAINER_COMPOUND : 0) |
         (detection->prefixed ? DECKFILTER_CONTAINER_PREFIXED : 0);
}

int ByteOrderOf(const std::optional<dfhost::Detection>& detection) {
  if (!detection) return DECKFILTER_BYTE_ORDER_UNKNOWN;
  return detection->bigEndian ? DECKFILTER_BYTE_ORDER_BIG : DECKFILTER_BYTE_ORDER_LITTLE;
}

// Turns the file layer's exception into a Failure with its own error kind, so that a file that
// cannot be read is told apart from one that is not a presentation.
std::shared_ptr<const dfhost::ByteSource> FileBytes(const char* path) {
  try {
    return std::make_shared<dfhost::PlainFileSource>(path);
  } catch (const dfhost::FileError& failure) {
    throw Failure(DECKFILTER_ERROR_UNREADABLE, failure.what());
  }
}

// A copy of the caller's bytes, which may be freed once the call returns.
std::shared_ptr<const dfhost::ByteSource> MemoryBytes(const void* data, size_t size) {
  if (size > dfhost::kMaxFileSize)
    throw Failure(DECKFILTER_ERROR_UNREADABLE, "larger than the 4 GiB the filter can address");
  // A null pointer with size 0 gives an empty range and so an empty source; the callers refuse
  // null with any other size.
  const auto* begin = static_cast<const uint8_t*>(data);
  return std::make_shared<dfhost::MemorySource>(std::vector<uint8_t>(begin, begin + size));
}

// The caller's bytes read where they are, for a call that keeps nothing of
// its source once it returns (naming or detecting the bytes: what it
// answers holds no source), or for a document whose caller keeps the bytes
// until it is closed. The copy cost a small deck's naming in batch more
// than the naming, and most of the page faults of its worker.
class BorrowedBytes final : public dfhost::ByteSource {
 public:
  BorrowedBytes(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  // Reads are cut at the end: of 100 bytes, a request for 20 at offset 90 answers 10, and one at
  // offset 100 answers 0. The offset is checked first so that size_ - offset cannot wrap around.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    if (offset >= size_) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    std::memcpy(buffer, data_ + offset, count);
    return static_cast<int64_t>(count);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

std::shared_ptr<const dfhost::ByteSource> LentBytes(const void* data, size_t size) {
  if (size > dfhost::kMaxFileSize)
    throw Failure(DECKFILTER_ERROR_UNREADABLE, "larger than the 4 GiB the filter can address");
  return std::make_shared<BorrowedBytes>(data, size);
}

// Opens bytes in memory, copied or lent as `source` takes them.
int OpenBytes(std::shared_ptr<const dfhost::ByteSource> (*source)(const void*, size_t),
              const void* data, size_t size, const deckfilter_open_options* options,
              deckfilter_document** document, deckfilter_error* error) {
  // Cleared ahead of the work, so the caller finds null after any failure and can pass it to
  // deckfilter_close.
  if (document != nullptr) *document = nullptr;
  return Barrier(error, [&] {
    if ((data == nullptr && size != 0) || document == nullptr)
      throw Failure(DECKFILTER_ERROR_USAGE, "no bytes or no place for the document");
    // The source is made inside the barrier because making it can throw, for bytes that are too
    // large or when memory runs out.
    return Open(source(data, size), "bytes", options, document);
  });
}

// The outputs are written only for readable bytes, and each may be null when the caller does not
// want it. The entry points clear them first, so after a failure they hold the unknown values.
int Detect(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint32_t* format,
           int* container, int* byteOrder) {
  const dfhost::Identification id = dfhost::Identify(bytes);
  if (!id.readable) throw NotReadable(id);
  if (format != nullptr) *format = id.detection.formatId;
  if (container != nullptr) *container = ContainerOf(id.detection);
  if (byteOrder != nullptr) *byteOrder = ByteOrderOf(id.detection);
  return DECKFILTER_OK;
}

// Copies `text` into a field of the caller's identity, cut to fit.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Leaves room for the terminator: ten characters put into a field of eight become the first
  // seven and a NUL.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Fills the fields of the caller's size.
void Fill(const dfhost::Identification& id, deckfilter_identity* identity) {
  // Built at full size in a local first and then copied up to the caller's size, so the code
  // between needs no check of which fields the caller knows.
  deckfilter_identity found = DECKFILTER_IDENTITY_INIT;
  if (id.readable) found.format = id.detection.formatId;
  found.readable = id.readable ? 1 : 0;
  // id.detection is a plain value here and would always convert to a filled optional. Without this
  // test, bytes in which nothing was found would be given a container and byte order instead of
  // keeping the initial values.
  if (id.dataFound || id.readable) {
    found.container = ContainerOf(id.detection);
    found.byte_order = ByteOrderOf(id.detection);
  }
  Put(found.mime_type, id.mimeType);
  Put(found.name, id.Name());
  Put(found.container_name, id.container);
  Put(found.format_name, id.format);
  Put(found.version, id.version);
  Put(found.platform, id.platform);
  found.generation = id.detection.generation;
  std::memcpy(identity, &found, std::min<size_t>(identity->size, sizeof found));
}

// Fills the identity before it throws, so a caller that gets an error can still read what the
// bytes were found to be.
int Identify(const dfhost::Identification& id, deckfilter_identity* identity) {
  Fill(id, identity);
  if (id.readable) return DECKFILTER_OK;
  throw NotReadable(id);
}

void CheckIdentity(const deckfilter_identity* identity) {
  // The fields before mime_type are the least a caller must have. A larger structure than this
  // library's is accepted, unlike with the open options, because Fill copies no more than it
  // knows.
  if (identity == nullptr || identity->size < offsetof(deckfilter_identity, mime_type))
    throw Failure(DECKFILTER_ERROR_USAGE, "no identity, or not one of this library's size");
}

void ClearDetection(uint32_t* format, int* container, int* byteOrder) {
  if (format != nullptr) *format = 0;
  if (container != nullptr) *container = DECKFILTER_CONTAINER_UNKNOWN;
  if (byteOrder != nullptr) *byteOrder = DECKFILTER_BYTE_ORDER_UNKNOWN;
}

// The index counts the entries from 0, while the key is the picture's own number and may skip
// values. With the keys 0 and 2 in that order, index 1 gives key 2, which deckfilter_picture
// reports as number 3. The map is walked to the entry, so the cost grows with the index.
const std::pair<const uint32_t, dfhost::model::PictureInfo>& PictureAt(
    const deckfilter_document& document, uint32_t index) {
  const auto& pictures = document.model.pictures;
  if (index >= pictures.size()) {
    throw Failure(DECKFILTER_ERROR_USAGE, "no picture " + std::to_string(index) +
                                              ": the document has " +
                                              std::to_string(pictures.size()));
  }
  return *std::next(pictures.begin(), index);
}

}  // namespace

}  // namespace dfapi

using dfapi::Barrier;
using dfapi::Failure;

extern "C" {

const char* deckfilter_version(void) {
  return DF_VERSION;
}

// Appends to a growing buffer and answers 1 on failure, with the contents unchanged. A NUL is kept
// after the data but not counted in size, so text can be used as a C string; even an empty write
// allocates so that it has a place.
int deckfilter_buffer_write(void* buffer, const void* data, size_t size) {
  auto* b = static_cast<deckfilter_buffer*>(buffer);
  if (b == nullptr || (data == nullptr && size != 0)) return 1;
  // Makes sure that b->size + size + 1 cannot overflow in the steps below.
  if (size >= SIZE_MAX - b->size) return 1;
  if (b->size + size + 1 > b->capacity) {
    // Doubles from at least 256 so that many small writes cause few reallocations. With 250 bytes
    // held in 256, adding 10 needs 261 and the capacity becomes 512.
    size_t capacity = b->capacity < 256 ? 256 : b->capacity;
    while (capacity < b->size + size + 1) {
      if (capacity > SIZE_MAX / 2) return 1;
      capacity *= 2;
    }
    // A failed realloc leaves the old block valid, so b->data is replaced only after the check and
    // the buffer can still be freed.
    void* grown = std::realloc(b->data, capacity);
    if (grown == nullptr) return 1;
    b->data = static_cast<unsigned char*>(grown);
    b->capacity = capacity;
  }
  // data may be null when size is 0, and memcpy must not be given a null pointer even for no
  // bytes.
  if (size != 0) std::memcpy(b->data + b->size, data, size);
  b->size += size;
  b->data[b->size] = 0;
  return 0;
}

// Resets the buffer after freeing it, so a second free does nothing and the buffer can be written
// to again from empty.
void deckfilter_buffer_free(deckfilter_buffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  *buffer = deckfilter_buffer{};
}

int deckfilter_open_file(const char* path, const deckfilter_open_options* options,
                         deckfilter_document** document, deckfilter_error* error) {
  if (document != nullptr) *document = nullptr;
  return Barrier(error, [&] {
    if (path == nullptr || document == nullptr)
      throw Failure(DECKFILTER_ERROR_USAGE, "no path or no place for the document");
    // The path also serves as the document's label unless the options give another.
    return dfapi::Open(dfapi::FileBytes(path), path, options, document);
  });
}

int deckfilter_open_bytes(const void* data, size_t size, const deckfilter_open_options* options,
                          deckfilter_document** document, deckfilter_error* error) {
  return dfapi::OpenBytes(dfapi::MemoryBytes, data, size, options, document, error);
}

// The bytes must stay in place and unchanged until the document is closed, because pictures, and
// slides the open did not hold, are fetched from the document's source on demand.
int deckfilter_open_lent_bytes(const void* data, size_t size,
                               const deckfilter_open_options* options,
                               deckfilter_document** document, deckfilter_error* error) {
  return dfapi::OpenBytes(dfapi::LentBytes, data, size, options, document, error);
}

// Null is accepted. Strings handed out by the property functions belong to the document and end
// with it.
void deckfilter_close(deckfilter_document* document) {
  delete document;
}

int deckfilter_detect_file(const char* path, uint32_t* format, int* container, int* byte_order,
                           deckfilter_error* error) {
  dfapi::ClearDetection(format, container, byte_order);
  return Barrier(error, [&] {
    if (path == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no path");
    return dfapi::Detect(dfapi::FileBytes(path), format, container, byte_order);
  });
}

int deckfilter_detect_bytes(const void* data, size_t size, uint32_t* format, int* container,
                            int* byte_order, deckfilter_error* error) {
  dfapi::ClearDetection(format, container, byte_order);
  return Barrier(error, [&] {
    if (data == nullptr && size != 0) throw Failure(DECKFILTER_ERROR_USAGE, "no bytes");
    // Borrowing is enough here, since the source is gone before the call returns.
    return dfapi::Detect(dfapi::LentBytes(data, size), format, container, byte_order);
  });
}

int deckfilter_identify_file(const char* path, deckfilter_identity* identity,
                             deckfilter_error* error) {
  return Barrier(error, [&] {
    dfapi::CheckIdentity(identity);
    if (path == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no path");
    // Bytes that cannot be read at all throw before the identity is touched, while bytes that are
    // read but not usable fill it and then fail.
    return dfapi::Identify(dfhost::Identify(dfapi::FileBytes(path)), identity);
  });
}

int deckfilter_identify_bytes(const void* data, size_t size, deckfilter_identity* identity,
                              deckfilter_error* error) {
  return Barrier(error, [&] {
    dfapi::CheckIdentity(identity);
    if (data == nullptr && size != 0) throw Failure(DECKFILTER_ERROR_USAGE, "no bytes");
    return dfapi::Identify(dfhost::Identify(dfapi::LentBytes(data, size)), identity);
  });
}

int deckfilter_document_identity(const deckfilter_document* document,
                                 deckfilter_identity* identity, deckfilter_error* error) {
  return Barrier(error, [&] {
    dfapi::CheckIdentity(identity);
    // Answers from the identification kept at the open without reading again. A document opened
    // with a given format although its bytes were not recognised gets an error here, with the
    // identity filled, while it remains usable.
    return dfapi::Identify(dfapi::Checked(document).identification, identity);
  });
}

uint32_t deckfilter_format(const deckfilter_document* document) {
  return document != nullptr ? document->formatId : 0;
}

const char* deckfilter_format_name(const deckfilter_document* document) {
  return dfhost::FormatName(document != nullptr ? document->formatId : 0);
}

int deckfilter_container(const deckfilter_document* document) {
  return dfapi::ContainerOf(document != nullptr ? document->detection : std::nullopt);
}

int deckfilter_byte_order(const deckfilter_document* document) {
  return dfapi::ByteOrderOf(document != nullptr ? document->detection : std::nullopt);
}

uint32_t deckfilter_slide_count(const deckfilter_document* document) {
  // Counts the page entries, which stay in the model even when the slides' content was released.
  return document != nullptr ? static_cast<uint32_t>(document->model.slides.size()) : 0;
}

int deckfilter_cut_short(const deckfilter_document* document) {
  // Such a document did open: its load completed, but the model is marked as truncated, so callers
  // have to ask for this separately.
  return document != nullptr && document->model.truncated ? 1 : 0;
}

int deckfilter_page_size(const deckfilter_document* document, uint32_t slide, double* width,
                         double* height, deckfilter_error* error) {
  return Barrier(error, [&] {
    // Uses the page kept at the open, so no slide is read again and slideMutex is not needed.
    const auto page = dfhost::render::PageOf(dfapi::PageSlideOf(document, slide));
    if (width != nullptr) *width = page.WidthInches();
    if (height != nullptr) *height = page.HeightInches();
    return DECKFILTER_OK;
  });
}

size_t deckfilter_property_count(const deckfilter_document* document) {
  return document != nullptr ? document->model.properties.size() : 0;
}

const char* deckfilter_property_name(const deckfilter_document* document, size_t index) {
  // An index past the end answers null, so a caller can also loop until null instead of asking for
  // the count.
  if (document == nullptr || index >= document->model.properties.size()) return nullptr;
  return document->model.properties[index].name.c_str();
}

const char* deckfilter_property_value(const deckfilter_document* document, size_t index) {
  if (document == nullptr || index >= document->model.properties.size()) return nullptr;
  return document->model.properties[index].value.c_str();
}

int deckfilter_text(const deckfilter_document* document, uint32_t slide,
                    deckfilter_write_fn write, void* context, deckfilter_error* error) {
  return Barrier(error, [&] {
    const deckfilter_document& d = dfapi::Checked(document);
    if (write == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no write routine");
    // Held for the whole call, the caller's write routine included, because the slide in use may
    // belong to the cursor, which another text call on this document would move.
    const std::lock_guard lock(d.slideMutex);
    dfapi::CallerSink sink(write, context);
    std::string text;
    // A slide at a time, sent in pieces of some size.
    const auto add = [&](uint32_t n, bool last) {
      dfhost::model::AppendPlainText(dfapi::TextSlideOf(document, n, true), text);
      // Text gathers until it reaches 64 KiB: slides of 40 and 30 KiB go out together as one piece
      // after the second. `last` sends whatever remains, however small.
      if (last || text.size() >= (size_t{1} << 16)) {
        sink.Send(text);
        text.clear();
      }
    };
    const uint32_t count = deckfilter_slide_count(document);
    // Slide 0 stands for the whole document, and any other number is checked by PageSlideOf. A
    // document without slides sends nothing and still succeeds.
    if (slide != 0) {
      add(slide, true);
    } else {
      for (uint32_t n = 1; n <= count; ++n) add(n, n == count);
    }
    return DECKFILTER_OK;
  });
}

int deckfilter_text_json(const deckfilter_document* document, uint32_t slide,
                         deckfilter_write_fn write, void* context, deckfilter_error* error) {
  return Barrier(error, [&] {
    const deckfilter_document& d = dfapi::Checked(document);
    if (write == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no write routine");
    const std::lock_guard lock(d.slideMutex);
    dfapi::CallerSink sink(write, context);
    if (slide != 0) {
      std::string json;
      dfhost::model::AppendSlideJson(dfapi::TextSlideOf(document, slide, false), "", json);
      sink.Send(json + '\n');
    } else {
      dfhost::model::WriteTextJson(
          d.model, deckfilter_slide_count(document),
          [&](uint32_t n) -> const dfhost::model::Slide& {
            // Asks for the frames as well as the text, so a document opened to keep plain text
            // only has its slides read again through the cursor, one at a time as the writer
            // requests them.
            return dfapi::TextSlideOf(document, n, false);
          },
          [&](const std::string& piece) { sink.Send(piece); });
    }
    return DECKFILTER_OK;
  });
}

const char* deckfilter_picture_kind_name(int kind) {
  return dfhost::pictures::KindName(dfapi::HostKind(kind));
}

const char* deckfilter_picture_kind_extension(int kind) {
  return dfhost::pictures::Extension(dfapi::HostKind(kind));
}

uint32_t deckfilter_picture_count(const deckfilter_document* document) {
  return document != nullptr ? static_cast<uint32_t>(document->model.pictures.size()) : 0;
}

int deckfilter_picture(const deckfilter_document* document, uint32_t index, uint32_t* number,
                       int* kind, deckfilter_write_fn write, void* context,
                       deckfilter_error* error) {
  if (number != nullptr) *number = 0;
  if (kind != nullptr) *kind = DECKFILTER_PICTURE_UNKNOWN;
  return Barrier(error, [&] {
    const auto& [key, info] = dfapi::PictureAt(dfapi::Checked(document), index);
    // Set before the bytes are read, so the caller knows which picture it was even when reading it
    // fails.
    if (number != nullptr) *number = key + 1;
    std::string reason;
    std::optional<dfhost::ByteBuffer> bytes;
    {
      // Covers only the read from the document's source. It is released before the caller's
      // routine runs, so a slow writer does not hold up other picture calls.
      const std::lock_guard lock(document->mutex);
      bytes = dfhost::pictures::ReadBytes(document->bytes, info, reason);
    }
    if (!bytes) {
      throw Failure(DECKFILTER_ERROR_DAMAGED,
                    "picture " + std::to_string(key + 1) + ": " + reason);
    }
    // The kind is judged from the bytes themselves, so they are read even when the caller passes
    // no write routine and wants only the number and kind.
    const dfhost::pictures::Recognised recognised = dfhost::pictures::Recognise(bytes->bytes());
    if (kind != nullptr) *kind = dfapi::InterfaceKind(recognised.kind);
    if (write != nullptr) {
      dfapi::CallerSink sink(write, context);
      // Sends the picture from where its recognised data starts and leaves out whatever precedes
      // it: with a start of 8 in 100 bytes, 92 are written.
      if (!sink(bytes->data() + recognised.start, bytes->size() - recognised.start))
        sink.Failed("");
    }
    return DECKFILTER_OK;
  });
}

}  // extern "C"
