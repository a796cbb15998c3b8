// Shared pieces of the drawing emitter tests: expected records, a proc with
// a colour scheme, and hand-built objects.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

extern "C" {
#include "render/drawing.h"
}

namespace drawtest {

using dftest::Call;

inline Call Obj(uint32_t code, std::vector<uint32_t> w = {}) {
  return {DF_RTN_OBJECT, {code, static_cast<int64_t>(w.size() * 4)}, std::move(w), {}};
}
inline Call Attr(uint32_t code, std::vector<uint32_t> w) {
  return {DF_RTN_ATTRIBUTE, {code, static_cast<int64_t>(w.size() * 4)}, std::move(w), {}};
}
inline Call Gradient(uint32_t id, std::vector<uint32_t> desc) {
  return {DF_RTN_GRADIENT, {id}, desc, {}};
}

// Readable form of a call list for failure messages.
inline std::string Show(const std::vector<Call> &calls) {
  std::string s;
  char buf[32];
  for (const Call &c : calls) {
    s += std::to_string(c.id);
    for (int64_t a : c.args) {
      snprintf(buf, sizeof buf, " 0x%llX", static_cast<unsigned long long>(a));
      s += buf;
    }
    s += " [";
    for (uint32_t w : c.words) {
      snprintf(buf, sizeof buf, " %d", static_cast<int32_t>(w));
      s += buf;
    }
    s += " ]\n";
  }
  return s;
}

#define EXPECT_CALLS(actual, ...)                                           \
  do {                                                                      \
    const std::vector<dftest::Call> expected_ = {__VA_ARGS__};              \
    EXPECT_EQ(actual, expected_) << "actual:\n"                             \
                                 << drawtest::Show(actual) << "expected:\n" \
                                 << drawtest::Show(expected_);              \
  } while (0)

// A proc whose scheme has distinct colours: entry i is (i, 2i, 3i) in the
// high bytes; the colour table's entry i is (200, i, 100).
struct DrawProc {
  dftest::TestProc t;
  ColorTable table{};
  DrawProc() {
    FilterData &d = t.data();
    d.Scheme.LastIndex = 7;
    for (int i = 0; i < DF_MAX_COLORS; i++) {
      d.Scheme.Entries[i] = {0, static_cast<uint16_t>(i << 8),
                             static_cast<uint16_t>(2 * i << 8),
                             static_cast<uint16_t>((3 * i & 0xFF) << 8)};
      table.Entries[i] = {0, 200 << 8, static_cast<uint16_t>(i << 8), 100 << 8};
    }
    table.LastIndex = 255;
    d.Colors = &table;
    d.PaletteSchemeLastIndex = 7;
    d.Save.Phase = 1;
    d.NewLayout = 1;
    d.Read.BackgroundMode = 1;
  }
  FilterProc *proc() { return t.proc; }
  std::vector<Call> &calls() { return t.rec.calls; }
};

// Memory blocks an object refers to, freed with the test.
struct Blocks {
  std::vector<DfHandle> handles;
  ~Blocks() {
    for (DfHandle h : handles) DfGlobalFree(h);
  }
  DfHandle Add(const void *bytes, size_t size) {
    DfHandle h = DfGlobalAlloc(DF_GMEM_MOVEABLE | DF_GMEM_ZEROINIT, size);
    if (size) memcpy(DfGlobalLock(h), bytes, size);
    DfGlobalUnlock(h);
    handles.push_back(h);
    return h;
  }
};

inline ObjectRecord Shape(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t code = 0xFFD,
                          int16_t adjust = 0) {
  ObjectRecord o{};
  o.Kind = OBJ_SHAPE;
  o.Bounds = {l, t, r, b};
  o.Word0 = code;
  o.Word1 = static_cast<uint16_t>(adjust);
  return o;
}

// W, H, AX and AY as the slide loop hands them over.
struct Extents {
  uint32_t w, h, ax, ay;
};
inline Extents ExtentsOf(const ObjectRecord &o) {
  uint32_t w = static_cast<uint32_t>(o.Bounds.Right) - static_cast<uint32_t>(o.Bounds.Left);
  uint32_t h = static_cast<uint32_t>(o.Bounds.Bottom) - static_cast<uint32_t>(o.Bounds.Top);
  uint32_t adjust = static_cast<uint32_t>(static_cast<int32_t>(OBJ_SHAPE_ADJUST(&o)));
  return {w, h, adjust * w / 21600u, adjust * h / 21600u};
}

inline void Draw(ObjectRecord &o, FilterProc *proc) {
  Extents e = ExtentsOf(o);
  EmitGeometry(&o, e.w, e.h, e.ax, e.ay, proc);
}

inline std::vector<uint32_t> Points(std::initializer_list<int32_t> xy) {
  std::vector<uint32_t> w;
  for (int32_t v : xy) w.push_back(static_cast<uint32_t>(v));
  return w;
}

}  // namespace drawtest
