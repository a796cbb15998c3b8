// The document interface as a program outside the tree uses it: only
// deckfilter/document.h(pp) and the shared host library.
#include "deckfilter/document.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "deckfilter/document.hpp"
#include "fixture_writer.h"

namespace {

namespace fs = std::filesystem;

// DF_SAMPLES_DIR is a string literal set by the build; wrapping it in a std::string first makes
// the plus signs join text.
std::string Sample(const std::string& name) {
  return std::string(DF_SAMPLES_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty string and no error, so a missing sample shows up
// later as an "empty file" answer and not here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The deck is built in memory and its bytes copied into a std::string, so fixtures and sample
// files pass through the same calls as data() and size(). Binary zeros are kept, as the copy goes
// by iterators and not by a terminator.
std::string Fixture(const std::string& name) {
  const auto bytes = dffix::WriteDeck(dffix::MakeFixture(name));
  return {bytes.begin(), bytes.end()};
}

// A directory of the test's own files, removed at the end.
class TempDir {
 public:
  // The process id keeps test programs that run side by side apart. Within one process each object
  // names the same directory, so only one may be alive at a time: the first to go would remove the
  // other's files.
  TempDir()
      : path_(fs::temp_directory_path() / ("deckfilter-api-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that ends with this statement, which flushes and closes it. The
    // file is therefore complete before its path is handed back to be opened.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  // Names a path and creates nothing, which is how the tests get a file that does not exist. An
  // empty name gives the directory itself with a separator at its end.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------------------
// What the samples are
// ---------------------------------------------------------------------------

struct Facts {
  const char* sample;
  uint32_t format;
  int container;
  uint32_t slides;
  size_t properties;
  size_t pictures;
  // The text up to the first newline, without the newline.
  const char* firstLine;
};

class SampleTest : public testing::TestWithParam<Facts> {};

TEST_P(SampleTest, AnswersWhatInfoAndTextPrint) {
  const Facts& f = GetParam();
  const deckfilter::Document deck = deckfilter::Document::Open(Sample(f.sample));
  EXPECT_EQ(deck.Format(), f.format);
  EXPECT_EQ(deck.FormatName(), "PowerPoint");
  EXPECT_EQ(deck.Container(), f.container);
  EXPECT_EQ(deck.ByteOrder(), DECKFILTER_BYTE_ORDER_LITTLE);
  EXPECT_EQ(deck.SlideCount(), f.slides);
  // Both samples have pages of 10 x 7.5 inches. Both numbers are exact in binary, so plain
  // equality will do.
  EXPECT_EQ(deck.PageSize(1), std::make_pair(10.0, 7.5));
  EXPECT_EQ(deck.Properties().size(), f.properties);
  EXPECT_EQ(deckfilter_picture_count(deck.get()), f.pictures);
  const std::string text = deck.Text();
  // Without a newline find() answers npos and substr() takes the whole text, so a text of one line
  // is compared too.
  EXPECT_EQ(text.substr(0, text.find('\n')), f.firstLine);
  // One form feed stands for each slide in the text: the three slides of PowerPoint_4.ppt give
  // three, however many lines they hold.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), f.slides);
}

// The whole document's JSON is that of its slides, and its text theirs;
// bytes in memory read as the file does.
TEST_P(SampleTest, SlidesAndBytesAgreeWithTheWholeFile) {
  const Facts& f = GetParam();
  const deckfilter::Document deck = deckfilter::Document::Open(Sample(f.sample));
  const nlohmann::json whole = nlohmann::json::parse(deck.Json());
  // Fatal, because the loop below indexes this array up to the expected number of slides, and
  // reading a const array past its end is undefined.
  ASSERT_EQ(whole["slides"].size(), f.slides);
  std::string texts;
  // Slides count from 1 in the interface and from 0 in the JSON array, hence n - 1. Comparing
  // parsed values leaves indentation and line breaks out of it, while the texts are joined and
  // compared to the byte, form feeds included.
  for (uint32_t n = 1; n <= f.slides; ++n) {
    EXPECT_EQ(nlohmann::json::parse(deck.Json(n)), whole["slides"][n - 1]) << n;
    texts += deck.Text(n);
  }
  EXPECT_EQ(texts, deck.Text());

  std::string bytes = ReadFile(Sample(f.sample));
  const deckfilter::Document copy = deckfilter::Document::FromBytes(bytes.data(), bytes.size());
  bytes.assign(bytes.size(), '\0');  // the document keeps its own copy
  EXPECT_EQ(copy.Format(), deck.Format());
  EXPECT_EQ(copy.Container(), deck.Container());
  EXPECT_EQ(copy.Json(), deck.Json());
  // At 12 dpi the page is only 120 x 90 pixels, yet the slide goes through the whole drawing path,
  // and the PNG files must match byte for byte.
  EXPECT_EQ(copy.Render(1, "png", 12), deck.Render(1, "png", 12));

  // Lent, the bytes are read where they are for as long as the document
  // lives: its pictures too, read from them when asked for.
  const std::string lentBytes = ReadFile(Sample(f.sample));
  // The string is declared before the document, and locals are destroyed in reverse order, so the
  // bytes outlive their reader. Swapping the two, or changing the string in between, would break
  // what the lending call relies on.
  const deckfilter::Document lent = deckfilter::Document::FromLentBytes(
      lentBytes.data(), lentBytes.size(), DECKFILTER_OPEN_OPTIONS_INIT);
  EXPECT_EQ(lent.Container(), deck.Container());
  EXPECT_EQ(lent.Json(), deck.Json());
  EXPECT_EQ(lent.Render(1, "png", 12), deck.Render(1, "png", 12));
  const std::vector<deckfilter::Picture> pictures = deck.Pictures();
  const std::vector<deckfilter::Picture> lentPictures = lent.Pictures();
  // Fatal, because the loop runs to the size of the other list and indexes this one. For the
  // sample without pictures both are empty and the loop does nothing.
  ASSERT_EQ(lentPictures.size(), f.pictures);
  for (size_t i = 0; i < pictures.size(); ++i)
    EXPECT_EQ(lentPictures[i].bytes, pictures[i].bytes);
}

// Opened for its text (or its text frames), a document prints the same text
// and JSON, and what it did not keep it reads again when asked: every
// answer is that of the whole.
TEST_P(SampleTest, ADocumentThatKeptTheTextOnlyAnswersAsTheWholeOne) {
  const Facts& f = GetParam();
  const deckfilter::Document whole = deckfilter::Document::Open(Sample(f.sample));
  // Both partial ways of opening must give the answers of the whole open. The calls below go on
  // one document in turn, so what one of them makes it read again must not change what the later
  // ones answer.
  for (const uint32_t keep : {DECKFILTER_KEEP_TEXT, DECKFILTER_KEEP_TEXT_FRAMES}) {
    SCOPED_TRACE(keep);
    deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
    options.keep = keep;
    const deckfilter::Document text = deckfilter::Document::Open(Sample(f.sample), options);
    EXPECT_EQ(text.SlideCount(), whole.SlideCount());
    EXPECT_EQ(text.Text(), whole.Text());
    for (uint32_t n = 1; n <= f.slides; ++n) EXPECT_EQ(text.Text(n), whole.Text(n)) << n;
    EXPECT_EQ(text.Json(), whole.Json());
    EXPECT_EQ(text.Properties().size(), whole.Properties().size());
    // The last slide is asked for here and in the rendering below, so a document of three slides
    // has to find slide 3 and not just the first.
    EXPECT_EQ(text.PageSize(f.slides), whole.PageSize(f.slides));
    EXPECT_EQ(text.Render(f.slides, "png", 12), whole.Render(f.slides, "png", 12));
    for (uint32_t n = 1; n <= f.slides; ++n) EXPECT_EQ(text.Json(n), whole.Json(n)) << n;
  }
}

// The two rows differ in as much as they can: a plain file with one slide and neither properties
// nor pictures, and a compound file with three slides, seven properties and one picture. A new
// sample needs only a row here to go through each SampleTest.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleTest,
    testing::Values(Facts{"PowerPoint_3.ppt", DF_FORMAT_LE3, DECKFILTER_CONTAINER_PLAIN, 1, 0,
                          0, "test powerpoint 3(windows)"},
                    Facts{"PowerPoint_4.ppt", DF_FORMAT_LE4, DECKFILTER_CONTAINER_COMPOUND, 3,
                          7, 1, "Titre"}));

// What info prints of a document: its slides' number and pages, its
// pictures and properties and whether it was cut short, or why it could
// not be read. info opens for the plain text only, which answers all of it
// as the whole open does.
struct InfoAnswers {
  // The defaults are the answers of a file that could not be opened, but for status and error,
  // which the catch below fills in.
  int status = DECKFILTER_OK;
  std::string error;
  uint32_t slides = 0;
  std::vector<std::pair<double, double>> pages;
  uint32_t pictures = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  bool cutShort = false;
  // The defaulted comparison takes in each member, so a field added here is compared by
  // InfoOpenTest without further code. Page sizes are compared exactly, with no tolerance.
  bool operator==(const InfoAnswers&) const = default;
};

// Collects the answers through one open with the given keep option. A failure becomes part of the
// result instead of ending the test, so two ways of opening can be compared on damaged files too:
// they must fail with the same status and the same words.
InfoAnswers InfoAnswersOf(const std::string& bytes, uint32_t keep) {
  deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
  options.keep = keep;
  InfoAnswers answers;
  try {
    const auto deck = deckfilter::Document::FromBytes(bytes.data(), bytes.size(), options);
    answers.slides = deck.SlideCount();
    // The fields are filled one by one inside the try, so if a call throws midway the earlier
    // answers stay. Two opens are equal only if they also got equally far.
    for (uint32_t n = 1; n <= answers.slides; ++n) answers.pages.push_back(deck.PageSize(n));
    answers.pictures = deckfilter_picture_count(deck.get());
    for (const auto& p : deck.Properties()) answers.properties.emplace_back(p.name, p.value);
    answers.cutShort = deck.CutShort();
  } catch (const deckfilter::Error& error) {
    answers.status = error.status();
    answers.error = error.what();
  }
  return answers;
}

// A fixture, and what of info's answers it shows.
struct InfoCase {
  const char* fixture;
  // A plain function pointer, which the lambdas of the table convert to because they capture
  // nothing.
  bool (*shows)(const InfoAnswers&);
  size_t cut = 0;  // bytes cut from the end
};

class InfoOpenTest : public testing::TestWithParam<InfoCase> {};

// The whole open sets the expected answers. They are first put to the case's own test, since a
// fixture that no longer had the pictures, properties or damage it is listed for would make the
// comparison pass while showing nothing.
TEST_P(InfoOpenTest, TheOpenForThePlainTextAnswersWhatInfoPrintsAsTheWholeOne) {
  std::string bytes = Fixture(GetParam().fixture);
  // A cut of 0 leaves the bytes as they are. The cut must not be larger than the fixture, as the
  // unsigned subtraction would wrap round to a huge size.
  bytes.resize(bytes.size() - GetParam().cut);
  const InfoAnswers whole = InfoAnswersOf(bytes, DECKFILTER_KEEP_ALL);
  ASSERT_TRUE(GetParam().shows(whole));
  EXPECT_TRUE(InfoAnswersOf(bytes, DECKFILTER_KEEP_TEXT) == whole);
}

// The rows cover decks with several pictures, with properties and with several slides, one that is
// cut short but still opens, and some that fail. The last one takes 1000 bytes off a fixture and
// expects the open to fail.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, InfoOpenTest,
    testing::Values(
        InfoCase{"pictures-le4", [](const InfoAnswers& a) { return a.pictures > 1; }},
        InfoCase{"pictures-be3", [](const InfoAnswers& a) { return a.pictures > 1; }},
        InfoCase{"summary", [](const InfoAnswers& a) { return a.properties.size() > 1; }},
        InfoCase{"summary-mac", [](const InfoAnswers& a) { return !a.properties.empty(); }},
        InfoCase{"be4-prefix-compound", [](const InfoAnswers& a) { return a.slides > 1; }},
        InfoCase{"amp-patterns", [](const InfoAnswers& a) { return a.cutShort; }},
        InfoCase{"bad-object-block",
                 [](const InfoAnswers& a) { return a.status != DECKFILTER_OK; }},
        InfoCase{"bad-truncated", [](const InfoAnswers& a) { return a.slides > 1; }},
        InfoCase{"le4-plain", [](const InfoAnswers& a) { return a.status != DECKFILTER_OK; },
                 1000}),
    [](const testing::TestParamInfo<InfoCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "pictures-le4"
      // becomes "pictures_le4". The suffix keeps a cut fixture apart from a whole one: "le4-plain"
      // less 1000 bytes is "le4_plain_cut".
      std::string name = info.param.fixture;
      std::replace(name.begin(), name.end(), '-', '_');
      return info.param.cut != 0 ? name + "_cut" : name;
    });

TEST(DocumentTest, PropertiesAreTheFilesInItsOrder) {
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  const auto properties = deck.Properties();
  // Fatal, because the first element is read next.
  ASSERT_EQ(properties.size(), 7u);
  EXPECT_EQ(properties[0].name, "title");
  EXPECT_EQ(properties[0].value, "Titre");
  // The C call counts from 0, so 7 is one past the last of the seven. It answers null there, which
  // lets a caller walk the list without asking for its length.
  EXPECT_EQ(deckfilter_property_name(deck.get(), 7), nullptr);
}

TEST(DocumentTest, AGivenFormatIsUsedAndTheContainerStillFound) {
  const deckfilter::Document deck =
      deckfilter::Document::Open(Sample("PowerPoint_3.ppt"), DF_FORMAT_LE3);
  // The braces bring the constant to the type Format() is compared in, so that signed and unsigned
  // do not meet.
  EXPECT_EQ(deck.Format(), uint32_t{DF_FORMAT_LE3});
  EXPECT_EQ(deck.Container(), DECKFILTER_CONTAINER_PLAIN);
  // A prefixed Mac deck, detected and given.
  const std::string prefixed = Fixture("be3-prefix");
  const auto detected = deckfilter::Document::FromBytes(prefixed.data(), prefixed.size());
  EXPECT_EQ(detected.Format(), uint32_t{DF_FORMAT_PREFIX3});
  EXPECT_EQ(detected.FormatName(), "Mac PowerPoint");
  EXPECT_EQ(detected.Container(), DECKFILTER_CONTAINER_PREFIXED);
  EXPECT_EQ(detected.ByteOrder(), DECKFILTER_BYTE_ORDER_BIG);
}

// Detection tells what opening would find, damaged or not, and fails as
// opening would where there is nothing to find.
TEST(DocumentTest, DetectionNamesWhatOpeningWouldFind) {
  // Must come before the table, whose rows write their files into this directory while they are
  // built.
  const TempDir dir;
  struct Case {
    std::string path;
    int status;
    uint32_t format;
    int container;
    int byteOrder;
  };
  // The row for d.ppt is the one to note: its damaged document block makes opening fail, as the
  // damaged_open case of BadInputTest shows, yet detection succeeds and names format and
  // container. The two rows that fail expect format 0 and an unknown container and byte order.
  const Case cases[] = {
      {Sample("PowerPoint_4.ppt"), DECKFILTER_OK, 0x602, DECKFILTER_CONTAINER_COMPOUND,
       DECKFILTER_BYTE_ORDER_LITTLE},
      {dir.Put("p.ppt", Fixture("be3-prefix")), DECKFILTER_OK, 0x61E,
       DECKFILTER_CONTAINER_PREFIXED, DECKFILTER_BYTE_ORDER_BIG},
      {dir.Put("d.ppt", Fixture("bad-document-block")), DECKFILTER_OK, 0x602,
       DECKFILTER_CONTAINER_PLAIN, DECKFILTER_BYTE_ORDER_LITTLE},
      {dir.Put("n.txt", "hello\n"), DECKFILTER_NOT_PRESENTATION, 0,
       DECKFILTER_CONTAINER_UNKNOWN, DECKFILTER_BYTE_ORDER_UNKNOWN},
      {dir.Put("s.ppt", Fixture("bad-no-pp40")), DECKFILTER_NO_STREAM, 0,
       DECKFILTER_CONTAINER_UNKNOWN, DECKFILTER_BYTE_ORDER_UNKNOWN},
  };
  for (const Case& c : cases) {
    // The format starts from 1, which no row expects. A failing call that left its results
    // untouched would be caught, since it has to write 0.
    uint32_t format = 1;
    int container = 7, byteOrder = 7;
    deckfilter_error error;
    EXPECT_EQ(deckfilter_detect_file(c.path.c_str(), &format, &container, &byteOrder, &error),
              c.status)
        << c.path << ": " << error.message;
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(format, c.format) << c.path;
    EXPECT_EQ(container, c.container) << c.path;
    EXPECT_EQ(byteOrder, c.byteOrder) << c.path;
    const std::string bytes = ReadFile(c.path);
    // Set again, as the call on the file has overwritten it. The container and byte order are
    // passed as null this time: a caller may ask for the format alone.
    format = 1;
    EXPECT_EQ(
        deckfilter_detect_bytes(bytes.data(), bytes.size(), &format, nullptr, nullptr, &error),
        c.status)
        << c.path;
    EXPECT_EQ(format, c.format) << c.path;
  }
  deckfilter_error error;
  // Each result is optional, and with none asked for the status and the error still tell why the
  // file could not be read.
  EXPECT_EQ(
      deckfilter_detect_file((dir / "missing.ppt").c_str(), nullptr, nullptr, nullptr, &error),
      DECKFILTER_UNREADABLE);
  EXPECT_EQ(error.kind, DECKFILTER_ERROR_UNREADABLE);
}

// What a report says of a file: the names `identify` prints, and for the
// files the filter does not read the status and reason opening would give.
TEST(DocumentTest, IdentificationNamesTheFileAsIdentifyDoes) {
  const TempDir dir;
  struct Case {
    std::string path;
    int status;
    uint32_t format;
    const char* mime;
    const char* name;
    int container;
  };
  // Three of the rows are files the filter does not read, and they still get a type and a name:
  // text is "unknown", a file of no bytes is "empty file", and a compound file without the stream
  // looked for is "compound file".
  const Case cases[] = {
      {Sample("PowerPoint_4.ppt"), DECKFILTER_OK, 0x602, "application/vnd.ms-powerpoint",
       "PowerPoint 4.0 (Windows)", DECKFILTER_CONTAINER_COMPOUND},
      {dir.Put("p.ppt", Fixture("be3-prefix")), DECKFILTER_OK, 0x61E,
       "application/vnd.ms-powerpoint", "PowerPoint 3.0 (Mac)", DECKFILTER_CONTAINER_PREFIXED},
      {dir.Put("n.txt", "hello\n"), DECKFILTER_NOT_PRESENTATION, 0, "application/octet-stream",
       "unknown", DECKFILTER_CONTAINER_UNKNOWN},
      {dir.Put("e.ppt", ""), DECKFILTER_NOT_PRESENTATION, 0, "application/x-zerosize",
       "empty file", DECKFILTER_CONTAINER_UNKNOWN},
      {dir.Put("s.ppt", Fixture("bad-no-pp40")), DECKFILTER_NO_STREAM, 0,
       "application/x-ole-storage", "compound file", DECKFILTER_CONTAINER_UNKNOWN},
  };
  for (const Case& c : cases) {
    // A fresh structure for each case, so that names left from the file before cannot pass for
    // this one's.
    deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
    deckfilter_error error;
    EXPECT_EQ(deckfilter_identify_file(c.path.c_str(), &identity, &error), c.status) << c.path;
    EXPECT_EQ(identity.format, c.format) << c.path;
    EXPECT_EQ(identity.readable, c.status == DECKFILTER_OK ? 1 : 0) << c.path;
    EXPECT_STREQ(identity.mime_type, c.mime) << c.path;
    EXPECT_STREQ(identity.name, c.name) << c.path;
    EXPECT_EQ(identity.container, c.container) << c.path;
    // Opening the file fails the same way.
    deckfilter_document* doc = nullptr;
    // Kept apart from the error of identify, because the two kinds are compared below. That
    // comparison has to come before the call on the bytes, which writes over the first error.
    deckfilter_error opened;
    EXPECT_EQ(deckfilter_open_file(c.path.c_str(), nullptr, &doc, &opened), c.status);
    if (c.status != DECKFILTER_OK) {
      EXPECT_EQ(opened.kind, error.kind) << c.path;
    }
    // Reached with a null handle too, in the rows where the open failed.
    deckfilter_close(doc);
    const std::string bytes = ReadFile(c.path);
    deckfilter_identity fromBytes = DECKFILTER_IDENTITY_INIT;
    EXPECT_EQ(deckfilter_identify_bytes(bytes.data(), bytes.size(), &fromBytes, &error),
              c.status);
    EXPECT_STREQ(fromBytes.name, c.name);
  }
  deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
  deckfilter_error error;
  EXPECT_EQ(deckfilter_identify_file((dir / "missing.ppt").c_str(), &identity, &error),
            DECKFILTER_UNREADABLE);
  // A file that could not be read has an empty type, unlike one that was read and not recognized,
  // which is "application/octet-stream" above.
  EXPECT_STREQ(identity.mime_type, "");
  // The file is good here, so the usage error can only come from the missing place for the answer.
  EXPECT_EQ(deckfilter_identify_file(Sample("PowerPoint_4.ppt").c_str(), nullptr, &error),
            DECKFILTER_USAGE);
}

// A document names the bytes it was opened from as identify names them,
// status and reason included: info asks it rather than reading a compound
// file's data stream again.
TEST(DocumentTest, TheDocumentNamesItsBytesAsIdentifyDoes) {
  const TempDir dir;
  struct Case {
    std::string path;
    uint32_t format;  // given to the open (0: detected)
    int status;
    const char* version;
    const char* platform;
    uint32_t generation;
  };
  // The last row shows that opening and naming are separate answers. With format 0x604 given the
  // deck opens, yet asking what its bytes are still answers DECKFILTER_NOT_PRESENTATION, with
  // version, platform and generation filled in all the same.
  const Case cases[] = {
      {Sample("PowerPoint_4.ppt"), 0, DECKFILTER_OK, "4.0", "Windows", 4},
      {Sample("PowerPoint_3.ppt"), 0, DECKFILTER_OK, "3.0", "Windows", 3},
      {dir.Put("p.ppt", Fixture("be4-prefix-compound")), 0, DECKFILTER_OK, "4.0", "Mac", 4},
      // Read with its format given, though detection does not name it.
      {dir.Put("g.ppt", Fixture("generation-2")), 0x604, DECKFILTER_NOT_PRESENTATION, "2.0",
       "Windows", 2},
  };
  for (const Case& c : cases) {
    deckfilter_identity named = DECKFILTER_IDENTITY_INIT;
    deckfilter_error namedError;
    EXPECT_EQ(deckfilter_identify_file(c.path.c_str(), &named, &namedError), c.status);
    EXPECT_STREQ(named.format_name, "PowerPoint") << c.path;
    EXPECT_STREQ(named.version, c.version) << c.path;
    EXPECT_STREQ(named.platform, c.platform) << c.path;
    EXPECT_EQ(named.generation, c.generation) << c.path;

    deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
    options.format = c.format;
    const std::string bytes = ReadFile(c.path);
    // Both documents are made before the first round and live until the loop ends. One comes from
    // the path and one from memory, and neither way of opening may change the identity.
    for (const deckfilter::Document& deck :
         {deckfilter::Document::Open(c.path, options),
          deckfilter::Document::FromBytes(bytes.data(), bytes.size(), options)}) {
      deckfilter_identity answered = DECKFILTER_IDENTITY_INIT;
      deckfilter_error error;
      EXPECT_EQ(deckfilter_document_identity(deck.get(), &answered, &error), c.status);
      EXPECT_EQ(error.kind, namedError.kind) << c.path;
      EXPECT_STREQ(error.message, namedError.message) << c.path;
      // Compared byte for byte, so the unused ends of the text fields must agree as well as the
      // strings in them. A field that was left unset, or filled differently by the two calls,
      // would show here.
      EXPECT_EQ(std::memcmp(&answered, &named, sizeof named), 0) << c.path;
      // The wrapper leaves what the bytes are to the identity.
      const deckfilter_identity wrapped = deck.Identity();
      EXPECT_EQ(std::memcmp(&wrapped, &named, sizeof named), 0) << c.path;
    }
  }

  // A caller's structure of the size before the name's parts were added is
  // filled that far and no further.
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  deckfilter_identity older;
  // The pattern marks what the call leaves alone. The size has to be set after it, as the fill
  // covers that field too.
  std::memset(&older, 0x7F, sizeof older);
  older.size = offsetof(deckfilter_identity, format_name);
  deckfilter_error error;
  ASSERT_EQ(deckfilter_document_identity(deck.get(), &older, &error), DECKFILTER_OK);
  // This field lies before the cut and must be filled, while the two below lie after it and must
  // still hold the pattern: one byte of 0x7F, and four of them read as the integer 0x7F7F7F7F.
  EXPECT_STREQ(older.container_name, "compound file, \"PP40\" stream");
  EXPECT_EQ(older.format_name[0], 0x7F);
  EXPECT_EQ(older.generation, 0x7F7F7F7Fu);

  deckfilter_identity identity = DECKFILTER_IDENTITY_INIT;
  // Either pointer missing is a usage error, whatever the other one is.
  EXPECT_EQ(deckfilter_document_identity(nullptr, &identity, &error), DECKFILTER_USAGE);
  EXPECT_EQ(deckfilter_document_identity(deck.get(), nullptr, &error), DECKFILTER_USAGE);
}

// What the open told of the bytes, and what it answers to go on.
struct Told {
  std::vector<deckfilter_identity> identities;
  // Zero lets the open go on and any other value stops it.
  int answer = 0;
};

// Has C linkage because the library calls it through a C function pointer. The context comes back
// as the Told that was put into the options, and the identity is copied so that the test can look
// at it after the open has returned.
extern "C" int KeepIdentity(void* context, const deckfilter_identity* identity) {
  auto& told = *static_cast<Told*>(context);
  told.identities.push_back(*identity);
  return told.answer;
}

// An open tells once what the bytes are, as identify names them, whether
// or not the filter reads them; a caller that answers non-zero (batch,
// when an earlier run's result stands) stops the open before the filter is
// even loaded.
TEST(DocumentTest, TheOpenTellsWhatTheBytesAreBeforeReadingThem) {
  const TempDir dir;
  const std::string cases[] = {
      Sample("PowerPoint_4.ppt"), dir.Put("p.ppt", Fixture("be3-prefix")),
      dir.Put("n.txt", "hello\n"), dir.Put("s.ppt", Fixture("bad-no-pp40"))};
  for (const std::string& path : cases) {
    const std::string bytes = ReadFile(path);
    deckfilter_identity named = DECKFILTER_IDENTITY_INIT;
    deckfilter_error namedError;
    // What identify says of the same bytes is the yardstick for the four opens of each file below.
    const int status =
        deckfilter_identify_bytes(bytes.data(), bytes.size(), &named, &namedError);
    for (const int answer : {0, 1}) {
      // Four files, two answers and two ways of opening make 16 opens, each with a Told of its own
      // so that the identities of one do not count for another.
      for (const bool fromFile : {true, false}) {
        Told told;
        told.answer = answer;
        deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
        options.identified = KeepIdentity;
        options.identified_context = &told;
        // Never loaded when the open stops first.
        if (answer != 0) options.filter_library = "/nonexistent/libdeckfilter.so";
        deckfilter_document* doc = nullptr;
        deckfilter_error error;
        const int opened = fromFile ? deckfilter_open_file(path.c_str(), &options, &doc, &error)
                                    : deckfilter_open_bytes(bytes.data(), bytes.size(),
                                                            &options, &doc, &error);
        // Closed ahead of the checks, because the fatal one below leaves the test at once when it
        // fails and would leave the document open.
        deckfilter_close(doc);
        // Exactly one: none would mean the routine was passed over, two that the bytes were
        // identified twice. Fatal, since the first entry is read next.
        ASSERT_EQ(told.identities.size(), 1u) << path;
        EXPECT_EQ(std::memcmp(&told.identities[0], &named, sizeof named), 0) << path;
        if (answer == 0) {
          // With the routine answering 0 the open ends as if there were no routine: the two decks
          // open, and the two other files fail with the status and message of identify.
          EXPECT_EQ(opened, status) << path;
          if (status != DECKFILTER_OK) {
            EXPECT_STREQ(error.message, namedError.message) << path;
          }
        } else {
          EXPECT_EQ(opened, DECKFILTER_UNREADABLE) << path;
          // The status alone would not show that the open stopped in time, because a filter that
          // cannot be loaded gives the same one, as the no_filter case of BadInputTest has it.
          // Only the kind tells the two apart.
          EXPECT_EQ(error.kind, DECKFILTER_ERROR_STOPPED) << path;
          EXPECT_NE(error.message[0], '\0') << path;
          EXPECT_EQ(doc, nullptr) << path;
        }
      }
    }
  }

  // Bytes that cannot be read are never identified.
  Told told;
  deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
  options.identified = KeepIdentity;
  options.identified_context = &told;
  deckfilter_document* doc = nullptr;
  deckfilter_error error;
  // There are no bytes to name here, so the routine is not called and the list checked below stays
  // empty.
  EXPECT_EQ(deckfilter_open_file((dir / "missing.ppt").c_str(), &options, &doc, &error),
            DECKFILTER_UNREADABLE);
  EXPECT_EQ(error.kind, DECKFILTER_ERROR_UNREADABLE);
  EXPECT_TRUE(told.identities.empty());

  // A caller built before the routine was added, whose structure ends
  // before it, is never told and opens as before.
  options.size = offsetof(deckfilter_open_options, identified);
  // An answer that would stop the open if the routine were called. The pointer is still in the
  // structure, so the success below shows that the size given decides which fields are read.
  told.answer = 1;
  ASSERT_EQ(deckfilter_open_file(Sample("PowerPoint_4.ppt").c_str(), &options, &doc, &error),
            DECKFILTER_OK);
  EXPECT_GT(deckfilter_slide_count(doc), 0u);
  deckfilter_close(doc);
  EXPECT_TRUE(told.identities.empty());

  // The C++ wrapper passes the routine on.
  options.size = sizeof options;
  // The answer is still 1 and the structure counts in full again, so the routine is called and
  // stops the open, which the wrapper has to turn into an exception.
  try {
    (void)deckfilter::Document::Open(Sample("PowerPoint_3.ppt"), options);
    // Not the fatal form, so that the count after the try is still checked.
    ADD_FAILURE() << "the open went on";
  } catch (const deckfilter::Error& failure) {
    EXPECT_EQ(failure.kind(), DECKFILTER_ERROR_STOPPED);
  }
  // The list was empty until this open, so the one entry is its own.
  EXPECT_EQ(told.identities.size(), 1u);
}

// The kinds and the names of their files, as `render` writes them.
TEST(DocumentTest, OutputKindsNameTheirFilesAsRenderDoes) {
  std::vector<std::string> names;
  // Walks the table by index until it answers null, so the test needs no count. The names are
  // compared in order, which makes the order of the kinds part of the interface.
  for (size_t i = 0; const deckfilter_output_kind* kind = deckfilter_output_kind_at(i); ++i)
    names.emplace_back(kind->name);
  EXPECT_EQ(names, (std::vector<std::string>{"png", "svg", "pdf", "pdfa", "html"}));
  // Gives the file name or, on failure, the status as text, so that good and bad arguments can be
  // checked in the same form.
  const auto name = [](const char* kind, uint32_t slide, uint32_t count) {
    std::string out;
    deckfilter_error error;
    const int status = deckfilter_output_file_name(
        kind, "deck", slide, count, deckfilter::detail::deckfilter_cxx_append, &out, &error);
    return status == DECKFILTER_OK ? out : "status " + std::to_string(status);
  };
  // The slide number is padded to the digits of the slide count: of 120 slides the seventh is 007,
  // of one slide the first is 1. Slide 0 stands for the whole document and puts no number in the
  // name. Slide 4 of 3 and an unknown kind are usage errors, status 1.
  EXPECT_EQ(name("png", 7, 120), "deck-007.png");
  EXPECT_EQ(name("svg", 1, 1), "deck-1.svg");
  EXPECT_EQ(name("pdf", 0, 3), "deck.pdf");
  EXPECT_EQ(name("png", 4, 3), "status 1");
  EXPECT_EQ(name("gif", 1, 3), "status 1");
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

struct BadInput {
  // Picks the branch in Make() and is also the name of the test, so it may hold only letters,
  // digits and underscores.
  const char* name;
  int status;
  // Finer than the status: status 2 covers files that are no presentation, damaged ones and
  // truncated ones, and the kind separates them.
  int kind;
  // A part of the message that must be found in it, not the whole message.
  const char* reason;
};

class BadInputTest : public testing::TestWithParam<BadInput> {
 protected:
  // The input named, as a path, and the options to open it with.
  std::string Make(const std::string& kind, deckfilter_open_options& options) {
    // Both samples are read for each case, whichever branch is taken, since several of them cut
    // their input out of one or the other.
    const std::string pp3 = ReadFile(Sample("PowerPoint_3.ppt"));
    const std::string pp4 = ReadFile(Sample("PowerPoint_4.ppt"));
    if (kind == "missing") return dir_ / "missing.ppt";
    if (kind == "directory") return dir_ / "";
    if (kind == "empty") return dir_.Put("empty.ppt", "");
    if (kind == "text") return dir_.Put("notes.txt", "hello\n");
    // The same text as the case before, but with a format given, so it is the filter and not
    // detection that turns it down.
    if (kind == "text_as_format") {
      options.format = DF_FORMAT_LE4;
      return dir_.Put("notes.txt", "hello\n");
    }
    if (kind == "no_pp40") return dir_.Put("no.ppt", Fixture("bad-no-pp40"));
    if (kind == "damaged_open") return dir_.Put("d.ppt", Fixture("bad-document-block"));
    if (kind == "damaged_read") return dir_.Put("r.ppt", Fixture("bad-object-block"));
    if (kind == "truncated_header") return dir_.Put("t.ppt", pp3.substr(0, 100));
    // Only the last 100 bytes are gone, so the start of the file is whole, unlike in the
    // truncated_header case, which keeps nothing but the first 100. Both must be reported as
    // truncated.
    if (kind == "truncated_late") return dir_.Put("t.ppt", pp3.substr(0, pp3.size() - 100));
    if (kind == "truncated_compound") return dir_.Put("t.ppt", pp4.substr(0, 5000));
    // The directory and the head of the "PP40" stream whole, its rest cut.
    if (kind == "cut_stream") return dir_.Put("t.ppt", pp4.substr(0, 25600));
    if (kind == "no_filter") {
      options.filter_library = "/nonexistent/libdeckfilter.so.0";
      return Sample("PowerPoint_3.ppt");
    }
    if (kind == "bad_format") {
      options.format = 0x10000;
      return Sample("PowerPoint_3.ppt");
    }
    // A name without a branch gives an empty path, so a new row in the table needs its branch
    // above.
    return {};
  }
  // GoogleTest makes a new fixture object for each test, so the files last for one case and go
  // with it.
  TempDir dir_;
};

TEST_P(BadInputTest, AnswersItsStatusKindAndOneLine) {
  const BadInput& c = GetParam();
  deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
  const std::string path = Make(c.name, options);
  // A pointer that is not null and is never followed. The check for null below then proves that a
  // failing open writes to it, and that a caller need not set it first.
  deckfilter_document* document = reinterpret_cast<deckfilter_document*>(1);
  deckfilter_error error;
  EXPECT_EQ(deckfilter_open_file(path.c_str(), &options, &document, &error), c.status);
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(error.status, c.status);
  EXPECT_EQ(error.kind, c.kind) << error.message;
  EXPECT_NE(std::strstr(error.message, c.reason), nullptr) << error.message;
  // The message has to stay on one line, so that it can be printed as it is.
  EXPECT_EQ(std::strchr(error.message, '\n'), nullptr);

  // The same from bytes, where there are bytes to give.
  if (std::string(c.name) == "missing" || std::string(c.name) == "directory") return;
  // The bytes go through the same options, so a given format or a filter library that does not
  // exist fails here as it did for the path. Only status and kind are compared.
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(deckfilter_open_bytes(bytes.data(), bytes.size(), &options, &document, &error),
            c.status);
  EXPECT_EQ(error.kind, c.kind) << error.message;
}

// The same -2 from the filter leads to two kinds: text opened with a given format is no
// presentation, while a file that detection takes for a deck is damaged. A compound file cut at
// 5000 bytes and one cut at 25600 both answer status 3, but only the longer one gets as far as
// saying that its stream cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    testing::Values(BadInput{"missing", 4, DECKFILTER_ERROR_UNREADABLE, "No such file"},
                    BadInput{"directory", 4, DECKFILTER_ERROR_UNREADABLE, "is a directory"},
                    BadInput{"empty", 2, DECKFILTER_ERROR_NOT_PRESENTATION, "empty file"},
                    BadInput{"text", 2, DECKFILTER_ERROR_NOT_PRESENTATION,
                             "not a presentation"},
                    BadInput{"text_as_format", 2, DECKFILTER_ERROR_NOT_PRESENTATION, "-2"},
                    BadInput{"no_pp40", 3, DECKFILTER_ERROR_NO_STREAM, "\"PP40\""},
                    BadInput{"damaged_open", 2, DECKFILTER_ERROR_DAMAGED, "answered -2"},
                    BadInput{"damaged_read", 2, DECKFILTER_ERROR_DAMAGED, "abandoned"},
                    BadInput{"truncated_header", 2, DECKFILTER_ERROR_TRUNCATED, "truncated"},
                    BadInput{"truncated_late", 2, DECKFILTER_ERROR_TRUNCATED, "truncated"},
                    BadInput{"truncated_compound", 3, DECKFILTER_ERROR_NO_STREAM, "\"PP40\""},
                    BadInput{"cut_stream", 3, DECKFILTER_ERROR_NO_STREAM, "cannot be read"},
                    BadInput{"no_filter", 4, DECKFILTER_ERROR_FILTER, "cannot load the filter"},
                    BadInput{"bad_format", 1, DECKFILTER_ERROR_USAGE, "format id"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// Takes the output and drops it, for tests that look only at the status. Returning 0 means the
// bytes were accepted.
extern "C" int Discard(void*, const void*, size_t) {
  return 0;
}
// Any answer but 0 tells the library to stop writing.
extern "C" int Refuse(void*, const void*, size_t) {
  return 1;
}

TEST(DocumentTest, BadArgumentsAreUsageErrors) {
  // This deck has three slides and one picture, so slide 4 and the picture at index 1 are the
  // first ones out of range in the table below.
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  deckfilter_document* d = deck.get();
  // Each entry makes one bad call and passes on the error it is given, with the rest of its
  // arguments in order so that only the named one can be at fault. Slide 0 means the whole
  // document for text and PDF, but a page size or a PNG needs a single slide. The handle is
  // borrowed from the document above, which stays open throughout.
  const std::vector<std::pair<const char*, std::function<int(deckfilter_error*)>>> calls = {
      {"page of slide 0", [&](auto* e) { return deckfilter_page_size(d, 0, 0, 0, e); }},
      {"text of slide 4", [&](auto* e) { return deckfilter_text(d, 4, Discard, 0, e); }},
      {"text without a routine", [&](auto* e) { return deckfilter_text(d, 0, 0, 0, e); }},
      {"json of a null handle",
       [&](auto* e) { return deckfilter_text_json(nullptr, 0, Discard, 0, e); }},
      {"a gif", [&](auto* e) { return deckfilter_render(d, 1, "gif", 96, Discard, 0, e); }},
      {"png at 0 dpi",
       [&](auto* e) { return deckfilter_render(d, 1, "png", 0, Discard, 0, e); }},
      {"every slide as one png",
       [&](auto* e) { return deckfilter_render(d, 0, "png", 96, Discard, 0, e); }},
      {"picture 1 of 1",
       [&](auto* e) { return deckfilter_picture(d, 1, 0, 0, Discard, 0, e); }},
      {"drawing without cairo", [&](auto* e) { return deckfilter_draw(d, 1, nullptr, 72, e); }},
      {"png compression 10", [&](auto* e) { return deckfilter_set_png_compression(d, 10, e); }},
      {"png compression of a null handle",
       [&](auto* e) { return deckfilter_set_png_compression(nullptr, 1, e); }},
      {"a keep option of no meaning",
       [&](auto* e) {
         deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
         options.keep = 3;
         deckfilter_document* other = nullptr;
         return deckfilter_open_file(Sample("PowerPoint_3.ppt").c_str(), &options, &other, e);
       }},
      {"options of another size", [&](auto* e) {
         deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
         // A smaller size is not wrong in itself: the test of the identified routine opens with a
         // structure that ends before that field. This one is too short to be taken for any such
         // structure.
         options.size = 4;
         deckfilter_document* other = nullptr;
         return deckfilter_open_file(Sample("PowerPoint_3.ppt").c_str(), &options, &other, e);
       }}};
  for (const auto& [name, call] : calls) {
    deckfilter_error error;
    EXPECT_EQ(call(&error), DECKFILTER_USAGE) << name;
    EXPECT_EQ(error.kind, DECKFILTER_ERROR_USAGE) << name;
    EXPECT_NE(error.message[0], '\0') << name;
  }
}

TEST(DocumentTest, AWriteRoutineThatRefusesEndsTheCallAsAnOutputError) {
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  // Text goes through its own function and the three other kinds through the renderer, and a
  // refusal must end all of them in the same way.
  for (const char* kind : {"png", "svg", "pdf", "text"}) {
    deckfilter_error error;
    const int status =
        std::string(kind) == "text"
            ? deckfilter_text(deck.get(), 0, Refuse, nullptr, &error)
            : deckfilter_render(deck.get(), 1, kind, 96, Refuse, nullptr, &error);
    // The status is the one for files that cannot be read, so the kind is what shows that the
    // output failed and not the input.
    EXPECT_EQ(status, DECKFILTER_UNREADABLE) << kind;
    EXPECT_EQ(error.kind, DECKFILTER_ERROR_OUTPUT) << kind;
    EXPECT_NE(std::strstr(error.message, "refused"), nullptr) << kind << ": " << error.message;
  }
}

TEST(DocumentTest, TheCppWrapperThrowsTheError) {
  try {
    // Five bytes are enough to be read and too few to be a deck, so the constructor function has
    // to throw. Reaching the next line is the failure.
    deckfilter::Document::FromBytes("hello", 5);
    FAIL() << "no error";
  } catch (const deckfilter::Error& error) {
    EXPECT_EQ(error.status(), DECKFILTER_NOT_PRESENTATION);
    EXPECT_EQ(error.kind(), DECKFILTER_ERROR_NOT_PRESENTATION);
    EXPECT_NE(std::string(error.what()).find("not a presentation"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

TEST(DocumentTest, TheBufferGrowsAndStaysATerminatedString) {
  // All zeros is an empty buffer, ready for its first write. Ten writes of 1000 bytes then have to
  // be joined without a gap.
  deckfilter_buffer buffer = {};
  const std::string piece(1000, 'x');
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(deckfilter_buffer_write(&buffer, piece.data(), 1000), 0);
  EXPECT_EQ(buffer.size, 10000u);
  // strlen() stops at 10000 only if a zero byte follows the data there. The size does not count
  // that byte.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(buffer.data)), 10000u);
  deckfilter_buffer_free(&buffer);
  // Freeing also resets the fields, so no pointer to released memory stays behind.
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
}

// Reads four bytes, highest first, and needs all four to be there. The casts matter where char is
// signed, since a byte of 0x80 or more would otherwise spread its sign over the higher bits. The
// bytes 00 00 01 E0 give 0x1E0, which is 480.
uint32_t Be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(
      static_cast<uint8_t>(b[at]) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
      static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]));
}

// Counts page objects by searching the raw bytes, so it works only while the writer leaves those
// objects uncompressed and spaced like this.
size_t PdfPages(const std::string& pdf) {
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1)) {
    // The search also hits the node of the page tree, "/Type /Pages", whose 12 characters begin
    // with the same 11. Leaving it out makes a document of three slides count 3.
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  return pages;
}

TEST(DocumentTest, RendersEveryKind) {
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  const std::string png = deck.Render(2, "png", 48);
  // The first 24 bytes of a PNG are the signature of 8, the length and name of the first chunk
  // with 4 each, then the width at 16 and the height at 20. Fatal, as they are read by offset.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(Be32(png, 16), 480u);  // 10 x 7.5 inches at 48 dpi
  EXPECT_EQ(Be32(png, 20), 360u);
  const std::string svg = deck.Render(1, "svg");
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix without going through the whole file.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  const std::string pdf = deck.Render(0, "pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(PdfPages(pdf), 3u);
  // A list renders just the slides it names: two of the three here, so two pages. The count does
  // not tell in which order they come.
  EXPECT_EQ(PdfPages(deck.Render({3, 1}, "pdf")), 2u);
  const std::string archival = deck.Render(0, "pdfa");
  EXPECT_EQ(PdfPages(archival), 3u);
  EXPECT_NE(archival.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  // The page is named by the document's title.
  const std::string html = deck.Render(0, "html");
  EXPECT_NE(html.find("<title>Titre</title>"), std::string::npos);
  // No zero byte may get into the page, whatever the strings of the deck held.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\0'), 0);
}

TEST(DocumentTest, DrawsOntoTheCallersCairoAndLeavesItsState) {
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  // Without extents a recording surface has no bounds, so strokes outside the page are recorded as
  // well and the ink check below can see them.
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  // Moves the origin away from 0, 0. A drawing that replaced the caller's matrix instead of
  // building on it would leave its ink near the old origin and fail the limits below.
  cairo_translate(cr, 1000, 1000);
  cairo_matrix_t before, after;
  cairo_get_matrix(cr, &before);
  deck.Draw(1, cr, 72);
  cairo_get_matrix(cr, &after);
  // Matrices are compared bit by bit, so the old one must be put back, not worked out again by an
  // inverse that might round.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  double x, y, width, height;
  cairo_recording_surface_ink_extents(surface, &x, &y, &width, &height);
  // Within the page of 720 x 540 points at (1000, 1000), and not nothing.
  EXPECT_GE(x, 999);
  EXPECT_GE(y, 999);
  // One unit of slack on each side lets smoothed edges pass: 1000 + 720 + 1 is 1721 across and
  // 1000 + 540 + 1 is 1541 down.
  EXPECT_LE(x + width, 1721);
  EXPECT_LE(y + height, 1541);
  // Blank output would pass the four limits too, so the area must not be zero.
  EXPECT_GT(width * height, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Whether an object whose name holds `part` is loaded in the process.
bool Loaded(const char* part) {
  // Carries the name looked for into the callback and the result out of it, through the one
  // pointer the C interface passes along.
  struct Search {
    const char* part;
    bool found;
  } search{part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->part) != nullptr)
          s->found = true;
        // Zero asks for the next object, so the walk goes on to the end even after a match.
        return 0;
      },
      &search);
  return search.found;
}

// The test links cairo itself; pango and the module come with the drawing.
TEST(DocumentTest, TheDrawingModuleIsLoadedByTheFirstDrawingOnly) {
  // A library that was loaded stays in the process, so the first drawing can be watched only once.
  // Run in one process after a test that renders, this one has nothing left to show.
  if (Loaded("libdeckfilter_draw.so"))
    GTEST_SKIP() << "an earlier test of this process drew already";
  const deckfilter::Document deck = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  // The calls from here to the picture are those that must do without the drawing module. Any
  // rendering put among them would defeat the two checks that follow.
  EXPECT_FALSE(deck.Text().empty());
  EXPECT_FALSE(deck.Json().empty());
  deck.PageSize(1);
  ASSERT_NE(deckfilter_picture_count(deck.get()), 0u);
  // With no places for the answers and no write routine the call still succeeds for a picture that
  // exists. Its index counts from 0, unlike the number in deckfilter::Picture, which starts at 1.
  ASSERT_EQ(deckfilter_picture(deck.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            DECKFILTER_OK);
  EXPECT_FALSE(Loaded("libdeckfilter_draw.so"));
  EXPECT_FALSE(Loaded("libpango"));
  // The first rendering of the process, and what the two checks below depend on.
  EXPECT_EQ(deck.Render(1, "svg").rfind("<?xml", 0), 0u);
  EXPECT_TRUE(Loaded("libdeckfilter_draw.so"));
  EXPECT_TRUE(Loaded("libpango"));
}

// Kinds as the bytes show them, bytes as a file of that kind holds them.
TEST(DocumentTest, PicturesComeWithTheirNumbersKindsAndBytes) {
  const deckfilter::Document sample = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  const std::vector<deckfilter::Picture> one = sample.Pictures();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].number, 1u);
  EXPECT_EQ(one[0].kind, DECKFILTER_PICTURE_WMF);
  // The length is given because the bytes include zeros, at which a string made from the literal
  // alone would end.
  EXPECT_EQ(one[0].bytes.substr(0, 4), std::string("\x01\x00\x09\x00", 4));

  // Synthetic bytes behind each signature of the picture table: only the
  // bitmap and the EPS are pictures of a kind this library knows.
  const std::string bytes = Fixture("pictures-le4");
  const deckfilter::Document deck = deckfilter::Document::FromBytes(bytes.data(), bytes.size());
  std::vector<int> kinds;
  std::vector<uint32_t> numbers;
  for (const deckfilter::Picture& picture : deck.Pictures()) {
    kinds.push_back(picture.kind);
    numbers.push_back(picture.number);
    EXPECT_FALSE(picture.bytes.empty());
  }
  const int unknown = DECKFILTER_PICTURE_UNKNOWN;
  // Pictures of an unknown kind are listed all the same and keep their numbers, so the known ones
  // stay at 1 and 6 and are not moved up to 1 and 2.
  EXPECT_EQ(kinds, (std::vector<int>{DECKFILTER_PICTURE_BMP, unknown, unknown, unknown, unknown,
                                     DECKFILTER_PICTURE_EPS, unknown}));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_STREQ(deckfilter_picture_kind_extension(DECKFILTER_PICTURE_PICT), "pct");
  EXPECT_STREQ(deckfilter_picture_kind_name(DECKFILTER_PICTURE_DOS_EPS), "EPS");
  EXPECT_STREQ(deckfilter_picture_kind_extension(unknown), "bin");
  // A number that is no kind at all gets the extension of the unknown kind, so a caller can always
  // build a file name from the answer.
  EXPECT_STREQ(deckfilter_picture_kind_extension(99), "bin");
}

// The context is the test's own counter. Each line must speak of a picture, so a warning about
// something else fails the test instead of merely raising the count.
extern "C" void CountWarning(void* count, const char* line) {
  ++*static_cast<int*>(count);
  EXPECT_NE(std::strstr(line, "picture"), nullptr) << line;
}

TEST(DocumentTest, APictureThatCannotBeDrawnIsReportedOnce) {
  const std::string bytes = Fixture("pictures-le4");
  int warnings = 0;
  deckfilter_open_options options = DECKFILTER_OPEN_OPTIONS_INIT;
  options.warning = CountWarning;
  options.warning_context = &warnings;
  deckfilter_document* document = nullptr;
  ASSERT_EQ(deckfilter_open_bytes(bytes.data(), bytes.size(), &options, &document, nullptr), 0);
  // The same document is drawn twice. Reporting in each round would give 12 warnings; the 6
  // expected below show that it remembers what it has reported. The 0 for dpi is accepted for PDF,
  // whereas for PNG it is a usage error.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(deckfilter_render(document, 0, "pdf", 0, Discard, nullptr, nullptr), 0);
  }
  // Pictures 2 to 7 of the fixture cannot be drawn.
  EXPECT_EQ(warnings, 6);
  deckfilter_close(document);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// Several threads open, read and draw at once, some sharing one handle;
// every answer is the one a single thread gets.
TEST(DocumentTest, ThreadsGetWhatOneThreadGets) {
  // The answers of a single thread, with the bytes they came from. The list is complete before the
  // first thread starts and only read from then on, so the threads need no lock for it.
  struct Expected {
    std::string bytes, text, json, small, png;
  };
  std::vector<Expected> expected;
  for (const char* name : {"PowerPoint_3.ppt", "PowerPoint_4.ppt"}) {
    Expected e;
    e.bytes = ReadFile(Sample(name));
    const auto deck = deckfilter::Document::FromBytes(e.bytes.data(), e.bytes.size());
    e.text = deck.Text();
    e.json = deck.Json();
    e.small = deck.Render(1, "png", 12);
    e.png = deck.Render(1, "png", 24);
    expected.push_back(std::move(e));
  }
  const deckfilter::Document shared = deckfilter::Document::Open(Sample("PowerPoint_4.ppt"));
  // Threads count their differences here and leave the one check to the main thread. Atomic,
  // because several may add at once.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread's number is captured by value, as the loop goes on changing its variable. The
    // rest is captured by reference and has to outlive the threads.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // Alternates the two files, so that neighbouring threads work on different ones: thread 0
        // begins with the first file and thread 1 with the second.
        const Expected& e = expected[(t + round) % 2];
        const auto own = deckfilter::Document::FromBytes(e.bytes.data(), e.bytes.size());
        // Only threads 0 and 4 use the shared handle, and only in rounds 1 and 3, when their turn
        // falls on PowerPoint_4.ppt, the file it was opened from. Otherwise a thread reads the
        // document it has just opened itself.
        const deckfilter::Document& deck = t % 4 == 0 && &e == &expected[1] ? shared : own;
        if (deck.Text() != e.text || deck.Json() != e.json) ++mismatches;
        // Mixes the sizes as well: thread 0 draws the shared document at 24 dpi in round 1 and at
        // 12 in round 3, so a size kept from one call to the next would show as a mismatch.
        const bool small = (t + round) % 3 == 0;
        if (deck.Render(1, "png", small ? 12 : 24) != (small ? e.small : e.png)) ++mismatches;
      }
    });
  }
  // All threads must be joined before the count is read and before the shared document and the
  // expected answers go out of scope. Destroying a thread that was not joined would end the
  // program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(DocumentTest, TheVersionIsTheProjects) {
  // DF_VERSION comes from the build. The C call and the C++ wrapper must both agree with it.
  EXPECT_STREQ(deckfilter_version(), DF_VERSION);
  EXPECT_EQ(deckfilter::Version(), DF_VERSION);
}

}  // namespace
