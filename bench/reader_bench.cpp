// The buffered reader and the record readers on their own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fixture_writer.h"
#include "host/io/host_file.h"

extern "C" {
#include "input/document.h"
#include "input/pp2stream.h"
#include "interface/instance.h"
#include "records/records.h"
}

namespace {

constexpr size_t kDataSize = size_t{1} << 20;

// The fixed seed gives the same bytes in every run, so timings can be compared. They are made once
// and shared by all readers.
std::shared_ptr<const dfhost::ByteSource> RandomBytes() {
  static const auto bytes = [] {
    std::vector<uint8_t> b(kDataSize);
    std::mt19937 random(8);
    for (auto& v : b) v = static_cast<uint8_t>(random());
    return std::make_shared<dfhost::MemorySource>(std::move(b));
  }();
  return bytes;
}

// A reader over the random megabyte; closed with the fixture.
class Reader {
 public:
  // Members are initialised in the order they are declared, not as listed here: the session must
  // come first, then the file it hands out, then the stream over that file.
  Reader() : file_(session_.OpenRoot(RandomBytes()).c_file()), stream_(Pp2Open(file_)) {}
  // The stream is closed in the body, while the session that owns the file still exists.
  ~Reader() { Pp2Close(stream_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Pp2Stream* get() { return stream_; }

 private:
  dfhost::FileSession session_;
  HostFile* file_;
  Pp2Stream* stream_;
};

void BM_Pp2Getc(benchmark::State& state) {
  Reader r;
  Pp2Stream* s = r.get();
  for (auto _ : state) {
    // Rewinding lets one open stream serve all iterations; the seek is part of the measured time.
    Pp2Seek(s, 0, PP2_SEEK_SET);
    uint32_t sum = 0;
    for (size_t i = 0; i < kDataSize; ++i) sum += Pp2Getc(s);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}
BENCHMARK(BM_Pp2Getc);

// The reader function is a template argument rather than a runtime pointer, so each instance calls
// a function known at compile time.
template <typename Value, Value (*Get)(Pp2Stream*)>
void BM_ValueReader(benchmark::State& state) {
  Reader r;
  Pp2Stream* s = r.get();
  // Whole values that fill the megabyte: 524288 words or 262144 longs.
  constexpr size_t count = kDataSize / sizeof(Value);
  for (auto _ : state) {
    Pp2Seek(s, 0, PP2_SEEK_SET);
    Value sum = 0;
    // A 16-bit sum is promoted to int for the addition; the cast brings it back and lets it wrap.
    for (size_t i = 0; i < count; ++i) sum = static_cast<Value>(sum + Get(s));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ValueReader<uint16_t, NormGetWord>)->Name("BM_NormGetWord");
BENCHMARK(BM_ValueReader<uint16_t, RevGetWord>)->Name("BM_RevGetWord");
BENCHMARK(BM_ValueReader<uint32_t, NormGetLong>)->Name("BM_NormGetLong");
BENCHMARK(BM_ValueReader<uint32_t, RevGetLong>)->Name("BM_RevGetLong");

// The record readers' way of passing over fields: a target inside the
// buffer, then a byte there.
void BM_Pp2SeekInsideBuffer(benchmark::State& state) {
  Reader r;
  Pp2Stream* s = r.get();
  // The seek and the byte read after it fill the buffer around offset 4096 before timing starts.
  Pp2Seek(s, 4096, PP2_SEEK_SET);
  (void)Pp2Getc(s);
  constexpr int kSeeks = 4096;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int i = 0; i < kSeeks; ++i) {
      // As 37 is odd, the steps visit each of the 2048 offsets before repeating, twice in 4096
      // seeks. For i = 56, 2072 % 2048 = 24 gives the target 4120; none goes beyond 6143.
      Pp2Seek(s, 4096u + static_cast<uint32_t>(i * 37 % 2048), PP2_SEEK_SET);
      sum += Pp2Getc(s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSeeks));
}
BENCHMARK(BM_Pp2SeekInsideBuffer);

// Relative skips of a few bytes, as the record layouts make.
void BM_Pp2SkipInsideBuffer(benchmark::State& state) {
  Reader r;
  Pp2Stream* s = r.get();
  // Each round passes 8 bytes, 6 skipped and 2 read, so 131072 rounds cover the megabyte. The byte
  // rate includes the skipped ones.
  constexpr size_t kSkips = kDataSize / 8;
  for (auto _ : state) {
    Pp2Seek(s, 0, PP2_SEEK_SET);
    uint32_t sum = 0;
    for (size_t i = 0; i < kSkips; ++i) {
      Pp2Skip(s, 6);
      sum += Pp2Getc(s) + Pp2Getc(s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSkips));
}
BENCHMARK(BM_Pp2SkipInsideBuffer);

// A target outside the buffer: a host seek, and a refill at the next byte.
void BM_Pp2SeekOutsideBuffer(benchmark::State& state) {
  Reader r;
  Pp2Stream* s = r.get();
  constexpr uint32_t kSeeks = static_cast<uint32_t>(kDataSize / 4096);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kSeeks; ++i) {
      // 7919 is odd and there are 256 blocks, so each block is visited once per iteration, in
      // scattered order: i = 1 goes to block 239, i = 2 to block 222. Consecutive targets are at
      // least 17 blocks apart.
      Pp2Seek(s, (i * 7919u % kSeeks) * 4096u, PP2_SEEK_SET);
      sum += Pp2Getc(s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSeeks));
}
BENCHMARK(BM_Pp2SeekOutsideBuffer);

// An open document over one slide of many objects, for the record readers.
class OpenDeck {
 public:
  // Builds the deck in memory, opens it through the filter's own calls and reads the slide record,
  // which holds the block numbers the benchmarks start from. The session is a member because
  // `file_` comes from it and is used until the close.
  OpenDeck() {
    dffix::LargeDeckOptions o;
    o.slides = 1;
    o.objectsPerSlide = 32767;
    o.textEvery = 10;
    session_ = std::make_unique<dfhost::FileSession>();
    file_ = session_
                ->OpenRoot(std::make_shared<dfhost::MemorySource>(
                    dffix::WriteDeck(dffix::MakeLargeDeck(o))))
                .c_file();
    proc_ = VwAllocProc();
    uint32_t local = 0;
    VwLocalUp(0, &local, proc_);
    FileInfo info{};
    opened_ = VwStreamOpen(file_, DF_FORMAT_LE4, nullptr, &info, proc_) == DF_OPEN_OK;
    // After a failed open `slide_` stays zeroed and ok() answers false, so callers must check it
    // before using the slide.
    if (!opened_) return;
    FilterData& d = proc_->Data;
    // ReadData takes no position of its own, so GotoBlock has to come first.
    GotoBlock(d.SlideList[0], proc_);
    ReadData(&slide_, RT_SLIDE, proc_);
  }
  ~OpenDeck() {
    // Only a successful open is closed, but the proc is freed either way, after the close that
    // still uses it. The session goes last, as a member.
    if (opened_) VwStreamClose(file_, proc_);
    VwFreeProc(proc_);
  }
  OpenDeck(const OpenDeck&) = delete;
  OpenDeck& operator=(const OpenDeck&) = delete;

  bool ok() const { return opened_; }
  FilterProc* proc() { return proc_; }
  const SlideRecord& slide() const { return slide_; }

 private:
  std::unique_ptr<dfhost::FileSession> session_;
  HostFile* file_ = nullptr;
  FilterProc* proc_ = nullptr;
  bool opened_ = false;
  SlideRecord slide_{};
};

void BM_ReadDataObjects(benchmark::State& state) {
  OpenDeck deck;
  if (!deck.ok()) {
    state.SkipWithError("the deck did not open");
    return;
  }
  FilterProc* p = deck.proc();
  const uint16_t count = deck.slide().ObjectCount;
  std::vector<ObjectRecord> objects(count);
  for (auto _ : state) {
    // ReadData is given no count for the object list; it is set here to the number of records the
    // vector holds.
    p->Data.ObjectCount = count;
    GotoBlock(deck.slide().ObjectListBlock, p);
    ReadData(objects.data(), RT_OBJECTS, p);
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  // Counted at 32 bytes for each object in the file, 1048544 bytes for the full slide of 32767.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * 32));
}
BENCHMARK(BM_ReadDataObjects);

// The text records of every text on the slide: head run and paragraph, the
// characters, and the run table's place, as the text output reads them.
void BM_ReadDataTextRecords(benchmark::State& state) {
  OpenDeck deck;
  if (!deck.ok()) {
    state.SkipWithError("the deck did not open");
    return;
  }
  FilterProc* p = deck.proc();
  const SlideRecord& slide = deck.slide();
  std::vector<ObjectRecord> objects(slide.ObjectCount);
  p->Data.ObjectCount = slide.ObjectCount;
  GotoBlock(slide.ObjectListBlock, p);
  ReadData(objects.data(), RT_OBJECTS, p);
  // The objects are read and their texts located before timing, so the loop measures GetTextInfo
  // alone.
  std::vector<uint32_t> positions;
  p->Data.OtherTextPosition = 0;
  for (uint32_t i = 0; i < objects.size(); ++i) {
    if (!objects[i].HasText) continue;
    // The title object's text is looked up as kind 0, the body's as 1 and that of any other object
    // as 4.
    const uint32_t kind = i == slide.TitleObject ? 0 : i == slide.BodyObject ? 1 : 4;
    positions.push_back(LocateObjectText(slide.TextBlock, kind, p));
  }
  uint64_t characters = 0;
  for (auto _ : state) {
    for (uint32_t position : positions) {
      TextInfo info;
      // Cleared for every text, so nothing from the previous one is left in the structure.
      std::memset(&info, 0, sizeof info);
      GetTextInfo(position, &info, p);
      characters += info.CharCount;
    }
  }
  // The sum runs over all iterations, and using it here keeps the reads from being optimised away.
  benchmark::DoNotOptimize(characters);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_ReadDataTextRecords);

}  // namespace
