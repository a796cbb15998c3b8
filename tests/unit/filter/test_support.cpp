#include "test_support.h"

namespace dftest {

namespace {
// User values carry the recorder's address in two halves, so that the
// recorder works on 32- and 64-bit hosts alike.
uint32_t Lo(const void *p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint32_t Hi(const void *p) {
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}
}  // namespace

Recorder *Recorder::From(uint32_t u1, uint32_t u2) {
  return reinterpret_cast<Recorder *>(
      static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

struct RecorderRoutines {
  static int32_t Char(uint16_t code, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({1, {code}, {}, {}});
    return 0;
  }
  static int32_t Special(uint16_t code, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({2, {code}, {}, {}});
    return 0;
  }
  static int32_t Tab(const int32_t *t, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({4, {}, Words(t, 16), {}});
    return 0;
  }
  static int32_t Break(uint16_t code, uint16_t zero, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    r->Add({5, {code, zero}, {}, {}});
    if (code == 10 && !r->stopAnswers.empty()) {
      uint16_t v = r->stopAnswers.front();
      r->stopAnswers.erase(r->stopAnswers.begin());
      return v;
    }
    return 0;
  }
  static int32_t Section(uint32_t k, uint32_t z1, uint32_t z2, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({18, {k, z1, z2}, {}, {}});
    return 0;
  }
  static int32_t Abort(uint32_t z, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({20, {z}, {}, {}});
    return 0;  // returns: the filter must leave by itself
  }
  static int32_t PalBegin(uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({27, {}, {}, {}});
    return 0;
  }
  static int32_t PalColor(uint16_t r, uint16_t g, uint16_t bl, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({28, {r, g, bl}, {}, {}});
    return 0;
  }
  static int32_t PalEnd(uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({29, {}, {}, {}});
    return 0;
  }
  static int32_t Font(uint32_t one, const char *face, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({32, {one}, {}, face ? face : ""});
    return 0;
  }
  static int32_t Header(const uint32_t *h, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({37, {}, Words(h, 48), {}});
    return 0;
  }
  static int32_t Object(uint32_t code, uint32_t size, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({38, {code, size}, Words(p, size), {}});
    return 0;
  }
  static int32_t Attribute(uint32_t code, uint32_t size, const void *p, uint32_t a,
                           uint32_t b) {
    Recorder::From(a, b)->Add({39, {code, size}, Words(p, size), {}});
    return 0;
  }
  static int32_t PicInfo(const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({44, {}, Words(p, 1180), {}});
    return 0;
  }
  static int32_t TagBegin(uint32_t tag, uint32_t inst, const uint32_t *data, uint32_t a,
                          uint32_t b) {
    Call c{49, {tag, inst}, {}, {}};
    if (data) c.words.push_back(*data);
    Recorder::From(a, b)->Add(c);
    return 0;
  }
  static int32_t TagEnd(uint32_t tag, int32_t inst, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({50, {tag, inst}, {}, {}});
    return 0;
  }
  static int32_t Bullet(uint32_t k, uint32_t z, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({70, {k, z}, Words(p, 36), {}});
    return 0;
  }
  static int32_t Place(uint32_t z, uint32_t n, const void *p, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({75, {z, n}, Words(p, 188), {}});
    return 0;
  }
  static int32_t TextColor(uint32_t z, uint32_t c, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({88, {z, c}, {}, {}});
    return 0;
  }
  static int32_t CharSet(uint32_t cs, uint32_t a, uint32_t b) {
    Recorder::From(a, b)->Add({90, {cs}, {}, {}});
    return 0;
  }
  static int32_t Pattern(uint32_t one, uint32_t size, uint32_t planes, const void *bm,
                         uint32_t *id, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    *id = r->nextPattern++;
    r->Add({91, {one, size, planes, *id}, Words(bm, 40), {}});
    return 0;
  }
  static int32_t Gradient(const void *d, uint32_t *id, uint32_t a, uint32_t b) {
    Recorder *r = Recorder::From(a, b);
    *id = r->nextGradient++;
    r->Add({92, {*id}, Words(d, 20), {}});
    return 0;
  }
  static int32_t TextAttr(uint32_t code, int32_t v1, int32_t v2, int32_t v3, uint32_t a,
                          uint32_t b) {
    Recorder::From(a, b)->Add({99, {code, v1, v2, v3}, {}, {}});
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
  VwSetSoRtn(1, reinterpret_cast<DfRoutine>(&R::Char), proc);
  VwSetSoRtn(2, reinterpret_cast<DfRoutine>(&R::Special), proc);
  VwSetSoRtn(4, reinterpret_cast<DfRoutine>(&R::Tab), proc);
  VwSetSoRtn(5, reinterpret_cast<DfRoutine>(&R::Break), proc);
  VwSetSoRtn(18, reinterpret_cast<DfRoutine>(&R::Section), proc);
  VwSetSoRtn(20, reinterpret_cast<DfRoutine>(&R::Abort), proc);
  VwSetSoRtn(27, reinterpret_cast<DfRoutine>(&R::PalBegin), proc);
  VwSetSoRtn(28, reinterpret_cast<DfRoutine>(&R::PalColor), proc);
  VwSetSoRtn(29, reinterpret_cast<DfRoutine>(&R::PalEnd), proc);
  VwSetSoRtn(32, reinterpret_cast<DfRoutine>(&R::Font), proc);
  VwSetSoRtn(37, reinterpret_cast<DfRoutine>(&R::Header), proc);
  VwSetSoRtn(38, reinterpret_cast<DfRoutine>(&R::Object), proc);
  VwSetSoRtn(39, reinterpret_cast<DfRoutine>(&R::Attribute), proc);
  VwSetSoRtn(44, reinterpret_cast<DfRoutine>(&R::PicInfo), proc);
  VwSetSoRtn(49, reinterpret_cast<DfRoutine>(&R::TagBegin), proc);
  VwSetSoRtn(50, reinterpret_cast<DfRoutine>(&R::TagEnd), proc);
  VwSetSoRtn(70, reinterpret_cast<DfRoutine>(&R::Bullet), proc);
  VwSetSoRtn(75, reinterpret_cast<DfRoutine>(&R::Place), proc);
  VwSetSoRtn(88, reinterpret_cast<DfRoutine>(&R::TextColor), proc);
  VwSetSoRtn(90, reinterpret_cast<DfRoutine>(&R::CharSet), proc);
  VwSetSoRtn(91, reinterpret_cast<DfRoutine>(&R::Pattern), proc);
  VwSetSoRtn(92, reinterpret_cast<DfRoutine>(&R::Gradient), proc);
  VwSetSoRtn(99, reinterpret_cast<DfRoutine>(&R::TextAttr), proc);
  VwSetUser(Lo(this), Hi(this), proc);
}

void Recorder::InstallExtension(FilterProc *proc) {
  VwSetSoRtn(DF_RTN_EXTENSION, reinterpret_cast<DfRoutine>(&RecorderRoutines::Extension), proc);
}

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
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
  }
}

}  // namespace dftest
