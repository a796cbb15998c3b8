#include "bench_hosts.h"

#include <fstream>
#include <string>

#include "deckfilter/deckfilter.h"
#include "host/trace/trace_driver.h"
#include "host/trace/trace_recorder.h"

extern "C" {
#include "input/pp2stream.h"
}

namespace dfbench {

namespace {

// What the routines of the current document report to. The user values are
// 32 bits wide, too narrow for a pointer, so the state is per thread.
struct HostState {
  uint16_t lastBreak = 0;
  uint64_t calls = 0;
  std::string* text = nullptr;
};
thread_local HostState* g_state = nullptr;

enum class Mode { Null, Counting, Text };

// One routine of each exact type the filter calls. `Counted` decides whether
// the call is counted; the null host compiles the counting away.
template <Mode M>
struct Routines {
  static void Count() {
    if constexpr (M == Mode::Counting) ++g_state->calls;
  }
  static int32_t Character(uint16_t code, uint32_t, uint32_t) {
    Count();
    if constexpr (M == Mode::Text) g_state->text->push_back(static_cast<char>(code & 0xFF));
    return 0;
  }
  static int32_t Special(uint16_t code, uint32_t, uint32_t) {
    Count();
    if constexpr (M == Mode::Text)
      g_state->text->push_back(code == DF_SPECIAL_TAB ? '\t' : '\n');
    return 0;
  }
  static int32_t TabStop(const int32_t*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t Break(uint16_t code, uint16_t, uint32_t, uint32_t) {
    Count();
    const bool slideEnd = code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END;
    if (slideEnd) g_state->lastBreak = code;
    if constexpr (M == Mode::Text) {
      if (code == DF_BREAK_PARAGRAPH) g_state->text->push_back('\n');
      if (slideEnd) g_state->text->push_back('\f');
    }
    return 0;
  }
  static int32_t Section(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t Abort(uint32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t PaletteMark(uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t PaletteColor(uint16_t, uint16_t, uint16_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t FontName(uint32_t, const char*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t SectionHeader(const uint32_t*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t Record(uint32_t, uint32_t, const void*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t PictureInfo(const void*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t TagBegin(uint32_t, uint32_t, const uint32_t*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t TagEnd(uint32_t, int32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t Bullet(uint32_t, uint32_t, const void*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t PicturePlace(uint32_t, uint32_t, const void*, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t TextColor(uint32_t, uint32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t CharSet(uint32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }
  static int32_t Pattern(uint32_t, uint32_t, uint32_t, const void*, uint32_t* id, uint32_t,
                         uint32_t) {
    Count();
    *id = 1;
    return 0;
  }
  static int32_t Gradient(const void*, uint32_t* id, uint32_t, uint32_t) {
    Count();
    *id = 1;
    return 0;
  }
  static int32_t TextAttribute(uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {
    Count();
    return 0;
  }

  static void Install(const FilterEntryTable& t, FilterProc* proc) {
    auto set = [&](int id, auto fn) {
      t.SetSoRtn(static_cast<int16_t>(id), (DfRoutine)fn, proc);
    };
    set(DF_RTN_CHARACTER, &Character);
    set(DF_RTN_SPECIAL_CHARACTER, &Special);
    set(DF_RTN_TAB_STOP, &TabStop);
    set(DF_RTN_BREAK, &Break);
    set(DF_RTN_SECTION, &Section);
    set(DF_RTN_ABORT, &Abort);
    set(DF_RTN_PALETTE_BEGIN, &PaletteMark);
    set(DF_RTN_PALETTE_COLOR, &PaletteColor);
    set(DF_RTN_PALETTE_END, &PaletteMark);
    set(DF_RTN_FONT_NAME, &FontName);
    set(DF_RTN_SECTION_HEADER, &SectionHeader);
    set(DF_RTN_OBJECT, &Record);
    set(DF_RTN_ATTRIBUTE, &Record);
    set(DF_RTN_PICTURE_INFO, &PictureInfo);
    set(DF_RTN_TAG_BEGIN, &TagBegin);
    set(DF_RTN_TAG_END, &TagEnd);
    set(DF_RTN_BULLET, &Bullet);
    set(DF_RTN_PICTURE_PLACE, &PicturePlace);
    set(DF_RTN_TEXT_COLOR, &TextColor);
    set(DF_RTN_CHARSET, &CharSet);
    set(DF_RTN_PATTERN, &Pattern);
    set(DF_RTN_GRADIENT, &Gradient);
    set(DF_RTN_TEXT_ATTRIBUTE, &TextAttribute);
  }
};

// A document's slides, the way a viewing host pulls them; no position is
// saved, no stop is asked for.
template <Mode M>
RunResult Drive(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint16_t formatId,
                HostState& state) {
  const FilterEntryTable& t = FilterTable();
  dfhost::FileSession session;
  HostFile* file = session.OpenRoot(bytes).c_file();
  RunResult result;
  HostState* saved = g_state;
  g_state = &state;
  FilterProc* proc = t.AllocProc();
  if (proc == nullptr) {
    g_state = saved;
    return result;
  }
  uint32_t local = 0;
  t.LocalUp(0, &local, proc);
  Routines<M>::Install(t, proc);
  t.SetUser(0, 0, proc);
  FileInfo info{};
  if (t.StreamOpen(file, formatId, nullptr, &info, proc) == DF_OPEN_OK) {
    constexpr uint64_t kSectionLimit = 65536;
    while (result.slides < kSectionLimit) {
      ++result.slides;
      state.lastBreak = 0;
      t.StreamSection(file, proc);
      t.StreamRead(file, proc);
      if (state.lastBreak != DF_BREAK_SECTION_END) break;
    }
    result.completed = state.lastBreak == DF_BREAK_DOCUMENT_END;
    t.StreamClose(file, proc);
  }
  t.FreeProc(proc);
  g_state = saved;
  result.records = state.calls;
  return result;
}

}  // namespace

const FilterEntryTable& FilterTable() {
  static const FilterEntryTable table = [] {
    FilterEntryTable t{};
    VwGetRtns(&t, DF_TABLE_VERSION);
    return t;
  }();
  return table;
}

RunResult RawPass(const std::shared_ptr<const dfhost::ByteSource>& bytes) {
  dfhost::FileSession session;
  HostFile* file = session.OpenRoot(bytes).c_file();
  RunResult result;
  Pp2Stream* s = Pp2Open(file);
  if (s == nullptr) return result;
  uint64_t sum = 0;
  for (uint16_t c; (c = Pp2Getc(s)) != 0xFFFF;) sum += c;
  Pp2Close(s);
  result.completed = true;
  result.checksum = sum;
  return result;
}

RunResult NullTraversal(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                        uint16_t formatId) {
  HostState state;
  return Drive<Mode::Null>(bytes, formatId, state);
}

RunResult CountingTraversal(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                            uint16_t formatId) {
  HostState state;
  return Drive<Mode::Counting>(bytes, formatId, state);
}

RunResult CollectText(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint16_t formatId,
                      std::string* text) {
  std::string local;
  HostState state;
  state.text = text != nullptr ? text : &local;
  RunResult result = Drive<Mode::Text>(bytes, formatId, state);
  result.checksum = state.text->size();
  return result;
}

RunResult TraceToNull(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                      uint16_t formatId) {
  std::ofstream sink("/dev/null", std::ios::binary);
  dfhost::TraceRecorder recorder(sink, {});
  dfhost::FileSession session(&recorder);
  HostFile* file = session.OpenRoot(bytes).c_file();
  dfhost::DriveOptions options;
  options.formatId = formatId;
  const dfhost::DriveResult r = dfhost::DriveDocument(FilterTable(), file, recorder, options);
  RunResult result;
  result.completed = r.end == dfhost::DocumentEnd::Completed;
  result.slides = r.sections;
  return result;
}

}  // namespace dfbench
