/*
 * Runs the filter's entry table against a host held in memory and traps where the filter breaks a
 * rule. DriveFilter builds FuzzFiles and a FuzzSink from one FuzzInput, opens the document, then
 * makes section and read calls until the document ends or the limits are reached. Meanwhile the
 * filter calls back on two sides: the file callbacks reach their MemFile through Self, and the
 * output routines go through FuzzSink::Event, which reads the payload and hands it to the
 * listener. FuzzSession owns the files, closed ones included, so leaks can be counted after the
 * close.
 */
#include "fuzz_host.h"

extern "C" {
#include "interface/instance.h"
}

#include <cstring>

#include "host/drive/drive.h"

namespace dffuzz {

namespace detail {

// ---------------------------------------------------------------------------
// File objects
// ---------------------------------------------------------------------------

struct MemFile;

// The C record first, so the filter's HostFile address is the object's.
struct MemFileRef {
  HostFile ops;
  // Set by Make to the enclosing MemFile; the callbacks receive a bare HostFile pointer and have
  // no other way back to their object.
  MemFile *self;
};

struct MemFile {
  MemFileRef ref{};
  FuzzSession *session = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  bool compound = false;
  // Tested against the position where a read starts, not where it ends: with 100 bytes a read from
  // 49 may deliver all 51 that remain, while one from 50 fails. An empty file fails at once, since
  // 0 is not below 0.
  bool readFails = false;  // Read fails once past the first half
  bool isSub = false;
  // Cleared by FileClose. The object stays in the session, so a later read, seek, tell or close on
  // it traps instead of touching freed memory.
  bool open = true;
  HostFile *c() { return &ref.ops; }
};

// The cast relies on ops being the first member of MemFileRef, which gives both the same address.
MemFile *Self(HostFile *f) {
  return reinterpret_cast<MemFileRef *>(f)->self;
}

}  // namespace detail

using namespace detail;

struct FuzzSession {
  const FuzzInput *input = nullptr;
  // Held by unique_ptr so that the HostFile addresses given to the filter stay valid when the
  // vector grows. The first entry is the root.
  std::vector<std::unique_ptr<MemFile>> files;

  MemFile *Make(std::vector<uint8_t> bytes, bool compound, bool sub);
  size_t OpenSubFiles() const {
    size_t n = 0;
    for (const auto &f : files) n += f->isSub && f->open;
    return n;
  }
};

namespace detail {

// The root has isSub false, so any close of it by the filter traps; a sub-file may be closed once.
int32_t FileClose(HostFile *f) {
  MemFile *m = Self(f);
  if (!m->isSub || !m->open) __builtin_trap();  // closing the host's file, or twice
  m->open = false;
  return 0;
}

// A short count is not an error: at or past the end of a file that does not fail, the result is 0
// with *got at 0. *got is cleared before the failing return too, so the caller sees no stale
// count.
int32_t FileRead(HostFile *f, void *buffer, uint32_t count, uint32_t *got) {
  MemFile *m = Self(f);
  if (!m->open || !got) __builtin_trap();
  *got = 0;
  if (m->readFails && m->position >= m->bytes.size() / 2) return -1;
  if (m->position >= m->bytes.size()) return 0;
  // Cannot wrap, because the position is below the size here, and the cut to count keeps n within
  // 32 bits.
  size_t n = m->bytes.size() - m->position;
  if (n > count) n = count;
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += static_cast<uint32_t>(n);
  *got = static_cast<uint32_t>(n);
  return 0;
}

int32_t FileSeek(HostFile *f, uint16_t mode, uint32_t offset) {
  MemFile *m = Self(f);
  if (!m->open) __builtin_trap();
  // Mode 2 counts from the end in wrapping 32-bit arithmetic: on 100 bytes an offset of 0xFFFFFFF6
  // gives position 90. Positions past the end are accepted and left for FileRead to handle; an
  // unknown mode fails and leaves the position as it was.
  if (mode == 2)
    m->position = static_cast<uint32_t>(m->bytes.size()) + offset;
  else if (mode == 0)
    m->position = offset;
  else
    return -1;
  return 0;
}

int32_t FileTell(HostFile *f, uint32_t *position) {
  MemFile *m = Self(f);
  if (!m->open || !position) __builtin_trap();
  *position = m->position;
  return 0;
}

int32_t FileQuery(HostFile *f, uint32_t query, void *) {
  return query == 4 && Self(f)->compound ? 0 : 1;
}

const char kSummaryName[] = "\005SummaryInformation";

// Opens a view or a stream as a new MemFile with its own copy of the bytes and its own position,
// so reading it does not move the parent. *newFile is null on each failing return.
int32_t FileOpenSub(HostFile **newFile, uint32_t kind, const SubFileSpec *request, uint32_t) {
  if (!newFile || !request || !request->Parent) __builtin_trap();
  MemFile *parent = Self(request->Parent);
  FuzzSession *s = parent->session;
  *newFile = nullptr;
  if (kind == DF_SUBFILE_RANGE) {
    // The one range the filter may ask for starts at byte 128. A parent of 128 bytes or fewer
    // gives an empty view, not a failure; one of 130 gives a view of 2 bytes. The view keeps the
    // parent's compound flag, so streams can be opened from it as well.
    if (request->u.Range.Start != 128) __builtin_trap();
    std::vector<uint8_t> rest;
    if (parent->bytes.size() > 128)
      rest.assign(parent->bytes.begin() + 128, parent->bytes.end());
    *newFile = s->Make(std::move(rest), parent->compound, true)->c();
    return 0;
  }
  if (kind != DF_SUBFILE_STREAM) return -1;
  // The name must be a NUL-terminated string inside the request.
  if (!std::memchr(request->u.StreamName, 0, sizeof request->u.StreamName)) __builtin_trap();
  if (!parent->compound) return -1;
  if (std::strcmp(request->u.StreamName, "PP40") == 0) {
    if (s->input->container & kNoPp40) return -1;
    // The stream has the same bytes as the parent, without any real container layout around them.
    // It is itself not compound, so asking it for a stream fails.
    MemFile *stream = s->Make(parent->bytes, false, true);
    stream->readFails = s->input->container & kReadFails;
    *newFile = stream->c();
    return 0;
  }
  if (std::strcmp(request->u.StreamName, kSummaryName) == 0 &&
      (s->input->container & kSummary)) {
    *newFile = s->Make(s->input->summary, false, true)->c();
    return 0;
  }
  return -1;
}

}  // namespace detail

MemFile *FuzzSession::Make(std::vector<uint8_t> bytes, bool compound, bool sub) {
  auto f = std::make_unique<MemFile>();
  f->ref.self = f.get();
  f->ref.ops.Close = FileClose;
  f->ref.ops.Read = FileRead;
  f->ref.ops.Seek = FileSeek;
  f->ref.ops.Tell = FileTell;
  f->ref.ops.QueryFile = FileQuery;
  f->ref.ops.OpenSubFile = FileOpenSub;
  f->session = this;
  f->bytes = std::move(bytes);
  f->compound = compound;
  f->isSub = sub;
  files.push_back(std::move(f));
  return files.back().get();
}

FuzzFiles::FuzzFiles(const FuzzInput &input) : session_(std::make_unique<FuzzSession>()) {
  // Keeps the address, not a copy: the input must outlive this object, because FileOpenSub reads
  // its flags and summary later.
  session_->input = &input;
  // Must be the first Make of the session, since root() answers files.front().
  MemFile *root = session_->Make(input.file, input.container & kCompound, false);
  // In a compound input the read failure belongs to the "PP40" stream, set in FileOpenSub, and the
  // root itself reads normally.
  if (!(input.container & kCompound)) root->readFails = input.container & kReadFails;
}
FuzzFiles::~FuzzFiles() = default;
HostFile *FuzzFiles::root() {
  return session_->files.front()->c();
}
size_t FuzzFiles::openSubFiles() const {
  return session_->OpenSubFiles();
}

namespace {

// ---------------------------------------------------------------------------
// Output routines
// ---------------------------------------------------------------------------

class FuzzSink final : public dfhost::OutputSink {
 public:
  // Both arguments are kept as references and must live as long as the sink; DriveFilter's own
  // parameters do.
  FuzzSink(const FuzzInput &input, const std::function<void(const OutputEvent &)> &onEvent)
      : input_(input), onEvent_(onEvent) {}

  uint16_t slideEnd = 0;  // 2 or 3 once a read reported the end of its slide

  int32_t Character(uint16_t code) override {
    Event(DF_RTN_CHARACTER, code, {});
    return 0;
  }
  // The characters of a run are the events their own calls would be.
  bool ReceivesCharacterRuns() const override { return input_.host & kCharacterRuns; }
  int32_t Characters(const uint16_t *codes, uint32_t count) override {
    for (uint32_t i = 0; i < count; i++) Event(DF_RTN_CHARACTER, codes[i], {});
    return 0;
  }
  int32_t SpecialCharacter(uint16_t code) override {
    Event(DF_RTN_SPECIAL_CHARACTER, code, {});
    return 0;
  }
  int32_t TabStop(const int32_t *tab) override {
    Event(DF_RTN_TAB_STOP, 0, {}, tab, DF_TAB_BYTES);
    return 0;
  }
  int32_t Break(uint16_t code, uint16_t zero) override {
    Event(DF_RTN_BREAK, code, {zero});
    if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) slideEnd = code;
    if (code != DF_BREAK_OBJECT) return 0;
    // Numbers the object breaks alone, and question n is answered by bit n % 64 of stops. With
    // stops equal to 5, questions 0 and 2 are answered 1 and question 1 is answered 0; question 64
    // uses bit 0 again.
    uint32_t n = questions_++;
    return (input_.stops >> (n % 64)) & 1;
  }
  int32_t Section(uint32_t kind, uint32_t a, uint32_t b) override {
    Event(DF_RTN_SECTION, kind, {a, b});
    return 0;
  }
  dfhost::AbortAnswer AbortRead(uint32_t zero) override {
    Event(DF_RTN_ABORT, zero, {});
    return (input_.abort & kAbortReturns) ? dfhost::AbortAnswer::Return
                                          : dfhost::AbortAnswer::Leave;
  }
  int32_t PaletteBegin() override {
    Event(DF_RTN_PALETTE_BEGIN, 0, {});
    return 0;
  }
  int32_t PaletteColor(uint16_t r, uint16_t g, uint16_t b) override {
    if (r > 255 || g > 255 || b > 255) __builtin_trap();
    Event(DF_RTN_PALETTE_COLOR, 0, {r, g, b});
    return 0;
  }
  int32_t PaletteEnd() override {
    Event(DF_RTN_PALETTE_END, 0, {});
    return 0;
  }
  int32_t FontName(uint32_t one, const char *face) override {
    if (!face) __builtin_trap();
    size_t n = 0;
    // At most 32 characters (a Macintosh name may use all 32) and the NUL.
    while (n < DF_FACE_NAME_BYTES + 1 && face[n]) n++;
    if (n == DF_FACE_NAME_BYTES + 1) __builtin_trap();
    Event(DF_RTN_FONT_NAME, one, {}, face, n + 1);
    return 0;
  }
  int32_t SectionHeader(const uint32_t *header) override {
    Event(DF_RTN_SECTION_HEADER, 0, {}, header, DF_SECTION_BYTES);
    return 0;
  }
  int32_t ObjectRecord(uint32_t code, uint32_t size, const void *payload) override {
    // Size and pointer must agree both ways: an empty record with a pointer traps just as a sized
    // one without does.
    if ((size == 0) != (payload == nullptr)) __builtin_trap();
    Event(DF_RTN_OBJECT, code, {size}, payload, size);
    return 0;
  }
  int32_t AttributeRecord(uint32_t code, uint32_t size, const void *payload) override {
    if ((size == 0) != (payload == nullptr)) __builtin_trap();
    Event(DF_RTN_ATTRIBUTE, code, {size}, payload, size);
    return 0;
  }
  bool ReceivesExtensions() const override { return true; }
  int32_t ExtensionRecord(uint32_t code, uint32_t size, const void *payload) override {
    if ((size == 0) != (payload == nullptr)) __builtin_trap();
    Event(DF_RTN_EXTENSION, code, {size}, payload, size);
    return 0;
  }
  int32_t PictureInfo(const void *info) override {
    Event(DF_RTN_PICTURE_INFO, 0, {}, info, DF_PICTURE_BYTES);
    return 0;
  }
  int32_t TagBegin(uint32_t tag, uint32_t instance, const uint32_t *data) override {
    Event(DF_RTN_TAG_BEGIN, tag, {instance}, data, data ? 4 : 0);
    return 0;
  }
  int32_t TagEnd(uint32_t tag, int32_t instance) override {
    Event(DF_RTN_TAG_END, tag, {instance});
    return 0;
  }
  int32_t Bullet(uint32_t kind, uint32_t zero, const void *bullet) override {
    Event(DF_RTN_BULLET, kind, {zero}, bullet, DF_BULLET_BYTES);
    return 0;
  }
  int32_t PlacePicture(uint32_t zero, uint32_t number, const void *placement) override {
    Event(DF_RTN_PICTURE_PLACE, number, {zero}, placement, DF_PLACEMENT_BYTES);
    return 0;
  }
  int32_t TextColor(uint32_t zero, uint32_t colour) override {
    Event(DF_RTN_TEXT_COLOR, colour, {zero});
    return 0;
  }
  int32_t CharacterSet(uint32_t charSet) override {
    Event(DF_RTN_CHARSET, charSet, {});
    return 0;
  }
  int32_t RegisterPattern(uint32_t one, uint32_t size, uint32_t planes, const void *bitmap,
                          uint32_t *id) override {
    if (!id) __builtin_trap();
    Event(DF_RTN_PATTERN, one, {size, planes}, bitmap, size);
    *id = ++nextId_;
    return 0;
  }
  int32_t RegisterGradient(const void *descriptor, uint32_t *id) override {
    if (!id) __builtin_trap();
    Event(DF_RTN_GRADIENT, 0, {}, descriptor, DF_GRADIENT_BYTES);
    *id = ++nextId_;
    return 0;
  }
  int32_t TextAttribute(uint32_t code, int32_t a, int32_t b, int32_t c) override {
    Event(DF_RTN_TEXT_ATTRIBUTE, code, {a, b, c});
    return 0;
  }

 private:
  // Reads every byte of a payload the filter hands over, so that the
  // address sanitizer sees any byte that is not there.
  void Touch(const void *payload, size_t size) {
    if (size && !payload) __builtin_trap();
    // Volatile reads, and the volatile sink_ below, keep the compiler from dropping a loop whose
    // result nobody uses.
    const volatile uint8_t *p = static_cast<const volatile uint8_t *>(payload);
    uint8_t x = 0;
    for (size_t i = 0; i < size; i++) x ^= p[i];
    sink_ = static_cast<uint8_t>(sink_ + x);
  }

  void Event(int id, uint32_t code, std::vector<int64_t> args, const void *payload = nullptr,
             size_t size = 0) {
    // Comes before the listener test so that payloads are checked even when no onEvent is set.
    Touch(payload, size);
    if (!onEvent_) return;
    OutputEvent e;
    e.id = id;
    e.code = code;
    e.args = std::move(args);
    // The event gets its own copy, so a listener can keep it after the filter reuses its buffer.
    if (size)
      e.payload.assign(static_cast<const uint8_t *>(payload),
                       static_cast<const uint8_t *>(payload) + size);
    onEvent_(e);
  }

  const FuzzInput &input_;
  const std::function<void(const OutputEvent &)> &onEvent_;
  uint32_t questions_ = 0;
  uint32_t nextId_ = 0;
  volatile uint8_t sink_ = 0;
};

// Between calls the document holds no more than its bound (64 MiB and 16
// times its data), whatever the file claims.
void CheckMemory(const FilterProc *proc) {
  // A MemoryLimit of 0 is taken as no limit set.
  if (proc->Data.MemoryLimit && proc->Data.MemoryUsed > proc->Data.MemoryLimit)
    __builtin_trap();
}

}  // namespace

// The entry points in the orders the input asks for, which no viewing host
// uses: sections skipped or started twice, reads from garbage positions,
// more calls after AbortRead. The drive layer's instance guards the calls
// and installs the routines; the position moves and the closes are called
// unguarded, as a careless host would.
void DriveFilter(const FuzzInput &input, const DriveLimits &limits,
                 const std::function<void(const OutputEvent &)> &onEvent) {
  // Declared before the document, as the sink is, so both are destroyed after the instance that
  // was given them.
  FuzzFiles files(input);
  HostFile *root = files.root();

  FilterEntryTable table{};
  VwGetRtns(&table, DF_TABLE_VERSION);
  uint8_t info[64];
  // Goes one id past the last on purpose, to exercise the answer to an unknown id.
  for (uint16_t id = 0; id <= DF_INFO_LAST + 1; id++) table.GetInfo(info, id);

  FuzzSink sink(input, onEvent);
  dfhost::FilterInstance document(table, root, sink);
  if (!document.Allocate()) __builtin_trap();
  FilterProc *proc = document.proc();

  // Open has no fatal read errors: it never aborts.
  if (!document.Open(input.formatId)) __builtin_trap();
  const int16_t opened = document.lastResult();
  if (opened != DF_OPEN_OK) {
    // Besides success, just these two results are accepted from an open; any other value traps.
    if (opened != DF_OPEN_NOT_READABLE && opened != DF_OPEN_NO_PP40) __builtin_trap();
    // A failed open leaves nothing open on the host's side.
    if (files.openSubFiles() != 0) __builtin_trap();
    return;
  }

  uint8_t saved[kSaveSize];
  uint8_t garbage[kSaveSize];
  uint32_t reads = 0;
  for (uint32_t slide = 0; slide < limits.slides; slide++) {
    // With kNoSection the odd slides (1, 3, 5) go straight to reading without a section call.
    if (!((input.position & kNoSection) && (slide & 1))) {
      document.Section();
      if (input.position & kSectionTwice) document.Section();
      CheckMemory(proc);
    }
    sink.slideEnd = 0;
    for (uint32_t r = 0; r < limits.readsPerSlide && sink.slideEnd == 0; r++, reads++) {
      // reads runs on across slides, so the moved reads alternate: in slide 0 they are reads 1 and
      // 3, and if that slide used four, slide 1 starts with read 4 and moves at once, as 4 + 1 is
      // odd.
      bool moved = (input.position & kGarbagePosition) && ((reads + slide) & 1);
      if (moved) {
        // The position is taken by tell and then get, and put back by set and then seek; the
        // restore after the read keeps that second order.
        table.StreamTell(root, proc);
        table.GetData(saved, proc);
        for (size_t i = 0; i < kSaveSize; i++)
          garbage[i] = static_cast<uint8_t>(input.save[i] ^ (i == 0 ? reads : 0));
        table.SetData(garbage, proc);
        table.StreamSeek(root, proc);
      }
      document.Read();
      CheckMemory(proc);
      if (moved && (input.position & kRestorePosition)) {
        table.SetData(saved, proc);
        table.StreamSeek(root, proc);
      }
    }
    // A section end just leaves the read loop for the next slide, as does running out of reads;
    // the document end stops the drive.
    if (sink.slideEnd == DF_BREAK_DOCUMENT_END) break;
  }

  table.StreamClose(root, proc);
  // Close releases every stream and view the filter opened, and every block.
  if (files.openSubFiles() != 0 || proc->Data.MemoryUsed != 0) __builtin_trap();
  // Closing a sub-file again here would trap in FileClose.
  table.StreamClose(root, proc);  // a second close finds nothing
}

}  // namespace dffuzz
