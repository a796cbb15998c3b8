#include "bench_decks.h"

#include <fstream>
#include <functional>
#include <stdexcept>

#include "bench_hosts.h"
#include "fixture_writer.h"

namespace dfbench {

namespace {

// A 16 x 16 bitmap of 24-bit pixels after its 40-byte info header: the size
// of a small logo, so that picture objects cost what real ones cost to pass.
std::vector<uint8_t> SmallBitmap(uint8_t shade) {
  std::vector<uint8_t> b(40 + 16 * 16 * 3, shade);
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 16);
  put32(8, 16);
  b[12] = 1, b[13] = 0;   // planes
  b[14] = 24, b[15] = 0;  // bits per pixel
  put32(16, 0);
  put32(20, 16 * 16 * 3);
  for (size_t i = 24; i < 40; ++i) b[i] = 0;
  return b;
}

// 2000 slides of 200 objects: every kind, a text on every tenth, a picture on
// every fiftieth.
dffix::Deck ManySlides() {
  dffix::LargeDeckOptions o;
  o.slides = 2000;
  o.objectsPerSlide = 200;
  o.textEvery = 10;
  dffix::Deck d = dffix::MakeLargeDeck(o);
  for (uint8_t k = 0; k < 4; ++k)
    d.pictures.push_back(
        {dffix::PictureSignature::Bmp, {}, SmallBitmap(static_cast<uint8_t>(0x40 * k)), {}});
  for (auto& slide : d.slides) {
    for (size_t i = 49; i < slide.objects.size(); i += 50) {
      const dffix::Rect bounds = slide.objects[i].bounds;
      slide.objects[i] = dffix::PictureObject(bounds, static_cast<uint16_t>((i / 50) % 4));
    }
  }
  return d;
}

// One slide of the largest object count the format's signed 16-bit count
// allows.
dffix::Deck OneHugeSlide() {
  dffix::LargeDeckOptions o;
  o.slides = 1;
  o.objectsPerSlide = 32767;
  o.textEvery = 100;
  return dffix::MakeLargeDeck(o);
}

// 3000 slides of ordinary content: the standard deck's three slides (title
// and body texts, shapes, a group, polygons, shadings, pictures) a thousand
// times over, in a compound file.
dffix::Deck StandardSlides() {
  return dffix::RepeatedStandardDeck(1000);
}

// The same slides in a plain file: the data is the file.
dffix::Deck StandardSlidesPlain() {
  dffix::Deck d = dffix::RepeatedStandardDeck(1000);
  d.container = dffix::Container{};
  return d;
}

struct DeckRecipe {
  const char* name;
  const char* description;
  std::function<dffix::Deck()> make;
  bool light;
};

const std::vector<DeckRecipe>& Recipes() {
  static const std::vector<DeckRecipe> recipes = {
      {"slides2000x200", "2000 slides x 200 objects, texts, polygons, pictures", ManySlides,
       false},
      {"slide1x32767", "1 slide x 32767 objects", OneHugeSlide, true},
      {"standard3000", "3000 slides of the standard deck, compound file", StandardSlides, true},
      {"standard3000plain", "the same 3000 slides in a plain file", StandardSlidesPlain, false},
  };
  return recipes;
}

void CountContent(const dffix::Deck& d, BenchDeck& out) {
  auto add = [&out](const dffix::Slide& s) {
    out.objects += s.objects.size();
    for (const auto& o : s.objects) out.texts += o.text ? 1 : 0;
  };
  add(d.master);
  for (const auto& s : d.slides) add(s);
  out.slides = d.slides.size();
}

}  // namespace

bool WriteNamedDeck(const std::string& name, const std::filesystem::path& path) {
  for (const auto& r : Recipes()) {
    if (name != r.name) continue;
    dffix::WriteDeckToFile(r.make(), path.string());
    return true;
  }
  return false;
}

std::vector<BenchDeck> MakeDecks(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::vector<BenchDeck> decks;
  for (const auto& r : Recipes()) {
    const dffix::Deck deck = r.make();
    BenchDeck b;
    b.name = r.name;
    b.description = r.description;
    b.light = r.light;
    b.formatId = dffix::FormatIdOf(deck);
    b.compound = deck.container.kind == dffix::ContainerKind::Compound;
    b.path = dir / (b.name + ".ppt");
    CountContent(deck, b);
    std::vector<uint8_t> bytes = dffix::WriteDeck(deck);
    {
      std::ofstream out(b.path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + b.path.string());
    }
    b.file = std::make_shared<dfhost::MemorySource>(std::move(bytes));
    b.data = b.compound ? b.file->OpenStream("PP40") : b.file;
    if (!b.data) throw std::runtime_error("no PP40 stream in " + b.path.string());
    const RunResult counted = NullTraversal(b.file, b.formatId);
    if (!counted.completed) throw std::runtime_error("the filter did not finish " + b.name);
    b.records = counted.records;
    decks.push_back(std::move(b));
  }
  return decks;
}

}  // namespace dfbench
