// Builds the slide model from the filter's output routine calls.
//
// One method per output routine, with the routine's arguments less the two
// user values; the model driver's routines forward to them, and tests call
// them directly with hand-made record streams. Nothing the filter sends can
// make the builder fail: records of the wrong size, counts that do not add
// up and unbalanced begin/end records are taken as far as they make sense,
// and a document that outgrows the size caps is cut off (Document::truncated).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/io/charset.h"
#include "model.h"

namespace dfhost::model {

// Caps that keep a hostile record stream from exhausting memory.
struct BuilderLimits {
  size_t maxItems = 1u << 20;          // drawing items in the whole document
  size_t maxPoints = 1u << 22;         // polygon points in the whole document
  size_t maxTextBytes = 16u << 20;     // UTF-8 text in the whole document
  size_t maxRegistrations = 1u << 16;  // patterns and gradients each
  uint32_t maxGroupDepth = 64;
};

// Bytes appended mostly one at a time, each for the cost of a store: the
// room grows out of line (and never shrinks).
class TextBytes {
 public:
  void push_back(char c) {
    if (size_ == room_.size()) Grow(1);
    room_[size_++] = c;
  }
  void append(std::string_view bytes);
  // Room for `count` more bytes at the end, to be written at once.
  char* Extend(size_t count) {
    if (count > room_.size() - size_) Grow(count);
    char* const out = room_.data() + size_;
    size_ += count;
    return out;
  }
  char* data() { return room_.data(); }
  size_t size() const { return size_; }
  void resize(size_t size) { size_ = std::min(size, size_); }  // shorter only
  void clear() { size_ = 0; }
  std::string_view view() const { return {room_.data(), size_}; }

 private:
  [[gnu::noinline]] void Grow(size_t more);
  std::vector<char> room_;
  size_t size_ = 0;
};

class ModelBuilder {
 public:
  // The caps and the cut are those of Keep::Everything whatever `keep`.
  explicit ModelBuilder(BuilderLimits limits = {}, Keep keep = Keep::Everything);

  // The document so far; complete once the last slide's break 2 arrived
  // (with Keep::PlainText, once the slides were released or taken: the
  // last slide's text is kept when the next one begins).
  const Document& document() const { return document_; }
  Document Take();

  // An estimate of the heap the items of the slides so far take (items,
  // points and text), without what ReleaseSlides gave back: what a reader
  // compares with LoadOptions::heldBytes.
  size_t HeldBytes() const;
  // Drops the items and palettes of the slides so far, keeping their pages
  // (Document::slidesHeld turns false), and with `keepText` their plain
  // text (Slide::plainText). Called between slides only.
  void ReleaseSlides(bool keepText = false);
  // Whether ReleaseSlides was called.
  bool released() const { return released_; }

  // Whether the calls of output routine `id` (DF_RTN_*) change nothing of
  // what this builder keeps: those of the palette, tab stops, attributes,
  // text colour and attributes and extension records with Keep::PlainText.
  bool Ignores(int16_t id) const;

  // What VwStreamOpen reported.
  void OpenedWith(uint32_t fileCharSet);
  // The code page of the summary properties (an iconv name, a static
  // string): the one the property stream names, else the platform's.
  void SetPropertyCodePage(const char* codePageName) { propertyCodePage_ = codePageName; }

  // Output routines.
  void Character(uint16_t code);                                            // 1
  void Characters(const uint16_t* codes, size_t count);                     // 101
  void SpecialCharacter(uint16_t code);                                     // 2
  void TabStopRecord(const int32_t* record);                                // 4
  int32_t Break(uint16_t code);                                             // 5
  void DeclareSection(uint32_t kind);                                       // 18
  void PaletteBegin();                                                      // 27
  void PaletteColor(uint16_t red, uint16_t green, uint16_t blue);           // 28
  void PaletteEnd();                                                        // 29
  void FontName(const char* faceName);                                      // 32
  void SectionHeader(const uint32_t* header);                               // 37
  void ObjectRecord(uint32_t code, uint32_t size, const void* payload);     // 38
  void AttributeRecord(uint32_t code, uint32_t size, const void* payload);  // 39
  void PictureInfoRecord(const void* info);                                 // 44
  void TagBegin(uint32_t tag, uint32_t instance, const uint32_t* data);     // 49
  void TagEnd(uint32_t tag, int32_t instance);                              // 50
  void BulletDefinition(uint32_t kind, const void* record);                 // 70
  void PlacePicture(uint32_t pictureNumber, const void* placement);         // 75
  void TextColor(HostColor color);                                          // 88
  void CharacterSet(uint32_t charsetId);                                    // 90
  uint32_t RegisterPattern(uint32_t size, const void* bitmap);              // 91: the id
  uint32_t RegisterGradient(const void* descriptor);                        // 92: the id
  void TextAttribute(uint32_t code, int32_t value1, int32_t value2, int32_t value3);  // 99
  void ExtensionRecord(uint32_t code, uint32_t size, const void* payload);            // 100

 private:
  enum class Tag { None, Property, BulletFont, Picture };

  Slide& CurrentSlide();
  GraphicsState& MutableState();
  // The state in force as the items drawn in it hold it.
  const std::shared_ptr<const GraphicsState>& SharedState();
  // Counts an item against the cap and keeps what `make()` gives (with
  // Keep::TextFrames only a text frame, with Keep::PlainText nothing: then
  // nothing is made); false past the cap.
  template <class Make>
  bool AddItem(Make make);
  bool PlainOnly() const { return keep_ == Keep::PlainText; }
  bool Drawing() const { return keep_ == Keep::Everything; }
  TransformHeader HeaderFor(const void* payload, uint32_t size) const;
  bool RoomForPoints(size_t count);
  bool RoomForText(size_t bytes);

  TextFrame* OpenFrame();
  // The open frame's paragraph, opened when none is; null with
  // Keep::PlainText, where its text goes to text_.
  Paragraph* OpenParagraph();
  void CloseParagraph();
  // Keep::PlainText: the paragraph written last is done with (its line
  // breaks made spaces, its newline added); the current slide's text is
  // whole and kept.
  void EndPlainParagraph();
  void EndSlideText();
  CharStyle& StyleTarget();
  // Sets a field of the style in force (the bullet's within a bullet font
  // tag). The filter sends every run's whole style, mostly the one in force:
  // only a change starts a new run.
  template <class T>
  void SetStyle(T CharStyle::*field, T value) {
    CharStyle& style = StyleTarget();
    if (style.*field == value) return;
    style.*field = value;
    if (&style == &charStyle_) ++styleVersion_;
  }
  void AppendText(std::string_view utf8);
  void OtherCharacter(uint16_t code);  // all but the common case of Character
  // Whether an ASCII character goes straight to its place (the slide's
  // text, or the run written last), as long as the text cap allows it.
  bool QuickWayOpen() const;
  // Writes the first of `count` codes that Character's quick way would take
  // one after another, in one go; how many.
  size_t WriteQuick(const uint16_t* codes, size_t count);
  void FormatChanged();
  void NoteSlideItems(size_t count);
  // The document's entry of picture `number`, made when there is none.
  PictureInfo& PictureEntry(uint32_t number);

  // A face name as the filter sent it (in the code page in force),
  // decoded.
  struct Face {
    uint32_t charset = 0;
    std::string bytes;
    std::string name;  // UTF-8
    SymbolFont symbol = SymbolFont::None;
  };
  const Face& DecodedFace(std::string_view bytes);

  BuilderLimits limits_;
  Keep keep_;
  Document document_;
  CharsetDecoder decoder_;
  size_t items_ = 0;
  size_t points_ = 0;
  size_t textBytes_ = 0;
  size_t heldItems_ = 0;  // the items and points kept since the last ReleaseSlides
  size_t heldPoints_ = 0;
  size_t releasedTextBytes_ = 0;  // textBytes_ then
  bool released_ = false;
  size_t releasedSlides_ = 0;      // slides before this index hold no items
  size_t reserveItems_ = 0;        // room for a slide's items, from the slides before
  std::vector<Item> spareItems_;   // empty; the room of the slide released last
  std::vector<Rgb> sparePalette_;  // the same for its palette
  size_t paletteSize_ = 0;         // of the palette sent last

  // The graphics state in force, and the copy that the items drawn in it
  // share (while stateShared_, equal to it). A deck's objects are drawn in
  // few distinct states: an item's is looked for among those made before
  // (madeStates_) before a new copy is made.
  GraphicsState state_;
  std::shared_ptr<const GraphicsState> sharedState_;
  bool stateShared_ = false;
  struct MadeState {
    uint64_t hash = 0;  // StateHash
    std::shared_ptr<const GraphicsState> state;
  };
  // By hash, two ways to a set, the one found last first.
  std::array<MadeState, 256> madeStates_;
  uint32_t groupDepth_ = 0;

  // Polygons and paths being assembled.
  std::optional<PolygonItem> polygon_;
  std::optional<PathItem> path_;
  // The path whose draw records may still follow (index in the slide's items).
  std::optional<size_t> lastPath_;

  // Text being assembled.
  std::optional<size_t> frame_;  // index in the slide's items
  bool paragraphOpen_ = false;
  // The format of the next paragraph; its tab stops are the list sent
  // last, which outlives frames and slides.
  ParagraphFormat format_;
  std::vector<TabStop> pendingTabs_;
  bool tabsOpen_ = false;
  // Every run names its face again: the names met so far, decoded once.
  std::vector<Face> faces_;
  size_t lastFace_ = 0;
  Face uncachedFace_;  // past the number kept
  CharStyle charStyle_;
  SymbolFont charSymbol_ = SymbolFont::None;  // of charStyle_.font
  // Bumped whenever charStyle_ changes or a paragraph opens; the last run
  // is known to have charStyle_ while runVersion_ equals it.
  uint64_t styleVersion_ = 1;
  uint64_t runVersion_ = 0;
  // The text of that run while runVersion_ equals styleVersion_ (and a
  // paragraph is open): where the next plain character goes.
  std::string* runText_ = nullptr;
  CharStyle bulletStyle_;
  SymbolFont bulletSymbol_ = SymbolFont::None;  // of bulletStyle_.font
  uint32_t charset_ = DF_CHARSET_WESTERN;

  // Keep::PlainText: the current slide's text as AppendPlainText gives it,
  // so far (its room serves every slide); where the open paragraph's text
  // starts in it (npos: none is); whether the slide and the open frame
  // have a paragraph yet; whether the paragraph's text may hold a line
  // break or newline.
  TextBytes text_;
  size_t paragraphStart_ = std::string::npos;
  bool paragraphBreaks_ = false;
  bool slideHasText_ = false;
  bool frameHasText_ = false;

  Tag tag_ = Tag::None;
  std::optional<Property> property_;
  std::string propertyBytes_;
  const char* propertyCodePage_ = CodePageName(DF_CHARSET_WESTERN);
  uint32_t pictureTag_ = 0;
  PictureInfo* taggedPicture_ = nullptr;  // its entry
  uint32_t codeFiveCount_ = 0;
};

// In the header, so that the sink's routine makes the common case's call.
inline void ModelBuilder::Character(uint16_t code) {
  // Most characters are ASCII into the open paragraph, in a face that is
  // not a symbol font: straight there, into the slide's text when only that
  // is kept, else into the run written last while it has the style in
  // force. (An open paragraph is in an open frame. Paragraphs live in their
  // frame's vector, which moves along with the items without moving them.)
  static_assert(std::is_nothrow_move_constructible_v<Item>);
  if (code >= 0x20 && code < 0x80 && QuickWayOpen() && textBytes_ < limits_.maxTextBytes) {
    if (PlainOnly()) {
      text_.push_back(static_cast<char>(code));
    } else {
      runText_->push_back(static_cast<char>(code));
    }
    ++textBytes_;
    return;
  }
  OtherCharacter(code);
}

inline bool ModelBuilder::QuickWayOpen() const {
  if (!paragraphOpen_ || tag_ != Tag::None || charSymbol_ != SymbolFont::None) return false;
  return PlainOnly() || (runText_ != nullptr && runVersion_ == styleVersion_);
}

}  // namespace dfhost::model
