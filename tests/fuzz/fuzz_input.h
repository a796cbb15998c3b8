// What the filter fuzz targets take from their input: a 64-byte control
// header that chooses the format id, the container and the host's answers,
// then the file itself. The seed writer (make_seeds.cpp) writes the same
// layout, so both sides share these definitions.
//
//   0       format id: index into kFormatIds (value % 8)
//   1       container bits: 1 compound (PP40 and summary streams faked in
//           memory), 2 summary stream present, 4 PP40 stream missing,
//           8 host Read fails after the data's first half
//   2       abort bits: 1 AbortRead returns instead of leaving by longjmp
//   3       position bits: 1 tell/get/set/seek around each read with the
//           garbage position below, 2 restore the saved position afterwards,
//           4 section start twice, 8 read without a section start
//   4..11   stop answers: bit n (mod 64) answers 1 to the n-th object question
//   12..55  a 44-byte reading position for VwSetData
//   56..57  length of the summary stream (little-endian), taken from the
//           bytes after the header
//   58      host bits: 1 the host takes character runs (routine 101)
//   59..63  not used
//   64..    summary stream bytes, then the file (or the PP40 stream)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "deckfilter/protocol.h"

namespace dffuzz {

inline constexpr uint16_t kFormatIds[DF_FORMAT_COUNT] = {DF_FORMAT_IDS};
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kSaveSize = 44;

enum : uint8_t { kCompound = 1, kSummary = 2, kNoPp40 = 4, kReadFails = 8 };
enum : uint8_t { kAbortReturns = 1 };
enum : uint8_t { kCharacterRuns = 1 };
enum : uint8_t {
  kGarbagePosition = 1,
  kRestorePosition = 2,
  kSectionTwice = 4,
  kNoSection = 8
};

struct FuzzInput {
  uint16_t formatId = DF_FORMAT_LE4;
  uint8_t container = 0;
  uint8_t abort = 0;
  uint8_t position = 0;
  uint8_t host = 0;
  uint64_t stops = 0;
  uint8_t save[kSaveSize] = {};
  std::vector<uint8_t> summary;
  std::vector<uint8_t> file;
};

inline FuzzInput ParseInput(const uint8_t *data, size_t size) {
  FuzzInput in;
  uint8_t head[kHeaderSize] = {};
  std::memcpy(head, data, size < kHeaderSize ? size : kHeaderSize);
  in.formatId = kFormatIds[head[0] % DF_FORMAT_COUNT];
  in.container = head[1];
  in.abort = head[2];
  in.position = head[3];
  in.host = head[58];
  for (int i = 0; i < 8; i++) in.stops |= static_cast<uint64_t>(head[4 + i]) << (8 * i);
  std::memcpy(in.save, head + 12, kSaveSize);
  size_t summaryLength = head[56] | static_cast<size_t>(head[57]) << 8;
  size_t at = size < kHeaderSize ? size : kHeaderSize;
  if (summaryLength > size - at) summaryLength = size - at;
  in.summary.assign(data + at, data + at + summaryLength);
  at += summaryLength;
  in.file.assign(data + at, data + size);
  return in;
}

// The header for a file: format index, container bits, no stops, a zero
// position.
inline std::vector<uint8_t> MakeInput(uint8_t formatIndex, uint8_t container,
                                      const std::vector<uint8_t> &summary,
                                      const std::vector<uint8_t> &file) {
  std::vector<uint8_t> out(kHeaderSize, 0);
  out[0] = formatIndex;
  out[1] = container;
  out[56] = static_cast<uint8_t>(summary.size());
  out[57] = static_cast<uint8_t>(summary.size() >> 8);
  out.insert(out.end(), summary.begin(), summary.end());
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

}  // namespace dffuzz
