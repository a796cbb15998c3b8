#include "model_driver.h"

#include <algorithm>
#include <optional>

#include "host/io/charset.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"

namespace dfhost::model {

namespace {

// The output routines, each forwarded to the builder's method.
class BuilderSink final : public OutputSink {
 public:
  explicit BuilderSink(ModelBuilder& builder) : b_(builder) {}

  bool Ignores(int16_t id) const override { return b_.Ignores(id); }

  int32_t Character(uint16_t code) override {
    b_.Character(code);
    return 0;
  }
  // Plain characters come in runs, most of them written in one go.
  bool ReceivesCharacterRuns() const override { return true; }
  int32_t Characters(const uint16_t* codes, uint32_t count) override {
    b_.Characters(codes, count);
    return 0;
  }
  int32_t SpecialCharacter(uint16_t code) override {
    b_.SpecialCharacter(code);
    return 0;
  }
  int32_t TabStop(const int32_t* record) override {
    b_.TabStopRecord(record);
    return 0;
  }
  int32_t Break(uint16_t code, uint16_t) override { return b_.Break(code); }
  int32_t Section(uint32_t kind, uint32_t, uint32_t) override {
    b_.DeclareSection(kind);
    return 0;
  }
  int32_t PaletteBegin() override {
    b_.PaletteBegin();
    return 0;
  }
  int32_t PaletteColor(uint16_t red, uint16_t green, uint16_t blue) override {
    b_.PaletteColor(red, green, blue);
    return 0;
  }
  int32_t PaletteEnd() override {
    b_.PaletteEnd();
    return 0;
  }
  int32_t FontName(uint32_t, const char* faceName) override {
    b_.FontName(faceName);
    return 0;
  }
  int32_t SectionHeader(const uint32_t* header) override {
    b_.SectionHeader(header);
    return 0;
  }
  int32_t ObjectRecord(uint32_t code, uint32_t size, const void* payload) override {
    b_.ObjectRecord(code, size, payload);
    return 0;
  }
  int32_t AttributeRecord(uint32_t code, uint32_t size, const void* payload) override {
    b_.AttributeRecord(code, size, payload);
    return 0;
  }
  int32_t PictureInfo(const void* info) override {
    b_.PictureInfoRecord(info);
    return 0;
  }
  int32_t TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data) override {
    b_.TagBegin(tag, instance, data);
    return 0;
  }
  int32_t TagEnd(uint32_t tag, int32_t instance) override {
    b_.TagEnd(tag, instance);
    return 0;
  }
  int32_t Bullet(uint32_t kind, uint32_t, const void* bullet) override {
    b_.BulletDefinition(kind, bullet);
    return 0;
  }
  int32_t PlacePicture(uint32_t, uint32_t number, const void* placement) override {
    b_.PlacePicture(number, placement);
    return 0;
  }
  int32_t TextColor(uint32_t, uint32_t colour) override {
    b_.TextColor(colour);
    return 0;
  }
  int32_t CharacterSet(uint32_t charSet) override {
    b_.CharacterSet(charSet);
    return 0;
  }
  int32_t RegisterPattern(uint32_t, uint32_t size, uint32_t, const void* bitmap,
                          uint32_t* id) override {
    const uint32_t value = b_.RegisterPattern(size, bitmap);
    if (id != nullptr) *id = value;
    return 0;
  }
  int32_t RegisterGradient(const void* descriptor, uint32_t* id) override {
    const uint32_t value = b_.RegisterGradient(descriptor);
    if (id != nullptr) *id = value;
    return 0;
  }
  int32_t TextAttribute(uint32_t code, int32_t value1, int32_t value2,
                        int32_t value3) override {
    b_.TextAttribute(code, value1, value2, value3);
    return 0;
  }

  // The slide model takes what the files carry beyond the drawing records.
  bool ReceivesExtensions() const override { return true; }
  int32_t ExtensionRecord(uint32_t code, uint32_t size, const void* payload) override {
    b_.ExtensionRecord(code, size, payload);
    return 0;
  }

  void Opened(const FileInfo& info) override { b_.OpenedWith(info.FileCharSet); }

 private:
  ModelBuilder& b_;
};

// Where a property set keeps what the code page needs (the published
// property set layout; numbers little-endian).
constexpr uint64_t kSectionOffsetAt = 44;    // the first section's offset
constexpr uint32_t kCodePageProperty = 1;    // its value: a 16-bit integer
constexpr uint32_t kTypeTwoByteInteger = 2;  // VT_I2

// The code page that the summary property set of `file` names, when it
// names one.
std::optional<uint16_t> SummaryCodePage(HostFile* file) {
  const HostFileObject* object = HostFileObject::FromC(file);
  if (object == nullptr || !object->sharedSource()) return std::nullopt;
  const auto stream = OpenCompoundStream(object->sharedSource(), DF_SUMMARY_STREAM_NAME);
  if (!stream) return std::nullopt;
  auto u32 = [&](uint64_t at) -> std::optional<uint32_t> {
    uint8_t b[4];
    if (stream->ReadAt(at, b, 4) != 4) return std::nullopt;
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3])
                                                                      << 24;
  };
  // The section: its size, the property count, then (id, offset) pairs;
  // offsets count from the section's start.
  const auto section = u32(kSectionOffsetAt);
  if (!section) return std::nullopt;
  const auto count = u32(*section + 4);
  if (!count) return std::nullopt;
  // Entries are 8 bytes; no more are looked at than the stream holds.
  const uint64_t entries = std::min<uint64_t>(*count, stream->size() / 8);
  for (uint64_t k = 0; k < entries; ++k) {
    const auto id = u32(*section + 8 + 8 * k);
    const auto offset = u32(*section + 12 + 8 * k);
    if (!id || !offset) return std::nullopt;
    if (*id != kCodePageProperty) continue;
    const auto type = u32(uint64_t{*section} + *offset);
    const auto value = u32(uint64_t{*section} + *offset + 4);
    if (!type || !value || (*type & 0xFFFF) != kTypeTwoByteInteger) return std::nullopt;
    return static_cast<uint16_t>(*value & 0xFFFF);
  }
  return std::nullopt;
}

// Summary strings are in the code page their stream names; a stream that
// names none was written in the platform's own: Mac Roman on the Mac, the
// Windows Western code page elsewhere.
const char* PropertyCodePage(HostFile* file, uint16_t formatId) {
  if (const auto named = SummaryCodePage(file)) {
    if (const char* name = PropertyCodePageName(*named)) return name;
  }
  return CodePageName(IsMacFormat(formatId) ? DF_CHARSET_MAC_ROMAN : DF_CHARSET_WESTERN);
}

}  // namespace

SlideReader::SlideReader(const FilterEntryTable& table, HostFile* file,
                         const LoadOptions& options)
    : builder_(options.limits, options.keep), sink_(std::make_unique<BuilderSink>(builder_)) {
  builder_.SetPropertyCodePage(PropertyCodePage(file, options.formatId));
  DriveOptions drive;
  drive.formatId = options.formatId;
  drive.sectionLimit = options.sectionLimit;
  drive_ = std::make_unique<DocumentDrive>(table, file, *sink_, drive);
}

SlideReader::~SlideReader() = default;

bool SlideReader::Next() {
  return drive_->NextSlide();
}

bool SlideReader::done() const {
  return drive_->done();
}

LoadEnd SlideReader::end() const {
  return drive_->result().end;
}

int16_t SlideReader::openResult() const {
  return drive_->result().openResult;
}

const FileInfo& SlideReader::info() const {
  return drive_->result().info;
}

LoadResult LoadDocument(const FilterEntryTable& table, HostFile* file,
                        const LoadOptions& options) {
  LoadResult result;
  SlideReader reader(table, file, options);
  while (reader.Next()) {
    // Once past the bound, every slide is read again where it is drawn
    // (Document::slidesHeld speaks for all of them): holding the items of
    // the next ones would only cost memory, and releasing each slide as it
    // ends keeps its heap warm for the next. The text is kept: it is small
    // beside the items, and `text` would otherwise read the whole document
    // a second time.
    ModelBuilder& builder = reader.builder();
    if (builder.released() || builder.HeldBytes() > options.heldBytes)
      builder.ReleaseSlides(true);
  }
  result.end = reader.end();
  result.openResult = reader.end() == LoadEnd::OpenFailed ? reader.openResult() : 0;
  result.info = reader.info();
  result.document = reader.builder().Take();
  return result;
}

}  // namespace dfhost::model
