/*
 * Extension records: what the object and run records carry that the
 * drawing records cannot say (arrowheads, shadows, patterned and dashed
 * lines, the text shadow and the amount of raising and lowering). Only a host that
 * installed the extension routine gets them; for every other host nothing
 * here runs.
 */
#include "interface/routines.h"
#include "render/drawing.h"

enum {
  ARROW_AT_START = 1,
  ARROW_AT_END = 2,
  PLAIN_LINE_LAST = 1,   /* line patterns 0 and 1 are plain lines */
  FIRST_DASHED_LINE = 3, /* line styles 3 to 6: dots, short and long dashes, dash-dot */
  LAST_DASHED_LINE = 6,
  STYLE_TEXT_SHADOW = 0x10, /* RunRecord.Style bit 4 */
  /* The application's own shadow offset, 6 points right and down: objects
   * without further attributes have no offset of their own. */
  DEFAULT_SHADOW_OFFSET = 48
};
#define FILL_PATTERN_LAST 38u

static int OpenOutline(const ObjectRecord *o) {
  if (o->Kind == OBJ_LINE || o->Kind == OBJ_ARC) return 1;
  return o->Kind == OBJ_POLYGON && o->Poly && !o->Poly->Closed;
}

static void EmitArrowheads(const ObjectRecord *o, FilterProc *proc) {
  if (!o->Arrowheads || !OpenOutline(o)) return;
  uint32_t payload[DF_ARROWHEADS_BYTES / 4];
  payload[DF_ARROWHEADS_START] = (o->Arrowheads & ARROW_AT_START) != 0;
  payload[DF_ARROWHEADS_END] = (o->Arrowheads & ARROW_AT_END) != 0;
  OutExtension(proc, DF_EXT_ARROWHEADS, sizeof payload, payload);
}

static void EmitShadow(const ObjectRecord *o, FilterProc *proc) {
  if (!o->Shadowed) return;
  int32_t dx = DEFAULT_SHADOW_OFFSET, dy = DEFAULT_SHADOW_OFFSET;
  if (o->OtherAttrs) {
    dx = o->OtherAttrs->ShadowOffset.X;
    dy = o->OtherAttrs->ShadowOffset.Y;
  }
  uint32_t payload[DF_SHADOW_BYTES / 4];
  payload[DF_SHADOW_COLOR] = SelectColor(o->ShadowColor, proc);
  payload[DF_SHADOW_RIGHT] = (uint32_t)dx;
  payload[DF_SHADOW_DOWN] = (uint32_t)dy;
  OutExtension(proc, DF_EXT_SHADOW, sizeof payload, payload);
}

/* Line patterns index the fill patterns' table; numbers beyond it are
 * drawn as plain lines, as is a line of no style. */
static void EmitPenPattern(const ObjectRecord *o, FilterProc *proc) {
  if (o->LineStyle == 0 || o->LinePattern <= PLAIN_LINE_LAST ||
      o->LinePattern > FILL_PATTERN_LAST)
    return;
  const uint8_t *rows = FillPatternRows(o->LinePattern);
  uint32_t payload[DF_PEN_PATTERN_BYTES / 4] = {0};
  payload[DF_PEN_PATTERN_NUMBER] = o->LinePattern;
  for (uint32_t i = 0; i < 8; i++)
    payload[DF_PEN_PATTERN_ROWS + i / 4] |= (uint32_t)rows[i] << (8 * (i % 4));
  OutExtension(proc, DF_EXT_PEN_PATTERN, sizeof payload, payload);
}

/* The dotted and dashed line styles, which the pen record folds into
 * fewer pen styles. */
static void EmitLineStyle(const ObjectRecord *o, FilterProc *proc) {
  if (o->LineStyle < FIRST_DASHED_LINE || o->LineStyle > LAST_DASHED_LINE) return;
  uint32_t payload[DF_LINE_STYLE_BYTES / 4] = {0};
  payload[DF_LINE_STYLE_CODE] = o->LineStyle;
  OutExtension(proc, DF_EXT_LINE_STYLE, sizeof payload, payload);
}

void EmitObjectExtensions(const ObjectRecord *object, FilterProc *proc) {
  if (!DfWantsExtension(proc)) return;
  EmitArrowheads(object, proc);
  EmitShadow(object, proc);
  EmitPenPattern(object, proc);
  EmitLineStyle(object, proc);
}

void EmitRunExtension(const RunRecord *run, FilterProc *proc) {
  if (!DfWantsExtension(proc)) return;
  /* The run keeps its raising and lowering as a percentage of its size. */
  uint32_t payload[DF_RUN_STYLE_BYTES / 4];
  payload[DF_RUN_STYLE_SHADOW] = (run->Style & STYLE_TEXT_SHADOW) != 0;
  payload[DF_RUN_STYLE_RAISE] = (uint32_t)(int32_t)run->BaselineOffset;
  OutExtension(proc, DF_EXT_RUN_STYLE, sizeof payload, payload);
}
