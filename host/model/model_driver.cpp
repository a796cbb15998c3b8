#include "model_driver.h"

namespace dfhost::model {

namespace {

// The output routines, each forwarded to the builder's method.
class BuilderSink final : public OutputSink {
 public:
  explicit BuilderSink(ModelBuilder& builder) : b_(builder) {}

  int32_t Character(uint16_t code) override {
    b_.Character(code);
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

}  // namespace

SlideReader::SlideReader(const FilterEntryTable& table, HostFile* file,
                         const LoadOptions& options)
    : builder_(options.limits), sink_(std::make_unique<BuilderSink>(builder_)) {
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
    if (reader.builder().HeldBytes() > options.heldBytes) reader.builder().ReleaseSlides();
  }
  result.end = reader.end();
  result.openResult = reader.end() == LoadEnd::OpenFailed ? reader.openResult() : 0;
  result.info = reader.info();
  result.document = reader.builder().Take();
  return result;
}

}  // namespace dfhost::model
