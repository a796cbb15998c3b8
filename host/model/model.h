// The slide model: what the filter sent about a document, in the host's own
// terms. Values are kept as the filter sent them (colours as host colour
// values, lengths in slide units, angles in tenths of a degree); turning them
// into pixels is the renderer's business. docs/model.md says how each value
// is read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deckfilter/protocol.h"

namespace dfhost::model {

// A host colour value: top byte DF_COLOR_PALETTE palette index (low 16 bits),
// DF_COLOR_EXPLICIT (and, for the background, 0x00 and DF_COLOR_SHADED)
// explicit red, green, blue in bits 0-23. DF_COLOR_HEADER_MARK is a marker of
// the section header and is ignored.
using HostColor = uint32_t;

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

// One step of a transform (DF_ITEM_BYTES on the wire).
struct TransformItem {
  uint32_t kind = 0;  // DF_ITEM_RESET, DF_ITEM_ROTATE, or DF_ITEM_SCALE_ and _MOVE_ bits
  Point origin;
  Point offset;
  uint32_t xScale = 0;  // numerator (signed) << 16 | denominator
  uint32_t yScale = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t angle = 0;  // tenths of a degree
  bool operator==(const TransformItem&) const = default;
};

// The header of Path begin and Group begin.
struct TransformHeader {
  Rect bounds;
  std::vector<TransformItem> items;
};

enum PenStyle : uint32_t {
  kPenSolid = DF_PEN_SOLID,
  kPenDash = DF_PEN_DASHED,
  kPenDot = DF_PEN_DOTTED,
  kPenDashDot = DF_PEN_DASH_DOT,
  kPenNone = DF_PEN_NONE
};
enum BrushStyle : uint32_t {
  kBrushSolid = DF_BRUSH_SOLID,
  kBrushNone = DF_BRUSH_NONE,
  kBrushPattern = DF_BRUSH_PATTERN,
  kBrushShaded = DF_BRUSH_SHADED
};
enum BackgroundMode : uint32_t {
  kTransparent = DF_BACKGROUND_TRANSPARENT,
  kOpaque = DF_BACKGROUND_OPAQUE
};

struct Pen {
  uint32_t style = kPenSolid;
  int32_t width = 1;
  HostColor color = DF_COLOR_EXPLICIT;  // black
  // The object's line style code as the file stores it, for dotted and
  // dashed lines (extension record 0x804; 0: not sent). It tells apart
  // patterns that share one pen style, the short and long dashes of 4 and 5.
  uint32_t lineStyle = 0;
  bool operator==(const Pen&) const = default;
};

struct Brush {
  uint32_t style = kBrushNone;
  HostColor color = DF_COLOR_WHITE;
  uint32_t id = 0;  // pattern id (kBrushPattern) or gradient id (kBrushShaded)
  bool operator==(const Brush&) const = default;
};

// What the filter's extension records add to one object's drawing. They
// arrive before the object's geometry; the next pen record ends them.
struct ObjectStyle {
  bool arrowStart = false;  // at the outline's first point
  bool arrowEnd = false;    // at its last point
  bool shadow = false;
  HostColor shadowColor = DF_COLOR_EXPLICIT;
  Point shadowOffset;  // right and down, in slide units
  bool penPatterned = false;
  std::array<uint8_t, 8> penRows{};  // top row first, bit 7 leftmost; clear bits draw
  bool operator==(const ObjectStyle&) const = default;
};

// Everything an item is drawn with, as it stood when the item arrived.
struct GraphicsState {
  Pen pen;
  Brush brush;
  ObjectStyle object;
  uint32_t backgroundMode = kTransparent;
  HostColor backgroundColor = DF_COLOR_WHITE;
  HostColor patternColor = DF_COLOR_EXPLICIT;
  // The DF_ATTR_TRANSFORM items in force, in the order they apply to the
  // geometry.
  std::vector<TransformItem> transform;
  bool operator==(const GraphicsState&) const = default;
};

// A registered 8x8 monochrome pattern: rows top first, bit 7 leftmost.
struct PatternBitmap {
  std::array<uint8_t, 8> rows{};
  std::array<uint32_t, DF_PATTERN_HEAD_WORDS> header{};  // DF_PATTERN_TYPE ...
};

// A registered shading.
struct GradientDesc {
  uint32_t style = DF_GRADIENT_LINEAR;  // or DF_GRADIENT_FROM_POINT
  int32_t x = 0;                        // percent of the filled area
  int32_t y = 0;
  int32_t angle = 0;  // degrees
  int32_t reserved = 0;
};

// --- Drawing items ---------------------------------------------------------

struct RectItem {
  Rect bounds;
};
struct RoundRectItem {
  Rect bounds;
  int32_t cornerWidth = 0;
  int32_t cornerHeight = 0;
};
struct EllipseItem {
  Rect bounds;
};
struct LineItem {
  Point from;
  Point to;
};
struct ArcItem {
  Rect bounds;
  int32_t start = 0;  // tenths of a degree
  int32_t end = 0;
  bool negativeSweep = false;  // DF_OBJ_ARC_NEGATIVE
};

enum PolygonForm : uint32_t {
  kPolyline = DF_POLYGON_OPEN,
  kPolygon = DF_POLYGON_CLOSED,
  kBezier = DF_POLYGON_BEZIER
};

struct PolygonItem {
  uint32_t form = kPolygon;
  uint32_t declaredCount = 0;
  std::vector<Point> points;
};

// Path draw modes: DF_PATH_STROKE, DF_PATH_FILL; both stroke the outline
// closed.
struct PathItem {
  TransformHeader header;
  std::vector<PolygonItem> polygons;
  std::vector<uint32_t> drawModes;
};

struct GroupBegin {
  TransformHeader header;
};
struct GroupEnd {};

// --- Text -----------------------------------------------------------------

struct TabStop {
  uint32_t kind = DF_TAB_LEFT;  // or DF_TAB_RIGHT, DF_TAB_CENTER, DF_TAB_ON_CHARACTER
  uint32_t character = 0;
  int32_t position = 0;  // slide units from the frame's left edge
  bool operator==(const TabStop&) const = default;
};

struct Spacing {
  uint32_t unit = 0;  // 0 not sent, or a DF_SPACE_ or DF_LINE_SPACING_ unit
  int32_t value = 0;
  bool operator==(const Spacing&) const = default;
};

enum Alignment : uint32_t {
  kAlignLeft = DF_ALIGN_LEFT,
  kAlignRight = DF_ALIGN_RIGHT,
  kAlignCenter = DF_ALIGN_CENTER,
  kAlignJustify = DF_ALIGN_JUSTIFY
};

struct ParagraphFormat {
  // Slide units from the frame's left edge, as DF_TEXT_INDENTS sends
  // them: where the paragraph's lines start, and where its first line (and
  // its bullet) starts.
  uint32_t leftIndent = 0;
  uint32_t firstLineIndent = 0;
  Spacing lineSpacing;
  Spacing spaceBefore;
  Spacing spaceAfter;
  uint32_t alignment = kAlignLeft;
  int32_t defaultTab = 0;
  std::vector<TabStop> tabs;
  bool operator==(const ParagraphFormat&) const = default;
};

struct CharStyle {
  std::string font;  // UTF-8 face name
  uint32_t charset = DF_CHARSET_WESTERN;
  int32_t size = 0;  // eighths of a point (= slide units)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool shadow = false;
  bool raised = false;
  bool lowered = false;
  // Percent of the size the text is raised (> 0) or lowered (< 0), from the
  // extension; 0 leaves it to `raised` and `lowered`.
  int32_t raise = 0;
  int32_t extra = 0;  // the value of DF_TEXT_RUN_EXTRA
  HostColor color = DF_COLOR_EXPLICIT;
  bool operator==(const CharStyle&) const = default;
};

// Text of one style. Tabs are '\t', line breaks inside the paragraph U+2028.
struct Run {
  CharStyle style;
  std::string text;
};

struct Bullet {
  uint32_t number = 0;
  uint32_t code = 0;  // as sent: for a two-byte character the first byte low
  std::string text;   // UTF-8, symbol fonts mapped to look-alikes
  bool symbolMapped = false;
  CharStyle style;
  int32_t offset = 0;  // first indent minus second indent
};

struct Paragraph {
  ParagraphFormat format;
  std::optional<Bullet> bullet;
  std::vector<Run> runs;
  // The characters of all runs, line breaks as '\n'.
  std::string Text() const;
};

// Frame flags: no wrapping, and the vertical anchor (none of them: top).
enum FrameFlags : uint32_t {
  kFrameNoWrap = DF_FRAME_NO_WRAP,
  kAnchorTop = DF_FRAME_ANCHOR_TOP,
  kAnchorBottom = DF_FRAME_ANCHOR_BOTTOM,
  kAnchorMiddle = DF_FRAME_ANCHOR_MIDDLE
};

struct TextFrame {
  Rect bounds;
  uint32_t flags = 0;
  int32_t fullWidth = 0;
  std::vector<Paragraph> paragraphs;
};

// --- Pictures -------------------------------------------------------------

enum PictureSource : uint32_t {
  kSourceFile = DF_SOURCE_FILE,
  kSourceStream = DF_SOURCE_STREAM
};

struct PictureInfo {
  uint32_t number = 0;
  uint32_t macType = 0;  // DF_PICTURE_MAC_OLD for older Macintosh files
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t cropTop = 0;
  uint32_t cropLeft = 0;
  uint32_t cropBottom = 0;
  uint32_t cropRight = 0;
  uint32_t fullHeight = 0;
  uint32_t fullWidth = 0;
  uint32_t sourceFlags = kSourceFile;
  std::string streamName;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct PictureItem {
  uint32_t number = 0;
  Rect placement;  // left, top, left + width, top + height
};

using Shape = std::variant<RectItem, RoundRectItem, EllipseItem, LineItem, ArcItem, PolygonItem,
                           PathItem, GroupBegin, GroupEnd, TextFrame, PictureItem>;

struct Item {
  std::shared_ptr<const GraphicsState> state;
  Shape shape;
};

// --- Slides and the document ---------------------------------------------

struct Background {
  uint32_t kind = DF_BACKGROUND_PLAIN;  // or DF_BACKGROUND_SHADED
  HostColor color = DF_COLOR_PALETTE;   // palette entry 0
  HostColor secondColor = DF_COLOR_WHITE;
  uint32_t gradientId = 0;
};

struct Slide {
  uint32_t number = 0;  // from 1
  bool hasHeader = false;
  Rect rect;
  uint32_t resolutionX = DF_UNITS_PER_INCH;
  uint32_t resolutionY = DF_UNITS_PER_INCH;
  uint32_t options = 0;
  Background background;
  std::vector<Rgb> palette;
  std::vector<Item> items;
  // The slide's plain text (AppendPlainText), kept when its items were
  // released by a reader that was asked to: printing the text of a large
  // deck then needs no second reading of it.
  std::optional<std::string> plainText;

  // A host colour value as red, green, blue; palette indices outside the
  // palette give black.
  Rgb Resolve(HostColor color) const;
};

// Field codes of the document properties.
enum PropertyField : uint32_t {
  kFieldKeywords = DF_FIELD_KEYWORDS,
  kFieldLastSavedBy = DF_FIELD_LAST_SAVED_BY,
  kFieldAuthor = DF_FIELD_AUTHOR,
  kFieldSubjectOrComments = DF_FIELD_SUBJECT,
  kFieldTitle = DF_FIELD_TITLE,
  kFieldRevision = DF_FIELD_REVISION
};

struct Property {
  uint32_t field = 0;
  uint32_t instance = 0;
  std::string name;   // title, subject, comments, author, keywords, lastSavedBy, revision
  std::string value;  // UTF-8
};

// What a reader keeps of each slide that it does not release.
enum class Keep {
  Everything,  // its whole model
  // Its page and its text frames only (their paragraphs and runs, all the
  // JSON of its text needs): no drawing item, palette or graphics state.
  TextFrames,
  // Its page and plain text (Slide::plainText) only, as if it were released
  // as it ended: nothing else of it is built, and the text is written as it
  // arrives.
  PlainText,
};

struct Document {
  uint32_t fileCharSet = DF_CHARSET_WESTERN;
  bool macOrder = false;  // the filter announced Mac Roman text
  std::vector<Slide> slides;
  std::vector<Property> properties;
  std::vector<PatternBitmap> patterns;       // id n is entry n - 1
  std::vector<GradientDesc> gradients;       // id n is entry n - 1
  std::map<uint32_t, PictureInfo> pictures;  // by picture number
  bool truncated = false;                    // a size cap was reached; the rest was dropped
  // False when the slides keep their pages only (number, header, background):
  // their items and palettes are read again slide by slide when wanted.
  bool slidesHeld = true;
  // What the slides not released hold (those released have their
  // Slide::plainText): slidesHeld is false for any but Keep::Everything.
  Keep kept = Keep::Everything;

  const PatternBitmap* Pattern(uint32_t id) const;
  const GradientDesc* Gradient(uint32_t id) const;
  const PictureInfo* Picture(uint32_t number) const;
  size_t PictureCount() const { return pictures.size(); }
};

}  // namespace dfhost::model
