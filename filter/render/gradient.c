/* Shaded fills of objects and of the slide background. */
#include <stdint.h>

#include "interface/routines.h"
#include "render/drawing.h"

#define HLS_GREY_HUE 3610 /* greys have no hue */
/* Hues are in thousandths of a degree, so one turn is 360000 and each of the six sectors spans
   60000. */
#define HUE_FULL 360000
#define HUE_THIRD 120000
#define HLS_MAX 1000

/* The descriptor of routine 92, in the order of DF_GRADIENT_STYLE ... */
typedef struct GradientDesc {
  uint32_t Style, X, Y, Angle, Reserved;
} GradientDesc;

/* How one shade code is drawn. Swap decides which end gets the shaded colour: when it is set, the
   shaded colour goes out as the background attribute and the plain fill colour is handed back to
   the caller. */
typedef struct ShadeCode {
  uint8_t Code, Style, X, Y;
  uint16_t Angle;
  uint8_t Swap;
} ShadeCode;

static const ShadeCode kShadeCodes[] = {
    {0x10, 0, 0, 0, 90, 0},   {0x11, 0, 0, 0, 270, 0},   {0x12, 0, 50, 0, 90, 1},
    {0x13, 0, 50, 0, 270, 0}, {0x20, 0, 0, 0, 0, 0},     {0x21, 0, 0, 0, 180, 0},
    {0x22, 0, 50, 0, 0, 1},   {0x23, 0, 50, 0, 180, 0},  {0x30, 0, 0, 0, 45, 0},
    {0x31, 0, 0, 0, 225, 0},  {0x32, 0, 50, 0, 45, 1},   {0x33, 0, 50, 0, 225, 0},
    {0x40, 0, 0, 0, 135, 0},  {0x41, 0, 0, 0, 315, 0},   {0x42, 0, 50, 0, 135, 1},
    {0x43, 0, 50, 0, 315, 0}, {0x50, 2, 0, 0, 0, 1},     {0x51, 2, 100, 0, 0, 1},
    {0x52, 2, 0, 100, 0, 1},  {0x53, 2, 100, 100, 0, 1}, {0x70, 2, 50, 50, 0, 1},
    {0x71, 2, 50, 50, 0, 0},
};

/* The low byte of step counts as signed: 0xFF is -1. Positive steps lighten and negative ones
   darken. Component 100 at step 1 has f = 177 and becomes 100 + 78 - 30 = 148; at step -1 it
   becomes 100 * 177 / 255 = 69. */
uint32_t CalculateGradientColor(uint32_t component, int32_t step) {
  int32_t c = (int32_t)(component & 0xFFu);
  int32_t s = (int32_t)((uint32_t)step & 0xFFu);
  if (s >= 0x80) s -= 0x100;
  int32_t a = s < 0 ? -s : s;
  if (a == 0) return (uint32_t)c;
  /* A fitted curve: the share of the channel's distance to white (or of
   * the channel itself, toward black) that remains after a steps. */
  int32_t f = ((30874 * a - 530100) * a + 2274500) / 10000;
  /* The curve reaches 0 at 8 and 9 steps, which gives full white or black, then rises again and
     passes 255 from 18 steps on. The result can then leave the byte range, so the return below has
     to hold it to 0..255. */
  int32_t r = s > 0 ? c + (255 - f) - ((255 - f) * c) / 255 : (c * f) / 255;
  return r <= 0 ? 0u : r >= 255 ? 255u : (uint32_t)r;
}

static uint32_t Rgb(const uint8_t rgb[3]) {
  return (uint32_t)rgb[2] << 16 | (uint32_t)rgb[1] << 8 | rgb[0];
}

uint32_t ProcessGradient(uint32_t code, ObjectRecord *object, uint32_t *colour,
                         FilterProc *proc) {
  uint32_t c = code & 0xFFu;
  /* Starting values for codes that the table lacks, derived from the two halves of the byte: 0x24
     becomes linear with X 50, angle 0 and no swap. A table match replaces all of them. */
  GradientDesc desc = {(c & 0xF0u) >= 0x50u ? DF_GRADIENT_FROM_POINT : DF_GRADIENT_LINEAR,
                       (c & 0x0Fu) >= 2u ? 50u : 0u, 0, 0, 0};
  int swap = (c & 0x0Fu) == 2u;
  for (size_t i = 0; i < sizeof kShadeCodes / sizeof kShadeCodes[0]; i++) {
    const ShadeCode *k = &kShadeCodes[i];
    if (k->Code != c) continue;
    desc.Style = k->Style, desc.X = k->X, desc.Y = k->Y, desc.Angle = k->Angle;
    swap = k->Swap;
    break;
  }

  uint8_t rgb[3];
  /* The channels are needed here because SelectColor may answer a palette index, which cannot be
     shaded. Hence the shaded end is always an explicit colour, while the fill end may stay an
     index. */
  ColorIndexRgb(object->FillColor, rgb, proc);
  uint16_t step = object->OtherAttrs ? object->OtherAttrs->ShadeAmount : 0;
  if (step != 0)
    for (int i = 0; i < 3; i++) rgb[i] = (uint8_t)CalculateGradientColor(rgb[i], step);

  uint32_t fill = SelectColor(object->FillColor, proc);
  uint32_t shaded = DF_COLOR_EXPLICIT | Rgb(rgb);
  *colour = swap ? fill : shaded;
  OutAttributeValue(proc, DF_ATTR_BACKGROUND_COLOR, swap ? shaded : fill);
  return OutRegisterGradient(proc, &desc);
}

/* Sorts the scheme's shading into types 1 to 22, the row numbers of kBackgroundShades. The order
   of the tests matters: a rectangle of 0, 0, 100, 100 meets both the full-width and the
   full-height test and gets 9 from the first. */
uint32_t GetBackgrdGradientType(const ColorScheme *scheme) {
  uint32_t k = scheme->ShadeStyle & 0xFFu;
  int32_t l = scheme->ShadeRect.Left, t = scheme->ShadeRect.Top;
  int32_t r = scheme->ShadeRect.Right, b = scheme->ShadeRect.Bottom;
  int plain = scheme->ShadeVariant == 0;
  if (k == 0xFA) return plain ? 4 : l == 0 ? 1 : r == 100 ? 2 : 3;
  if (k == 0xF9) return l == t ? (plain ? 7 : 8) : l == 0 ? 6 : 5;
  if (l == 0 && r == 100) return t == 0 ? 9 : b == 100 ? 10 : plain ? 11 : 12;
  if (t == 0 && b == 100) return l == 0 ? 13 : r == 100 ? 14 : plain ? 15 : 16;
  if (b == l) return plain ? 21 : 22;
  if (b == r) return b == 100 ? 19 : 17;
  return b == 100 ? 20 : 18;
}

typedef struct BackgroundShade {
  uint8_t Swap;
  uint32_t Base; /* lightness base of the level formula */
  uint8_t Style, X, Y;
  uint16_t Angle;
} BackgroundShade;

/* Indexed by the type, so rows must stay in step with the numbers GetBackgrdGradientType returns. */
static const BackgroundShade kBackgroundShades[23] = {
    {0, 80000, 0, 0, 0, 0}, /* no type 0; never chosen */
    {1, 80000, 0, 0, 0, 45},    {0, 80000, 0, 0, 0, 45},   {1, 52000, 0, 50, 0, 45},
    {0, 48000, 0, 50, 0, 45},   {1, 80000, 0, 0, 0, 135},  {0, 80000, 0, 0, 0, 135},
    {0, 52000, 0, 50, 0, 135},  {1, 48000, 0, 50, 0, 135}, {1, 80000, 0, 0, 0, 90},
    {0, 80000, 0, 0, 0, 90},    {0, 52000, 0, 50, 0, 90},  {1, 48000, 0, 50, 0, 90},
    {1, 80000, 0, 0, 0, 0},     {0, 80000, 0, 0, 0, 0},    {0, 52000, 0, 50, 0, 0},
    {1, 48000, 0, 50, 0, 0},    {1, 80000, 2, 0, 0, 0},    {1, 80000, 2, 100, 0, 0},
    {1, 52000, 2, 100, 100, 0}, {1, 48000, 2, 0, 100, 0},  {0, 80000, 2, 50, 50, 0},
    {1, 80000, 2, 50, 50, 0},
};

/* A straight line through zero lightness at level base / 1000. With base 80000, level 80 gives 0,
   level 100 gives 9 * 20000 / 2240 = 80, and level 329 just reaches 1000. */
int32_t BackgroundLevelLightness(int16_t level, uint32_t base) {
  /* At most 9 * (1000 * 32767 + 80000) in magnitude: no overflow. */
  int32_t numerator = 9 * (1000 * (int32_t)level - (int32_t)base);
  if (numerator >= 0) return (int32_t)((uint32_t)numerator / 2240u);
  /* Levels below the base continue the same line below zero lightness;
   * the caller holds the result to 0..1000. */
  return numerator / 2240;
}

/* colour is read as well as written: it brings in the base colour, red in the low byte. On return
   the two pointers hold the two ends of the shading, and without a swap *colour is left as it
   came. */
uint32_t ProcessBackgrdGradient(ColorScheme *scheme, uint32_t *colour2, uint32_t *colour,
                                FilterProc *proc) {
  uint32_t type = GetBackgrdGradientType(scheme);
  const BackgroundShade *shade = &kBackgroundShades[type < 23 ? type : 0];
  GradientDesc desc = {shade->Style, shade->X, shade->Y, shade->Angle, 0};

  uint32_t given = *colour;
  uint8_t rgb[3] = {(uint8_t)(given & 0xFF), (uint8_t)(given >> 8 & 0xFF),
                    (uint8_t)(given >> 16 & 0xFF)};
  int32_t hls[3];
  PP4ConvertRGBtoHLS(rgb, hls);
  int16_t level = scheme->ShadeLevel;
  /* From level 1000 up the lightness stays as it is, though the colour still passes through both
     conversions. */
  if (level < 1000) {
    int32_t d = BackgroundLevelLightness(level, shade->Base);
    /* With ShadeDarken 0 the lightness moves away from d by four times its distance: 600 against d
       = 500 gives 1000, and 400 gives 0. Otherwise d itself is the new lightness. */
    int32_t l = scheme->ShadeDarken == 0 ? hls[1] + 4 * (hls[1] - d) : d;
    hls[1] = l < 0 ? 0 : l > HLS_MAX ? HLS_MAX : l;
  }
  PP4ConvertHLStoRGB(hls, rgb);
  uint32_t shaded = DF_COLOR_SHADED | Rgb(rgb);

  if (shade->Swap) {
    *colour2 = given;
    *colour = shaded;
  } else {
    *colour2 = shaded;
  }
  return OutRegisterGradient(proc, &desc);
}

/* Lightness and saturation come out in 0..1000. {255, 128, 0} scales to 1000, 501, 0 and gives hue
   30060, lightness 500, saturation 1000. */
void PP4ConvertRGBtoHLS(const uint8_t rgb[3], int32_t hls[3]) {
  int32_t r = rgb[0] * 1000 / 255, g = rgb[1] * 1000 / 255, b = rgb[2] * 1000 / 255;
  int32_t mx = r > g ? r : g, mn = r < g ? r : g;
  if (b > mx) mx = b;
  if (b < mn) mn = b;
  int32_t l = (mx + mn) / 2;
  hls[1] = l;
  if (mx == mn) {
    hls[0] = HLS_GREY_HUE;
    hls[2] = 0;
    return;
  }
  int32_t delta = mx - mn;
  /* Neither divisor can be zero: the grey case has returned, so mx is above 0 and mn is below
     1000. */
  hls[2] = l <= 500 ? delta * 1000 / (mx + mn) : delta * 1000 / (2000 - mx - mn);
  int32_t h;
  if (r == mx)
    h = (g - b) * 1000 / delta;
  else if (g == mx)
    h = 2000 + (b - r) * 1000 / delta;
  else
    h = 4000 + (r - g) * 1000 / delta;
  h *= 60;
  /* Reds with more blue than green come out negative and are moved up a turn: -30060 becomes
     329940. */
  hls[0] = h < 0 ? h + HUE_FULL : h;
}

/* One channel's level at a hue: it climbs from lo to hi over the first sector, holds hi up to
   180000, falls back by 240000 and stays at lo. Just one turn is added or taken off, so callers
   must bring hues near the range first. */
int32_t Value(int32_t lo, int32_t hi, int32_t hue) {
  int64_t h = hue;
  if (h > HUE_FULL)
    h -= HUE_FULL;
  else if (h < 0)
    h += HUE_FULL;
  /* 64-bit products: exact for every hue the conversions produce, and
   * defined for any other. */
  int64_t span = (int64_t)hi - lo, result;
  if (h < 60000)
    result = lo + span * h / 1000 / 60;
  else if (h < 180000)
    result = hi;
  else if (h < 240000)
    result = lo + span * (240000 - h) / 1000 / 60;
  else
    result = lo;
  return result > INT32_MAX ? INT32_MAX : result < INT32_MIN ? INT32_MIN : (int32_t)result;
}

static uint8_t ChannelByte(int32_t channel) {
  if (channel >= HLS_MAX) channel = HLS_MAX;
  if (channel < 0) channel = 0;
  /* The division truncates, so a round trip can lose a unit: grey 100 scales to 392 and returns as
     99. */
  return (uint8_t)(channel * 255 / HLS_MAX);
}

void PP4ConvertHLStoRGB(const int32_t hls[3], uint8_t rgb[3]) {
  /* Lightness and saturation outside 0..1000 are held to it. */
  int32_t h = hls[0];
  int32_t l = hls[1] < 0 ? 0 : hls[1] > HLS_MAX ? HLS_MAX : hls[1];
  int32_t s = hls[2] < 0 ? 0 : hls[2] > HLS_MAX ? HLS_MAX : hls[2];
  /* Greys leave here, so the placeholder hue set for them never affects the result. */
  if (s == 0) {
    rgb[0] = rgb[1] = rgb[2] = ChannelByte(l);
    return;
  }
  /* m2 is the highest channel and m1 the lowest, placed evenly about the lightness. Lightness 500
     at full saturation gives 1000 and 0. */
  int32_t m2 = l <= 500 ? (s + 1000) * l / 1000 : l + s - l * s / 1000;
  int32_t m1 = 2 * l - m2;
  /* Hues far outside a turn are brought into it before the thirds are
   * added, so that no sum overflows. */
  h %= HUE_FULL;
  /* Red reads the curve a third of a turn ahead and blue a third behind. At hue 0 red reads 120000
     and gets m2, while green at 0 and blue at 240000 get m1. */
  rgb[0] = ChannelByte(Value(m1, m2, h + HUE_THIRD));
  rgb[1] = ChannelByte(Value(m1, m2, h));
  rgb[2] = ChannelByte(Value(m1, m2, h - HUE_THIRD));
}
