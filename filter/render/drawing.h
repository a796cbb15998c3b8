/*
 * Internals shared by the drawing emitters (attributes, geometry, preset
 * shapes, shadings) and reachable by their unit tests.
 *
 * Coordinates are carried as 32-bit patterns (uint32_t) because the host
 * reads them as signed 32-bit words and the outline arithmetic wraps: all
 * sums and products stay unsigned so that no input overflows a signed type.
 */
#ifndef DECKFILTER_RENDER_DRAWING_H
#define DECKFILTER_RENDER_DRAWING_H

#include <stdint.h>

#include "render/render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Points per Polygon points record: keeps every payload within 1 KiB. */
#define DF_POINTS_PER_RECORD 128u
/* The largest preset outline (the seal). */
#define DF_OUTLINE_MAX 32u
/* The balloon's body and pointer. */
#define DF_BALLOON_BODY 23u
#define DF_BALLOON_POINTER 3u

/* Preset shape kinds with records of their own. */
enum { SHAPE_CUBE = 12, SHAPE_BALLOON = 13, SHAPE_SEAL = 14, SHAPE_LAST_PRESET = 14 };
/* The writer's own files give 0xFFD to every rectangle (each title and body
 * placeholder carries it) and 0xFFF to ellipses. */
enum { SHAPE_RECTANGLE = 0xFFD, SHAPE_ROUNDED_RECTANGLE = 0xFFE, SHAPE_ELLIPSE = 0xFFF };

/* The frame a shape is drawn in: bounds with L <= R and T <= B, their
 * extents and the scaled adjust values. */
typedef struct ShapeBox {
  uint32_t L, T, R, B;
  uint32_t W, H;
  uint32_t AX, AY;
  uint8_t Flipped;
} ShapeBox;

/* A ratio word of a transform item: numerator (signed 16 bits) in the high
 * half, denominator (16 bits) in the low half. Extents that do not fit are
 * halved together until they do, which keeps the ratio; a zero denominator
 * becomes 1. */
uint32_t ScaleRatio(int64_t numerator, int64_t denominator);

/* The eight pattern bytes of fill pattern number (top row first). */
const uint8_t *FillPatternRows(uint32_t number);

/* Polygon begin, points records of at most DF_POINTS_PER_RECORD points,
 * Polygon end. xy holds count x, y pairs. */
void EmitPolygon(uint32_t form, uint32_t count, const uint32_t *xy, FilterProc *proc);

/* Outline of preset kinds 0..12 and 14 into xy (DF_OUTLINE_MAX pairs);
 * answers the point count, 0 for the balloon and unknown kinds. */
uint32_t PresetOutline(uint32_t kind, const ShapeBox *box, uint32_t *xy);
/* The balloon's Bezier body and its pointer. */
void BalloonOutline(const ShapeBox *box, uint32_t body[2 * DF_BALLOON_BODY],
                    uint32_t pointer[2 * DF_BALLOON_POINTER]);
/* All records of preset kind 0..14. */
void EmitPresetShape(uint32_t kind, const ShapeBox *box, FilterProc *proc);

/* Shadings and colour space. HLS is {H, L, S}; RGB bytes red first. */
uint32_t CalculateGradientColor(uint32_t component, int32_t step);
uint32_t GetBackgrdGradientType(const ColorScheme *scheme);
/* The lightness that a background level aims at (d of the level formula). */
int32_t BackgroundLevelLightness(int16_t level, uint32_t base);
void PP4ConvertRGBtoHLS(const uint8_t rgb[3], int32_t hls[3]);
void PP4ConvertHLStoRGB(const int32_t hls[3], uint8_t rgb[3]);
int32_t Value(int32_t lo, int32_t hi, int32_t hue);

#ifdef __cplusplus
}
#endif

#endif
