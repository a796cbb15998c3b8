/* Text frames: rulers, paragraphs, bullets, runs and characters. */
#include "render/render.h"

void EmitObjectText(ObjectRecord *object, FilterProc *proc) {
  (void)object;
  (void)proc;
}
