/* Pen, brush, pattern and orientation records of one object. */
#include <string.h>

#include "interface/routines.h"
#include "render/drawing.h"

/* FillKind of the object record */
enum { FILL_NONE = 0, FILL_SCHEME_FIRST = 2, FILL_PATTERN = 3, FILL_SHADED = 4 };

#define DEFAULT_PEN_WIDTH 2u

/* Monochrome 8 x 8 patterns, top row first, bit 7 the leftmost pixel. */
static const uint8_t kFillPatterns[][8] = {
    {0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00},
    {0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00},
    {0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00},
    {0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00, 0x11},
    {0xFF, 0xFB, 0xFF, 0xBF, 0xFF, 0xFB, 0xFF, 0xBF},
    {0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11},
    {0xFF, 0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB},
    {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE},
    {0xBB, 0x77, 0xEE, 0xDD, 0xBB, 0x77, 0xEE, 0xDD},
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
    {0x7E, 0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC},
    {0x9F, 0x3F, 0x7E, 0xFC, 0xF9, 0xF3, 0xE7, 0xCF},
    {0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB},
    {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF},
    {0x27, 0x39, 0xF9, 0x9F, 0x9F, 0x72, 0x72, 0xE7},
    {0xEF, 0x7F, 0xF7, 0xFE, 0xDF, 0xFB, 0xBF, 0xFD},
    {0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0x00, 0xFB, 0xFB},
    {0xBB, 0x00, 0xBB, 0xBB, 0xBB, 0x00, 0xBB, 0xBB},
    {0xFB, 0x00, 0xBF, 0xBF, 0xBF, 0x00, 0xFB, 0xFB},
    {0x44, 0x88, 0x11, 0x22, 0x44, 0x88, 0x11, 0x22},
    {0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00},
    {0xEE, 0x77, 0xBB, 0xDD, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xDD, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0xEE},
    {0xFB, 0xBF, 0xBF, 0xBF, 0xBF, 0xFB, 0xFB, 0xFB},
    {0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0x78, 0xFF, 0xFF},
    {0x3F, 0xF3, 0xED, 0xDE, 0x3F, 0xF3, 0xED, 0xDE},
    {0xFF, 0xBF, 0xFF, 0xEE, 0xFF, 0xFB, 0xFF, 0xEE},
    {0x08, 0x1C, 0x3E, 0x7F, 0xFF, 0x7F, 0x3E, 0x1C},
    {0xBF, 0x3F, 0xDE, 0xED, 0xF3, 0xF7, 0xEF, 0xDF},
    {0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1, 0xF8, 0x7C},
    {0x1F, 0x3E, 0x7C, 0xF8, 0xF1, 0xE3, 0xC7, 0x8F},
    {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99},
    {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF},
    {0x78, 0x87, 0x87, 0x87, 0x87, 0x78, 0x78, 0x78},
    {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},
    {0x7F, 0xBE, 0xDD, 0xEB, 0xF7, 0xEB, 0xDD, 0xBE},
};
#define FILL_PATTERN_COUNT (sizeof kFillPatterns / sizeof kFillPatterns[0])

const uint8_t *FillPatternRows(uint32_t number) {
  /* Numbers the table has no row set for draw like the numbers the file
   * format itself leaves unassigned (0, 1, 2 and 23 share one sparse set). */
  return kFillPatterns[number < FILL_PATTERN_COUNT ? number : 0];
}

uint32_t ScaleRatio(int64_t numerator, int64_t denominator) {
  uint64_t num = (uint64_t)(numerator < 0 ? -numerator : numerator);
  uint64_t den = (uint64_t)(denominator < 0 ? -denominator : denominator);
  int negative = (numerator < 0) != (denominator < 0);
  /* A negative numerator may reach -32768, a positive one 32767. */
  uint64_t numLimit = negative ? 0x8000u : 0x7FFFu;
  int reduced = 0;
  while (num > numLimit || den > 0xFFFFu) {
    num >>= 1;
    den >>= 1;
    reduced = 1;
  }
  if (reduced && num == 0 && (numerator != 0)) num = 1;
  if (den == 0) den = 1;
  uint32_t high = negative ? (uint32_t)(0x10000u - num) & 0xFFFFu : (uint32_t)num;
  return high << 16 | (uint32_t)den;
}

static uint32_t PenWidth(uint32_t lineWeight) {
  static const uint32_t kWidths[] = {DEFAULT_PEN_WIDTH, 5, 16, 30, 45, 60, 75, 16, 30, 30, 45};
  return lineWeight < sizeof kWidths / sizeof kWidths[0] ? kWidths[lineWeight]
                                                         : DEFAULT_PEN_WIDTH;
}

static uint32_t PenStyle(uint32_t lineStyle) {
  static const uint32_t kStyles[] = {DF_PEN_NONE,    DF_PEN_SOLID,  DF_PEN_SOLID,
                                     DF_PEN_DOTTED,  DF_PEN_DASHED, DF_PEN_DASHED,
                                     DF_PEN_DASH_DOT};
  return lineStyle < sizeof kStyles / sizeof kStyles[0] ? kStyles[lineStyle] : DF_PEN_SOLID;
}

/* Routine 91 and the background records that a pattern brush needs; answers
 * the pattern id. */
static uint32_t PreparePattern(const ObjectRecord *o, FilterProc *proc) {
  struct {
    uint32_t Head[DF_PATTERN_HEAD_WORDS];
    uint8_t Rows[DF_PATTERN_BYTES - DF_PATTERN_ROWS_AT]; /* the pattern byte and a 0 byte */
  } bitmap = {{0}, {0}};
  bitmap.Head[DF_PATTERN_WIDTH] = 8;
  bitmap.Head[DF_PATTERN_HEIGHT] = 8;
  bitmap.Head[DF_PATTERN_STRIDE] = 2;
  bitmap.Head[DF_PATTERN_PLANES] = 1;
  bitmap.Head[DF_PATTERN_BITS] = 1;
  const uint8_t *rows = FillPatternRows(o->FillPattern);
  for (int i = 0; i < 8; i++) bitmap.Rows[2 * i] = rows[i];
  uint32_t id = OutRegisterPattern(proc, &bitmap);

  proc->Data.Read.BackgroundMode = DF_BACKGROUND_OPAQUE;
  OutAttributeValue(proc, DF_ATTR_BACKGROUND_MODE, DF_BACKGROUND_OPAQUE);
  OutAttributeValue(proc, DF_ATTR_BACKGROUND_COLOR, SelectColor(o->FillBackColor, proc));
  OutAttributeValue(proc, DF_ATTR_PATTERN_COLOR, SelectColor(o->FillColor, proc));
  return id;
}

/* Fill kinds of the older layout above the shaded fill: no file shows what
 * they mean, so they fill nothing rather than hide what lies below. */
static int UnknownOlderFill(const ObjectRecord *o, const FilterProc *proc) {
  return !proc->Data.NewLayout && o->FillKind > FILL_SHADED;
}

void EmitPenAndBrush(ObjectRecord *object, FilterProc *proc) {
  const ObjectRecord *o = object;
  uint32_t brush[DF_BRUSH_WORDS];
  brush[DF_BRUSH_STYLE] = DF_BRUSH_SOLID;
  brush[DF_BRUSH_COLOR] = SelectColor(o->FillColor, proc);
  brush[DF_BRUSH_ID] = 0;
  switch (UnknownOlderFill(o, proc) ? FILL_NONE : o->FillKind) {
    case FILL_NONE:
      brush[DF_BRUSH_STYLE] = DF_BRUSH_NONE;
      brush[DF_BRUSH_COLOR] = 0;
      break;
    case FILL_SCHEME_FIRST:
      if (proc->Data.NewLayout) brush[DF_BRUSH_COLOR] = SelectColor(0, proc);
      break;
    case FILL_PATTERN:
      brush[DF_BRUSH_STYLE] = DF_BRUSH_PATTERN;
      brush[DF_BRUSH_ID] = PreparePattern(o, proc);
      break;
    case FILL_SHADED:
      brush[DF_BRUSH_STYLE] = DF_BRUSH_SHADED;
      brush[DF_BRUSH_ID] =
          ProcessGradient(o->FillPattern, object, &brush[DF_BRUSH_COLOR], proc);
      break;
    default:
      break;
  }

  uint32_t width = PenWidth(o->LineWeight);
  uint32_t pen[DF_PEN_WORDS];
  pen[DF_PEN_STYLE] = PenStyle(o->LineStyle);
  pen[DF_PEN_WIDTH] = pen[DF_PEN_WIDTH_Y] = width;
  pen[DF_PEN_COLOR] = SelectColor(o->LineColor, proc);
  if (o->LineStyle == 0) {
    pen[DF_PEN_WIDTH] = pen[DF_PEN_WIDTH_Y] = DEFAULT_PEN_WIDTH;
    /* A filled object without a line is outlined in its own fill colour,
     * so that its edge is drawn at the same place as a lined one's. */
    if (o->FillKind != FILL_NONE) {
      pen[DF_PEN_STYLE] = DF_PEN_SOLID;
      pen[DF_PEN_COLOR] =
          SelectColor(o->FillKind == FILL_SCHEME_FIRST ? 0 : o->FillColor, proc);
    }
  }
  OutAttribute(proc, DF_ATTR_PEN, sizeof pen, pen);
  OutAttribute(proc, DF_ATTR_BRUSH, sizeof brush, brush);
}

static uint32_t *Item(uint32_t *items, uint32_t kind, uint32_t cx, uint32_t cy) {
  memset(items, 0, DF_ITEM_WORDS * sizeof *items);
  items[DF_ITEM_KIND] = kind;
  items[DF_ITEM_ORIGIN_X] = cx;
  items[DF_ITEM_ORIGIN_Y] = cy;
  return items + DF_ITEM_WORDS;
}

static uint32_t *Swap(uint32_t *items, uint32_t cx, uint32_t cy, int64_t w, int64_t h) {
  uint32_t *next = Item(items, DF_ITEM_SCALE_XY, cx, cy);
  items[DF_ITEM_X_RATIO] = ScaleRatio(h, w);
  items[DF_ITEM_Y_RATIO] = ScaleRatio(w, h);
  return next;
}

static uint32_t *Rotate(uint32_t *items, uint32_t cx, uint32_t cy, uint32_t angle) {
  uint32_t *next = Item(items, DF_ITEM_ROTATE, cx, cy);
  items[DF_ITEM_ANGLE] = angle;
  return next;
}

static uint32_t *Mirror(uint32_t *items, uint32_t kind, uint32_t cx, uint32_t cy) {
  uint32_t *next = Item(items, kind, cx, cy);
  if (kind & DF_ITEM_SCALE_X) items[DF_ITEM_X_RATIO] = DF_RATIO_MIRROR;
  if (kind & DF_ITEM_SCALE_Y) items[DF_ITEM_Y_RATIO] = DF_RATIO_MIRROR;
  return next;
}

/* Midpoint of a bounds edge pair: l + (r - l) / 2 for l <= r, and the same
 * point for bounds stored the other way round. */
static uint32_t Centre(int32_t l, int32_t r) {
  int64_t lo = l < r ? l : r, hi = l < r ? r : l;
  return (uint32_t)(int64_t)(lo + (hi - lo) / 2);
}

void EmitOrientation(ObjectRecord *object, FilterProc *proc) {
  ReadState *state = &proc->Data.Read;
  state->TransformInForce = 0;
  state->EndTransformBeforeText = 0;
  if (object->Kind == OBJ_POLYGON) return; /* its word is the polygon reference */

  uint32_t n;
  if (object->Kind == OBJ_ARC) {
    /* An arc's word is its start angle, not an orientation: only the flip
     * counts, as the mirror every other flipped object gets. */
    n = object->Flipped ? 4u : 0u;
  } else {
    if (object->Flipped) object->Word0 |= 0x4000u;
    n = (uint32_t)object->Word0 >> 12;
  }
  if (n == 0 || n > 7) return;

  const DfRect *b = &object->Bounds;
  int64_t w = (int64_t)b->Right - b->Left, h = (int64_t)b->Bottom - b->Top;
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  uint32_t cx = Centre(b->Left, b->Right), cy = Centre(b->Top, b->Bottom);

  uint32_t payload[DF_TRANSFORM_ITEMS + 3 * DF_ITEM_WORDS];
  uint32_t *items = payload + DF_TRANSFORM_ITEMS, *end = items;
  switch (n) {
    case 1:
      end = Rotate(Swap(end, cx, cy, w, h), cx, cy, 900);
      break;
    case 2:
      end = Mirror(end, DF_ITEM_SCALE_XY, cx, cy);
      break;
    case 3:
      end = Rotate(Swap(end, cx, cy, w, h), cx, cy, 2700);
      break;
    case 4:
      end = Mirror(end, DF_ITEM_SCALE_X, cx, cy);
      break;
    case 5:
      end = Mirror(Rotate(Swap(end, cx, cy, w, h), cx, cy, 2700), DF_ITEM_SCALE_Y, cx, cy);
      break;
    case 6:
      end = Mirror(end, DF_ITEM_SCALE_Y, cx, cy);
      break;
    default: /* 7 */
      end = Mirror(Rotate(Swap(end, cx, cy, w, h), cx, cy, 900), DF_ITEM_SCALE_Y, cx, cy);
      break;
  }
  payload[DF_TRANSFORM_COUNT] = (uint32_t)(end - items) / DF_ITEM_WORDS;
  state->TransformInForce = 1;
  /* Mirrored text would read backwards, so mirrors and the half turn end
   * before the text; quarter turns carry the text with the shape, except
   * for shapes whose text is anchored. */
  state->EndTransformBeforeText =
      n == 2 || n == 4 || n == 6 || (object->Kind == OBJ_SHAPE && object->TextAnchor != 0);
  OutAttribute(proc, DF_ATTR_TRANSFORM, (uint32_t)((end - payload) * sizeof *payload), payload);
}

static void EndTransform(FilterProc *proc) {
  uint32_t payload[DF_TRANSFORM_ITEMS + DF_ITEM_WORDS];
  payload[DF_TRANSFORM_COUNT] = 1;
  Item(payload + DF_TRANSFORM_ITEMS, DF_ITEM_RESET, 0, 0);
  proc->Data.Read.TransformInForce = 0;
  proc->Data.Read.EndTransformBeforeText = 0;
  OutAttribute(proc, DF_ATTR_TRANSFORM, sizeof payload, payload);
}

void EndGeometryAttributes(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  ReadState *state = &proc->Data.Read;
  if (state->BackgroundMode == DF_BACKGROUND_OPAQUE) {
    state->BackgroundMode = DF_BACKGROUND_TRANSPARENT;
    OutAttributeValue(proc, DF_ATTR_BACKGROUND_MODE, DF_BACKGROUND_TRANSPARENT);
  }
  if (state->TransformInForce && state->EndTransformBeforeText) EndTransform(proc);
}

void EndObjectAttributes(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  if (proc->Data.Read.TransformInForce) EndTransform(proc);
}
