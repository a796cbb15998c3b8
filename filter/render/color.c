/* Colour indices of the file as host colour values. */
#include "render/render.h"

uint32_t SelectColor(uint32_t index, FilterProc *proc) {
  FilterData *d = &proc->Data;
  /* Master objects keep the master's own colours even on a slide with a
   * scheme of its own; slide objects follow the palette. */
  if (d->Save.Phase == 0 && index <= d->PaletteSchemeLastIndex && index < DF_MAX_COLORS) {
    const ColorEntry *e = &d->Scheme.Entries[index];
    return DF_COLOR_EXPLICIT | (uint32_t)(e->Blue >> 8) << 16 | (uint32_t)(e->Green >> 8) << 8 |
           (uint32_t)(e->Red >> 8);
  }
  return DF_COLOR_PALETTE | (index & 0xFFFF);
}

void ColorIndexRgb(uint32_t index, uint8_t rgb[3], FilterProc *proc) {
  FilterData *d = &proc->Data;
  const ColorEntry *e = NULL;
  if (index <= d->Scheme.LastIndex && index < DF_MAX_COLORS)
    e = &d->Scheme.Entries[index];
  else if (d->Colors && index < DF_MAX_COLORS)
    e = &d->Colors->Entries[index];
  if (!e) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  rgb[0] = (uint8_t)(e->Red >> 8);
  rgb[1] = (uint8_t)(e->Green >> 8);
  rgb[2] = (uint8_t)(e->Blue >> 8);
}
