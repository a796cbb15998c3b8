// Drives documents through the entry points for tests of what one slide
// emits: open, section start and read, with every output call recorded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "test_support.h"

namespace dftest {

struct DeckRun {
  std::unique_ptr<MemoryFile> file;
  TestProc t;
  int16_t opened = -1;

  DeckRun(std::unique_ptr<MemoryFile> host, uint16_t formatId) : file(std::move(host)) {
    opened = VwStreamOpen(file->file(), formatId, nullptr, nullptr, t.proc);
  }
  DeckRun(std::vector<uint8_t> bytes, uint16_t formatId)
      : DeckRun(std::make_unique<MemoryFile>(std::move(bytes)), formatId) {}
  explicit DeckRun(const dffix::Deck &deck)
      : DeckRun(dffix::WriteDeck(deck), dffix::FormatIdOf(deck)) {}

  // Section start and one read of the next slide; the calls of both.
  std::vector<Call> NextSlide() {
    t.rec.Clear();
    VwStreamSection(file->file(), t.proc);
    VwStreamRead(file->file(), t.proc);
    return t.rec.calls;
  }
};

// A compound file whose streams are the deck's data as "PP40" and these
// further streams; behind the 128-byte prefix for the prefixed ids.
inline std::unique_ptr<MemoryFile> CompoundHost(
    const dffix::Deck &deck, std::map<std::string, std::vector<uint8_t>> streams = {}) {
  streams["PP40"] = dffix::WriteData(deck);
  uint16_t id = dffix::FormatIdOf(deck);
  if (id == DF_FORMAT_PREFIX3 || id == DF_FORMAT_PREFIX4) {
    auto f = std::make_unique<MemoryFile>(std::vector<uint8_t>(128, 0x20));
    f->childStreams = std::move(streams);
    return f;
  }
  auto f = std::make_unique<MemoryFile>(std::vector<uint8_t>(512, 0));
  f->streams = std::move(streams);
  return f;
}

// The calls of the n-th text frame (0x324 ... 0x325, both included).
inline std::vector<Call> TextFrame(const std::vector<Call> &calls, int n = 0) {
  std::vector<Call> out;
  int seen = -1;
  bool inside = false;
  for (const Call &c : calls) {
    if (c.id == DF_RTN_OBJECT && c.args[0] == DF_OBJ_FRAME_BEGIN) inside = ++seen == n;
    if (inside) out.push_back(c);
    if (inside && c.id == DF_RTN_OBJECT && c.args[0] == DF_OBJ_FRAME_END) break;
  }
  return out;
}

// A deck of one slide holding these objects, in the variant of formatId.
inline dffix::Deck OneSlideDeck(std::vector<dffix::Object> objects,
                                uint16_t formatId = DF_FORMAT_LE4) {
  dffix::Deck deck = dffix::Deck::ForFormat(formatId);
  deck.slides.emplace_back().objects = std::move(objects);
  return deck;
}

// One line per call: id, arguments, payload words or string; for failure
// messages.
inline std::string Describe(const std::vector<Call> &calls) {
  std::string out;
  for (const Call &c : calls) {
    out += std::to_string(c.id);
    for (int64_t a : c.args) out += " " + std::to_string(a);
    if (!c.words.empty()) {
      out += " [";
      for (size_t i = 0; i < c.words.size() && i < 12; i++)
        out += (i ? " " : "") + std::to_string(c.words[i]);
      out += c.words.size() > 12 ? " ...]" : "]";
    }
    if (!c.text.empty()) out += " \"" + c.text + "\"";
    out += "\n";
  }
  return out;
}

}  // namespace dftest
