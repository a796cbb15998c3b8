// Test support for the filter's unit tests: a host file over bytes in
// memory, and a host whose output routines record every call.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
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
// buffered seek from one that reached the host. It opens the 128-byte
// prefix view (kind 8) and, when `streams` is not empty, answers as a
// compound file whose named streams are those bytes (kind 11).
struct MemoryFile;
// The host file operations and the object they belong to: a standard
// layout record, so its address is the address of its HostFile.
struct MemoryFileOps {
  HostFile ops{};
  MemoryFile *self = nullptr;
};
inline MemoryFile *Self(HostFile *f) {
  return reinterpret_cast<MemoryFileOps *>(f)->self;
}

struct MemoryFile {
  MemoryFileOps ref;
  HostFile &ops = ref.ops;
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  int reads = 0;
  int seeks = 0;
  int tells = 0;
  std::map<std::string, std::vector<uint8_t>> streams;
  bool compound = false;
  // Sub-files opened through this file, and how many were closed again.
  std::vector<std::unique_ptr<MemoryFile>> children;
  std::vector<std::string> opened;
  int closed = 0;
  MemoryFile *parent = nullptr;

  explicit MemoryFile(std::vector<uint8_t> data = {}) : bytes(std::move(data)) {
    ref.self = this;
    ops.Close = [](HostFile *f) -> int32_t {
      auto *m = Self(f);
      if (m->parent) m->parent->closed++;
      return 0;
    };
    ops.Read = [](HostFile *f, void *buf, uint32_t count, uint32_t *got) -> int32_t {
      auto *m = Self(f);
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
      auto *m = Self(f);
      m->seeks++;
      m->position =
          mode == DF_SEEK_FROM_END ? static_cast<uint32_t>(m->bytes.size()) + offset : offset;
      return 0;
    };
    ops.Tell = [](HostFile *f, uint32_t *pos) -> int32_t {
      auto *m = Self(f);
      m->tells++;
      *pos = m->position;
      return 0;
    };
    ops.QueryFile = [](HostFile *f, uint32_t, void *) -> int32_t {
      auto *m = Self(f);
      return (m->compound || !m->streams.empty()) ? 0 : 1;
    };
    ops.OpenSubFile = [](HostFile **out, uint32_t kind, const SubFileSpec *request,
                         uint32_t) -> int32_t {
      auto *m = Self(request->Parent);
      std::unique_ptr<MemoryFile> child;
      if (kind == DF_SUBFILE_RANGE && m->bytes.size() >= request->u.Range.Start) {
        child = std::make_unique<MemoryFile>(
            std::vector<uint8_t>(m->bytes.begin() + request->u.Range.Start, m->bytes.end()));
        child->streams = m->childStreams;
        m->opened.push_back("prefix");
      } else if (kind == DF_SUBFILE_STREAM && m->streams.count(request->u.StreamName)) {
        child = std::make_unique<MemoryFile>(m->streams[request->u.StreamName]);
        m->opened.push_back(request->u.StreamName);
      } else {
        return -1;
      }
      child->parent = m;
      *out = child->file();
      m->children.push_back(std::move(child));
      return 0;
    };
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;
  HostFile *file() { return &ref.ops; }
  // Streams of a compound file that lies behind the prefix view.
  std::map<std::string, std::vector<uint8_t>> childStreams;
};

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
  // Also records the extension routine, which hosts install only on purpose.
  void InstallExtension(FilterProc *proc);
  // Also takes character runs (routine 101): each code of a run is recorded
  // as a call of routine 1 would be, so that the calls compare with those
  // of a host without runs; the runs' lengths go to `runs`.
  void InstallCharacterRuns(FilterProc *proc);
  std::vector<uint32_t> runs;
  // When set, the host leaves the filter with longjmp to `leaveTo` once it
  // has taken this many characters (through routine 1 or in runs), in the
  // middle of a run if need be.
  size_t leaveAtCharacter = 0;
  std::jmp_buf *leaveTo = nullptr;
  bool leftInsideRun = false;  // it left before the last character of a run
  // Calls of one id only.
  std::vector<Call> Of(int id) const;
  void Clear() {
    calls.clear();
    runs.clear();
  }

  static Recorder *From(uint32_t u1, uint32_t u2);

 private:
  void Add(Call c) { calls.push_back(std::move(c)); }
  void TakeCharacter(uint16_t code);
  size_t characters_ = 0;
  bool insideRun_ = false;  // the character taken is not its run's last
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
