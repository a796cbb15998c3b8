// One document's compound file is read once and each of its streams opened
// once: detection, the filter's sub-files and the pictures each make their
// own view of the bytes behind the prefix, and all of them share what the
// file's source read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/drive/filter_library.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"
#include "host/model/model_driver.h"
#include "host/pictures/picture_bytes.h"
#include "host_test_support.h"

namespace dfhost {
namespace {

using test::Bytes;

// The compound files' sector: the slack for one read again.
constexpr uint64_t kSector = 512;

// Bytes in memory that count what is read of them.
class CountedSource final : public ByteSource {
 public:
  explicit CountedSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    if (offset >= bytes_.size()) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, count);
    read += count;
    return static_cast<int64_t>(count);
  }
  mutable uint64_t read = 0;

 private:
  Bytes bytes_;
};

TEST(StreamSharing, ViewsOfOneDocumentShareItsCompoundFileAndStreams) {
  const Bytes data = test::DataHeader(false, 4, 20000);
  auto file = std::make_shared<CountedSource>(test::WithPrefix(
      test::CompoundFile({{DF_DATA_STREAM_NAME, data}, {"Other", Bytes(5000, 7)}})));

  EXPECT_EQ(DetectFormat(file).formatId, DF_FORMAT_PREFIX4);
  // The lengths the filter's prefix view and a picture ask for.
  std::shared_ptr<const ByteSource> first;
  for (uint64_t length : {uint64_t{DF_RANGE_TO_END}, file->size() - DF_PREFIX_BYTES}) {
    const auto view = std::make_shared<RangeSource>(file, DF_PREFIX_BYTES, length);
    const auto stream = view->OpenStream(DF_DATA_STREAM_NAME);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->size(), data.size());
    if (first == nullptr) first = stream;
    EXPECT_EQ(stream, first) << "the stream was read again";
  }
  // Once for the compound file, the signature looked for at byte 0 and at
  // the prefix's end, and at most a sector more.
  EXPECT_LE(file->read, file->size() + 16 + kSector);
}

// What opening a document does with its bytes: detection, the filter
// reading the whole document, then each of its pictures.
TEST(StreamSharing, ADocumentsDetectionFilterAndPicturesReadItsDataStreamOnce) {
  auto file =
      std::make_shared<CountedSource>(test::ReadFile(test::SamplePath("PowerPoint_4.ppt")));
  model::LoadOptions options;
  options.formatId = DetectFormat(file).formatId;
  const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  FileSession session;
  const model::LoadResult result =
      model::LoadDocument(library.table(), session.OpenRoot(file).c_file(), options);
  ASSERT_EQ(result.end, model::LoadEnd::Completed);
  ASSERT_FALSE(result.document.pictures.empty());
  for (const auto& [key, picture] : result.document.pictures) {
    std::string reason;
    EXPECT_TRUE(pictures::ReadBytes(file, picture, reason)) << key << ": " << reason;
  }
  const auto stream = file->OpenStream(DF_DATA_STREAM_NAME);
  ASSERT_NE(stream, nullptr);
  // Read once, the data stream is read with the rest of the file (libgsf
  // reads the directory's sectors more than once); a second reading of it
  // would add all of it again.
  EXPECT_LT(file->read, file->size() + stream->size() / 2)
      << file->read << " bytes read of " << file->size() << ", the data stream "
      << stream->size();
}

TEST(StreamSharing, AStreamOpenedAgainReadsFromItsStart) {
  const Bytes data = test::DataHeader(true, 3, 300);
  const auto file =
      std::make_shared<MemorySource>(test::CompoundFile({{DF_DATA_STREAM_NAME, data}}));
  FileSession session;
  HostFile* root = session.OpenRoot(file).c_file();
  for (int open = 0; open < 2; ++open) {
    SubFileSpec request{};
    request.Parent = root;
    std::strcpy(request.u.StreamName, DF_DATA_STREAM_NAME);
    HostFile* stream = nullptr;
    ASSERT_EQ(root->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
    Bytes read(data.size() + 10);
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(stream, read.data(), static_cast<uint32_t>(read.size()), &got), 0);
    read.resize(got);
    EXPECT_EQ(read, data);
    EXPECT_EQ(stream->Close(stream), 0);
  }
}

}  // namespace
}  // namespace dfhost
