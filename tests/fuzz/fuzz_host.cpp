#include "fuzz_host.h"

extern "C" {
#include "interface/instance.h"
}

#include <cstring>

namespace dffuzz {

namespace detail {

// ---------------------------------------------------------------------------
// File objects
// ---------------------------------------------------------------------------

struct MemFile;

// The C record first, so the filter's HostFile address is the object's.
struct MemFileRef {
  HostFile ops;
  MemFile *self;
};

struct MemFile {
  MemFileRef ref{};
  FuzzSession *session = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  bool compound = false;
  bool readFails = false;  // Read fails once past the first half
  bool isSub = false;
  bool open = true;
  HostFile *c() { return &ref.ops; }
};

MemFile *Self(HostFile *f) {
  return reinterpret_cast<MemFileRef *>(f)->self;
}

}  // namespace detail

using namespace detail;

struct FuzzSession {
  const FuzzInput *input = nullptr;
  std::vector<std::unique_ptr<MemFile>> files;

  MemFile *Make(std::vector<uint8_t> bytes, bool compound, bool sub);
  size_t OpenSubFiles() const {
    size_t n = 0;
    for (const auto &f : files) n += f->isSub && f->open;
    return n;
  }
};

namespace detail {

int32_t FileClose(HostFile *f) {
  MemFile *m = Self(f);
  if (!m->isSub || !m->open) __builtin_trap();  // closing the host's file, or twice
  m->open = false;
  return 0;
}

int32_t FileRead(HostFile *f, void *buffer, uint32_t count, uint32_t *got) {
  MemFile *m = Self(f);
  if (!m->open || !got) __builtin_trap();
  *got = 0;
  if (m->readFails && m->position >= m->bytes.size() / 2) return -1;
  if (m->position >= m->bytes.size()) return 0;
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

int32_t FileOpenSub(HostFile **newFile, uint32_t kind, const SubFileSpec *request, uint32_t) {
  if (!newFile || !request || !request->Parent) __builtin_trap();
  MemFile *parent = Self(request->Parent);
  FuzzSession *s = parent->session;
  *newFile = nullptr;
  if (kind == DF_SUBFILE_RANGE) {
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
  session_->input = &input;
  MemFile *root = session_->Make(input.file, input.container & kCompound, false);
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

struct Host {
  const FuzzInput *input = nullptr;
  const std::function<void(const OutputEvent &)> *onEvent = nullptr;
  std::jmp_buf abortTarget;
  bool guarded = false;  // abortTarget is armed
  bool aborted = false;
  uint32_t questions = 0;
  uint16_t slideEnd = 0;
  uint32_t nextId = 0;
  volatile uint8_t sink = 0;
};

Host *g_host = nullptr;  // the fuzzer runs one input at a time

// Reads every byte of a payload the filter hands over, so that the address
// sanitizer sees any byte that is not there.
void Touch(const void *payload, size_t size) {
  if (size && !payload) __builtin_trap();
  const volatile uint8_t *p = static_cast<const volatile uint8_t *>(payload);
  uint8_t x = 0;
  for (size_t i = 0; i < size; i++) x ^= p[i];
  g_host->sink = static_cast<uint8_t>(g_host->sink + x);
}

void Event(int id, uint32_t code, std::vector<int64_t> args, const void *payload = nullptr,
           size_t size = 0) {
  Touch(payload, size);
  if (!g_host->onEvent || !*g_host->onEvent) return;
  OutputEvent e;
  e.id = id;
  e.code = code;
  e.args = std::move(args);
  if (size)
    e.payload.assign(static_cast<const uint8_t *>(payload),
                     static_cast<const uint8_t *>(payload) + size);
  (*g_host->onEvent)(e);
}

int32_t RCharacter(uint16_t code, uint32_t, uint32_t) {
  Event(DF_RTN_CHARACTER, code, {});
  return 0;
}
int32_t RSpecial(uint16_t code, uint32_t, uint32_t) {
  Event(DF_RTN_SPECIAL_CHARACTER, code, {});
  return 0;
}
int32_t RTab(const int32_t *tab, uint32_t, uint32_t) {
  Event(DF_RTN_TAB_STOP, 0, {}, tab, DF_TAB_BYTES);
  return 0;
}
int32_t RBreak(uint16_t code, uint16_t zero, uint32_t, uint32_t) {
  Event(DF_RTN_BREAK, code, {zero});
  if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) g_host->slideEnd = code;
  if (code != DF_BREAK_OBJECT) return 0;
  uint32_t n = g_host->questions++;
  return (g_host->input->stops >> (n % 64)) & 1;
}
int32_t RSection(uint32_t kind, uint32_t a, uint32_t b, uint32_t, uint32_t) {
  Event(DF_RTN_SECTION, kind, {a, b});
  return 0;
}
int32_t RAbort(uint32_t zero, uint32_t, uint32_t) {
  g_host->aborted = true;
  Event(DF_RTN_ABORT, zero, {});
  if (!(g_host->input->abort & kAbortReturns) && g_host->guarded)
    std::longjmp(g_host->abortTarget, 1);
  return 0;
}
int32_t RPaletteMark(uint32_t, uint32_t) {
  Event(DF_RTN_PALETTE_BEGIN, 0, {});
  return 0;
}
int32_t RPaletteColor(uint16_t r, uint16_t g, uint16_t b, uint32_t, uint32_t) {
  if (r > 255 || g > 255 || b > 255) __builtin_trap();
  Event(DF_RTN_PALETTE_COLOR, 0, {r, g, b});
  return 0;
}
int32_t RFontName(uint32_t one, const char *face, uint32_t, uint32_t) {
  if (!face) __builtin_trap();
  size_t n = 0;
  // At most 32 characters (a Macintosh name may use all 32) and the NUL.
  while (n < DF_FACE_NAME_BYTES + 1 && face[n]) n++;
  if (n == DF_FACE_NAME_BYTES + 1) __builtin_trap();
  Event(DF_RTN_FONT_NAME, one, {}, face, n + 1);
  return 0;
}
int32_t RSectionHeader(const uint32_t *header, uint32_t, uint32_t) {
  Event(DF_RTN_SECTION_HEADER, 0, {}, header, DF_SECTION_BYTES);
  return 0;
}
int32_t RObject(uint32_t code, uint32_t size, const void *payload, uint32_t, uint32_t) {
  if ((size == 0) != (payload == nullptr)) __builtin_trap();
  Event(DF_RTN_OBJECT, code, {size}, payload, size);
  return 0;
}
int32_t RAttribute(uint32_t code, uint32_t size, const void *payload, uint32_t, uint32_t) {
  if ((size == 0) != (payload == nullptr)) __builtin_trap();
  Event(DF_RTN_ATTRIBUTE, code, {size}, payload, size);
  return 0;
}
int32_t RExtension(uint32_t code, uint32_t size, const void *payload, uint32_t, uint32_t) {
  if ((size == 0) != (payload == nullptr)) __builtin_trap();
  Event(DF_RTN_EXTENSION, code, {size}, payload, size);
  return 0;
}
int32_t RPictureInfo(const void *info, uint32_t, uint32_t) {
  Event(DF_RTN_PICTURE_INFO, 0, {}, info, DF_PICTURE_BYTES);
  return 0;
}
int32_t RTagBegin(uint32_t tag, uint32_t instance, const uint32_t *data, uint32_t, uint32_t) {
  Event(DF_RTN_TAG_BEGIN, tag, {instance}, data, data ? 4 : 0);
  return 0;
}
int32_t RTagEnd(uint32_t tag, int32_t instance, uint32_t, uint32_t) {
  Event(DF_RTN_TAG_END, tag, {instance});
  return 0;
}
int32_t RBullet(uint32_t kind, uint32_t zero, const void *bullet, uint32_t, uint32_t) {
  Event(DF_RTN_BULLET, kind, {zero}, bullet, DF_BULLET_BYTES);
  return 0;
}
int32_t RPlacePicture(uint32_t zero, uint32_t number, const void *placement, uint32_t,
                      uint32_t) {
  Event(DF_RTN_PICTURE_PLACE, number, {zero}, placement, DF_PLACEMENT_BYTES);
  return 0;
}
int32_t RTextColor(uint32_t zero, uint32_t colour, uint32_t, uint32_t) {
  Event(DF_RTN_TEXT_COLOR, colour, {zero});
  return 0;
}
int32_t RCharSet(uint32_t charSet, uint32_t, uint32_t) {
  Event(DF_RTN_CHARSET, charSet, {});
  return 0;
}
int32_t RPattern(uint32_t one, uint32_t size, uint32_t planes, const void *bitmap, uint32_t *id,
                 uint32_t, uint32_t) {
  if (!id) __builtin_trap();
  Event(DF_RTN_PATTERN, one, {size, planes}, bitmap, size);
  *id = ++g_host->nextId;
  return 0;
}
int32_t RGradient(const void *descriptor, uint32_t *id, uint32_t, uint32_t) {
  if (!id) __builtin_trap();
  Event(DF_RTN_GRADIENT, 0, {}, descriptor, DF_GRADIENT_BYTES);
  *id = ++g_host->nextId;
  return 0;
}
int32_t RTextAttribute(uint32_t code, int32_t a, int32_t b, int32_t c, uint32_t, uint32_t) {
  Event(DF_RTN_TEXT_ATTRIBUTE, code, {a, b, c});
  return 0;
}

void Install(const FilterEntryTable &t, FilterProc *proc) {
  auto set = [&](int id, auto fn) {
    t.SetSoRtn(static_cast<int16_t>(id), (DfRoutine)fn, proc);
  };
  set(DF_RTN_CHARACTER, RCharacter);
  set(DF_RTN_SPECIAL_CHARACTER, RSpecial);
  set(DF_RTN_TAB_STOP, RTab);
  set(DF_RTN_BREAK, RBreak);
  set(DF_RTN_SECTION, RSection);
  set(DF_RTN_ABORT, RAbort);
  set(DF_RTN_PALETTE_BEGIN, RPaletteMark);
  set(DF_RTN_PALETTE_COLOR, RPaletteColor);
  set(DF_RTN_PALETTE_END, RPaletteMark);
  set(DF_RTN_FONT_NAME, RFontName);
  set(DF_RTN_SECTION_HEADER, RSectionHeader);
  set(DF_RTN_OBJECT, RObject);
  set(DF_RTN_ATTRIBUTE, RAttribute);
  set(DF_RTN_PICTURE_INFO, RPictureInfo);
  set(DF_RTN_TAG_BEGIN, RTagBegin);
  set(DF_RTN_TAG_END, RTagEnd);
  set(DF_RTN_BULLET, RBullet);
  set(DF_RTN_PICTURE_PLACE, RPlacePicture);
  set(DF_RTN_TEXT_COLOR, RTextColor);
  set(DF_RTN_CHARSET, RCharSet);
  set(DF_RTN_PATTERN, RPattern);
  set(DF_RTN_GRADIENT, RGradient);
  set(DF_RTN_TEXT_ATTRIBUTE, RTextAttribute);
  set(DF_RTN_EXTENSION, RExtension);
}

}  // namespace

// An entry point call that AbortRead may leave by longjmp. setjmp runs in a
// frame of its own that stays alive while the call runs and whose locals
// never change after it, so optimised builds keep nothing in a register
// that the longjmp would clobber.
template <typename Call>
[[gnu::noinline]] void Guarded(Host &host, const Call &call) {
  host.guarded = true;
  if (setjmp(host.abortTarget) == 0) call();
  host.guarded = false;
}
#define GUARDED(host, call) Guarded((host), [&] { call; })

// Between calls the document holds no more than its bound (64 MiB and 16
// times its data), whatever the file claims.
void CheckMemory(const FilterProc *proc) {
  if (proc->Data.MemoryLimit && proc->Data.MemoryUsed > proc->Data.MemoryLimit)
    __builtin_trap();
}

void DriveFilter(const FuzzInput &input, const DriveLimits &limits,
                 const std::function<void(const OutputEvent &)> &onEvent) {
  FuzzFiles files(input);
  HostFile *root = files.root();

  Host host;
  host.input = &input;
  host.onEvent = &onEvent;
  g_host = &host;

  FilterEntryTable table{};
  VwGetRtns(&table, DF_TABLE_VERSION);
  uint8_t info[64];
  for (uint16_t id = 0; id <= DF_INFO_LAST + 1; id++) table.GetInfo(info, id);

  FilterProc *proc = table.AllocProc();
  if (!proc) __builtin_trap();
  uint32_t local = 0;
  table.LocalUp(0, &local, proc);
  Install(table, proc);
  table.SetUser(1, 2, proc);

  FileInfo fileInfo{};
  volatile int16_t opened = -1;
  GUARDED(host, opened = table.StreamOpen(root, input.formatId, nullptr, &fileInfo, proc));
  if (host.aborted) __builtin_trap();  // open has no fatal read errors
  if (opened != DF_OPEN_OK) {
    if (opened != DF_OPEN_NOT_READABLE && opened != DF_OPEN_NO_PP40) __builtin_trap();
    // A failed open leaves nothing open on the host's side.
    if (files.openSubFiles() != 0) __builtin_trap();
    table.FreeProc(proc);
    g_host = nullptr;
    return;
  }

  uint8_t saved[kSaveSize];
  uint8_t garbage[kSaveSize];
  uint32_t reads = 0;
  for (uint32_t slide = 0; slide < limits.slides; slide++) {
    if (!((input.position & kNoSection) && (slide & 1))) {
      GUARDED(host, table.StreamSection(root, proc));
      if (input.position & kSectionTwice) GUARDED(host, table.StreamSection(root, proc));
      CheckMemory(proc);
    }
    host.slideEnd = 0;
    for (uint32_t r = 0; r < limits.readsPerSlide && host.slideEnd == 0; r++, reads++) {
      bool moved = (input.position & kGarbagePosition) && ((reads + slide) & 1);
      if (moved) {
        table.StreamTell(root, proc);
        table.GetData(saved, proc);
        for (size_t i = 0; i < kSaveSize; i++)
          garbage[i] = static_cast<uint8_t>(input.save[i] ^ (i == 0 ? reads : 0));
        table.SetData(garbage, proc);
        table.StreamSeek(root, proc);
      }
      GUARDED(host, table.StreamRead(root, proc));
      CheckMemory(proc);
      if (moved && (input.position & kRestorePosition)) {
        table.SetData(saved, proc);
        table.StreamSeek(root, proc);
      }
    }
    if (host.slideEnd == DF_BREAK_DOCUMENT_END) break;
  }

  table.StreamClose(root, proc);
  // Close releases every stream and view the filter opened, and every block.
  if (files.openSubFiles() != 0 || proc->Data.MemoryUsed != 0) __builtin_trap();
  table.StreamClose(root, proc);  // a second close finds nothing
  table.FreeProc(proc);
  g_host = nullptr;
}

}  // namespace dffuzz
