/*
 * References to the pictures embedded in the file. The filter does not
 * decode a picture: it tells the host where its data block lies, how large
 * it is, its size and cropping, and where it goes on the slide.
 */
#include <string.h>

#include "input/document.h"
#include "interface/routines.h"
#include "render/render.h"

enum { CROP_LIMIT = 10000 /* crop amounts at or above this are not crops */ };

static uint32_t Magnitude(int32_t v) {
  return v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
}

/* Crop amounts of one direction: (near, far) of the picture's extent. A
 * negative amount shows as its magnitude but never changes the full size. */
static void Crop(int32_t nearCrop, int32_t farCrop, uint32_t extent, int mac, uint32_t *nearOut,
                 uint32_t *farOut, uint32_t *full) {
  uint32_t n = 0, f = 0;
  if (mac) {
    if (Magnitude(nearCrop) < CROP_LIMIT) n = Magnitude(nearCrop);
    if (Magnitude(farCrop) < CROP_LIMIT) f = Magnitude(farCrop);
    /* A crop that would take the whole picture is not one. */
    if (!(extent > n && extent > f)) n = f = 0;
  } else {
    if (nearCrop < CROP_LIMIT) n = Magnitude(nearCrop);
    if (farCrop < CROP_LIMIT) f = Magnitude(farCrop);
  }
  *full = extent;
  if (nearCrop > 0) *full += n;
  if (farCrop > 0) *full += f;
  *nearOut = n;
  *farOut = f;
}

uint32_t ProcessPicture(ObjectRecord *object, uint32_t pictureNumber, FilterProc *proc) {
  FilterData *d = &proc->Data;
  uint32_t block = PictureDataBlock(OBJ_PICTURE_ID(object), proc);
  if (!BlockInside(d, block)) return 0;

  /* Where the host must look is where the data actually came from: the
   * opened "PP40" stream, or the file itself behind its prefix. */
  uint32_t source = d->Pp40Open ? DF_SOURCE_STREAM : DF_SOURCE_FILE;
  uint32_t info[DF_PICTURE_WORDS];
  memset(info, 0, sizeof info);
  info[DF_PICTURE_SIZE] = sizeof info;
  info[DF_PICTURE_ONE] = 1;
  info[DF_PICTURE_MAC_TYPE] = d->MacFormat && !d->NewLayout ? DF_PICTURE_MAC_OLD : 0;
  const DfRect *b = &object->Bounds;
  uint32_t height = Magnitude(b->Bottom - b->Top), width = Magnitude(b->Right - b->Left);
  info[DF_PICTURE_HEIGHT] = height;
  info[DF_PICTURE_WIDTH] = width;
  info[DF_PICTURE_FULL_HEIGHT] = height;
  info[DF_PICTURE_FULL_WIDTH] = width;
  const OtherAttrsRecord *a = object->OtherAttrs;
  if (a) {
    int mac = d->MacFormat != 0;
    Crop(a->Crop.Top, a->Crop.Bottom, height, mac, &info[DF_PICTURE_CROP_TOP],
         &info[DF_PICTURE_CROP_BOTTOM], &info[DF_PICTURE_FULL_HEIGHT]);
    Crop(a->Crop.Left, a->Crop.Right, width, mac, &info[DF_PICTURE_CROP_LEFT],
         &info[DF_PICTURE_CROP_RIGHT], &info[DF_PICTURE_FULL_WIDTH]);
  }
  info[DF_PICTURE_EIGHT] = 8;
  info[DF_PICTURE_SOURCE] = source;
  if (source == DF_SOURCE_STREAM)
    memcpy(&info[DF_PICTURE_STREAM_NAME], DF_DATA_STREAM_NAME, sizeof DF_DATA_STREAM_NAME);
  info[DF_PICTURE_DATA_OFFSET] =
      BlockOffset(d, block) + (source == DF_SOURCE_FILE ? d->PrefixLength : 0u);
  info[DF_PICTURE_DATA_LENGTH] = BlockSize(d, block);

  uint32_t place[DF_PLACEMENT_WORDS];
  memset(place, 0, sizeof place);
  place[DF_PLACEMENT_ONE] = 1;
  place[DF_PLACEMENT_TWO] = 2;
  place[DF_PLACEMENT_LEFT] = (uint32_t)b->Left;
  place[DF_PLACEMENT_TOP] = (uint32_t)b->Top;
  place[DF_PLACEMENT_WIDTH] = width;
  place[DF_PLACEMENT_HEIGHT] = height;

  OutTagBegin(proc, DF_TAG_PICTURE, pictureNumber, NULL);
  OutPictureInfo(proc, info);
  OutTagEnd(proc, DF_TAG_PICTURE, (int32_t)pictureNumber);
  OutPicturePlace(proc, pictureNumber, place);
  return 0;
}
