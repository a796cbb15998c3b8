// Loading the filter library and finding it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/drive/filter_library.h"
#include "host_test_support.h"

namespace dfhost {
namespace {

TEST(FilterLibrary, FillsTheEntryTableThroughVwGetRtnsAlone) {
  const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  const FilterEntryTable& t = library.table();
  EXPECT_NE(t.StreamOpen, nullptr);
  EXPECT_NE(t.StreamRead, nullptr);
  EXPECT_NE(t.StreamClose, nullptr);
  EXPECT_NE(t.FreeProc, nullptr);
  // Version 22: the empty slots are nulled.
  EXPECT_EQ(t.Empty15, nullptr);
  EXPECT_EQ(t.Empty16, nullptr);
  EXPECT_EQ(t.Empty19, nullptr);
  EXPECT_EQ(t.Empty21, nullptr);
}

TEST(FilterLibrary, ReportsWhatCannotBeLoaded) {
  test::TempDir dir;
  test::WriteFile(dir / "empty.so", {});
  EXPECT_THROW(FilterLibrary(dir / "missing.so"), LibraryError);
  EXPECT_THROW(FilterLibrary(dir / "empty.so"), LibraryError);
  // A real library without VwGetRtns (where this system keeps one).
  const std::filesystem::path libm = "/lib/x86_64-linux-gnu/libm.so.6";
  if (std::filesystem::exists(libm)) {
    EXPECT_THROW(FilterLibrary{libm}, LibraryError);
  }
}

TEST(FilterLibraryPath, OptionThenEnvironmentThenBesideTheProgram) {
  ::unsetenv("DECKFILTER_LIBRARY");
  // The filter built beside this program, by its SONAME.
  const auto fallback = FilterLibraryPath("");
  EXPECT_EQ(fallback.filename(), "libdeckfilter.so.0");
  EXPECT_TRUE(std::filesystem::equivalent(fallback, DF_TEST_FILTER_LIBRARY)) << fallback;
  ::setenv("DECKFILTER_LIBRARY", "/elsewhere/libdf.so", 1);
  EXPECT_EQ(FilterLibraryPath(""), "/elsewhere/libdf.so");
  EXPECT_EQ(FilterLibraryPath("/given.so"), "/given.so");
  ::unsetenv("DECKFILTER_LIBRARY");
}

}  // namespace
}  // namespace dfhost
