/*
 * What the slide loop hands each object to. Section start and traversal
 * live in section.c and traversal.c; the emitters in one file each.
 */
#ifndef DECKFILTER_RENDER_RENDER_H
#define DECKFILTER_RENDER_RENDER_H

#include "interface/instance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Colour index -> host colour value (explicit for master objects whose
 * index lies in the palette's scheme, a palette index otherwise). */
uint32_t SelectColor(uint32_t index, FilterProc *proc);
/* RGB bytes of colour index i: scheme entry when i <= its LastIndex, else
 * the document colour table's entry. */
void ColorIndexRgb(uint32_t index, uint8_t rgb[3], FilterProc *proc);

/* attributes.c: pen, brush (with pattern and shaded fills) */
void EmitPenAndBrush(ObjectRecord *object, FilterProc *proc);
/* attributes.c: orientation transform of objects other than polygons */
void EmitOrientation(ObjectRecord *object, FilterProc *proc);
/* attributes.c: after the geometry: background mode back to 1, and the
 * orientation transform ended when it ends before the text */
void EndGeometryAttributes(ObjectRecord *object, FilterProc *proc);
/* attributes.c: at the object's end, ends a transform still in force */
void EndObjectAttributes(ObjectRecord *object, FilterProc *proc);

/* extension.c: the extension records of an object, before its geometry,
 * and of a run segment, after its character attributes; nothing for a host
 * that did not install the extension routine */
void EmitObjectExtensions(const ObjectRecord *object, FilterProc *proc);
void EmitRunExtension(const RunRecord *run, FilterProc *proc);

/* geometry.c: the object's vector records; w, h, ax, ay as the slide loop
 * computes them */
void EmitGeometry(ObjectRecord *object, uint32_t w, uint32_t h, uint32_t ax, uint32_t ay,
                  FilterProc *proc);

/* gradient.c */
uint32_t ProcessGradient(uint32_t code, ObjectRecord *object, uint32_t *colour,
                         FilterProc *proc);
uint32_t ProcessBackgrdGradient(ColorScheme *scheme, uint32_t *colour2, uint32_t *colour,
                                FilterProc *proc);

/* text.c: the object's text frame */
void EmitObjectText(ObjectRecord *object, FilterProc *proc);
/* text.c: 1 when byte starts a two-byte character in host character set
 * charSet; never in big-endian documents */
int LeadByte(uint32_t charSet, uint8_t byte, FilterProc *proc);

/* picture.c */
uint32_t ProcessPicture(ObjectRecord *object, uint32_t pictureNumber, FilterProc *proc);

/* properties/summary.c: the summary information of a compound file */
void ReportSummaryInfo(HostFile *file, FilterProc *proc);

#ifdef __cplusplus
}
#endif

#endif
