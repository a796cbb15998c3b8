// The real samples read into the slide model through the filter library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/drive/filter_library.h"
#include "host/io/host_file.h"
#include "host/model/model_driver.h"

namespace dfhost::render::test {

// Reads a named sample through the filter library into a slide model, and returns the document
// together with the byte source it was read from.
struct Loaded {
  std::shared_ptr<const ByteSource> bytes;
  model::Document document;
};

inline Loaded LoadSample(const std::string& name, uint16_t formatId) {
  FilterLibrary library(DF_FILTER_LIBRARY);
  Loaded loaded{std::make_shared<PlainFileSource>(std::filesystem::path(DF_SAMPLES_DIR) / name),
                {}};
  FileSession session;
  HostFileObject& file = session.OpenRoot(loaded.bytes);
  model::LoadOptions options;
  options.formatId = formatId;
  model::LoadResult result = model::LoadDocument(library.table(), file.c_file(), options);
  // A load that ends otherwise fails the test but still returns its document, since a fatal
  // assertion cannot be used in a function that returns a value.
  EXPECT_EQ(result.end, model::LoadEnd::Completed);
  loaded.document = std::move(result.document);
  return loaded;
}

}  // namespace dfhost::render::test
