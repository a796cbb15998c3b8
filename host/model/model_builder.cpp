/*
 * Builds a Document from the records a filter sends, in the order they arrive. Shapes, paths and
 * frames go through ObjectRecord to AddItem, which counts them against the limits and stores them
 * with the graphics state in force. Text goes through AppendText to the open frame's last
 * paragraph or, when only plain text is kept, to one buffer that EndSlideText hands to the slide.
 * Pens, brushes, fonts and paragraph formats are held in members and act on what comes after them,
 * so the order of calls decides the result. DeclareSection starts a slide and drops what was left
 * open.
 */
#include "model_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "deckfilter/deckfilter.h"
#include "model_text.h"

namespace dfhost::model {

namespace {

// More transform items than any orientation needs; the rest of a runaway
// stack is dropped.
constexpr size_t kMaxTransformItems = 16;

// The most points of a polygon that its declared count makes room for
// before they arrive.
constexpr size_t kMostPointsAhead = 16384;

// A point is the x, y pair of words the filter sends, as it lies in memory.
static_assert(sizeof(Point) == 2 * sizeof(int32_t) && offsetof(Point, x) == 0 &&
              offsetof(Point, y) == sizeof(int32_t) && std::is_trivially_copyable_v<Point>);

// A payload read as 32-bit words; words past its end read as 0.
class Words {
 public:
  // A null payload gets size 0 whatever the caller says, so every word of it reads as 0.
  Words(const void* payload, size_t size)
      : bytes_(static_cast<const uint8_t*>(payload)), size_(payload == nullptr ? 0 : size) {}
  // Copied rather than read through a cast pointer, so the payload need not be aligned. A partial
  // word at the end does not count: of 10 bytes, words 0 and 1 are read and word 2 gives 0.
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

// `first` is a word index, not a byte offset. Words past the payload read as 0, so the callers
// bound the number of items with ItemRoom rather than make empty ones.
TransformItem ItemAt(const Words& w, size_t first) {
  TransformItem item;
  item.kind = w.u(first + DF_ITEM_KIND);
  item.origin = {w.s(first + DF_ITEM_ORIGIN_X), w.s(first + DF_ITEM_ORIGIN_Y)};
  item.offset = {w.s(first + DF_ITEM_OFFSET_X), w.s(first + DF_ITEM_OFFSET_Y)};
  item.xScale = w.u(first + DF_ITEM_X_RATIO);
  item.yScale = w.u(first + DF_ITEM_Y_RATIO);
  item.reserved1 = w.s(first + DF_ITEM_RESERVED1);
  item.reserved2 = w.s(first + DF_ITEM_RESERVED2);
  item.angle = w.s(first + DF_ITEM_ANGLE);
  return item;
}

// Items that fit whole after `offset` bytes of the payload.
size_t ItemRoom(const Words& w, size_t offset) {
  // Without the test, a payload shorter than `offset` would wrap the unsigned difference to a huge
  // room.
  return w.size() < offset ? 0 : (w.size() - offset) / DF_ITEM_BYTES;
}

TransformHeader HeaderOf(const Words& w) {
  TransformHeader header;
  header.bounds = RectAt(w, DF_HEAD_LEFT);
  // The declared count is only an upper bound: a header that declares 1000 items and carries 3
  // gives 3, and one that carries 40 gives 16.
  const size_t count =
      std::min<size_t>({w.u(DF_HEAD_COUNT), ItemRoom(w, DF_HEAD_BYTES), kMaxTransformItems});
  header.items.reserve(count);
  for (size_t i = 0; i < count; ++i)
    header.items.push_back(ItemAt(w, DF_HEAD_ITEMS + DF_ITEM_WORDS * i));
  return header;
}

// `codeFiveSeen` is the number of properties with the shared code stored before this one: the
// first is the subject, later ones are comments. An unknown field keeps its number, so that 42 is
// named "field42".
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

// E2 80 A8 in UTF-8, the three bytes that Paragraph::Text turns back into '\n'; the two must
// agree.
constexpr char32_t kLineSeparator = 0x2028;
// Stands for a bullet whose symbol has no look-alike, or whose code is below 0x20 in an ordinary
// font.
constexpr char32_t kBulletFallback = 0x2022;

// Property strings end their lines as the platform that wrote them did (CR
// on the Mac, CR LF on Windows); the model's lines end with LF.
std::string PropertyText(std::string text) {
  // Rewrites the string in place, which works because `to` does not pass `from`. The four bytes
  // "a\r\nb" become the three of "a\nb"; an LF of its own is copied as it is.
  size_t to = 0;
  for (size_t from = 0; from < text.size(); ++from) {
    if (text[from] == '\r') {
      text[to++] = '\n';
      if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
    } else {
      text[to++] = text[from];
    }
  }
  text.resize(to);
  return text;
}

// Whether Character's quick way takes the code (when it is open).
bool Quick(uint16_t code) {
  // These codes are one byte each in UTF-8, with the same value, so the number of codes taken is
  // also the number of text bytes used.
  return code >= 0x20 && code < 0x80;
}

// The codes from `codes` up to the first that is not Quick, at most `most`,
// into `out`; how many.
size_t CopyQuick(char* out, const uint16_t* codes, size_t most) {
  size_t n = 0;
  for (; n < most && Quick(codes[n]); ++n) out[n] = static_cast<char>(codes[n]);
  return n;
}

// A hash of all that GraphicsState's equality compares.
uint64_t StateHash(const GraphicsState& s) {
  // The hash narrows the search in SharedState, which still compares the states themselves. A
  // field left out here would make states that differ only in it compete for the same places, not
  // be taken for one another.
  uint64_t h = 0;
  const auto mix = [&h](uint32_t low, uint32_t high) {
    // A multiplication carries differences upwards only, which leaves the top bits best mixed;
    // SharedState picks its set from those.
    h = (h ^ (uint64_t{high} << 32 | low)) * 0x9E3779B97F4A7C15u;
  };
  mix(s.pen.style, static_cast<uint32_t>(s.pen.width));
  mix(s.pen.color, s.pen.lineStyle);
  mix(s.brush.style, s.brush.color);
  mix(s.brush.id, s.backgroundMode);
  mix(s.backgroundColor, s.patternColor);
  const ObjectStyle& o = s.object;
  mix(static_cast<uint32_t>(o.arrowStart) | static_cast<uint32_t>(o.arrowEnd) << 1 |
          static_cast<uint32_t>(o.shadow) << 2 | static_cast<uint32_t>(o.penPatterned) << 3,
      o.shadowColor);
  mix(static_cast<uint32_t>(o.shadowOffset.x), static_cast<uint32_t>(o.shadowOffset.y));
  // The rows are read as one number in the machine's byte order. The hash may differ between
  // machines, but it is only compared with hashes made by this same code.
  uint64_t rows;
  std::memcpy(&rows, o.penRows.data(), sizeof rows);
  mix(static_cast<uint32_t>(rows), static_cast<uint32_t>(rows >> 32));
  for (const TransformItem& t : s.transform) {
    mix(t.kind, static_cast<uint32_t>(t.angle));
    mix(static_cast<uint32_t>(t.origin.x), static_cast<uint32_t>(t.origin.y));
    mix(static_cast<uint32_t>(t.offset.x), static_cast<uint32_t>(t.offset.y));
    mix(t.xScale, t.yScale);
    mix(static_cast<uint32_t>(t.reserved1), static_cast<uint32_t>(t.reserved2));
  }
  return h;
}

}  // namespace

std::string Paragraph::Text() const {
  std::string text;
  for (const Run& run : runs) text += run.text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The two extra steps and the loop's own skip all three bytes of U+2028. Other characters that
    // begin with E2, such as U+2022 (E2 80 A2), fail the comparison and are copied byte by byte.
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
  // The marker is masked off before the top byte is compared, so that it does not keep a colour
  // from being read as a palette index.
  if ((color & ~DF_COLOR_HEADER_MARK) >> 24 == DF_COLOR_PALETTE >> 24) {
    const uint32_t index = color & 0xFFFF;  // palette index
    return index < palette.size() ? palette[index] : Rgb{};
  }
  // Any other top byte is read as explicit, with red lowest: low bits 0x332211 give red 0x11,
  // green 0x22 and blue 0x33.
  return Rgb{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
             static_cast<uint8_t>(color >> 16)};
}

// Ids count from 1, so 0, which RegisterPattern answers past its limit, gives null here. The
// pointer leads into a vector and may not outlive the next registration.
const PatternBitmap* Document::Pattern(uint32_t id) const {
  return id >= 1 && id <= patterns.size() ? &patterns[id - 1] : nullptr;
}

// Ids and the pointer's lifetime are as for Pattern.
const GradientDesc* Document::Gradient(uint32_t id) const {
  return id >= 1 && id <= gradients.size() ? &gradients[id - 1] : nullptr;
}

const PictureInfo* Document::Picture(uint32_t number) const {
  const auto it = pictures.find(number);
  return it == pictures.end() ? nullptr : &it->second;
}

// size_ is the text's length and room_.size() the room made for it. The subtraction relies on the
// length not passing the room.
void TextBytes::append(std::string_view bytes) {
  if (bytes.size() > room_.size() - size_) Grow(bytes.size());
  std::memcpy(room_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void TextBytes::Grow(size_t more) {
  // Doubling keeps the copying low when text comes a character at a time. With 200 bytes used of
  // 256, 100 more make the room 512, while 1000 more make it 1200.
  room_.resize(std::max({size_ + more, 2 * room_.size(), size_t{256}}));
}

ModelBuilder::ModelBuilder(BuilderLimits limits, Keep keep) : limits_(limits), keep_(keep) {
  document_.kept = keep;
  if (!Drawing()) document_.slidesHeld = false;
}

// The last slide has no section after it to end its text, so that is done here before the document
// moves out. runText_ leads into a run of that document and must not be used afterwards.
Document ModelBuilder::Take() {
  EndSlideText();
  runText_ = nullptr;
  return std::move(document_);
}

// An estimate for the slides not yet released, not a measurement; ReleaseSlides brings it back to
// 0. With plain text only, the text is left out of it.
size_t ModelBuilder::HeldBytes() const {
  // An item's record and its share of the states and runs it brings; a
  // text byte with the run and paragraph records around it.
  constexpr size_t kItemBytes = sizeof(Item) + 64;
  constexpr size_t kTextByteBytes = 4;
  return heldItems_ * kItemBytes + heldPoints_ * sizeof(Point) +
         (PlainOnly() ? 0 : (textBytes_ - releasedTextBytes_) * kTextByteBytes);
}

// The open slide's text is ended and its item count noted first, since neither could be had once
// the items are gone. runText_ is dropped because the run it points to is destroyed below.
void ModelBuilder::ReleaseSlides(bool keepText) {
  EndSlideText();
  if (!document_.slides.empty() && !document_.slides.back().items.empty())
    NoteSlideItems(document_.slides.back().items.size());
  runText_ = nullptr;
  // The slides released before hold nothing more.
  for (size_t i = releasedSlides_; i < document_.slides.size(); ++i) {
    if (keepText && !document_.slides[i].plainText) {
      std::string text;
      AppendPlainText(document_.slides[i], text);
      document_.slides[i].plainText = std::move(text);
    }
    // The last one's room serves the next slide, when slides are released
    // one at a time.
    if (i + 1 == document_.slides.size()) {
      // Clearing destroys the items but keeps their capacity, which is what DeclareSection checks
      // before it uses the spare.
      spareItems_ = std::move(document_.slides[i].items);
      spareItems_.clear();
      sparePalette_ = std::move(document_.slides[i].palette);
      sparePalette_.clear();
    }
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    std::vector<Item>().swap(document_.slides[i].items);
    std::vector<Rgb>().swap(document_.slides[i].palette);
  }
  releasedSlides_ = document_.slides.size();
  document_.slidesHeld = false;
  // textBytes_ runs on, because the text limit holds for the whole document; only HeldBytes
  // subtracts the part already released.
  heldItems_ = heldPoints_ = 0;
  releasedTextBytes_ = textBytes_;
  released_ = true;
}

// Names the routines whose calls change nothing in what is kept. Character sets and font names are
// not among them even for plain text, because they decide how character codes are decoded. A
// routine added here must have no such effect.
bool ModelBuilder::Ignores(int16_t id) const {
  if (Drawing()) return false;
  switch (id) {
    case DF_RTN_PALETTE_BEGIN:
    case DF_RTN_PALETTE_COLOR:
    case DF_RTN_PALETTE_END:
    case DF_RTN_ATTRIBUTE:
      return true;
    default:
      break;
  }
  if (!PlainOnly()) return false;
  switch (id) {
    case DF_RTN_TAB_STOP:
    case DF_RTN_PALETTE_BEGIN:
    case DF_RTN_PALETTE_COLOR:
    case DF_RTN_PALETTE_END:
    case DF_RTN_ATTRIBUTE:
    case DF_RTN_TEXT_COLOR:
    case DF_RTN_TEXT_ATTRIBUTE:
    case DF_RTN_EXTENSION:
      return true;
    default:
      return false;
  }
}

// From a room of 100, slides of 20 items bring it to 75, then 57, then 43; a slide of 200 raises
// it to 200 at once.
void ModelBuilder::NoteSlideItems(size_t count) {
  // Slides of one deck mostly hold alike numbers of items: room for the
  // most of the last few spares the growing steps of most, and the room
  // that one large slide asked for shrinks again over the slides after it.
  reserveItems_ = std::max(count, reserveItems_ - reserveItems_ / 4);
}

// The file's character set holds until CharacterSet names another. The raised version makes
// AppendText compare the style again before it goes on with a run.
void ModelBuilder::OpenedWith(uint32_t fileCharSet) {
  document_.fileCharSet = fileCharSet;
  charset_ = fileCharSet;
  charStyle_.charset = fileCharSet;
  ++styleVersion_;
}

// --- Slides and the graphics state ----------------------------------------

Slide& ModelBuilder::CurrentSlide() {
  // Records that come before any section was declared get a slide of their own, so the callers can
  // count on a reference.
  if (document_.slides.empty()) DeclareSection(DF_SECTION_VECTOR);
  return document_.slides.back();
}

// Changes to the graphics state go through here, so that the next SharedState call looks at it
// again. Written past this, a change would not reach the items, which would go on sharing the old
// copy.
GraphicsState& ModelBuilder::MutableState() {
  stateShared_ = false;
  return state_;
}

// Gives items one immutable copy of equal states. It answers with the last copy when nothing was
// touched or the values came out the same, then looks among the copies made before, and makes a
// new one last.
const std::shared_ptr<const GraphicsState>& ModelBuilder::SharedState() {
  if (stateShared_) return sharedState_;
  // Set ahead of the search, since each way out below leaves sharedState_ equal to state_.
  stateShared_ = true;
  // Every object sends its pen and brush again, mostly as they were.
  if (sharedState_ && *sharedState_ == state_) return sharedState_;
  const uint64_t hash = StateHash(state_);
  // The top byte with its lowest bit cleared is the even index of a pair: 0x37 gives entries 0x36
  // and 0x37. The table must therefore have 256 entries.
  const size_t set = (hash >> 56) & ~size_t{1};
  MadeState* const ways = &madeStates_[set];
  for (size_t way = 0; way < 2; ++way) {
    if (ways[way].state && ways[way].hash == hash && *ways[way].state == state_) {
      // A state met again moves to the first way, out of reach of the replacement below, which
      // overwrites the second.
      if (way == 1) std::swap(ways[0], ways[1]);
      return sharedState_ = ways[0].state;
    }
  }
  // A state met once (a pattern's brush, whose id is new on every slide)
  // replaces the way used less lately only.
  ways[1] = MadeState{hash, std::make_shared<const GraphicsState>(state_)};
  return sharedState_ = ways[1].state;
}

// Counts an item against the limit and stores what `make` builds along with the state in force.
// `make` runs only when the item is kept; its result type alone tells text frames from drawings.
// On false the caller must not open what it was about to begin.
template <class Make>
bool ModelBuilder::AddItem(Make make) {
  if (items_ >= limits_.maxItems) {
    document_.truncated = true;
    return false;
  }
  // Counted even when the item is not stored, so the limit falls at the same item whatever is
  // kept.
  ++items_;
  Slide& slide = CurrentSlide();
  if (Drawing() || (std::is_same_v<std::invoke_result_t<Make&>, TextFrame> && !PlainOnly())) {
    // Braced: an aggregate, which not every compiler the project builds
    // with makes from parentheses.
    slide.items.push_back(Item{SharedState(), Shape(make())});
    ++heldItems_;
  }
  // Draw modes that come after a path belong to it only while it is the last item. The end of a
  // path sets lastPath_ after this call for the same reason.
  lastPath_.reset();
  return true;
}

TransformHeader ModelBuilder::HeaderFor(const void* payload, uint32_t size) const {
  return Drawing() ? HeaderOf(Words(payload, size)) : TransformHeader{};
}

bool ModelBuilder::RoomForPoints(size_t count) {
  // Written as a subtraction because adding `count` first could overflow. A record is taken whole
  // or not at all: with 990 of 1000 points used, 20 more are refused and marked as truncation, yet
  // a later record of 5 still fits.
  if (count > limits_.maxPoints - points_) {
    document_.truncated = true;
    return false;
  }
  points_ += count;
  return true;
}

bool ModelBuilder::RoomForText(size_t bytes) {
  // Whole or not at all, as in RoomForPoints. Property, bullet and frame text draw on this one
  // allowance.
  if (bytes > limits_.maxTextBytes - textBytes_) {
    document_.truncated = true;
    return false;
  }
  textBytes_ += bytes;
  return true;
}

void ModelBuilder::DeclareSection(uint32_t /*kind*/) {
  // Has to come before the new slide is added, because it writes to the last slide of the
  // document.
  EndSlideText();
  Slide slide;
  slide.number = static_cast<uint32_t>(document_.slides.size() + 1);
  // (A released slide left the count it had.)
  if (!document_.slides.empty() && !document_.slides.back().items.empty())
    NoteSlideItems(document_.slides.back().items.size());
  // A spare with less room than wanted would only be reallocated by the reserve below, so it is
  // not taken.
  if (spareItems_.capacity() >= reserveItems_) std::swap(slide.items, spareItems_);
  slide.items.reserve(reserveItems_);
  runText_ = nullptr;
  document_.slides.push_back(std::move(slide));
  if (Drawing()) {
    // Each slide starts from the default graphics state. Character styles, the character set and
    // the paragraph format are not reset and carry over from the slide before.
    state_ = GraphicsState{};
    stateShared_ = false;
  }
  // A polygon or path still open is dropped here, not added. A frame already stands among the old
  // slide's items and merely takes no more text.
  groupDepth_ = 0;
  polygon_.reset();
  path_.reset();
  lastPath_.reset();
  frame_.reset();
  paragraphOpen_ = false;
  tag_ = Tag::None;
}

void ModelBuilder::PaletteBegin() {
  if (!Drawing()) return;
  Slide& slide = CurrentSlide();
  slide.palette.clear();
  // The spare is taken only when the slide has no room of its own, so a second palette on one
  // slide reuses the first one's.
  if (slide.palette.capacity() == 0) std::swap(slide.palette, sparePalette_);
  // Slides of a deck mostly send palettes of one size.
  slide.palette.reserve(paletteSize_);
}

void ModelBuilder::PaletteColor(uint16_t red, uint16_t green, uint16_t blue) {
  if (!Drawing()) return;
  Slide& slide = CurrentSlide();
  // Host palettes are indexed by 16 bits; more colours than that name nothing.
  if (slide.palette.size() > 0xFFFF) return;
  // Values above 255 are held at 255; a bare cast would turn 300 into 44.
  slide.palette.push_back(Rgb{static_cast<uint8_t>(std::min<uint16_t>(red, 255)),
                              static_cast<uint8_t>(std::min<uint16_t>(green, 255)),
                              static_cast<uint8_t>(std::min<uint16_t>(blue, 255))});
}

void ModelBuilder::PaletteEnd() {
  if (!Drawing()) return;
  paletteSize_ = CurrentSlide().palette.size();
}

void ModelBuilder::SectionHeader(const uint32_t* header) {
  if (header == nullptr) return;
  // The pointer comes without a size, so the caller must supply at least DF_SECTION_BYTES bytes. A
  // null header leaves the slide's defaults, with hasHeader false.
  const Words w(header, DF_SECTION_BYTES);
  Slide& slide = CurrentSlide();
  slide.hasHeader = true;
  slide.rect = RectAt(w, DF_SECTION_LEFT);
  slide.resolutionX = w.u(DF_SECTION_XRES);
  slide.resolutionY = w.u(DF_SECTION_YRES);
  slide.options = w.u(DF_SECTION_OPTIONS);
  slide.background.secondColor = w.u(DF_SECTION_COLOR2);
  slide.background.kind = w.u(DF_SECTION_BACKGROUND);
  slide.background.color = w.u(DF_SECTION_COLOR);
  slide.background.gradientId = w.u(DF_SECTION_GRADIENT);
}

int32_t ModelBuilder::Break(uint16_t code) {
  if (code == DF_BREAK_PARAGRAPH && frame_) {
    // A break with no paragraph open stands for an empty one, which keeps blank lines: "a"
    // followed by two breaks gives the paragraphs "a" and "".
    if (!paragraphOpen_) (void)OpenParagraph();
    CloseParagraph();
  }
  return 0;
}

// The answer is the pattern's place in the list plus 1, the id that brushes and Document::Pattern
// use; 0 means the limit was reached.
uint32_t ModelBuilder::RegisterPattern(uint32_t size, const void* bitmap) {
  if (document_.patterns.size() >= limits_.maxRegistrations) {
    document_.truncated = true;
    return 0;
  }
  const Words w(bitmap, std::min<uint32_t>(size, DF_PATTERN_BYTES));
  PatternBitmap pattern;
  for (size_t i = 0; i < pattern.header.size(); ++i) pattern.header[i] = w.u(i);
  // Rows are one or two bytes apart, and only the first byte of each is taken. With a stride of 2,
  // row 3 lies 6 bytes after DF_PATTERN_ROWS_AT; rows past the payload's end stay 0.
  const size_t rowBytes = std::clamp<uint32_t>(pattern.header[DF_PATTERN_STRIDE], 1, 2);
  for (size_t row = 0; row < pattern.rows.size(); ++row) {
    const size_t at = DF_PATTERN_ROWS_AT + row * rowBytes;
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
  // A null descriptor still takes an id, with all its values 0.
  const Words w(descriptor, DF_GRADIENT_BYTES);
  document_.gradients.push_back(GradientDesc{w.u(DF_GRADIENT_STYLE), w.s(DF_GRADIENT_X),
                                             w.s(DF_GRADIENT_Y), w.s(DF_GRADIENT_ANGLE),
                                             w.s(DF_GRADIENT_RESERVED)});
  return static_cast<uint32_t>(document_.gradients.size());
}

void ModelBuilder::AttributeRecord(uint32_t code, uint32_t size, const void* payload) {
  if (!Drawing()) return;  // the graphics state draws, and text needs none
  const Words w(payload, size);
  switch (code) {
    case DF_ATTR_PEN: {
      // Every drawn object's attributes open with its pen: what the
      // extension said of the object before ends here.
      GraphicsState& state = MutableState();
      // lineStyle is not given and so goes back to 0; a dash code sent for an earlier object does
      // not carry over to this pen.
      state.pen = Pen{w.u(DF_PEN_STYLE), w.s(DF_PEN_WIDTH), w.u(DF_PEN_COLOR)};
      state.object = ObjectStyle{};
      break;
    }
    case DF_ATTR_BRUSH:
      MutableState().brush = Brush{w.u(DF_BRUSH_STYLE), w.u(DF_BRUSH_COLOR), w.u(DF_BRUSH_ID)};
      break;
    case DF_ATTR_PATTERN_COLOR:
      MutableState().patternColor = w.u(0);
      break;
    case DF_ATTR_BACKGROUND_MODE:
      MutableState().backgroundMode = w.u(0);
      break;
    case DF_ATTR_BACKGROUND_COLOR:
      MutableState().backgroundColor = w.u(0);
      break;
    case DF_ATTR_TRANSFORM: {
      const size_t count = std::min<size_t>(w.u(DF_TRANSFORM_COUNT),
                                            ItemRoom(w, DF_TRANSFORM_ITEMS * sizeof(uint32_t)));
      GraphicsState& state = MutableState();
      for (size_t i = 0; i < count; ++i) {
        const TransformItem item = ItemAt(w, DF_TRANSFORM_ITEMS + DF_ITEM_WORDS * i);
        // Items add to those in force from earlier records, and a reset drops all that came before
        // it, in this record too: rotate, reset, scale leaves only the scale.
        if (item.kind == DF_ITEM_RESET) {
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

// Polygons and paths are gathered in polygon_ and path_ and become items at their end, while a
// frame becomes an item at its beginning and is filled where it lies. Payload words that were not
// sent read as 0.
void ModelBuilder::ObjectRecord(uint32_t code, uint32_t size, const void* payload) {
  const Words w(payload, size);
  switch (code) {
    case DF_OBJ_RECTANGLE:
      AddItem([&] { return RectItem{RectAt(w, DF_SHAPE_LEFT)}; });
      break;
    case DF_OBJ_LINE:
      AddItem([&] {
        return LineItem{{w.s(DF_LINE_X1), w.s(DF_LINE_Y1)}, {w.s(DF_LINE_X2), w.s(DF_LINE_Y2)}};
      });
      break;
    case DF_OBJ_POLYGON_BEGIN:
      // A polygon begun while another is open ends that one first, so its points are not lost.
      if (polygon_) ObjectRecord(DF_OBJ_POLYGON_END, 0, nullptr);
      polygon_ = PolygonItem{w.u(DF_POLYGON_FORM), w.u(DF_POLYGON_COUNT), {}};
      break;
    case DF_OBJ_POLYGON_POINTS:
      // The points are counted before Drawing() is asked, so the limit does not depend on what is
      // kept. An odd last word is dropped: 7 words are 3 points.
      if (polygon_ && RoomForPoints(w.count() / 2) && Drawing()) {
        heldPoints_ += w.count() / 2;
        // Pairs of words, copied straight into the points' room. A long
        // outline comes in several records: its declared count makes room
        // for the whole at the first (within reason; what a count that the
        // points fall short of leaves unused is given back at the end), and
        // past it the room doubles.
        std::vector<Point>& points = polygon_->points;
        const size_t count = w.count() / 2;
        const size_t first = points.size();
        // With 1000 points declared, a first record of 100 makes room for 1000; a 1001st point
        // would raise it to 2000.
        if (first + count > points.capacity()) {
          points.reserve(
              std::max({first + count, 2 * points.capacity(),
                        std::min<size_t>(polygon_->declaredCount, kMostPointsAhead)}));
        }
        points.resize(first + count);
        // An empty record may come with a null payload, which memcpy must not be given even for 0
        // bytes.
        if (count != 0) std::memcpy(points.data() + first, w.bytes(), count * sizeof(Point));
      }
      break;
    case DF_OBJ_POLYGON_END:
      if (!polygon_) break;
      // Ten points with room for 1000 are cut down, since 1000 is more than 84; with room for 16
      // they stay as they are, as a new allocation would gain little.
      if (polygon_->points.capacity() > 2 * polygon_->points.size() + 64)
        polygon_->points.shrink_to_fit();
      // Inside a path a polygon becomes part of it and does not count as an item of its own.
      if (path_) {
        if (Drawing()) path_->polygons.push_back(std::move(*polygon_));
      } else {
        AddItem([&] { return std::move(*polygon_); });
      }
      polygon_.reset();
      break;
    case DF_OBJ_ELLIPSE:
      AddItem([&] { return EllipseItem{RectAt(w, DF_SHAPE_LEFT)}; });
      break;
    case DF_OBJ_PATH_BEGIN:
      if (path_) ObjectRecord(DF_OBJ_PATH_END, 0, nullptr);
      path_ = PathItem{HeaderFor(payload, size), {}, {}};
      break;
    case DF_OBJ_PATH_END:
      if (!path_) break;
      // An open polygon has to end while path_ is still set; later it would become an item by
      // itself.
      if (polygon_) ObjectRecord(DF_OBJ_POLYGON_END, 0, nullptr);
      // Kept as an index rather than a pointer, and set only after AddItem, which clears it.
      if (AddItem([&] { return std::move(*path_); }) && Drawing())
        lastPath_ = CurrentSlide().items.size() - 1;
      path_.reset();
      break;
    case DF_OBJ_PATH_DRAW:
      if (!Drawing()) break;
      // Draw modes may come inside the path or after its end. In the second case they reach the
      // stored path, as long as no other item has followed it.
      if (path_) {
        path_->drawModes.push_back(w.u(0));
      } else if (lastPath_) {
        auto& path = std::get<PathItem>(CurrentSlide().items[*lastPath_].shape);
        if (path.drawModes.size() < 8) path.drawModes.push_back(w.u(0));
      }
      break;
    case DF_OBJ_GROUP_BEGIN:
      // The depth grows only when the begin was really added.
      if (groupDepth_ < limits_.maxGroupDepth &&
          AddItem([&] { return GroupBegin{HeaderOf(w)}; }))
        ++groupDepth_;
      break;
    case DF_OBJ_GROUP_END:
      // An end without an open group is dropped, so a slide has no more group ends than begins.
      if (groupDepth_ > 0 && AddItem([] { return GroupEnd{}; })) --groupDepth_;
      break;
    case DF_OBJ_ROUNDED_RECTANGLE:
      AddItem([&] {
        return RoundRectItem{RectAt(w, DF_SHAPE_LEFT), w.s(DF_ROUNDED_WIDTH),
                             w.s(DF_ROUNDED_HEIGHT)};
      });
      break;
    case DF_OBJ_ARC:
    case DF_OBJ_ARC_NEGATIVE:
      AddItem([&] {
        return ArcItem{RectAt(w, DF_SHAPE_LEFT), w.s(DF_ARC_START), w.s(DF_ARC_END),
                       code == DF_OBJ_ARC_NEGATIVE};
      });
      break;
    case DF_OBJ_FRAME_BEGIN: {
      // A frame that was not ended is closed here, so that its last paragraph takes nothing more.
      paragraphOpen_ = false;
      frame_.reset();
      runText_ = nullptr;
      frameHasText_ = false;
      if (!PlainOnly()) {
        // The tab stops sent last hold on (and keep their room).
        std::vector<TabStop> tabs = std::move(format_.tabs);
        format_ = ParagraphFormat{};
        format_.tabs = std::move(tabs);
      }
      // (Only whether a frame is open tells with Keep::PlainText.)
      const auto frame = [&] {
        TextFrame made;
        made.bounds = RectAt(w, DF_FRAME_LEFT);
        made.flags = w.u(DF_FRAME_FLAGS);
        made.fullWidth = w.s(DF_FRAME_FULL_WIDTH);
        return made;
      };
      // An index stays right when the items move as more are added. If the limit refuses the
      // frame, frame_ stays empty and the text meant for it is dropped.
      if (AddItem(frame)) frame_ = PlainOnly() ? 0 : CurrentSlide().items.size() - 1;
      break;
    }
    case DF_OBJ_FRAME_END:
      if (paragraphOpen_) CloseParagraph();
      frame_.reset();
      runText_ = nullptr;
      break;
    default:
      break;
  }
}

// --- Text -----------------------------------------------------------------

TextFrame* ModelBuilder::OpenFrame() {
  // With plain text only, frame_ is no index of a stored item, so callers must turn that case away
  // before they come here.
  if (!frame_) return nullptr;
  return &std::get<TextFrame>(CurrentSlide().items[*frame_].shape);
}

// Finds or begins the paragraph that text or a bullet goes to; a frame must be open. Null means
// that only plain text is kept and that the caller writes to text_ instead.
Paragraph* ModelBuilder::OpenParagraph() {
  if (PlainOnly()) {
    if (!paragraphOpen_) {
      // The '\n' of the paragraph before is written only now. A frame with "a" and "b" and another
      // with "c" give "a\nb\n\nc\n\f" by the end of the slide.
      EndPlainParagraph();
      // A frame's first paragraph is set off from the frames before.
      if (!frameHasText_ && slideHasText_) text_.push_back('\n');
      frameHasText_ = slideHasText_ = true;
      paragraphStart_ = text_.size();
      paragraphOpen_ = true;
      ++styleVersion_;
    }
    return nullptr;
  }
  TextFrame& frame = *OpenFrame();
  if (!paragraphOpen_) {
    // The format is copied as it stands now; FormatChanged renews it while the paragraph is still
    // empty.
    frame.paragraphs.emplace_back().format = format_;
    paragraphOpen_ = true;
    ++styleVersion_;  // a paragraph of no runs yet
  }
  return &frame.paragraphs.back();
}

void ModelBuilder::EndPlainParagraph() {
  // npos means that no paragraph waits for its end, which makes a second call harmless.
  if (paragraphStart_ == std::string::npos) return;
  // The flag says only that a break may be there: AppendText sets it for any text with the byte
  // E2, which begins U+2028 but other characters as well.
  if (paragraphBreaks_) {
    text_.resize(paragraphStart_ + FlattenLineBreaks(text_.data() + paragraphStart_,
                                                     text_.size() - paragraphStart_));
  }
  text_.push_back('\n');
  paragraphStart_ = std::string::npos;
  paragraphBreaks_ = false;
}

void ModelBuilder::EndSlideText() {
  // A slide that has its plainText is already ended, so Take, ReleaseSlides and DeclareSection can
  // each call this. A slide without text still gets "\f", which keeps one form feed for each
  // slide.
  if (!PlainOnly() || document_.slides.empty() || document_.slides.back().plainText) return;
  EndPlainParagraph();
  text_.push_back('\f');
  document_.slides.back().plainText.emplace(text_.view());
  text_.clear();
  slideHasText_ = frameHasText_ = false;
  // What might still come for the slide has nowhere to go.
  frame_.reset();
  paragraphOpen_ = false;
  runText_ = nullptr;
}

// The paragraph stays in its frame; the next text or bullet finds none open and begins another.
// With plain text, its end is written later, by EndPlainParagraph.
void ModelBuilder::CloseParagraph() {
  paragraphOpen_ = false;
}

// Between the begin and end of a bullet tag, font changes go to the bullet and leave the text's
// style alone.
CharStyle& ModelBuilder::StyleTarget() {
  return tag_ == Tag::BulletFont ? bulletStyle_ : charStyle_;
}

void ModelBuilder::FormatChanged() {
  if (!frame_ || !paragraphOpen_ || PlainOnly()) return;
  Paragraph& paragraph = OpenFrame()->paragraphs.back();
  // A format that arrives before the paragraph has a run or bullet still applies to it; after that
  // it waits for the next paragraph.
  if (paragraph.runs.empty() && !paragraph.bullet) paragraph.format = format_;
}

void ModelBuilder::AppendText(std::string_view utf8) {
  // The room is claimed before a paragraph is opened, so refused text leaves no empty paragraph
  // behind.
  if (!frame_ || !RoomForText(utf8.size())) return;
  Paragraph* const open = OpenParagraph();
  if (open == nullptr) {
    text_.append(utf8);
    // (What goes by Character's quick way is neither.)
    paragraphBreaks_ = paragraphBreaks_ || utf8.find_first_of("\n\xE2") != utf8.npos;
    return;
  }
  Paragraph& paragraph = *open;
  // Text comes a character at a time; the style is compared only when it
  // or the paragraph may have changed since the last character.
  if (runVersion_ != styleVersion_) {
    // A changed version means only that the style may differ: bold switched on and off again with
    // no text between compares equal, and the run goes on.
    if (paragraph.runs.empty() || !(paragraph.runs.back().style == charStyle_)) {
      paragraph.runs.push_back(Run{charStyle_, {}});
    }
    runVersion_ = styleVersion_;
    // Points into the last run, so code that adds a run or a paragraph, or removes the slide's
    // items, must raise styleVersion_ or clear this pointer.
    runText_ = &paragraph.runs.back().text;
  }
  runText_->append(utf8);
}

size_t ModelBuilder::WriteQuick(const uint16_t* codes, size_t count) {
  if (!QuickWayOpen()) return 0;
  // Takes no more than the text limit leaves and stops at the first code that is not Quick; the
  // caller deals with the rest.
  const size_t most = std::min(count, limits_.maxTextBytes - textBytes_);
  size_t n = 0;
  if (PlainOnly()) {
    // The slide's text keeps its room: what is not written is given back.
    n = CopyQuick(text_.Extend(most), codes, most);
    text_.resize(text_.size() - (most - n));
  } else {
    while (n < most && Quick(codes[n])) ++n;
    // The codes were counted first, so that the string, which fills the bytes it grows by, grows
    // by just `n`.
    const size_t at = runText_->size();
    runText_->resize(at + n);
    CopyQuick(runText_->data() + at, codes, n);
  }
  textBytes_ += n;
  return n;
}

// A run of characters, as Character would take them one by one.
void ModelBuilder::Characters(const uint16_t* codes, size_t count) {
  size_t i = 0;
  while (i < count) {
    // Each round takes a stretch of quick codes, perhaps none, and then one code through
    // Character, so the loop moves on even while the quick way is shut. "ab", an accented letter
    // and "c" take two rounds.
    i += WriteQuick(codes + i, count - i);
    if (i < count) Character(codes[i++]);
  }
}

void ModelBuilder::OtherCharacter(uint16_t code) {
  if (tag_ == Tag::Property) {
    // Property text is gathered as raw bytes, the low byte of each code, and decoded as a whole in
    // TagEnd. It needs no open frame.
    if (property_ && code != 0 && RoomForText(1))
      propertyBytes_ += static_cast<char>(code & 0xFF);
    return;
  }
  if (!frame_ || code == 0) return;
  std::string utf8;
  // Codes of a symbol font stand for pictures, so a look-alike is sought first; a code without one
  // is decoded as ordinary text. Two-byte codes skip this step.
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
  if (code == DF_SPECIAL_TAB) {
    AppendText("\t");
  } else if (code == DF_SPECIAL_LINE_BREAK) {
    // The break goes in as a character of the text, so the paragraph stays open and its run goes
    // on.
    std::string separator;
    AppendUtf8(separator, kLineSeparator);
    AppendText(separator);
  }
}

void ModelBuilder::TabStopRecord(const int32_t* record) {
  // Stops count only between DF_TEXT_TABS_BEGIN and DF_TEXT_TABS_END, and those past 256 are
  // dropped.
  if (record == nullptr || !tabsOpen_ || pendingTabs_.size() >= 256) return;
  const Words w(record, DF_TAB_BYTES);
  pendingTabs_.push_back(
      TabStop{w.u(DF_TAB_KIND), w.u(DF_TAB_CHARACTER), w.s(DF_TAB_POSITION)});
}

// The same bytes can decode to another name in another character set, so both make up the key. The
// reference may not outlive the next call, which can move faces_ or overwrite uncachedFace_.
const ModelBuilder::Face& ModelBuilder::DecodedFace(std::string_view bytes) {
  const auto same = [&](const Face& face) {
    return face.charset == charset_ && face.bytes == bytes;
  };
  // The bound also covers the empty list, where lastFace_ names no entry.
  if (lastFace_ < faces_.size() && same(faces_[lastFace_])) return faces_[lastFace_];
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (same(faces_[i])) {
      lastFace_ = i;
      return faces_[i];
    }
  }
  Face face{charset_, std::string(bytes), decoder_.Decode(charset_, bytes), SymbolFont::None};
  face.symbol = SymbolFontOf(face.name);
  // A document names a few faces; one that names ever new ones has them
  // decoded every time past this many.
  constexpr size_t kMostFaces = 64;
  if (faces_.size() >= kMostFaces) {
    uncachedFace_ = std::move(face);
    return uncachedFace_;
  }
  faces_.push_back(std::move(face));
  lastFace_ = faces_.size() - 1;
  return faces_.back();
}

void ModelBuilder::FontName(const char* faceName) {
  if (faceName == nullptr) return;
  // The length is limited because a name that fills its whole field need not end with a zero byte.
  CharStyle& style = StyleTarget();
  const Face& face =
      DecodedFace(std::string_view(faceName, strnlen(faceName, DF_FACE_NAME_BYTES)));
  // Every run names its font again, mostly the one in force.
  if (face.name == style.font) return;
  style.font = face.name;
  // Only the text's own style raises the version; a bullet's font does not touch the runs.
  if (&style == &charStyle_) {
    charSymbol_ = face.symbol;
    ++styleVersion_;
  } else {
    bulletSymbol_ = face.symbol;
  }
}

void ModelBuilder::TextColor(HostColor color) {
  SetStyle(&CharStyle::color, color);
}

void ModelBuilder::CharacterSet(uint32_t charsetId) {
  // Text and face names that follow are decoded with this set, even when it changes inside a
  // bullet tag. macOrder stays true for the document once Mac Roman was announced.
  charset_ = charsetId;
  if (charsetId == DF_CHARSET_MAC_ROMAN) document_.macOrder = true;
  SetStyle(&CharStyle::charset, charsetId);
}

void ModelBuilder::TextAttribute(uint32_t code, int32_t value1, int32_t value2,
                                 int32_t value3) {
  // Paragraph formats and run styles lay text out; its characters do not
  // depend on them.
  if (PlainOnly()) return;
  switch (code) {
    case DF_TEXT_DEFAULT_TAB:
      format_.defaultTab = value1;
      FormatChanged();
      break;
    case DF_TEXT_TABS_BEGIN:
      // The list is gathered aside, so the format keeps its old stops until the new list is
      // complete.
      tabsOpen_ = true;
      pendingTabs_.clear();
      break;
    case DF_TEXT_TABS_END:
      if (!tabsOpen_) break;
      tabsOpen_ = false;
      format_.tabs.swap(pendingTabs_);  // (cleared when the next list begins)
      FormatChanged();
      break;
    case DF_TEXT_INDENTS:
      // Only the low 16 bits of the first and third values are kept, so -1 would be stored as
      // 65535. The second value is not used.
      format_.leftIndent = static_cast<uint32_t>(value1) & 0xFFFF;
      format_.firstLineIndent = static_cast<uint32_t>(value3) & 0xFFFF;
      FormatChanged();
      break;
    case DF_TEXT_LINE_SPACING:
      format_.lineSpacing = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case DF_TEXT_SPACE_BEFORE:
      format_.spaceBefore = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case DF_TEXT_SPACE_AFTER:
      format_.spaceAfter = Spacing{static_cast<uint32_t>(value1), value2};
      FormatChanged();
      break;
    case DF_TEXT_ALIGNMENT:
      format_.alignment = static_cast<uint32_t>(value1);
      FormatChanged();
      break;
    case DF_TEXT_SIZE:
      SetStyle(&CharStyle::size, value1 & 0xFFFF);
      break;
    case DF_TEXT_STYLE: {
      // A pointer to the member lets the six styles share one SetStyle call. It stays null for an
      // unknown style, which is then ignored.
      bool CharStyle::*field = nullptr;
      switch (value1) {
        case DF_STYLE_BOLD:
          field = &CharStyle::bold;
          break;
        case DF_STYLE_ITALIC:
          field = &CharStyle::italic;
          break;
        case DF_STYLE_UNDERLINE:
          field = &CharStyle::underline;
          break;
        case DF_STYLE_SHADOW:
          field = &CharStyle::shadow;
          break;
        case DF_STYLE_RAISED:
          field = &CharStyle::raised;
          break;
        case DF_STYLE_LOWERED:
          field = &CharStyle::lowered;
          break;
        default:
          break;
      }
      if (field != nullptr) SetStyle(field, value2 != 0);
      break;
    }
    case DF_TEXT_RUN_EXTRA:
      SetStyle(&CharStyle::extra, value2);
      break;
    default:
      break;
  }
}

void ModelBuilder::ExtensionRecord(uint32_t code, uint32_t size, const void* payload) {
  // A run's style is the only extension that text frames hold; the others change the graphics
  // state.
  if (PlainOnly() || (!Drawing() && code != DF_EXT_RUN_STYLE)) return;
  const Words w(payload, size);
  switch (code) {
    case DF_EXT_ARROWHEADS: {
      ObjectStyle& object = MutableState().object;
      object.arrowStart = w.u(DF_ARROWHEADS_START) != 0;
      object.arrowEnd = w.u(DF_ARROWHEADS_END) != 0;
      break;
    }
    case DF_EXT_SHADOW: {
      ObjectStyle& object = MutableState().object;
      object.shadow = true;
      object.shadowColor = w.u(DF_SHADOW_COLOR);
      object.shadowOffset = {w.s(DF_SHADOW_RIGHT), w.s(DF_SHADOW_DOWN)};
      break;
    }
    case DF_EXT_PEN_PATTERN: {
      ObjectStyle& object = MutableState().object;
      object.penPatterned = true;
      // Four rows share a word, lowest byte first: row 5 is bits 8 to 15 of the second word.
      for (size_t i = 0; i < object.penRows.size(); ++i)
        object.penRows[i] =
            static_cast<uint8_t>(w.u(DF_PEN_PATTERN_ROWS + i / 4) >> (8 * (i % 4)));
      break;
    }
    case DF_EXT_LINE_STYLE:
      // The code is part of the pen, so it has to come after the pen record, which sets it back to
      // 0.
      MutableState().pen.lineStyle = w.u(DF_LINE_STYLE_CODE);
      break;
    case DF_EXT_RUN_STYLE: {
      // It follows the segment's own styles and only adds to their shadow.
      if (w.u(DF_RUN_STYLE_SHADOW) != 0) SetStyle(&CharStyle::shadow, true);
      // Set even when it is 0, which ends a raise sent for an earlier run.
      SetStyle(&CharStyle::raise, w.s(DF_RUN_STYLE_RAISE));
      break;
    }
    default:
      break;
  }
}

void ModelBuilder::BulletDefinition(uint32_t /*kind*/, const void* record) {
  if (record == nullptr || !frame_) return;
  const Words w(record, DF_BULLET_BYTES);
  Bullet bullet;
  bullet.code = w.u(DF_BULLET_CHARACTER);
  bullet.offset = w.s(DF_BULLET_OFFSET);
  bullet.number = w.u(DF_BULLET_NUMBER);
  // Font and symbol come from the last bullet tag, which must therefore precede this record.
  bullet.style = bulletStyle_;
  const SymbolFont symbol = bulletSymbol_;
  if (symbol != SymbolFont::None) {
    const char32_t c = SymbolLookAlike(symbol, static_cast<uint8_t>(bullet.code));
    AppendUtf8(bullet.text, c != 0 ? c : kBulletFallback);
    bullet.symbolMapped = true;
  } else if (bullet.code > 0xFF) {
    // Bullets carry a two-byte character first byte low, unlike text.
    const auto swapped =
        static_cast<uint16_t>((bullet.code & 0xFF) << 8 | (bullet.code >> 8 & 0xFF));
    // A code of 0x4A89 is decoded as 0x894A.
    decoder_.Append(bullet.text, bulletStyle_.charset, swapped);
  } else if (bullet.code >= 0x20) {
    decoder_.Append(bullet.text, bulletStyle_.charset, static_cast<uint16_t>(bullet.code));
  } else {
    AppendUtf8(bullet.text, kBulletFallback);
  }
  // Claimed before the paragraph is opened, so a refused bullet does not begin one.
  if (!RoomForText(bullet.text.size())) return;
  // With plain text only, the paragraph is opened but the bullet itself is not written.
  if (Paragraph* paragraph = OpenParagraph()) paragraph->bullet = std::move(bullet);
}

// --- Tagged items: properties, bullet fonts, pictures ----------------------

void ModelBuilder::TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data) {
  switch (tag) {
    case DF_TAG_PROPERTY:
      tag_ = Tag::Property;
      // A property without data gets field 0.
      property_ = Property{data != nullptr ? *data : 0, instance, {}, {}};
      propertyBytes_.clear();
      break;
    case DF_TAG_BULLET:
      tag_ = Tag::BulletFont;
      // The bullet starts from the text's style, so whatever its tag does not change looks like
      // the text around it.
      bulletStyle_ = charStyle_;
      bulletStyle_.charset = charset_;
      bulletSymbol_ = charSymbol_;
      break;
    case DF_TAG_PICTURE:
      tag_ = Tag::Picture;
      // Map entries stay where they are when others are added, so the pointer can be held until
      // PictureInfoRecord fills it in.
      taggedPicture_ = &PictureEntry(instance);
      taggedPicture_->number = instance;
      pictureTag_ = instance;
      break;
    default:
      break;
  }
}

void ModelBuilder::TagEnd(uint32_t tag, int32_t /*instance*/) {
  if (tag == DF_TAG_PROPERTY && tag_ == Tag::Property && property_) {
    if (document_.properties.size() < 64) {
      // The name is taken before the count goes up, so the first property of the shared code finds
      // 0 and becomes the subject. Properties past 64 are dropped.
      property_->name = PropertyName(property_->field, codeFiveCount_);
      if (property_->field == kFieldSubjectOrComments) ++codeFiveCount_;
      property_->value = PropertyText(decoder_.DecodeNamed(propertyCodePage_, propertyBytes_));
      document_.properties.push_back(std::move(*property_));
    }
    property_.reset();
  }
  // The end of any tag, known or not, returns to plain text handling.
  tag_ = Tag::None;
}

// A number above all others goes in at the end without a search; any other finds its entry or
// makes one.
PictureInfo& ModelBuilder::PictureEntry(uint32_t number) {
  std::map<uint32_t, PictureInfo>& pictures = document_.pictures;
  // Pictures are mostly described in the order of their numbers.
  if (pictures.empty() || pictures.rbegin()->first < number)
    return pictures.emplace_hint(pictures.end(), number, PictureInfo{})->second;
  return pictures[number];
}

void ModelBuilder::PictureInfoRecord(const void* info) {
  if (info == nullptr) return;
  const Words w(info, DF_PICTURE_BYTES);
  // Outside a picture tag the number is the count of pictures so far, so the first gets 0.
  const uint32_t number =
      tag_ == Tag::Picture ? pictureTag_ : static_cast<uint32_t>(document_.pictures.size());
  PictureInfo& picture = tag_ == Tag::Picture ? *taggedPicture_ : PictureEntry(number);
  picture.number = number;
  picture.macType = w.u(DF_PICTURE_MAC_TYPE);
  picture.height = w.u(DF_PICTURE_HEIGHT);
  picture.width = w.u(DF_PICTURE_WIDTH);
  picture.cropTop = w.u(DF_PICTURE_CROP_TOP);
  picture.cropLeft = w.u(DF_PICTURE_CROP_LEFT);
  picture.cropBottom = w.u(DF_PICTURE_CROP_BOTTOM);
  picture.cropRight = w.u(DF_PICTURE_CROP_RIGHT);
  picture.fullHeight = w.u(DF_PICTURE_FULL_HEIGHT);
  picture.fullWidth = w.u(DF_PICTURE_FULL_WIDTH);
  picture.sourceFlags = w.u(DF_PICTURE_SOURCE);
  const auto* name =
      reinterpret_cast<const char*>(w.bytes() + DF_PICTURE_STREAM_NAME * sizeof(uint32_t));
  // The name may fill its field without a zero byte, hence the limit.
  picture.streamName.assign(name, strnlen(name, DF_PICTURE_STREAM_NAME_BYTES));
  picture.offset = w.u(DF_PICTURE_DATA_OFFSET);
  picture.length = w.u(DF_PICTURE_DATA_LENGTH);
}

void ModelBuilder::PlacePicture(uint32_t pictureNumber, const void* placement) {
  if (placement == nullptr) return;
  const Words w(placement, DF_PLACEMENT_BYTES);
  const int32_t left = w.s(DF_PLACEMENT_LEFT);
  const int32_t top = w.s(DF_PLACEMENT_TOP);
  // Added as unsigned numbers because a sum out of range would be undefined for signed ones. A
  // left of -10 and a width of 30 give a right of 20.
  const auto right =
      static_cast<int32_t>(static_cast<uint32_t>(left) + w.u(DF_PLACEMENT_WIDTH));
  const auto bottom =
      static_cast<int32_t>(static_cast<uint32_t>(top) + w.u(DF_PLACEMENT_HEIGHT));
  AddItem([&] { return PictureItem{pictureNumber, Rect{left, top, right, bottom}}; });
}

}  // namespace dfhost::model
