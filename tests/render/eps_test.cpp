// EPS pictures drawn by the Ghostscript the host runs: what a hostile
// program of a few bytes can no longer do (run for ever, outlive the
// drawing, fill the disk), and what happens without Ghostscript.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/model/model.h"
#include "host/pictures/pictures.h"

namespace dfhost::pictures {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An EPS of `box` (its %%BoundingBox: numbers) running `program`.
std::vector<uint8_t> Eps(const std::string& box, const std::string& program) {
  const std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n" + program + "\nshowpage\n";
  return {text.begin(), text.end()};
}

// A program that never ends: 57 bytes.
std::vector<uint8_t> Looping(const std::string& box = "0 0 10 10") {
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n{} loop\n";
  return {text.begin(), text.end()};
}

const std::vector<uint8_t> kBlue = Eps("0 0 20 10", "0 0 1 setrgbcolor 0 0 20 10 rectfill");

// A document of `pictures`, each its own bytes, drawn through one cache.
struct Pictures {
  Pictures(const std::vector<std::vector<uint8_t>>& pictures, milliseconds perPicture,
           milliseconds perDocument, uint64_t maxPixels = kMaxDocumentPixels) {
    std::vector<uint8_t> file;
    for (const auto& bytes : pictures) {
      model::PictureInfo info;
      info.offset = static_cast<uint32_t>(file.size());
      info.length = static_cast<uint32_t>(bytes.size());
      document.pictures[static_cast<uint32_t>(document.pictures.size())] = info;
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    cache = std::make_unique<PictureCache>(std::make_shared<MemorySource>(file), document,
                                           "eps.ppt", &warnings, maxPixels, kMaxDrawingRecords,
                                           perPicture, perDocument);
  }
  model::Document document;
  std::ostringstream warnings;
  std::unique_ptr<PictureCache> cache;
};

std::string Warning(int picture, const std::string& reason) {
  return "deckfilter: eps.ppt: picture " + std::to_string(picture) +
         ": cannot decode the EPS picture: " + reason + "\n";
}

// The processes this one started that are still there (zombies included).
std::vector<std::string> Children() {
  std::vector<std::string> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// An environment variable set for the test's time.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A directory of the test's own, removed afterwards.
struct TempDir {
  TempDir() {
    std::string name = (fs::temp_directory_path() / "deckfilter-eps-test-XXXXXX").string();
    path = mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
  bool Empty() const { return fs::is_empty(path); }
  fs::path path;
};

// The Ghostscript on PATH behind a script that counts its runs, on a PATH
// of its own (the real one found before the test changes PATH), and the
// temporary directory Ghostscript's files would go to.
class CountedGhostscript {
 public:
  CountedGhostscript() {
    std::string real;
    std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string dir; real.empty() && std::getline(dirs, dir, ':');) {
      if (!dir.empty() && access((fs::path(dir) / "gs").c_str(), X_OK) == 0)
        real = (fs::path(dir) / "gs").string();
    }
    EXPECT_FALSE(real.empty()) << "Ghostscript is not installed";
    const fs::path script = bin_.path / "gs";
    std::ofstream(script) << "#!/bin/sh\necho run >> '" << (bin_.path / "runs").string()
                          << "'\nexec '" << real << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    path_.emplace("PATH", bin_.path.string());
    tmpdir_.emplace("TMPDIR", files_.path.string());
  }
  int Runs() const {
    std::ifstream in(bin_.path / "runs");
    int runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    return runs;
  }
  // Whether Ghostscript, or the host for it, left a file behind.
  bool LeftFiles() const { return !files_.Empty(); }

 private:
  TempDir bin_, files_;
  std::optional<ScopedVariable> path_, tmpdir_;
};

// A 57-byte EPS of `{} loop` kept GraphicsMagick waiting for Ghostscript
// for ever: it ends at the picture's time limit, placeholder and warning,
// Ghostscript ended with it, and the failure is kept (the picture drawn
// again, or its bytes placed again, start nothing).
TEST(EpsPictures, ALoopingProgramEndsAtItsTimeLimitAndLeavesNothingRunning) {
  const CountedGhostscript gs;
  Pictures document({Looping(), Looping(), kBlue}, milliseconds{300}, milliseconds{5000});
  document.document.pictures[3] = document.document.pictures[0];  // the same bytes again
  EXPECT_EQ(document.cache->Picture(0).surface, nullptr);
  EXPECT_EQ(document.warnings.str(), Warning(1, "Ghostscript did not finish within 0.3 s"));
  EXPECT_EQ(Children(), std::vector<std::string>{});
  EXPECT_EQ(gs.Runs(), 1);
  EXPECT_EQ(document.cache->Picture(0).surface, nullptr);
  EXPECT_EQ(document.cache->Picture(3).surface, nullptr);
  EXPECT_EQ(gs.Runs(), 1);
  // What the limit ended leaves the rest of the document drawn.
  const Decoded blue = document.cache->Picture(2);
  ASSERT_NE(blue.surface, nullptr) << document.warnings.str();
  EXPECT_EQ(cairo_image_surface_get_width(blue.surface), 40);
  EXPECT_EQ(gs.Runs(), 2);
  EXPECT_EQ(Children(), std::vector<std::string>{});
  EXPECT_FALSE(gs.LeftFiles());
}

// All of a document's EPS pictures share one time for Ghostscript: once
// it is spent, the next is refused without running it.
TEST(EpsPictures, PicturesPastTheDocumentsTimeAreRefusedWithoutGhostscript) {
  const struct {
    const char* name;
    int perPicture, perDocument;       // milliseconds
    int runs;                          // of Ghostscript, for the three pictures
    std::vector<std::string> reasons;  // a prefix of each picture's, or "" for drawn
  } cases[] = {
      {"one picture's time left for the second",
       200,
       300,
       2,
       {"Ghostscript did not finish within 0.2 s", "Ghostscript did not finish within the 0.",
        "the document's EPS pictures have taken "
        "the 0.3 s of Ghostscript they may take"}},
      {"spent by the first",
       300,
       300,
       1,
       {"Ghostscript did not finish within 0.3 s",
        "the document's EPS pictures have taken the 0.3 s of Ghostscript they may take",
        "the document's EPS pictures have taken the 0.3 s of Ghostscript they may take"}},
      {"time for all",
       200,
       5000,
       3,
       {"Ghostscript did not finish within 0.2 s", "Ghostscript did not finish within 0.2 s",
        ""}},
      {"none",
       200,
       0,
       0,
       {"the document's EPS pictures have taken the 0 s of Ghostscript they may take",
        "the document's EPS pictures have taken the 0 s of Ghostscript they may take",
        "the document's EPS pictures have taken the 0 s of Ghostscript they may take"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CountedGhostscript gs;
    Pictures document({Looping(), Looping("0 0 12 12"), kBlue}, milliseconds{c.perPicture},
                      milliseconds{c.perDocument});
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const std::string before = document.warnings.str();
      const bool drawn = document.cache->Picture(i).surface != nullptr;
      EXPECT_EQ(drawn, c.reasons[i].empty()) << document.warnings.str();
      const std::string said = document.warnings.str().substr(before.size());
      // The reason's text up to where it names the time left.
      std::string expected = Warning(static_cast<int>(i) + 1, c.reasons[i]);
      expected.pop_back();
      EXPECT_EQ(drawn ? "" : said.substr(0, expected.size()), drawn ? "" : expected);
    }
    EXPECT_EQ(gs.Runs(), c.runs);
    EXPECT_EQ(Children(), std::vector<std::string>{});
  }
}

// A box of a few bytes asks Ghostscript for a page of any size (a 10000-
// point box had it write a 400 MB file in 3.4 s before the picture was
// refused): a page past what the document's pictures may still hold, past
// what one picture may hold, or past 16384 pixels a side is refused before
// Ghostscript runs, and no file is written.
TEST(EpsPictures, PagesPastThePictureBoundsAreRefusedBeforeGhostscriptRuns) {
  const struct {
    const char* box;
    uint64_t maxPixels;
    const char* reason;
  } cases[] = {
      {"0 0 10000 10000", kMaxDocumentPixels,
       "picture of 20000 x 20000 pixels, past 16384 a side"},
      {"0 0 10 9000", kMaxDocumentPixels, "picture of 20 x 18000 pixels, past 16384 a side"},
      {"0 0 8000 8000", kMaxDocumentPixels, "picture of 16000 x 16000 pixels"},
      {"0 0 20 10", 799, "picture of more pixels than the document's pictures may still hold"},
      {"-100 -100 1e300 5", kMaxDocumentPixels,
       "picture of 2e+300 x 210 pixels, past 16384 a side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    const CountedGhostscript gs;
    Pictures document({Eps(c.box, "0 0 1 setrgbcolor 0 0 20 10 rectfill")}, milliseconds{5000},
                      milliseconds{5000}, c.maxPixels);
    EXPECT_EQ(document.cache->Picture(0).surface, nullptr);
    EXPECT_EQ(document.warnings.str(), Warning(1, c.reason));
    EXPECT_EQ(gs.Runs(), 0);
    EXPECT_FALSE(gs.LeftFiles());
  }
}

// Without Ghostscript an EPS is a placeholder and a warning.
TEST(EpsPictures, WithoutGhostscriptOnThePathAPictureIsAPlaceholder) {
  const TempDir empty;
  const ScopedVariable path("PATH", empty.path.string() + "::relative/bin");
  Pictures document({kBlue}, kMaxGhostscriptPictureTime, kMaxGhostscriptDocumentTime);
  EXPECT_EQ(document.cache->Picture(0).surface, nullptr);
  EXPECT_EQ(document.warnings.str(), Warning(1, "Ghostscript (gs) is not on the PATH"));
}

}  // namespace
}  // namespace dfhost::pictures
