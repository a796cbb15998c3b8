// The output kinds of the registry, each run on a small document: the files
// it makes, named as its kind says, and what they start with.
#include "host/render/writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace dfhost::render {
namespace {

namespace fs = std::filesystem;

std::string Head(const fs::path& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string head(count, '\0');
  in.read(head.data(), static_cast<std::streamsize>(count));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

TEST(OutputKinds, EachKindWritesTheFilesItsNamesSay) {
  // Ten slides, of which the first and the last are drawn: slide numbers
  // are padded to the width of the document's count.
  model::Document document;
  document.slides.resize(10);
  for (uint32_t n = 1; n <= 10; ++n) document.slides[n - 1].number = n;

  struct Expected {
    std::vector<std::string> files;
    std::string start;  // of every file
  };
  const std::map<std::string, Expected> expected = {
      {"png", {{"deck-01.png", "deck-10.png"}, "\x89PNG"}},
      {"svg", {{"deck-01.svg", "deck-10.svg"}, "<?xml"}},
      {"pdf", {{"deck.pdf"}, "%PDF"}},
      {"pdfa", {{"deck.pdf"}, "%PDF"}},
      {"html", {{"deck.html"}, "<!DOCTYPE html>"}},
  };
  ASSERT_EQ(OutputKinds().size(), expected.size());

  const fs::path dir = fs::temp_directory_path() /
                       ("deckfilter-writers-" + std::to_string(std::random_device{}()));
  for (const OutputKind* kind : OutputKinds()) {
    SCOPED_TRACE(kind->name);
    ASSERT_EQ(FindOutputKind(kind->name), kind);
    const Expected& want = expected.at(kind->name);
    const fs::path out = dir / kind->name;
    fs::create_directories(out);
    std::vector<std::string> names;
    for (const OutputFile& file : OutputFiles(*kind, "deck", {1, 10}, 10)) {
      names.push_back(file.name);
      const OutputJob job{
          document,
          file.slides.size(),
          [&](size_t i) -> const model::Slide& { return document.slides[file.slides[i] - 1]; },
          DrawOptions{},
          24,
          "deck"};
      EXPECT_EQ(job.slideCount, kind->perSlide ? 1u : 2u);
      WriteOutputFile(*kind, out / file.name, job);
      EXPECT_EQ(Head(out / file.name, want.start.size()), want.start) << file.name;
      if (kind->fileName == nullptr) {
        EXPECT_EQ(file.name.rfind("deck", 0), 0u) << file.name;
      }
    }
    EXPECT_EQ(names, want.files);
  }
  EXPECT_EQ(FindOutputKind("text"), nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dfhost::render
