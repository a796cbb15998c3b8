#include "model_driver.h"

#include <csetjmp>

#include "host/trace/trace_driver.h"

namespace dfhost::model {

namespace {

// The builder that the output routines of this thread feed, and where
// AbortRead leaves to.
struct Active {
  ModelBuilder* builder = nullptr;
  std::jmp_buf* abortTarget = nullptr;
  bool aborted = false;
  uint16_t slideEnd = 0;
};
thread_local Active g_active;

ModelBuilder& B() {
  return *g_active.builder;
}

int32_t OnCharacter(uint16_t code, uint32_t, uint32_t) {
  B().Character(code);
  return 0;
}
int32_t OnSpecial(uint16_t code, uint32_t, uint32_t) {
  B().SpecialCharacter(code);
  return 0;
}
int32_t OnTabStop(const int32_t* record, uint32_t, uint32_t) {
  B().TabStopRecord(record);
  return 0;
}
int32_t OnBreak(uint16_t code, uint16_t, uint32_t, uint32_t) {
  if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) g_active.slideEnd = code;
  return B().Break(code);
}
int32_t OnSection(uint32_t kind, uint32_t, uint32_t, uint32_t, uint32_t) {
  B().DeclareSection(kind);
  return 0;
}
int32_t OnAbort(uint32_t, uint32_t, uint32_t) {
  g_active.aborted = true;
  if (g_active.abortTarget != nullptr) std::longjmp(*g_active.abortTarget, 1);
  return 0;
}
int32_t OnPaletteBegin(uint32_t, uint32_t) {
  B().PaletteBegin();
  return 0;
}
int32_t OnPaletteColor(uint16_t red, uint16_t green, uint16_t blue, uint32_t, uint32_t) {
  B().PaletteColor(red, green, blue);
  return 0;
}
int32_t OnPaletteEnd(uint32_t, uint32_t) {
  B().PaletteEnd();
  return 0;
}
int32_t OnFontName(uint32_t, const char* faceName, uint32_t, uint32_t) {
  B().FontName(faceName);
  return 0;
}
int32_t OnSectionHeader(const uint32_t* header, uint32_t, uint32_t) {
  B().SectionHeader(header);
  return 0;
}
int32_t OnObject(uint32_t code, uint32_t size, const void* payload, uint32_t, uint32_t) {
  B().ObjectRecord(code, size, payload);
  return 0;
}
int32_t OnAttribute(uint32_t code, uint32_t size, const void* payload, uint32_t, uint32_t) {
  B().AttributeRecord(code, size, payload);
  return 0;
}
int32_t OnPictureInfo(const void* info, uint32_t, uint32_t) {
  B().PictureInfoRecord(info);
  return 0;
}
int32_t OnTagBegin(uint32_t tag, uint32_t instance, const uint32_t* data, uint32_t, uint32_t) {
  B().TagBegin(tag, instance, data);
  return 0;
}
int32_t OnTagEnd(uint32_t tag, int32_t instance, uint32_t, uint32_t) {
  B().TagEnd(tag, instance);
  return 0;
}
int32_t OnBullet(uint32_t kind, uint32_t, const void* bullet, uint32_t, uint32_t) {
  B().BulletDefinition(kind, bullet);
  return 0;
}
int32_t OnPlacePicture(uint32_t, uint32_t number, const void* placement, uint32_t, uint32_t) {
  B().PlacePicture(number, placement);
  return 0;
}
int32_t OnTextColor(uint32_t, uint32_t colour, uint32_t, uint32_t) {
  B().TextColor(colour);
  return 0;
}
int32_t OnCharSet(uint32_t charSet, uint32_t, uint32_t) {
  B().CharacterSet(charSet);
  return 0;
}
int32_t OnPattern(uint32_t, uint32_t size, uint32_t, const void* bitmap, uint32_t* id, uint32_t,
                  uint32_t) {
  const uint32_t value = B().RegisterPattern(size, bitmap);
  if (id != nullptr) *id = value;
  return 0;
}
int32_t OnGradient(const void* descriptor, uint32_t* id, uint32_t, uint32_t) {
  const uint32_t value = B().RegisterGradient(descriptor);
  if (id != nullptr) *id = value;
  return 0;
}
int32_t OnTextAttribute(uint32_t code, int32_t v1, int32_t v2, int32_t v3, uint32_t, uint32_t) {
  B().TextAttribute(code, v1, v2, v3);
  return 0;
}

int32_t OnExtension(uint32_t code, uint32_t size, const void* payload, uint32_t, uint32_t) {
  B().ExtensionRecord(code, size, payload);
  return 0;
}

template <typename Fn>
void Install(const FilterEntryTable& table, FilterProc* proc, int16_t id, Fn fn) {
  table.SetSoRtn(id, reinterpret_cast<DfRoutine>(fn), proc);
}

void InstallRoutines(const FilterEntryTable& t, FilterProc* p) {
  Install(t, p, DF_RTN_CHARACTER, static_cast<DfEmitCharacterFn>(OnCharacter));
  Install(t, p, DF_RTN_SPECIAL_CHARACTER, static_cast<DfEmitSpecialCharacterFn>(OnSpecial));
  Install(t, p, DF_RTN_TAB_STOP, static_cast<DfEmitTabStopFn>(OnTabStop));
  Install(t, p, DF_RTN_BREAK, static_cast<DfReportBreakFn>(OnBreak));
  Install(t, p, DF_RTN_SECTION, static_cast<DfDeclareSectionFn>(OnSection));
  Install(t, p, DF_RTN_ABORT, static_cast<DfAbortReadFn>(OnAbort));
  Install(t, p, DF_RTN_PALETTE_BEGIN, static_cast<DfPaletteMarkFn>(OnPaletteBegin));
  Install(t, p, DF_RTN_PALETTE_COLOR, static_cast<DfAddPaletteColorFn>(OnPaletteColor));
  Install(t, p, DF_RTN_PALETTE_END, static_cast<DfPaletteMarkFn>(OnPaletteEnd));
  Install(t, p, DF_RTN_FONT_NAME, static_cast<DfEmitFontNameFn>(OnFontName));
  Install(t, p, DF_RTN_SECTION_HEADER, static_cast<DfEmitSectionHeaderFn>(OnSectionHeader));
  Install(t, p, DF_RTN_OBJECT, static_cast<DfEmitRecordFn>(OnObject));
  Install(t, p, DF_RTN_ATTRIBUTE, static_cast<DfEmitRecordFn>(OnAttribute));
  Install(t, p, DF_RTN_PICTURE_INFO, static_cast<DfEmitPictureInfoFn>(OnPictureInfo));
  Install(t, p, DF_RTN_TAG_BEGIN, static_cast<DfBeginTaggedItemFn>(OnTagBegin));
  Install(t, p, DF_RTN_TAG_END, static_cast<DfEndTaggedItemFn>(OnTagEnd));
  Install(t, p, DF_RTN_BULLET, static_cast<DfEmitBulletDefinitionFn>(OnBullet));
  Install(t, p, DF_RTN_PICTURE_PLACE, static_cast<DfPlacePictureFn>(OnPlacePicture));
  Install(t, p, DF_RTN_TEXT_COLOR, static_cast<DfEmitTextColorFn>(OnTextColor));
  Install(t, p, DF_RTN_CHARSET, static_cast<DfEmitCharacterSetFn>(OnCharSet));
  Install(t, p, DF_RTN_PATTERN, static_cast<DfRegisterPatternFn>(OnPattern));
  Install(t, p, DF_RTN_GRADIENT, static_cast<DfRegisterGradientFn>(OnGradient));
  Install(t, p, DF_RTN_TEXT_ATTRIBUTE, static_cast<DfEmitTextAttributeFn>(OnTextAttribute));
  // The slide model takes what the files carry beyond the drawing records.
  Install(t, p, DF_RTN_EXTENSION, static_cast<DfEmitRecordFn>(OnExtension));
}

using Call = EntryCall;
using CallFn = EntryCallFn;

// Answers false when the filter left the call through AbortRead. Nothing
// with a destructor lives in this frame, so the jump skips no cleanup.
bool Guarded(CallFn fn, Call* call) {
  std::jmp_buf target;
  g_active.abortTarget = &target;
  g_active.aborted = false;
  if (setjmp(target) != 0) {
    g_active.abortTarget = nullptr;
    return false;
  }
  fn(call);
  g_active.abortTarget = nullptr;
  return !g_active.aborted;
}

// Restores the thread's previous builder when a load ends, however it ends.
class ActiveScope {
 public:
  explicit ActiveScope(ModelBuilder& builder) : saved_(g_active) {
    g_active = Active{};
    g_active.builder = &builder;
  }
  ~ActiveScope() { g_active = saved_; }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  Active saved_;
};

}  // namespace

SlideReader::SlideReader(const FilterEntryTable& table, HostFile* file,
                         const LoadOptions& options)
    : builder_(options.limits), sectionLimit_(options.sectionLimit) {
  call_ = Call{&table, file, nullptr, options.formatId, &info_, 0};
  done_ = true;
  if (!MissingEntryPoint(table).empty()) {
    end_ = LoadEnd::MissingEntry;
    return;
  }
  call_.proc = table.AllocProc();
  if (call_.proc == nullptr) {
    end_ = LoadEnd::NoInstance;
    return;
  }
  ActiveScope scope(builder_);
  uint32_t localValue = 0;
  table.LocalUp(0, &localValue, call_.proc);
  InstallRoutines(table, call_.proc);
  table.SetUser(1, 2, call_.proc);
  opened_ = Guarded(CallOpen, &call_);
  if (!opened_) {
    // VwStreamClose is owed even to an open that was abandoned.
    opened_ = true;
    end_ = LoadEnd::Aborted;
    Finish();
  } else if (call_.result != DF_OPEN_OK) {
    opened_ = false;
    end_ = LoadEnd::OpenFailed;
    Finish();
  } else {
    builder_.OpenedWith(info_.FileCharSet);
    done_ = false;
  }
}

SlideReader::~SlideReader() {
  if (call_.proc == nullptr) return;
  ActiveScope scope(builder_);
  Finish();
}

void SlideReader::Finish() {
  done_ = true;
  if (call_.proc == nullptr) return;
  if (opened_) Guarded(CallClose, &call_);
  opened_ = false;
  call_.table->FreeProc(call_.proc);
  call_.proc = nullptr;
}

bool SlideReader::Next() {
  if (done_) return false;
  ActiveScope scope(builder_);
  auto fail = [this](LoadEnd why) {
    end_ = why;
    Finish();
    return false;
  };
  if (sections_ == sectionLimit_) return fail(LoadEnd::Limit);
  ++sections_;
  if (!Guarded(CallSection, &call_)) return fail(LoadEnd::Aborted);
  for (uint32_t reads = 0;; ++reads) {
    if (reads == sectionLimit_) return fail(LoadEnd::Limit);
    g_active.slideEnd = 0;
    if (!Guarded(CallRead, &call_)) return fail(LoadEnd::Aborted);
    if (g_active.slideEnd == DF_BREAK_DOCUMENT_END) {
      end_ = LoadEnd::Completed;
      Finish();
      return true;
    }
    if (g_active.slideEnd == DF_BREAK_SECTION_END) return true;
  }
}

LoadResult LoadDocument(const FilterEntryTable& table, HostFile* file,
                        const LoadOptions& options) {
  LoadResult result;
  SlideReader reader(table, file, options);
  while (reader.Next()) {
    if (reader.builder().HeldBytes() > options.heldBytes) reader.builder().ReleaseSlides();
  }
  result.end = reader.end();
  result.openResult = reader.end() == LoadEnd::OpenFailed ? reader.openResult() : 0;
  result.info = reader.info();
  result.document = reader.builder().Take();
  return result;
}

}  // namespace dfhost::model
