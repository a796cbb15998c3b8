/* Vector object records of lines, shapes, polygons and arcs. */
#include <string.h>

#include "interface/routines.h"
#include "render/drawing.h"

#define ADJUST_FULL 21600 /* adjust values are in 1/21600 of the extent */

static void EmitRect(uint32_t code, uint32_t l, uint32_t t, uint32_t r, uint32_t b,
                     FilterProc *proc) {
  uint32_t payload[DF_SHAPE_WORDS] = {l, t, r, b};
  OutObject(proc, code, sizeof payload, payload);
}

void EmitPolygon(uint32_t form, uint32_t count, const uint32_t *xy, FilterProc *proc) {
  uint32_t head[DF_POLYGON_WORDS] = {form, count};
  OutObject(proc, DF_OBJ_POLYGON_BEGIN, sizeof head, head);
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < DF_POINTS_PER_RECORD ? count - done : DF_POINTS_PER_RECORD;
    OutObject(proc, DF_OBJ_POLYGON_POINTS, n * 8u, xy + 2u * done);
    done += n;
  }
  OutObject(proc, DF_OBJ_POLYGON_END, 0, NULL);
}

/* The frame of a shape. Reversed bounds are put in order, and an adjust
 * value outside 0..21600 is held at the nearer end, so that a preset
 * outline stays the shape it names inside the rectangle its corners span;
 * then the extents and adjust values are those of that frame. */
static void ShapeBoxOf(const ObjectRecord *o, uint32_t w, uint32_t h, uint32_t ax, uint32_t ay,
                       ShapeBox *box) {
  int32_t l = o->Bounds.Left, t = o->Bounds.Top, r = o->Bounds.Right, b = o->Bounds.Bottom;
  int32_t adjust = OBJ_SHAPE_ADJUST(o);
  box->Flipped = o->Flipped;
  if (r >= l && b >= t && adjust >= 0 && adjust <= ADJUST_FULL) {
    box->L = (uint32_t)l, box->T = (uint32_t)t, box->R = (uint32_t)r, box->B = (uint32_t)b;
    box->W = w, box->H = h, box->AX = ax, box->AY = ay;
    return;
  }
  if (r < l) {
    int32_t x = l;
    l = r, r = x;
  }
  if (b < t) {
    int32_t y = t;
    t = b, b = y;
  }
  if (adjust < 0) adjust = 0;
  if (adjust > ADJUST_FULL) adjust = ADJUST_FULL;
  box->L = (uint32_t)l, box->T = (uint32_t)t, box->R = (uint32_t)r, box->B = (uint32_t)b;
  box->W = (uint32_t)((int64_t)r - l);
  box->H = (uint32_t)((int64_t)b - t);
  box->AX = (uint32_t)adjust * box->W / ADJUST_FULL;
  box->AY = (uint32_t)adjust * box->H / ADJUST_FULL;
}

static void EmitShape(const ObjectRecord *o, uint32_t w, uint32_t h, uint32_t ax, uint32_t ay,
                      FilterProc *proc) {
  uint32_t kind = OBJ_SHAPE_CODE(o) & 0xFFFu;
  ShapeBox box;
  ShapeBoxOf(o, w, h, ax, ay, &box);
  /* Rectangles, ellipses and rounded rectangles keep their bounds as stored:
   * a host draws them in the rectangle the corners span either way. Only
   * the corners are measured on the ordered frame. */
  const uint32_t l = (uint32_t)o->Bounds.Left, t = (uint32_t)o->Bounds.Top;
  const uint32_t r = (uint32_t)o->Bounds.Right, b = (uint32_t)o->Bounds.Bottom;
  if (kind <= SHAPE_LAST_PRESET) {
    EmitPresetShape(kind, &box, proc);
  } else if (kind == SHAPE_ELLIPSE) {
    EmitRect(DF_OBJ_ELLIPSE, l, t, r, b, proc);
  } else if (kind == SHAPE_ROUNDED_RECTANGLE) {
    uint32_t m = (box.AX < box.AY ? box.AX : box.AY) & 0xFFFFu;
    uint32_t payload[DF_ROUNDED_WORDS] = {l, t, r, b, 2 * m, 2 * m};
    OutObject(proc, DF_OBJ_ROUNDED_RECTANGLE, sizeof payload, payload);
  } else if (kind == SHAPE_RECTANGLE) {
    EmitRect(DF_OBJ_RECTANGLE, l, t, r, b, proc);
  }
}

/* Points of the polygon, copied out in record-sized batches so that no
 * block stays locked while the host runs. */
static void EmitPolygonPoints(DfHandle pointsHandle, uint32_t count, FilterProc *proc) {
  uint32_t head[DF_POLYGON_WORDS] = {DF_POLYGON_CLOSED, count};
  OutObject(proc, DF_OBJ_POLYGON_BEGIN, sizeof head, head);
  uint32_t batch[2 * DF_POINTS_PER_RECORD];
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < DF_POINTS_PER_RECORD ? count - done : DF_POINTS_PER_RECORD;
    const DfPoint *points = (const DfPoint *)DfGlobalLock(pointsHandle);
    for (uint32_t i = 0; i < n; i++) {
      batch[2 * i] = (uint32_t)points[done + i].X;
      batch[2 * i + 1] = (uint32_t)points[done + i].Y;
    }
    DfGlobalUnlock(pointsHandle);
    OutObject(proc, DF_OBJ_POLYGON_POINTS, n * 8u, batch);
    done += n;
  }
  OutObject(proc, DF_OBJ_POLYGON_END, 0, NULL);
}

static void EmitPolygonObject(const ObjectRecord *o, FilterProc *proc) {
  /* No polygon data could be attached (the block was used up): there are
   * no points and no source frame to map, so nothing is drawn. */
  if (!o->Poly) return;
  PolyData p = *o->Poly;

  /* Never more points than the block holds, and none from a block that
   * cannot be locked. */
  uint32_t count = p.Count;
  size_t stored = p.Points ? DfGlobalSize(p.Points) / sizeof(DfPoint) : 0;
  if (count > stored) count = (uint32_t)stored;
  if (count > 0) {
    if (DfGlobalLock(p.Points))
      DfGlobalUnlock(p.Points);
    else
      count = 0;
  }

  const DfRect *b = &o->Bounds;
  int64_t sourceW = (int64_t)p.Bounds.Right - p.Bounds.Left;
  int64_t sourceH = (int64_t)p.Bounds.Bottom - p.Bounds.Top;
  int64_t targetW = (int64_t)b->Right - b->Left, targetH = (int64_t)b->Bottom - b->Top;
  uint32_t header[DF_HEAD_ITEMS + DF_ITEM_WORDS];
  memset(header, 0, sizeof header);
  header[DF_HEAD_SIZE] = DF_HEAD_BYTES;
  header[DF_HEAD_LEFT] = (uint32_t)p.Bounds.Left;
  header[DF_HEAD_TOP] = (uint32_t)p.Bounds.Top;
  header[DF_HEAD_RIGHT] = (uint32_t)p.Bounds.Right;
  header[DF_HEAD_BOTTOM] = (uint32_t)p.Bounds.Bottom;
  header[DF_HEAD_COUNT] = 1;
  uint32_t *item = header + DF_HEAD_ITEMS;
  item[DF_ITEM_KIND] = DF_ITEM_MOVE_SCALE;
  item[DF_ITEM_ORIGIN_X] = (uint32_t)p.Bounds.Left;
  item[DF_ITEM_ORIGIN_Y] = (uint32_t)p.Bounds.Top;
  item[DF_ITEM_OFFSET_X] = (uint32_t)b->Left - (uint32_t)p.Bounds.Left;
  item[DF_ITEM_OFFSET_Y] = (uint32_t)b->Top - (uint32_t)p.Bounds.Top;
  /* Bounds stored right to left (or bottom to top) give a negative target
   * extent: the polygon is mirrored onto them. */
  item[DF_ITEM_X_RATIO] = ScaleRatio(targetW == 0 ? 1 : targetW, sourceW < 1 ? 1 : sourceW);
  item[DF_ITEM_Y_RATIO] = ScaleRatio(targetH == 0 ? 1 : targetH, sourceH < 1 ? 1 : sourceH);
  OutObject(proc, DF_OBJ_PATH_BEGIN, sizeof header, header);

  EmitPolygonPoints(p.Points, count, proc);
  OutObject(proc, DF_OBJ_PATH_END, 0, NULL);
  if (p.Closed) {
    OutObjectValue(proc, DF_OBJ_PATH_DRAW, DF_PATH_FILL_STROKE);
  } else {
    /* Filled as if closed, outlined open. */
    OutObjectValue(proc, DF_OBJ_PATH_DRAW, DF_PATH_FILL);
    OutObjectValue(proc, DF_OBJ_PATH_DRAW, DF_PATH_STROKE);
  }
}

static void EmitArc(const ObjectRecord *o, FilterProc *proc) {
  int32_t start = OBJ_START_ANGLE(o), sweep = OBJ_SWEEP_ANGLE(o);
  /* Sixteenths of a degree to tenths, truncating toward zero. */
  int32_t s = (int32_t)(int16_t)(start / 16) * 10;
  int32_t e = (start + sweep) / 16 * 10;
  const DfRect *b = &o->Bounds;
  uint32_t payload[DF_ARC_WORDS] = {(uint32_t)b->Left,   (uint32_t)b->Top, (uint32_t)b->Right,
                                    (uint32_t)b->Bottom, (uint32_t)s,      (uint32_t)e};
  OutObject(proc, sweep >= 0 ? DF_OBJ_ARC : DF_OBJ_ARC_NEGATIVE, sizeof payload, payload);
}

void EmitGeometry(ObjectRecord *object, uint32_t w, uint32_t h, uint32_t ax, uint32_t ay,
                  FilterProc *proc) {
  const ObjectRecord *o = object;
  switch (o->Kind) {
    case OBJ_LINE:
      EmitRect(DF_OBJ_LINE, (uint32_t)o->Bounds.Left, (uint32_t)o->Bounds.Top,
               (uint32_t)o->Bounds.Right, (uint32_t)o->Bounds.Bottom, proc);
      break;
    case OBJ_SHAPE:
      EmitShape(o, w, h, ax, ay, proc);
      break;
    case OBJ_POLYGON:
      EmitPolygonObject(o, proc);
      break;
    case OBJ_ARC:
      EmitArc(o, proc);
      break;
    default: /* groups and unknown kinds draw nothing themselves */
      break;
  }
}
