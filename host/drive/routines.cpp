#include "host/drive/routines.h"

#include <array>

namespace dfhost {

namespace {

// Every output routine call reads it: in an ELF shared library the default
// model asks the dynamic loader for it each time (__tls_get_addr, 3 % of
// text's instructions). The initial-exec model reads it at a fixed offset
// from the thread pointer; one pointer fits the static TLS room that glibc
// keeps for libraries loaded later (Python's module loads this one so).
#if defined(__ELF__) && defined(__GNUC__)
#define DF_FIXED_TLS __attribute__((tls_model("initial-exec")))
#else
#define DF_FIXED_TLS
#endif

thread_local SinkActivation* t_current DF_FIXED_TLS = nullptr;

// Every routine but AbortRead: the sink's answer, or 0 when there is no
// sink to ask or it threw (which is kept, not passed on into the filter).
template <class Call>
int32_t Route(Call call) {
  SinkActivation* activation = SinkActivation::Current();
  if (activation == nullptr) return 0;
  OutputSink* sink = activation->Receiver();
  if (sink == nullptr) return 0;
  try {
    return call(*sink);
  } catch (...) {
    activation->Fail(std::current_exception());
  }
  return 0;
}

extern "C" {

static int32_t EmitCharacter(uint16_t code, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.Character(code); });
}

static int32_t EmitCharacters(const uint16_t* codes, uint32_t count, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.Characters(codes, count); });
}

static int32_t EmitSpecialCharacter(uint16_t code, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.SpecialCharacter(code); });
}

static int32_t EmitTabStop(const int32_t* record, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.TabStop(record); });
}

static int32_t ReportBreak(uint16_t code, uint16_t zero, uint32_t, uint32_t) {
  if (SinkActivation* activation = SinkActivation::Current()) activation->NoteBreak(code);
  return Route([&](OutputSink& s) { return s.Break(code, zero); });
}

static int32_t DeclareSection(uint32_t kind, uint32_t zero1, uint32_t zero2, uint32_t,
                              uint32_t) {
  return Route([&](OutputSink& s) { return s.Section(kind, zero1, zero2); });
}

static int32_t AbortRead(uint32_t zero, uint32_t, uint32_t) {
  SinkActivation* activation = SinkActivation::Current();
  if (activation == nullptr) return 0;
  AbortAnswer answer = AbortAnswer::Leave;
  if (OutputSink* sink = activation->Receiver()) {
    try {
      answer = sink->AbortRead(zero);
    } catch (...) {
      activation->Fail(std::current_exception());
    }
  }
  // Leaves with longjmp when asked to and a guarded call is running; no
  // object with a destructor is alive in this frame by then.
  activation->Aborted(answer);
  return 0;
}

static int32_t BeginPalette(uint32_t, uint32_t) {
  return Route([](OutputSink& s) { return s.PaletteBegin(); });
}

static int32_t AddPaletteColor(uint16_t red, uint16_t green, uint16_t blue, uint32_t,
                               uint32_t) {
  return Route([&](OutputSink& s) { return s.PaletteColor(red, green, blue); });
}

static int32_t EndPalette(uint32_t, uint32_t) {
  return Route([](OutputSink& s) { return s.PaletteEnd(); });
}

static int32_t EmitFontName(uint32_t one, const char* faceName, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.FontName(one, faceName); });
}

static int32_t EmitSectionHeader(const uint32_t* header, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.SectionHeader(header); });
}

static int32_t EmitObjectRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                uint32_t) {
  return Route([&](OutputSink& s) { return s.ObjectRecord(code, size, payload); });
}

static int32_t EmitAttributeRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                   uint32_t) {
  return Route([&](OutputSink& s) { return s.AttributeRecord(code, size, payload); });
}

static int32_t EmitPictureInfo(const void* info, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.PictureInfo(info); });
}

static int32_t BeginTaggedItem(uint32_t tag, uint32_t instance, const uint32_t* data, uint32_t,
                               uint32_t) {
  return Route([&](OutputSink& s) { return s.TagBegin(tag, instance, data); });
}

static int32_t EndTaggedItem(uint32_t tag, int32_t instance, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.TagEnd(tag, instance); });
}

static int32_t EmitBulletDefinition(uint32_t kind, uint32_t zero, const void* bullet, uint32_t,
                                    uint32_t) {
  return Route([&](OutputSink& s) { return s.Bullet(kind, zero, bullet); });
}

static int32_t PlacePicture(uint32_t zero, uint32_t pictureNumber, const void* placement,
                            uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.PlacePicture(zero, pictureNumber, placement); });
}

static int32_t EmitTextColor(uint32_t zero, uint32_t colour, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.TextColor(zero, colour); });
}

static int32_t EmitCharacterSet(uint32_t charSet, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.CharacterSet(charSet); });
}

static int32_t RegisterPattern(uint32_t one, uint32_t size, uint32_t planes, const void* bitmap,
                               uint32_t* id, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.RegisterPattern(one, size, planes, bitmap, id); });
}

static int32_t RegisterGradient(const void* descriptor, uint32_t* id, uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.RegisterGradient(descriptor, id); });
}

static int32_t EmitTextAttribute(uint32_t code, int32_t value1, int32_t value2, int32_t value3,
                                 uint32_t, uint32_t) {
  return Route([&](OutputSink& s) { return s.TextAttribute(code, value1, value2, value3); });
}

static int32_t EmitExtensionRecord(uint32_t code, uint32_t size, const void* payload, uint32_t,
                                   uint32_t) {
  return Route([&](OutputSink& s) { return s.ExtensionRecord(code, size, payload); });
}

// What a sink that ignores a routine gets in its place, by the routine's
// type: a call costs the filter no more than the call itself.
static int32_t IgnoreTabStop(const int32_t*, uint32_t, uint32_t) {
  return 0;
}

static int32_t IgnorePaletteMark(uint32_t, uint32_t) {
  return 0;
}

static int32_t IgnorePaletteColor(uint16_t, uint16_t, uint16_t, uint32_t, uint32_t) {
  return 0;
}

static int32_t IgnoreRecord(uint32_t, uint32_t, const void*, uint32_t, uint32_t) {
  return 0;
}

static int32_t IgnoreTextColor(uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}

static int32_t IgnoreTextAttribute(uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {
  return 0;
}

}  // extern "C"

// The conversion to the storage type is the one place where routine types
// are erased; the filter calls each slot with the type of its id.
template <class Fn>
DfRoutine Erase(Fn routine) {
  return reinterpret_cast<DfRoutine>(routine);
}

struct RoutineSlot {
  int16_t id;
  DfRoutine routine;
  DfRoutine ignore = nullptr;  // for a sink that ignores the id; null: none may
};

const std::array<RoutineSlot, 23> kRoutines = {{
    {DF_RTN_CHARACTER, Erase<DfEmitCharacterFn>(EmitCharacter)},
    {DF_RTN_SPECIAL_CHARACTER, Erase<DfEmitSpecialCharacterFn>(EmitSpecialCharacter)},
    {DF_RTN_TAB_STOP, Erase<DfEmitTabStopFn>(EmitTabStop),
     Erase<DfEmitTabStopFn>(IgnoreTabStop)},
    {DF_RTN_BREAK, Erase<DfReportBreakFn>(ReportBreak)},
    {DF_RTN_SECTION, Erase<DfDeclareSectionFn>(DeclareSection)},
    {DF_RTN_ABORT, Erase<DfAbortReadFn>(AbortRead)},
    {DF_RTN_PALETTE_BEGIN, Erase<DfPaletteMarkFn>(BeginPalette),
     Erase<DfPaletteMarkFn>(IgnorePaletteMark)},
    {DF_RTN_PALETTE_COLOR, Erase<DfAddPaletteColorFn>(AddPaletteColor),
     Erase<DfAddPaletteColorFn>(IgnorePaletteColor)},
    {DF_RTN_PALETTE_END, Erase<DfPaletteMarkFn>(EndPalette),
     Erase<DfPaletteMarkFn>(IgnorePaletteMark)},
    {DF_RTN_FONT_NAME, Erase<DfEmitFontNameFn>(EmitFontName)},
    {DF_RTN_SECTION_HEADER, Erase<DfEmitSectionHeaderFn>(EmitSectionHeader)},
    {DF_RTN_OBJECT, Erase<DfEmitRecordFn>(EmitObjectRecord)},
    {DF_RTN_ATTRIBUTE, Erase<DfEmitRecordFn>(EmitAttributeRecord),
     Erase<DfEmitRecordFn>(IgnoreRecord)},
    {DF_RTN_PICTURE_INFO, Erase<DfEmitPictureInfoFn>(EmitPictureInfo)},
    {DF_RTN_TAG_BEGIN, Erase<DfBeginTaggedItemFn>(BeginTaggedItem)},
    {DF_RTN_TAG_END, Erase<DfEndTaggedItemFn>(EndTaggedItem)},
    {DF_RTN_BULLET, Erase<DfEmitBulletDefinitionFn>(EmitBulletDefinition)},
    {DF_RTN_PICTURE_PLACE, Erase<DfPlacePictureFn>(PlacePicture)},
    {DF_RTN_TEXT_COLOR, Erase<DfEmitTextColorFn>(EmitTextColor),
     Erase<DfEmitTextColorFn>(IgnoreTextColor)},
    {DF_RTN_CHARSET, Erase<DfEmitCharacterSetFn>(EmitCharacterSet)},
    {DF_RTN_PATTERN, Erase<DfRegisterPatternFn>(RegisterPattern)},
    {DF_RTN_GRADIENT, Erase<DfRegisterGradientFn>(RegisterGradient)},
    {DF_RTN_TEXT_ATTRIBUTE, Erase<DfEmitTextAttributeFn>(EmitTextAttribute),
     Erase<DfEmitTextAttributeFn>(IgnoreTextAttribute)},
}};

}  // namespace

void InstallRoutines(const FilterEntryTable& table, FilterProc* proc, const OutputSink& sink) {
  for (const RoutineSlot& slot : kRoutines) {
    const bool ignored = slot.ignore != nullptr && sink.Ignores(slot.id);
    table.SetSoRtn(slot.id, ignored ? slot.ignore : slot.routine, proc);
  }
  if (sink.ReceivesExtensions()) {
    table.SetSoRtn(DF_RTN_EXTENSION,
                   sink.Ignores(DF_RTN_EXTENSION) ? Erase<DfEmitRecordFn>(IgnoreRecord)
                                                  : Erase<DfEmitRecordFn>(EmitExtensionRecord),
                   proc);
  }
  if (sink.ReceivesCharacterRuns())
    table.SetSoRtn(DF_RTN_CHARACTERS, Erase<DfEmitCharactersFn>(EmitCharacters), proc);
}

SinkActivation::Scope::Scope(SinkActivation& activation)
    : activation_(activation), previous_(t_current) {
  t_current = &activation_;
}

SinkActivation::Scope::~Scope() {
  if (t_current == &activation_) t_current = previous_;
}

SinkActivation* SinkActivation::Current() {
  return t_current;
}

// setjmp in a frame of its own that stays alive while the call runs, whose
// locals do not change after it: nothing an optimised build keeps in a
// register is clobbered by the longjmp back.
[[gnu::noinline]] bool SinkActivation::Guarded(void (*call)(void*), void* arguments) {
  std::jmp_buf target;
  std::jmp_buf* const outer = target_;
  target_ = &target;
  if (setjmp(target) != 0) {
    target_ = outer;
    return false;
  }
  call(arguments);
  target_ = outer;
  return true;
}

void SinkActivation::Fail(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
}

OutputSink* SinkActivation::Receiver() {
  ++routineCalls_;
  return failure_ ? nullptr : &sink_;
}

void SinkActivation::NoteBreak(uint16_t code) {
  if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) slideEnd_ = code;
}

void SinkActivation::Aborted(AbortAnswer answer) {
  abortCalled_ = true;
  if (answer == AbortAnswer::Leave && target_ != nullptr) std::longjmp(*target_, 1);
}

}  // namespace dfhost
