#include "model_builder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "deckfilter/deckfilter.h"

namespace dfhost::model {

namespace {

constexpr uint32_t kTagProperty = 0xA0010004;
constexpr uint32_t kTagPicture = 0xA0090000;
constexpr uint32_t kTagBulletFont = 0xA0120000;

constexpr size_t kTransformHeaderBytes = 24;
constexpr size_t kTransformItemBytes = 40;
constexpr size_t kPictureInfoBytes = 1180;
constexpr size_t kPlacementBytes = 188;
constexpr size_t kBulletBytes = 36;
constexpr size_t kFaceNameBytes = 32;
// More 0x109 items than any orientation needs; the rest of a runaway stack
// is dropped.
constexpr size_t kMaxTransformItems = 16;

// A payload read as 32-bit words; words past its end read as 0.
class Words {
 public:
  Words(const void* payload, size_t size)
      : bytes_(static_cast<const uint8_t*>(payload)), size_(payload == nullptr ? 0 : size) {}
  uint32_t u(size_t index) const {
    if (index >= count()) return 0;
    uint32_t value;
    std::memcpy(&value, bytes_ + 4 * index, sizeof value);
    return value;
  }
  int32_t s(size_t index) const { return static_cast<int32_t>(u(index)); }
  size_t count() const { return size_ / 4; }
  size_t size() const { return size_; }
  const uint8_t* bytes() const { return bytes_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

Rect RectAt(const Words& w, size_t first) {
  return Rect{w.s(first), w.s(first + 1), w.s(first + 2), w.s(first + 3)};
}

TransformItem ItemAt(const Words& w, size_t first) {
  TransformItem item;
  item.kind = w.u(first);
  item.origin = {w.s(first + 1), w.s(first + 2)};
  item.offset = {w.s(first + 3), w.s(first + 4)};
  item.xScale = w.u(first + 5);
  item.yScale = w.u(first + 6);
  item.reserved1 = w.s(first + 7);
  item.reserved2 = w.s(first + 8);
  item.angle = w.s(first + 9);
  return item;
}

TransformHeader HeaderOf(const Words& w) {
  TransformHeader header;
  header.bounds = RectAt(w, 1);
  const size_t room = w.size() < kTransformHeaderBytes
                          ? 0
                          : (w.size() - kTransformHeaderBytes) / kTransformItemBytes;
  const size_t count = std::min<size_t>({w.u(5), room, kMaxTransformItems});
  for (size_t i = 0; i < count; ++i) header.items.push_back(ItemAt(w, 6 + 10 * i));
  return header;
}

std::string PropertyName(uint32_t field, uint32_t codeFiveSeen) {
  switch (field) {
    case kFieldTitle:
      return "title";
    case kFieldSubjectOrComments:
      // Subject and comments share a field code; the stream lists subject first.
      return codeFiveSeen == 0 ? "subject" : "comments";
    case kFieldAuthor:
      return "author";
    case kFieldKeywords:
      return "keywords";
    case kFieldLastSavedBy:
      return "lastSavedBy";
    case kFieldRevision:
      return "revision";
    default:
      return "field" + std::to_string(field);
  }
}

constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kBulletFallback = 0x2022;

}  // namespace

std::string Paragraph::Text() const {
  std::string text;
  for (const Run& run : runs) text += run.text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += '\n';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Rgb Slide::Resolve(HostColor color) const {
  const uint32_t kind = (color >> 24) & 0xEF;
  if (kind == 0x01) {
    const uint32_t index = color & 0xFFFF;
    return index < palette.size() ? palette[index] : Rgb{};
  }
  return Rgb{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
             static_cast<uint8_t>(color >> 16)};
}

const PatternBitmap* Document::Pattern(uint32_t id) const {
  return id >= 1 && id <= patterns.size() ? &patterns[id - 1] : nullptr;
}

const GradientDesc* Document::Gradient(uint32_t id) const {
  return id >= 1 && id <= gradients.size() ? &gradients[id - 1] : nullptr;
}

const PictureInfo* Document::Picture(uint32_t number) const {
  const auto it = pictures.find(number);
  return it == pictures.end() ? nullptr : &it->second;
}

ModelBuilder::ModelBuilder(BuilderLimits limits)
    : limits_(limits), state_(std::make_shared<GraphicsState>()) {}

Document ModelBuilder::Take() {
  return std::move(document_);
}

void ModelBuilder::OpenedWith(uint32_t fileCharSet) {
  document_.fileCharSet = fileCharSet;
  charset_ = fileCharSet;
  charStyle_.charset = fileCharSet;
  ++styleVersion_;
}

// --- Slides and the graphics state ----------------------------------------

Slide& ModelBuilder::CurrentSlide() {
  if (document_.slides.empty()) DeclareSection(7);
  return document_.slides.back();
}

GraphicsState& ModelBuilder::MutableState() {
  if (state_.use_count() > 1) state_ = std::make_shared<GraphicsState>(*state_);
  return *state_;
}

bool ModelBuilder::AddItem(Shape shape) {
  if (items_ >= limits_.maxItems) {
    document_.truncated = true;
    return false;
  }
  ++items_;
  CurrentSlide().items.push_back(Item{state_, std::move(shape)});
  lastPath_.reset();
  return true;
}

bool ModelBuilder::RoomForPoints(size_t count) {
  if (count > limits_.maxPoints - points_) {
    document_.truncated = true;
    return false;
  }
  points_ += count;
  return true;
}

bool ModelBuilder::RoomForText(size_t bytes) {
  if (bytes > limits_.maxTextBytes - textBytes_) {
    document_.truncated = true;
    return false;
  }
  textBytes_ += bytes;
  return true;
}

void ModelBuilder::DeclareSection(uint32_t /*kind*/) {
  Slide slide;
  slide.number = static_cast<uint32_t>(document_.slides.size() + 1);
  // Slides of one deck mostly hold alike numbers of items: room for as many
  // as the last one spares the growing steps of most.
  if (!document_.slides.empty()) slide.items.reserve(document_.slides.back().items.size());
  document_.slides.push_back(std::move(slide));
  state_ = std::make_shared<GraphicsState>();
  groupDepth_ = 0;
  polygon_.reset();
  path_.reset();
  lastPath_.reset();
  frame_.reset();
  paragraphOpen_ = false;
  tag_ = Tag::None;
}

void ModelBuilder::PaletteBegin() {
  CurrentSlide().palette.clear();
}

void ModelBuilder::PaletteColor(uint16_t red, uint16_t green, uint16_t blue) {
  Slide& slide = CurrentSlide();
  // Host palettes are indexed by 16 bits; more colours than that name nothing.
  if (slide.palette.size() > 0xFFFF) return;
  slide.palette.push_back(Rgb{static_cast<uint8_t>(std::min<uint16_t>(red, 255)),
                              static_cast<uint8_t>(std::min<uint16_t>(green, 255)),
                              static_cast<uint8_t>(std::min<uint16_t>(blue, 255))});
}

void ModelBuilder::PaletteEnd() {}

void ModelBuilder::SectionHeader(const uint32_t* header) {
  if (header == nullptr) return;
  const Words w(header, 48);
  Slide& slide = CurrentSlide();
  slide.hasHeader = true;
  slide.rect = RectAt(w, 1);
  slide.resolutionX = w.u(5);
  slide.resolutionY = w.u(6);
  slide.options = w.u(7);
  slide.background.secondColor = w.u(8);
  slide.background.kind = w.u(9);
  slide.background.color = w.u(10);
  slide.background.gradientId = w.u(11);
}

int32_t ModelBuilder::Break(uint16_t code) {
  if (code == 1 && frame_) {
    if (!paragraphOpen_) OpenParagraph();
    CloseParagraph();
  }
  return 0;
}

uint32_t ModelBuilder::RegisterPattern(uint32_t size, const void* bitmap) {
  if (document_.patterns.size() >= limits_.maxRegistrations) {
    document_.truncated = true;
    return 0;
  }
  const Words w(bitmap, std::min<uint32_t>(size, 40));
  PatternBitmap pattern;
  for (size_t i = 0; i < 6; ++i) pattern.header[i] = w.u(i);
  const size_t rowBytes = std::clamp<uint32_t>(pattern.header[3], 1, 2);
  for (size_t row = 0; row < 8; ++row) {
    const size_t at = 24 + row * rowBytes;
    if (at < w.size()) pattern.rows[row] = w.bytes()[at];
  }
  document_.patterns.push_back(pattern);
  return static_cast<uint32_t>(document_.patterns.size());
}

uint32_t ModelBuilder::RegisterGradient(const void* descriptor) {
  if (document_.gradients.size() >= limits_.maxRegistrations) {
    document_.truncated = true;
    return 0;
  }
  const Words w(descriptor, 20);
  document_.gradients.push_back(GradientDesc{w.u(0), w.s(1), w.s(2), w.s(3), w.s(4)});
  return static_cast<uint32_t>(document_.gradients.size());
}

void ModelBuilder::AttributeRecord(uint32_t code, uint32_t size, const void* payload) {
  const Words w(payload, size);
  switch (code) {
    case 0x101: {
      // Every drawn object's attributes open with its pen: what the
      // extension said of the object before ends here.
      GraphicsState& state = MutableState();
      state.pen = Pen{w.u(0), w.s(1), w.u(3)};
      state.object = ObjectStyle{};
      break;
    }
    case 0x102:
      MutableState().brush = Brush{w.u(0), w.u(1), w.u(2)};
      break;
    case 0x106:
      MutableState().patternColor = w.u(0);
      break;
    case 0x107:
      MutableState().backgroundMode = w.u(0);
      break;
    case 0x108:
      MutableState().backgroundColor = w.u(0);
      break;
    case 0x109: {
      const size_t room = w.size() < 4 ? 0 : (w.size() - 4) / kTransformItemBytes;
      const size_t count = std::min<size_t>(w.u(0), room);
      GraphicsState& state = MutableState();
      for (size_t i = 0; i < count; ++i) {
        const TransformItem item = ItemAt(w, 1 + 10 * i);
        if (item.kind == 1) {
          state.transform.clear();
        } else if (state.transform.size() < kMaxTransformItems) {
          state.transform.push_back(item);
        }
      }
      break;
    }
    default:
      break;
  }
}

void ModelBuilder::ObjectRecord(uint32_t code, uint32_t size, const void* payload) {
  const Words w(payload, size);
  switch (code) {
    case 0x303:
      AddItem(RectItem{RectAt(w, 0)});
      break;
    case 0x305:
      AddItem(LineItem{{w.s(0), w.s(1)}, {w.s(2), w.s(3)}});
      break;
    case 0x307:
      if (polygon_) ObjectRecord(0x308, 0, nullptr);
      polygon_ = PolygonItem{w.u(0), w.u(1), {}};
      break;
    case 0x313:
      if (polygon_ && RoomForPoints(w.count() / 2)) {
        if (polygon_->points.empty()) polygon_->points.reserve(w.count() / 2);
        for (size_t i = 0; i + 1 < w.count(); i += 2)
          polygon_->points.push_back({w.s(i), w.s(i + 1)});
      }
      break;
    case 0x308:
      if (!polygon_) break;
      if (path_) {
        path_->polygons.push_back(std::move(*polygon_));
      } else {
        AddItem(std::move(*polygon_));
      }
      polygon_.reset();
      break;
    case 0x309:
      AddItem(EllipseItem{RectAt(w, 0)});
      break;
    case 0x30A:
      if (path_) ObjectRecord(0x30B, 0, nullptr);
      path_ = PathItem{HeaderOf(w), {}, {}};
      break;
    case 0x30B:
      if (!path_) break;
      if (polygon_) ObjectRecord(0x308, 0, nullptr);
      if (AddItem(std::move(*path_))) lastPath_ = CurrentSlide().items.size() - 1;
      path_.reset();
      break;
    case 0x30D:
      if (path_) {
        path_->drawModes.push_back(w.u(0));
      } else if (lastPath_) {
        auto& path = std::get<PathItem>(CurrentSlide().items[*lastPath_].shape);
        if (path.drawModes.size() < 8) path.drawModes.push_back(w.u(0));
      }
      break;
    case 0x30E:
      if (groupDepth_ < limits_.maxGroupDepth && AddItem(GroupBegin{HeaderOf(w)}))
        ++groupDepth_;
      break;
    case 0x30F:
      if (groupDepth_ > 0 && AddItem(GroupEnd{})) --groupDepth_;
      break;
    case 0x310:
      AddItem(RoundRectItem{RectAt(w, 0), w.s(4), w.s(5)});
      break;
    case 0x314:
    case 0x320:
      AddItem(ArcItem{RectAt(w, 0), w.s(4), w.s(5), code == 0x320});
      break;
    case 0x324: {
      TextFrame frame;
      frame.bounds = RectAt(w, 0);
      frame.flags = w.u(4);
      frame.fullWidth = w.s(5);
      paragraphOpen_ = false;
      frame_.reset();
      format_ = ParagraphFormat{};
      format_.tabs = tabs_;
      if (AddItem(std::move(frame))) frame_ = CurrentSlide().items.size() - 1;
      break;
    }
    case 0x325:
      if (paragraphOpen_) CloseParagraph();
      frame_.reset();
      break;
    default:
      break;
  }
}

// --- Text -----------------------------------------------------------------

TextFrame* ModelBuilder::OpenFrame() {
  if (!frame_) return nullptr;
  return &std::get<TextFrame>(CurrentSlide().items[*frame_].shape);
}

Paragraph& ModelBuilder::OpenParagraph() {
  TextFrame& frame = *OpenFrame();
  if (!paragraphOpen_) {
    Paragraph paragraph;
    paragraph.format = format_;
    frame.paragraphs.push_back(std::move(paragraph));
    paragraphOpen_ = true;
    ++styleVersion_;  // a paragraph of no runs yet
  }
  return frame.paragraphs.back();
}

void ModelBuilder::CloseParagraph() {
  paragraphOpen_ = false;
}

CharStyle& ModelBuilder::StyleTarget() {
  if (tag_ == Tag::BulletFont) return bulletStyle_;
  ++styleVersion_;  // the caller may change it
  return charStyle_;
}

void ModelBuilder::FormatChanged() {
  if (!frame_ || !paragraphOpen_) return;
  Paragraph& paragraph = OpenFrame()->paragraphs.back();
  if (paragraph.runs.empty() && !paragraph.bullet) paragraph.format = format_;
}

void ModelBuilder::AppendText(std::string_view utf8) {
  if (!frame_ || !RoomForText(utf8.size())) return;
  Paragraph& paragraph = OpenParagraph();
  // Text comes a character at a time; the style is compared only when it
  // or the paragraph may have changed since the last character.
  if (runVersion_ != styleVersion_) {
    if (paragraph.runs.empty() || !(paragraph.runs.back().style == charStyle_)) {
      paragraph.runs.push_back(Run{charStyle_, {}});
    }
    runVersion_ = styleVersion_;
  }
  paragraph.runs.back().text += utf8;
}

void ModelBuilder::Character(uint16_t code) {
  if (tag_ == Tag::Property) {
    if (property_ && code != 0 && RoomForText(1))
      propertyBytes_ += static_cast<char>(code & 0xFF);
    return;
  }
  if (!frame_ || code == 0) return;
  std::string utf8;
  if (charSymbol_ != SymbolFont::None && code <= 0xFF) {
    if (const char32_t c = SymbolLookAlike(charSymbol_, static_cast<uint8_t>(code))) {
      AppendUtf8(utf8, c);
    } else {
      decoder_.Append(utf8, charset_, code);
    }
  } else if (code < 0x20) {
    return;  // control characters have no glyph; tabs and breaks arrive on their own
  } else {
    decoder_.Append(utf8, charset_, code);
  }
  AppendText(utf8);
}

void ModelBuilder::SpecialCharacter(uint16_t code) {
  if (code == 1) {
    AppendText("\t");
  } else if (code == 5) {
    std::string separator;
    AppendUtf8(separator, kLineSeparator);
    AppendText(separator);
  }
}

void ModelBuilder::TabStopRecord(const int32_t* record) {
  if (record == nullptr || !tabsOpen_ || pendingTabs_.size() >= 256) return;
  const Words w(record, 16);
  pendingTabs_.push_back(TabStop{w.u(0), w.u(1), w.s(3)});
}

void ModelBuilder::FontName(const char* faceName) {
  if (faceName == nullptr) return;
  const std::string_view bytes(faceName, strnlen(faceName, kFaceNameBytes));
  CharStyle& style = StyleTarget();
  std::string font = decoder_.Decode(charset_, bytes);
  // Every run names its font again, mostly the one in force.
  if (font == style.font) return;
  style.font = std::move(font);
  if (&style == &charStyle_) charSymbol_ = SymbolFontOf(style.font);
}

void ModelBuilder::TextColor(HostColor color) {
  StyleTarget().color = color;
}

void ModelBuilder::CharacterSet(uint32_t charsetId) {
  charset_ = charsetId;
  if (charsetId == kCharsetMacRoman) document_.macOrder = true;
  StyleTarget().charset = charsetId;
}

void ModelBuilder::TextAttribute(uint32_t code, int32_t value1, int32_t value2,
                                 int32_t value3) {
  switch (code) {
    case 0x58:
      format_.defaultTab = value1;
      FormatChanged();
      break;
    case 0x15:
      tabsOpen_ = true;
      pendingTabs_.clear();
      break;
    case 0x17:
      if (!tabsOpen_) break;
      tabsOpen_ = false;
      tabs_ = pendingTabs_;
      format_.tabs = tabs_;
      FormatChanged();
      break;
    case 0x0D:
      format_.leftIndent = static_cast<uint32_t>(value1) & 0xFFFF;
      format_.firstLineIndent = static_cast<uint32_t>(value3) & 0xFFFF;
      FormatChanged();
      break;
    case 0x0E:
      format_.lineSpacing = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case 0x62:
      format_.spaceBefore = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case 0x63:
      format_.spaceAfter = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case 0x0C:
      format_.alignment = static_cast<uint32_t>(value1);
      FormatChanged();
      break;
    case 9:
      StyleTarget().size = value1 & 0xFFFF;
      break;
    case 8: {
      CharStyle& style = StyleTarget();
      const bool on = value2 != 0;
      switch (value1) {
        case 2:
          style.bold = on;
          break;
        case 3:
          style.italic = on;
          break;
        case 4:
          style.underline = on;
          break;
        case 0x0C:
          style.shadow = on;
          break;
        case 0x0B:
          style.raised = on;
          break;
        case 0x0A:
          style.lowered = on;
          break;
        default:
          break;
      }
      break;
    }
    case 0x40:
      StyleTarget().extra = value2;
      break;
    default:
      break;
  }
}

void ModelBuilder::ExtensionRecord(uint32_t code, uint32_t size, const void* payload) {
  const Words w(payload, size);
  switch (code) {
    case DF_EXT_ARROWHEADS: {
      ObjectStyle& object = MutableState().object;
      object.arrowStart = w.u(0) != 0;
      object.arrowEnd = w.u(1) != 0;
      break;
    }
    case DF_EXT_SHADOW: {
      ObjectStyle& object = MutableState().object;
      object.shadow = true;
      object.shadowColor = w.u(0);
      object.shadowOffset = {w.s(1), w.s(2)};
      break;
    }
    case DF_EXT_PEN_PATTERN: {
      ObjectStyle& object = MutableState().object;
      object.penPatterned = true;
      for (size_t i = 0; i < object.penRows.size(); ++i)
        object.penRows[i] = static_cast<uint8_t>(w.u(1 + i / 4) >> (8 * (i % 4)));
      break;
    }
    case DF_EXT_RUN_STYLE: {
      // It follows the segment's own styles and only adds to their shadow.
      CharStyle& style = StyleTarget();
      if (w.u(0) != 0) style.shadow = true;
      style.raise = w.s(1);
      break;
    }
    default:
      break;
  }
}

void ModelBuilder::BulletDefinition(uint32_t /*kind*/, const void* record) {
  if (record == nullptr || !frame_) return;
  const Words w(record, kBulletBytes);
  Bullet bullet;
  bullet.code = w.u(1);
  bullet.offset = w.s(4);
  bullet.number = w.u(6);
  bullet.style = bulletStyle_;
  const SymbolFont symbol = SymbolFontOf(bulletStyle_.font);
  if (symbol != SymbolFont::None) {
    const char32_t c = SymbolLookAlike(symbol, static_cast<uint8_t>(bullet.code));
    AppendUtf8(bullet.text, c != 0 ? c : kBulletFallback);
    bullet.symbolMapped = true;
  } else if (bullet.code > 0xFF) {
    // Bullets carry a two-byte character first byte low, unlike text.
    const auto swapped =
        static_cast<uint16_t>((bullet.code & 0xFF) << 8 | (bullet.code >> 8 & 0xFF));
    decoder_.Append(bullet.text, bulletStyle_.charset, swapped);
  } else if (bullet.code >= 0x20) {
    decoder_.Append(bullet.text, bulletStyle_.charset, static_cast<uint16_t>(bullet.code));
  } else {
    AppendUtf8(bullet.text, kBulletFallback);
  }
  if (!RoomForText(bullet.text.size())) return;
  OpenParagraph().bullet = std::move(bullet);
}

// --- Tagged items: properties, bullet fonts, pictures ----------------------

void ModelBuilder::TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data) {
  switch (tag) {
    case kTagProperty:
      tag_ = Tag::Property;
      property_ = Property{data != nullptr ? *data : 0, instance, {}, {}};
      propertyBytes_.clear();
      break;
    case kTagBulletFont:
      tag_ = Tag::BulletFont;
      bulletStyle_ = charStyle_;
      bulletStyle_.charset = charset_;
      break;
    case kTagPicture:
      tag_ = Tag::Picture;
      document_.pictures[instance].number = instance;
      pictureTag_ = instance;
      break;
    default:
      break;
  }
}

void ModelBuilder::TagEnd(uint32_t tag, int32_t /*instance*/) {
  if (tag == kTagProperty && tag_ == Tag::Property && property_) {
    if (document_.properties.size() < 64) {
      property_->name = PropertyName(property_->field, codeFiveCount_);
      if (property_->field == kFieldSubjectOrComments) ++codeFiveCount_;
      // Summary properties are in the stream's Windows code page.
      property_->value = decoder_.Decode(kCharsetWestern, propertyBytes_);
      document_.properties.push_back(std::move(*property_));
    }
    property_.reset();
  }
  tag_ = Tag::None;
}

void ModelBuilder::PictureInfoRecord(const void* info) {
  if (info == nullptr) return;
  const Words w(info, kPictureInfoBytes);
  const uint32_t number =
      tag_ == Tag::Picture ? pictureTag_ : static_cast<uint32_t>(document_.pictures.size());
  PictureInfo& picture = document_.pictures[number];
  picture.number = number;
  picture.macType = w.u(3);
  picture.height = w.u(4);
  picture.width = w.u(5);
  picture.cropTop = w.u(6);
  picture.cropLeft = w.u(7);
  picture.cropBottom = w.u(8);
  picture.cropRight = w.u(9);
  picture.fullHeight = w.u(10);
  picture.fullWidth = w.u(11);
  picture.sourceFlags = w.u(33);
  const auto* name = reinterpret_cast<const char*>(w.bytes() + 392);
  picture.streamName.assign(name, strnlen(name, 648 - 392));
  picture.offset = w.u(162);
  picture.length = w.u(163);
}

void ModelBuilder::PlacePicture(uint32_t pictureNumber, const void* placement) {
  if (placement == nullptr) return;
  const Words w(placement, kPlacementBytes);
  const int32_t left = w.s(2);
  const int32_t top = w.s(3);
  AddItem(
      PictureItem{pictureNumber,
                  Rect{left, top, static_cast<int32_t>(static_cast<uint32_t>(left) + w.u(19)),
                       static_cast<int32_t>(static_cast<uint32_t>(top) + w.u(20))}});
}

}  // namespace dfhost::model
