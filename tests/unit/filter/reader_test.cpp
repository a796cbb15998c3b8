// The buffered reader and the byte-order readers.
#include <gtest/gtest.h>

#include <numeric>

#include "test_support.h"

namespace {

using dftest::MemoryFile;

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

struct Reader {
  MemoryFile file;
  Pp2Stream *s;
  explicit Reader(std::vector<uint8_t> bytes)
      : file(std::move(bytes)), s(Pp2Open(file.file())) {}
  ~Reader() { Pp2Close(s); }
};

TEST(Pp2, FirstReadStartsAtZeroWhereverTheHostFileIs) {
  Reader r(Counting(100));
  r.file.position = 57;
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[0]);
  EXPECT_EQ(Pp2Tell(r.s), 1u);
}

TEST(Pp2, RefillsOncePerBufferAndEndsWithAllOnes) {
  const size_t size = PP2_BUFFER_SIZE + 2;
  Reader r(Counting(size));
  for (size_t i = 0; i < size; i++) ASSERT_EQ(Pp2Getc(r.s), r.file.bytes[i]) << i;
  EXPECT_EQ(r.file.reads, 2);
  EXPECT_EQ(Pp2Getc(r.s), 0xFFFF);
  EXPECT_EQ(Pp2Getc(r.s), 0xFFFF);
  EXPECT_EQ(Pp2Tell(r.s), size);
}

TEST(Pp2, EmptyFileReadsAsAllOnesWithoutMoving) {
  Reader r({});
  EXPECT_EQ(Pp2Getc(r.s), 0xFFFF);
  EXPECT_EQ(NormGetWord(r.s), 0xFFFF);
  EXPECT_EQ(RevGetLong(r.s), 0xFFFFFFFFu);
  EXPECT_EQ(Pp2Tell(r.s), 0u);
}

TEST(Pp2, ByteOrderReaders) {
  Reader r({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 1, 2});
  EXPECT_EQ(NormGetLong(r.s), 0x04030201u);
  EXPECT_EQ(RevGetLong(r.s), 0x01020304u);
  EXPECT_EQ(NormGetWord(r.s), 0x0201);
  EXPECT_EQ(RevGetWord(r.s), 0x0102);
}

TEST(Pp2, SeekInsideTheBufferMakesNoHostCall) {
  Reader r(Counting(2 * PP2_BUFFER_SIZE - 96));
  Pp2Getc(r.s);
  int seeks = r.file.seeks, reads = r.file.reads;
  ASSERT_EQ(Pp2Seek(r.s, 1000, PP2_SEEK_SET), 0);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[1000]);
  EXPECT_EQ(r.file.seeks, seeks);
  EXPECT_EQ(r.file.reads, reads);
  // The first position past the buffer counts as outside.
  ASSERT_EQ(Pp2Seek(r.s, PP2_BUFFER_SIZE, PP2_SEEK_SET), 0);
  EXPECT_EQ(r.file.seeks, seeks + 1);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[PP2_BUFFER_SIZE]);
}

// A reader that goes back and forth between a few places of the file reads
// each of them once; a place more than it has windows for takes the window
// of the place least recently read.
TEST(Pp2, SeeksBackToPlacesAlreadyReadMakeNoHostCall) {
  const uint32_t apart = 3 * PP2_BUFFER_SIZE;
  Reader r(Counting((PP2_WINDOWS + 1) * apart));
  auto at = [&](uint32_t place, uint32_t offset) {
    uint32_t position = place * apart + offset;
    EXPECT_EQ(Pp2Seek(r.s, position, PP2_SEEK_SET), 0);
    EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[position]) << place << "+" << offset;
  };
  for (uint32_t place = 0; place < PP2_WINDOWS; place++) at(place, 0);
  int reads = r.file.reads;
  EXPECT_EQ(reads, PP2_WINDOWS);
  for (uint32_t place = PP2_WINDOWS; place-- > 0;) at(place, 100);
  EXPECT_EQ(r.file.reads, reads);
  at(PP2_WINDOWS, 0);  // the last window left is the first place revisited
  EXPECT_EQ(r.file.reads, reads + 1);
  at(0, 200);
  EXPECT_EQ(r.file.reads, reads + 1);
  at(PP2_WINDOWS - 1, 0);
  EXPECT_EQ(r.file.reads, reads + 2);
}

// A window the reader seeks into starts at a multiple of the window's
// size: the bytes a little before or after the place it came in are those
// it read, and no two windows hold the same bytes.
TEST(Pp2, WindowsStartAtMultiplesOfTheirSize) {
  Reader r(Counting(4 * PP2_BUFFER_SIZE));
  auto at = [&](uint32_t position) {
    EXPECT_EQ(Pp2Seek(r.s, position, PP2_SEEK_SET), 0);
    EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[position]) << position;
  };
  at(PP2_BUFFER_SIZE + 100);
  at(PP2_BUFFER_SIZE + 50);
  at(2 * PP2_BUFFER_SIZE - 1);
  EXPECT_EQ(r.file.reads, 1);
  at(PP2_BUFFER_SIZE - 1);
  EXPECT_EQ(r.file.reads, 2);
  // Reading on from there goes into the window read first.
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[PP2_BUFFER_SIZE]);
  EXPECT_EQ(r.file.reads, 2);
}

// Reading on past a window's end goes on in another window: the place the
// reader left is read again without asking the host.
TEST(Pp2, ReadingOnKeepsTheWindowLeft) {
  Reader r(Counting(3 * PP2_BUFFER_SIZE));
  const uint32_t on = PP2_BUFFER_SIZE + 10;
  for (uint32_t i = 0; i < on; i++) ASSERT_EQ(Pp2Getc(r.s), r.file.bytes[i]) << i;
  EXPECT_EQ(r.file.reads, 2);
  ASSERT_EQ(Pp2Seek(r.s, 100, PP2_SEEK_SET), 0);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[100]);
  ASSERT_EQ(Pp2Seek(r.s, on, PP2_SEEK_SET), 0);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[on]);
  EXPECT_EQ(r.file.reads, 2);
}

// Past the end of the data the host is still asked for the place itself
// (a session notes a read that finds nothing), even where the window's
// first bytes are data.
TEST(Pp2, ASeekPastTheEndAsksTheHostThere) {
  Reader r(Counting(100));
  ASSERT_EQ(Pp2Seek(r.s, 150, PP2_SEEK_SET), 0);
  EXPECT_EQ(Pp2Getc(r.s), 0xFFFF);
  EXPECT_EQ(r.file.position, 150u);
  EXPECT_EQ(Pp2Tell(r.s), 150u);
  ASSERT_EQ(Pp2Seek(r.s, 40, PP2_SEEK_SET), 0);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[40]);
}

TEST(Pp2, RelativeSeekWrapsBackwards) {
  Reader r(Counting(100));
  for (int i = 0; i < 20; i++) Pp2Getc(r.s);
  ASSERT_EQ(Pp2Seek(r.s, 0xFFFFFFF8u, PP2_SEEK_CUR), 0);
  EXPECT_EQ(Pp2Tell(r.s), 12u);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[12]);
}

TEST(Pp2, SeekFromTheEnd) {
  Reader r(Counting(3000));
  ASSERT_EQ(Pp2Seek(r.s, static_cast<uint32_t>(-10), PP2_SEEK_END), 0);
  EXPECT_EQ(Pp2Tell(r.s), 2990u);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[2990]);
}

TEST(Pp2, RefillFollowsTheReaderWhenTheHostMovedItsFile) {
  Reader r(Counting(5000));
  for (int i = 0; i < 2048; i++) Pp2Getc(r.s);
  r.file.position = 17;  // the host used its file in between
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[2048]);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[2049]);
}

TEST(Pp2, SkipWithinAndBeyondTheBuffer) {
  Reader r(Counting(5000));
  Pp2Getc(r.s);
  Pp2Skip(r.s, 2047);  // exactly to the end of the buffer
  EXPECT_EQ(Pp2Tell(r.s), 2048u);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[2048]);
  Pp2Skip(r.s, 2500);
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[4549]);
}

TEST(Pp2, FailingHostSeekIsReportedAndRetriedAtRefill) {
  Reader r(Counting(5000));
  auto realSeek = r.file.ops.Seek;
  r.file.ops.Seek = [](HostFile *, uint16_t, uint32_t) -> int32_t { return 1; };
  EXPECT_EQ(Pp2Seek(r.s, 3000, PP2_SEEK_SET), -1);
  EXPECT_EQ(Pp2Tell(r.s), 3000u);
  r.file.ops.Seek = realSeek;
  EXPECT_EQ(Pp2Getc(r.s), r.file.bytes[3000]);
}

}  // namespace
