/*
 * Stands in for the host of the filter: static routines write down the calls they receive, in
 * order, and tests compare the list. Install registers them together with the recorder's address
 * as two user values; these come back as the last two arguments of a routine, and From turns them
 * into the recorder again. The recorder must therefore stay at the same address while the proc is
 * in use. Some of its state steers the filter instead of logging it: answers to object breaks, and
 * a character count at which control leaves by longjmp. TestProc ties a proc and its recorder
 * together.
 */
#include "test_support.h"

namespace dftest {

namespace {
// User values carry the recorder's address in two halves, so that the
// recorder works on 32- and 64-bit hosts alike.
uint32_t Lo(const void *p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint32_t Hi(const void *p) {
  // Widening comes first because shifting a 32-bit value by 32 is undefined; on 32-bit hosts the
  // result is 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}
}  // namespace

// u1 is the low half and u2 the high one, the order Install passes to VwSetUser. Swapped halves
// would give a wrong pointer.
Recorder *Recorder::From(uint32_t u1, uint32_t u2) {
  return reinterpret_cast<Recorder *>(
      static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

void Recorder::TakeCharacter(uint16_t code) {
  Add({DF_RTN_CHARACTER, {code}, {}, {}});
  // The count covers single characters and runs alike and goes on even with no jump set. With
  // leaveAtCharacter 3 the third character is recorded first and then leaves.
  if (++characters_ == leaveAtCharacter && leaveTo != nullptr) {
    leftInsideRun = insideRun_;
    // Control returns to the setjmp with value 1, and the frames in between are dropped without
    // running destructors. The temporary Call above is already destroyed by then.
    std::longjmp(*leaveTo, 1);
  }
}

struct RecorderRoutines {
  static int32_t Char(uint16_t code, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->TakeCharacter(code);
    return 0;
  }
  // A run is spread into single character calls, so the list looks the same whichever routine
  // delivered the text; runs keeps the lengths.
  static int32_t Chars(const uint16_t *codes, uint32_t count, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    r->runs.push_back(count);
    for (uint32_t i = 0; i < count; i++) {
      // For three characters this is true, true, false: leaving at the last one does not count as
      // inside the run.
      r->insideRun_ = i + 1 < count;
      r->TakeCharacter(codes[i]);
    }
    r->insideRun_ = false;
    return 0;
  }
  static int32_t Special(uint16_t code, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_SPECIAL_CHARACTER, {code}, {}, {}});
    return 0;
  }
  static int32_t Tab(const int32_t *t, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_TAB_STOP, {}, Words(t, DF_TAB_BYTES), {}});
    return 0;
  }
  static int32_t Break(uint16_t code, uint16_t zero, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    r->Add({DF_RTN_BREAK, {code, zero}, {}, {}});
    // Answers are used up front first and by object breaks only; other breaks, or an empty list,
    // get 0.
    if (code == DF_BREAK_OBJECT && !r->stopAnswers.empty()) {
      uint16_t v = r->stopAnswers.front();
      r->stopAnswers.erase(r->stopAnswers.begin());
      return v;
    }
    return 0;
  }
  static int32_t Section(uint32_t k, uint32_t z1, uint32_t z2, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_SECTION, {k, z1, z2}, {}, {}});
    return 0;
  }
  static int32_t Abort(uint32_t z, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_ABORT, {z}, {}, {}});
    return 0;  // returns: the filter must leave by itself
  }
  static int32_t PalBegin(uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_PALETTE_BEGIN, {}, {}, {}});
    return 0;
  }
  static int32_t PalColor(uint16_t r, uint16_t g, uint16_t bl, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_PALETTE_COLOR, {r, g, bl}, {}, {}});
    return 0;
  }
  static int32_t PalEnd(uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_PALETTE_END, {}, {}, {}});
    return 0;
  }
  static int32_t Font(uint32_t one, const char *face, uint32_t a, uint32_t b) {
    // std::string must not be built from null, so a null face is recorded like an empty name.
    Recorder::From(a, b)->Add({DF_RTN_FONT_NAME, {one}, {}, face ? face : ""});
    return 0;
  }
  static int32_t Header(const uint32_t *h, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_SECTION_HEADER, {}, Words(h, DF_SECTION_BYTES), {}});
    return 0;
  }
  static int32_t Object(uint32_t code, uint32_t size, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_OBJECT, {code, size}, Words(p, size), {}});
    return 0;
  }
  static int32_t Attribute(uint32_t code, uint32_t size, const void *p, uint32_t a,
                           uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_ATTRIBUTE, {code, size}, Words(p, size), {}});
    return 0;
  }
  static int32_t PicInfo(const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_PICTURE_INFO, {}, Words(p, DF_PICTURE_BYTES), {}});
    return 0;
  }
  static int32_t TagBegin(uint32_t tag, uint32_t inst, const uint32_t *data, uint32_t a,
                          uint32_t b) {
    Call c{DF_RTN_TAG_BEGIN, {tag, inst}, {}, {}};
    // words stays empty without data, which keeps a tag without a value apart from one whose value
    // is 0.
    if (data) c.words.push_back(*data);
    Recorder::From(a, b)->Add(c);
    return 0;
  }
  static int32_t TagEnd(uint32_t tag, int32_t inst, uint32_t a, uint32_t b) {
    // inst is signed here and unsigned in TagBegin, so the bits 0xFFFFFFF0 are recorded as -16
    // here and as 4294967280 there.
    Recorder::From(a, b)->Add({DF_RTN_TAG_END, {tag, inst}, {}, {}});
    return 0;
  }
  static int32_t Bullet(uint32_t k, uint32_t z, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_BULLET, {k, z}, Words(p, DF_BULLET_BYTES), {}});
    return 0;
  }
  static int32_t Place(uint32_t z, uint32_t n, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_PICTURE_PLACE, {z, n}, Words(p, DF_PLACEMENT_BYTES), {}});
    return 0;
  }
  static int32_t TextColor(uint32_t z, uint32_t c, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_TEXT_COLOR, {z, c}, {}, {}});
    return 0;
  }
  static int32_t CharSet(uint32_t cs, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_CHARSET, {cs}, {}, {}});
    return 0;
  }
  static int32_t Pattern(uint32_t one, uint32_t size, uint32_t planes, const void *bm,
                         uint32_t *id, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    *id = r->nextPattern++;
    // The id is recorded after it is assigned, so a test can match it with later uses. Gradients
    // have their own counter, so the two kinds of id can overlap.
    r->Add({DF_RTN_PATTERN, {one, size, planes, *id}, Words(bm, DF_PATTERN_BYTES), {}});
    return 0;
  }
  static int32_t Gradient(const void *d, uint32_t *id, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    *id = r->nextGradient++;
    r->Add({DF_RTN_GRADIENT, {*id}, Words(d, DF_GRADIENT_BYTES), {}});
    return 0;
  }
  static int32_t TextAttr(uint32_t code, int32_t v1, int32_t v2, int32_t v3, uint32_t a,
                          uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_TEXT_ATTRIBUTE, {code, v1, v2, v3}, {}, {}});
    return 0;
  }
  static int32_t Extension(uint32_t code, uint32_t size, const void *p, uint32_t a,
                           uint32_t b) {
    Recorder::From(a, b)->Add({DF_RTN_EXTENSION, {code, size}, Words(p, size), {}});
    return 0;
  }
};

void Recorder::Install(FilterProc *proc) {
  uint32_t scratch = 0;
  VwLocalUp(0, &scratch, proc);
  using R = RecorderRoutines;
  // The casts hide the signatures, so the compiler cannot check that a routine fits the code it is
  // registered for; a mismatch in parameters shows only at run time.
  VwSetSoRtn(DF_RTN_CHARACTER, reinterpret_cast<DfRoutine>(&R::Char), proc);
  VwSetSoRtn(DF_RTN_SPECIAL_CHARACTER, reinterpret_cast<DfRoutine>(&R::Special), proc);
  VwSetSoRtn(DF_RTN_TAB_STOP, reinterpret_cast<DfRoutine>(&R::Tab), proc);
  VwSetSoRtn(DF_RTN_BREAK, reinterpret_cast<DfRoutine>(&R::Break), proc);
  VwSetSoRtn(DF_RTN_SECTION, reinterpret_cast<DfRoutine>(&R::Section), proc);
  VwSetSoRtn(DF_RTN_ABORT, reinterpret_cast<DfRoutine>(&R::Abort), proc);
  VwSetSoRtn(DF_RTN_PALETTE_BEGIN, reinterpret_cast<DfRoutine>(&R::PalBegin), proc);
  VwSetSoRtn(DF_RTN_PALETTE_COLOR, reinterpret_cast<DfRoutine>(&R::PalColor), proc);
  VwSetSoRtn(DF_RTN_PALETTE_END, reinterpret_cast<DfRoutine>(&R::PalEnd), proc);
  VwSetSoRtn(DF_RTN_FONT_NAME, reinterpret_cast<DfRoutine>(&R::Font), proc);
  VwSetSoRtn(DF_RTN_SECTION_HEADER, reinterpret_cast<DfRoutine>(&R::Header), proc);
  VwSetSoRtn(DF_RTN_OBJECT, reinterpret_cast<DfRoutine>(&R::Object), proc);
  VwSetSoRtn(DF_RTN_ATTRIBUTE, reinterpret_cast<DfRoutine>(&R::Attribute), proc);
  VwSetSoRtn(DF_RTN_PICTURE_INFO, reinterpret_cast<DfRoutine>(&R::PicInfo), proc);
  VwSetSoRtn(DF_RTN_TAG_BEGIN, reinterpret_cast<DfRoutine>(&R::TagBegin), proc);
  VwSetSoRtn(DF_RTN_TAG_END, reinterpret_cast<DfRoutine>(&R::TagEnd), proc);
  VwSetSoRtn(DF_RTN_BULLET, reinterpret_cast<DfRoutine>(&R::Bullet), proc);
  VwSetSoRtn(DF_RTN_PICTURE_PLACE, reinterpret_cast<DfRoutine>(&R::Place), proc);
  VwSetSoRtn(DF_RTN_TEXT_COLOR, reinterpret_cast<DfRoutine>(&R::TextColor), proc);
  VwSetSoRtn(DF_RTN_CHARSET, reinterpret_cast<DfRoutine>(&R::CharSet), proc);
  VwSetSoRtn(DF_RTN_PATTERN, reinterpret_cast<DfRoutine>(&R::Pattern), proc);
  VwSetSoRtn(DF_RTN_GRADIENT, reinterpret_cast<DfRoutine>(&R::Gradient), proc);
  VwSetSoRtn(DF_RTN_TEXT_ATTRIBUTE, reinterpret_cast<DfRoutine>(&R::TextAttr), proc);
  VwSetUser(Lo(this), Hi(this), proc);
}

// Separate from Install, which lets a test run the filter without this routine. It depends on the
// user values that Install sets.
void Recorder::InstallExtension(FilterProc *proc) {
  VwSetSoRtn(DF_RTN_EXTENSION, reinterpret_cast<DfRoutine>(&RecorderRoutines::Extension), proc);
}

// The single-character routine from Install stays registered beside this one.
void Recorder::InstallCharacterRuns(FilterProc *proc) {
  VwSetSoRtn(DF_RTN_CHARACTERS, reinterpret_cast<DfRoutine>(&RecorderRoutines::Chars), proc);
}

// Copies the matching calls in the order they were made; an id that never occurred gives an empty
// list.
std::vector<Call> Recorder::Of(int id) const {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.id == id) out.push_back(c);
  return out;
}

TestProc::TestProc() {
  proc = VwAllocProc();
  rec.Install(proc);
}

TestProc::~TestProc() {
  if (proc) {
    // The close needs the proc, so it comes before the free.
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
  }
}

}  // namespace dftest
