// Test support for the filter's unit tests: a host file over bytes in
// memory, and a host whose output routines record every call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "deckfilter/deckfilter.h"
#include "input/document.h"
#include "interface/instance.h"
#include "interface/routines.h"
}

namespace dftest {

// A HostFile over a byte vector. Counts host calls so tests can tell a
// buffered seek from one that reached the host.
struct MemoryFile {
  HostFile ops{};
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  int reads = 0;
  int seeks = 0;
  int tells = 0;
  bool compound = false;

  explicit MemoryFile(std::vector<uint8_t> data = {}) : bytes(std::move(data)) {
    ops.Close = [](HostFile *) -> int32_t { return 0; };
    ops.Read = [](HostFile *f, void *buf, uint32_t count, uint32_t *got) -> int32_t {
      auto *m = reinterpret_cast<MemoryFile *>(f);
      m->reads++;
      uint32_t n = 0;
      if (m->position < m->bytes.size())
        n = std::min<uint32_t>(count, static_cast<uint32_t>(m->bytes.size() - m->position));
      if (n) std::memcpy(buf, m->bytes.data() + m->position, n);
      m->position += n;
      *got = n;
      return 0;
    };
    ops.Seek = [](HostFile *f, uint16_t mode, uint32_t offset) -> int32_t {
      auto *m = reinterpret_cast<MemoryFile *>(f);
      m->seeks++;
      m->position = mode == 2 ? static_cast<uint32_t>(m->bytes.size()) + offset : offset;
      return 0;
    };
    ops.Tell = [](HostFile *f, uint32_t *pos) -> int32_t {
      auto *m = reinterpret_cast<MemoryFile *>(f);
      m->tells++;
      *pos = m->position;
      return 0;
    };
    ops.QueryFile = [](HostFile *f, uint32_t, void *) -> int32_t {
      return reinterpret_cast<MemoryFile *>(f)->compound ? 0 : 1;
    };
    ops.OpenSubFile = [](HostFile **, uint32_t, const SubFileSpec *, uint32_t) -> int32_t {
      return -1;
    };
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;
  HostFile *file() { return &ops; }
};
static_assert(offsetof(MemoryFile, ops) == 0);

// One output routine call: its id, the scalar arguments, and the payload
// read as 32-bit words (or the string of routine 32).
struct Call {
  int id = 0;
  std::vector<int64_t> args;
  std::vector<uint32_t> words;
  std::string text;
  bool operator==(const Call &) const = default;
};

// Installs a recording routine for every output routine id the filter uses
// into proc (after VwLocalUp). The user values point back at the recorder.
class Recorder {
 public:
  std::vector<Call> calls;
  // Answers of routine 5 with code 10, in order; 0 once they run out.
  std::vector<uint16_t> stopAnswers;
  uint32_t nextPattern = 1, nextGradient = 1;

  void Install(FilterProc *proc);
  // Calls of one id only.
  std::vector<Call> Of(int id) const;
  void Clear() { calls.clear(); }

  static Recorder *From(uint32_t u1, uint32_t u2);

 private:
  void Add(Call c) { calls.push_back(std::move(c)); }
  friend struct RecorderRoutines;
};

// A FilterProc for tests: allocated through the entry points, routines
// recorded. Outside an entry point DfAbort returns after routine 20 (which
// the recorder answers), so internal functions under test come back.
struct TestProc {
  FilterProc *proc = nullptr;
  Recorder rec;
  TestProc();
  ~TestProc();
  TestProc(const TestProc &) = delete;
  TestProc &operator=(const TestProc &) = delete;
  FilterData &data() { return proc->Data; }
};

// Words of a payload for comparisons.
inline std::vector<uint32_t> Words(const void *payload, uint32_t size) {
  std::vector<uint32_t> w(size / 4);
  if (size >= 4 && payload) std::memcpy(w.data(), payload, w.size() * 4);
  return w;
}

}  // namespace dftest
