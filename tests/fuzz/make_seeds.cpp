// Writes the seed inputs of the fuzz targets: every named fixture (the
// large ones excepted) and every real sample, in each target's input
// layout (fuzz_input.h for the filter targets; a control byte and the file
// for the compound target).
//
//   deckfilter-fuzz-seeds OUTDIR SAMPLESDIR
//
// writes OUTDIR/fuzz_filter/NAME, OUTDIR/fuzz_summary/NAME and
// OUTDIR/fuzz_render/NAME, and the fixtures' pictures (each once) to
// OUTDIR/fuzz_pictures/.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_writer.h"
#include "fuzz_input.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"

namespace fs = std::filesystem;

namespace {

uint8_t FormatIndex(uint16_t formatId) {
  for (uint8_t i = 0; i < 8; i++)
    if (dffuzz::kFormatIds[i] == formatId) return i;
  return 0;
}

void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadAll(const dfhost::ByteSource &source) {
  std::vector<uint8_t> bytes(source.size());
  if (!bytes.empty()) source.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// Seeds of one file: the filter targets get the data with the compound
// streams taken apart, the compound target the file as it is.
void WriteSeeds(const fs::path &out, const std::string &name, uint16_t formatId,
                const std::vector<uint8_t> &file) {
  auto source = std::make_shared<dfhost::MemorySource>(file);
  const bool prefixed = formatId == DF_FORMAT_PREFIX3 || formatId == DF_FORMAT_PREFIX4;
  std::shared_ptr<const dfhost::ByteSource> container = source;
  std::vector<uint8_t> prefix;
  if (prefixed && file.size() >= 128) {
    prefix.assign(file.begin(), file.begin() + 128);
    container = std::make_shared<dfhost::RangeSource>(source, 128, file.size() - 128);
  }
  uint8_t bits = 0;
  std::vector<uint8_t> summary, data = file;
  if (container->IsCompound()) {
    bits |= dffuzz::kCompound;
    if (auto pp40 = container->OpenStream("PP40")) {
      data = prefix;
      std::vector<uint8_t> stream = ReadAll(*pp40);
      data.insert(data.end(), stream.begin(), stream.end());
    }
    if (auto info = container->OpenStream("\005SummaryInformation")) {
      bits |= dffuzz::kSummary;
      summary = ReadAll(*info);
      if (summary.size() > 0xFFFF) summary.resize(0xFFFF);
    }
  }
  const uint8_t index = FormatIndex(formatId);
  const std::vector<uint8_t> input = dffuzz::MakeInput(index, bits, summary, data);
  Write(out / "fuzz_filter" / name, input);
  if (name.starts_with("sample-")) {
    std::vector<uint8_t> runs = input;
    runs[58] = dffuzz::kCharacterRuns;  // a host that takes character runs
    Write(out / "fuzz_filter" / (name + "-runs"), runs);
  }
  Write(out / "fuzz_render" / name, input);
  std::vector<uint8_t> whole{index};
  whole.insert(whole.end(), file.begin(), file.end());
  Write(out / "fuzz_summary" / name, whole);
}

// The picture target's seeds: the fixtures' clipboard pictures (the
// metafile with and without its clipboard header, the bitmap) and every
// distinct picture of the named fixtures.
void WritePictureSeeds(const fs::path &out) {
  const fs::path dir = out / "fuzz_pictures";
  std::vector<uint8_t> metafile = dffix::ClipboardMetafile(2540, 1270);
  Write(dir / "clipboard-metafile", metafile);
  Write(dir / "metafile", std::vector<uint8_t>(metafile.begin() + 8, metafile.end()));
  Write(dir / "clipboard-bitmap", dffix::ClipboardBitmap());
  std::vector<std::vector<uint8_t>> seen;
  for (const dffix::NamedFixture &f : dffix::NamedFixtures()) {
    if (dffix::IsCostlyFixture(f)) continue;
    const dffix::Deck deck = f.make();
    for (size_t i = 0; i < deck.pictures.size(); i++) {
      const std::vector<uint8_t> &data = deck.pictures[i].data;
      if (std::find(seen.begin(), seen.end(), data) != seen.end()) continue;
      seen.push_back(data);
      Write(dir / (f.name + "-picture-" + std::to_string(i)), data);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: deckfilter-fuzz-seeds OUTDIR SAMPLESDIR\n";
    return 1;
  }
  const fs::path out = argv[1];
  try {
    for (const dffix::NamedFixture &f : dffix::NamedFixtures()) {
      if (dffix::IsCostlyFixture(f)) continue;
      WriteSeeds(out, f.name, f.formatId, dffix::WriteDeck(f.make()));
    }
    for (const auto &entry : fs::directory_iterator(argv[2])) {
      if (entry.path().extension() != ".ppt") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      auto source = std::make_shared<dfhost::MemorySource>(file);
      const uint16_t id = dfhost::DetectFormat(source).formatId;
      WriteSeeds(out, "sample-" + entry.path().stem().string(), id, file);
    }
    WritePictureSeeds(out);
  } catch (const std::exception &e) {
    std::cerr << "deckfilter-fuzz-seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
