/* Shaded fills of objects and of the slide background. */
#include "render/render.h"

uint32_t ProcessGradient(uint32_t code, ObjectRecord *object, uint32_t *colour,
                         FilterProc *proc) {
  (void)code;
  (void)object;
  (void)colour;
  (void)proc;
  return 0;
}

uint32_t ProcessBackgrdGradient(ColorScheme *scheme, uint32_t *colour2, uint32_t *colour,
                                FilterProc *proc) {
  (void)scheme;
  (void)colour2;
  (void)colour;
  (void)proc;
  return 0;
}
