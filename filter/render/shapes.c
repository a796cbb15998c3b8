/* Outlines of the preset shapes, in the exact integer arithmetic the host
 * expects: the points are drawn as sent. */
#include "interface/routines.h"
#include "render/drawing.h"

/* k * extent / n with a 32-bit product and an unsigned division. */
static uint32_t Part(uint32_t k, uint32_t extent, uint32_t n) {
  return k * extent / n;
}

/* (u + v) / 2 with the sum read as a signed 32-bit value, truncated toward
 * zero. */
static uint32_t Mid(uint32_t u, uint32_t v) {
  uint32_t sum = u + v;
  int64_t s = sum <= 0x7FFFFFFFu ? (int64_t)sum : (int64_t)sum - 0x100000000LL;
  return (uint32_t)(s / 2);
}

typedef struct Outline {
  uint32_t *xy;
  uint32_t count;
} Outline;

static void Put(Outline *o, uint32_t x, uint32_t y) {
  o->xy[2 * o->count] = x;
  o->xy[2 * o->count + 1] = y;
  o->count++;
}

/* The seal's first nine points as offsets: x from L (or back from cx), y
 * from T (or back from cy). The other 23 are their mirror images. */
typedef struct SealPoint {
  uint8_t FromCentreX, FromCentreY;
  uint32_t Dx, Dy;
} SealPoint;

static void Seal(const ShapeBox *b, Outline *o) {
  uint32_t w = b->W, h = b->H;
  uint32_t cx = b->L + w / 2, cy = b->T + h / 2;
  const SealPoint quarter[9] = {
      {1, 0, 0, 0},
      {1, 0, w / 14, h / 7},
      {0, 0, Part(8, w, 25), h / 20},
      {0, 0, Part(3, w, 10), h / 5},
      {0, 0, Part(3, w, 10) / 2, Part(3, h, 10) / 2},
      {0, 0, w / 5, Part(3, h, 10)},
      {0, 0, w / 20, Part(8, h, 25)},
      {0, 1, w / 7, h / 14},
      {0, 1, 0, 0},
  };
  for (uint32_t k = 0; k < 32; k++) {
    /* Points 9..16 mirror 7..0 top to bottom, 17..31 mirror 15..1 left to
     * right; a mirrored offset is taken from the opposite edge. */
    uint32_t i = k <= 8 ? k : k <= 16 ? 16 - k : k <= 24 ? k - 16 : 32 - k;
    int bottom = (k >= 9 && k <= 23);
    int right = k >= 17;
    const SealPoint *q = &quarter[i];
    uint32_t x = q->FromCentreX ? (right ? cx + q->Dx : cx - q->Dx)
                                : (right ? b->R - q->Dx : b->L + q->Dx);
    uint32_t y = q->FromCentreY ? (bottom ? cy + q->Dy : cy - q->Dy)
                                : (bottom ? b->B - q->Dy : b->T + q->Dy);
    Put(o, x, y);
  }
}

uint32_t PresetOutline(uint32_t kind, const ShapeBox *box, uint32_t *xy) {
  const uint32_t L = box->L, T = box->T, R = box->R, B = box->B, W = box->W, H = box->H;
  const uint32_t a = box->AX & 0xFFFFu, b = box->AY & 0xFFFFu;
  const uint32_t cx = L + W / 2, cy = T + H / 2;
  Outline o = {xy, 0};
  switch (kind) {
    case 0: /* diamond */
      Put(&o, cx, T), Put(&o, R, cy), Put(&o, cx, B), Put(&o, L, cy);
      break;
    case 1: /* isosceles triangle */
      Put(&o, L, B), Put(&o, box->Flipped ? R - a : L + a, T), Put(&o, R, B);
      break;
    case 2: /* right triangle */
      Put(&o, L, T), Put(&o, L, B), Put(&o, R, B);
      break;
    case 3: /* parallelogram */
      Put(&o, L + a, T), Put(&o, R, T), Put(&o, R - a, B), Put(&o, L, B);
      break;
    case 4: /* trapezoid */
      Put(&o, R, B), Put(&o, L, B), Put(&o, L + a, T), Put(&o, R - a, T);
      break;
    case 5: /* hexagon */
      Put(&o, L + a, T), Put(&o, R - a, T), Put(&o, R, cy);
      Put(&o, R - a, B), Put(&o, L + a, B), Put(&o, L, cy);
      break;
    case 6: /* octagon: the vertical inset on both axes */
      Put(&o, L + b, T), Put(&o, R - b, T), Put(&o, R, T + b), Put(&o, R, B - b);
      Put(&o, R - b, B), Put(&o, L + b, B), Put(&o, L, B - b), Put(&o, L, T + b);
      break;
    case 7: { /* cross */
      uint32_t m = (box->AX < box->AY ? box->AX : box->AY) & 0xFFFFu;
      Put(&o, L + m, T), Put(&o, R - m, T), Put(&o, R - m, T + m), Put(&o, R, T + m);
      Put(&o, R, B - m), Put(&o, R - m, B - m), Put(&o, R - m, B), Put(&o, L + m, B);
      Put(&o, L + m, B - m), Put(&o, L, B - m), Put(&o, L, T + m), Put(&o, L + m, T + m);
      break;
    }
    case 8: { /* five-pointed star */
      uint32_t upper = B - Part(5, H, 8), lower = B - Part(3, H, 8);
      Put(&o, cx, T), Put(&o, L + Part(3, W, 5), upper), Put(&o, R, upper);
      Put(&o, R - Part(3, W, 10), lower), Put(&o, R - W / 6, B), Put(&o, cx, B - H / 4);
      Put(&o, L + W / 6, B), Put(&o, L + Part(3, W, 10), lower), Put(&o, L, upper);
      Put(&o, L + Part(2, W, 5), upper);
      break;
    }
    case 9: { /* arrow */
      uint32_t y1 = T + H / 4, y2 = y1 + H / 2;
      Put(&o, L, y1), Put(&o, L, y2), Put(&o, L + a, y2), Put(&o, L + a, B);
      Put(&o, R, cy), Put(&o, L + a, T), Put(&o, L + a, y1);
      break;
    }
    case 10: { /* wide arrow */
      uint32_t y1 = T + H / 8, y2 = B - H / 8;
      Put(&o, L, y1), Put(&o, L, y2), Put(&o, L + a, y2), Put(&o, L + a, B);
      Put(&o, R, cy), Put(&o, L + a, T), Put(&o, L + a, y1);
      break;
    }
    case 11: /* pentagon */
      Put(&o, L, T), Put(&o, L + a, T), Put(&o, R, cy), Put(&o, L + a, B), Put(&o, L, B);
      break;
    case SHAPE_CUBE: /* the vertical inset on both axes */
      Put(&o, L + b, T), Put(&o, R, T), Put(&o, R, B - b);
      Put(&o, R - b, B), Put(&o, L, B), Put(&o, L, T + b);
      break;
    case SHAPE_SEAL:
      Seal(box, &o);
      break;
    default: /* the balloon has an outline of its own; others have none */
      break;
  }
  return o.count;
}

void BalloonOutline(const ShapeBox *box, uint32_t body[2 * DF_BALLOON_BODY],
                    uint32_t pointer[2 * DF_BALLOON_POINTER]) {
  const uint32_t L = box->L, T = box->T, R = box->R, B = box->B, W = box->W, H = box->H;
  const uint32_t dx = W / 7, dy = H / 7, yb = B - H / 5, yc = yb - dy;
  const uint32_t right = R - dx, left = L + dx, top = T + dy;
  Outline o = {body, 0};
  /* Four rounded corners joined by three straight edges whose control
   * points lie on their ends; the bottom edge is left to the pointer. */
  Put(&o, right, yb);
  Put(&o, Mid(right, R), yb), Put(&o, R, Mid(yb, yc)), Put(&o, R, yc);
  Put(&o, R, yc), Put(&o, R, top), Put(&o, R, top);
  Put(&o, R, Mid(top, T)), Put(&o, Mid(right, R), T), Put(&o, right, T);
  Put(&o, right, T), Put(&o, left, T), Put(&o, left, T);
  Put(&o, Mid(left, L), T), Put(&o, L, Mid(top, T)), Put(&o, L, top);
  Put(&o, L, top), Put(&o, L, yc), Put(&o, L, yc);
  Put(&o, L, Mid(yb, yc)), Put(&o, Mid(left, L), yb), Put(&o, left, yb);
  Put(&o, left, yb);

  Outline p = {pointer, 0};
  Put(&p, L + W / 6, yb), Put(&p, L + (box->AX & 0xFFFFu), B), Put(&p, L + W / 6 + W / 12, yb);
}

static void EmitLine(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, FilterProc *proc) {
  uint32_t payload[DF_SHAPE_WORDS] = {x1, y1, x2, y2};
  OutObject(proc, DF_OBJ_LINE, sizeof payload, payload);
}

static void EmitBalloon(const ShapeBox *box, FilterProc *proc) {
  uint32_t body[2 * DF_BALLOON_BODY], pointer[2 * DF_BALLOON_POINTER];
  BalloonOutline(box, body, pointer);
  /* The path's frame is given right-bottom corner first. */
  uint32_t header[DF_HEAD_ITEMS] = {DF_HEAD_BYTES, box->R, box->B, box->L, box->T, 0};
  OutObject(proc, DF_OBJ_PATH_BEGIN, sizeof header, header);
  EmitPolygon(DF_POLYGON_BEZIER, DF_BALLOON_BODY, body, proc);
  EmitPolygon(DF_POLYGON_OPEN, DF_BALLOON_POINTER, pointer, proc);
  OutObject(proc, DF_OBJ_PATH_END, 0, NULL);
  OutObjectValue(proc, DF_OBJ_PATH_DRAW, DF_PATH_FILL_STROKE);
}

void EmitPresetShape(uint32_t kind, const ShapeBox *box, FilterProc *proc) {
  if (kind == SHAPE_BALLOON) {
    EmitBalloon(box, proc);
    return;
  }
  uint32_t xy[2 * DF_OUTLINE_MAX];
  uint32_t count = PresetOutline(kind, box, xy);
  if (count == 0) return;
  EmitPolygon(DF_POLYGON_CLOSED, count, xy, proc);
  if (kind == SHAPE_CUBE) {
    /* The three edges that meet at the cube's inner front corner. */
    uint32_t b = box->AY & 0xFFFFu;
    uint32_t x = box->R - b, y = box->T + b;
    EmitLine(x, y, box->L, y, proc);
    EmitLine(x, y, x, box->B, proc);
    EmitLine(x, y, box->R, box->T, proc);
  }
}
