/* References to the pictures embedded in the file. */
#include "render/render.h"

uint32_t ProcessPicture(ObjectRecord *object, uint32_t pictureNumber, FilterProc *proc) {
  (void)object;
  (void)pictureNumber;
  (void)proc;
  return 0;
}
