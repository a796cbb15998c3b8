/* Pen, brush, pattern and orientation records of one object. */
#include "render/render.h"

/* Hooks of the drawing emitters: they emit nothing until those land. */
void EmitPenAndBrush(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  (void)proc;
}

void EmitOrientation(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  (void)proc;
}

void EndGeometryAttributes(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  (void)proc;
}

void EndObjectAttributes(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  (void)proc;
}
