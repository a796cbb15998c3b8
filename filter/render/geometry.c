/* Vector object records of lines, shapes, polygons and arcs. */
#include "render/render.h"

void EmitGeometry(ObjectRecord *object, uint32_t w, uint32_t h, uint32_t ax, uint32_t ay,
                  FilterProc *proc) {
  (void)object;
  (void)w;
  (void)h;
  (void)ax;
  (void)ay;
  (void)proc;
}
