/*
 * References to the pictures embedded in the file. The filter does not
 * decode a picture: it tells the host where its data block lies, how large
 * it is, its size and cropping, and where it goes on the slide.
 */
#include <string.h>

#include "input/document.h"
#include "interface/routines.h"
#include "records/reader.h"
#include "render/render.h"

#define PICTURE_TAG 0xA0090000u

enum {
  CROP_LIMIT = 10000, /* crop amounts at or above this are not crops */
  SOURCE_FILE = 4,    /* the data lies in the file the host opened */
  SOURCE_STREAM = 6   /* the data lies in the compound file's "PP40" stream */
};

/* Word indexes of the picture description (1180 bytes) */
enum {
  INFO_SIZE = 0,
  INFO_ONE = 2,
  INFO_MAC_OLD = 3,
  INFO_HEIGHT = 4,
  INFO_WIDTH = 5,
  INFO_CROP_TOP = 6,
  INFO_CROP_LEFT = 7,
  INFO_CROP_BOTTOM = 8,
  INFO_CROP_RIGHT = 9,
  INFO_FULL_HEIGHT = 10,
  INFO_FULL_WIDTH = 11,
  INFO_EIGHT = 32,
  INFO_SOURCE = 33,
  INFO_STREAM_NAME = 98, /* byte 392 */
  INFO_DATA_OFFSET = 162,
  INFO_DATA_LENGTH = 163,
  INFO_WORDS = 1180 / 4
};

/* Word indexes of the placement (188 bytes) */
enum {
  PLACE_ONE = 0,
  PLACE_TWO = 1,
  PLACE_LEFT = 2,
  PLACE_TOP = 3,
  PLACE_WIDTH = 19,
  PLACE_HEIGHT = 20,
  PLACE_WORDS = 188 / 4
};

static int SignatureIs(const uint8_t sig[4], const char *text) {
  return memcmp(sig, text, 4) == 0;
}

/* Follows the picture table to the number of the block holding the data. */
static uint32_t PictureDataBlock(uint32_t pictureId, FilterProc *proc) {
  FilterData *d = &proc->Data;
  GotoBlock(d->Document->PictureBlock, proc);
  GotoBlock(Long(proc), proc);
  Skip(proc, 6u * pictureId + (d->NewLayout || d->MacFormat ? 20u : 18u));
  GotoBlock(Long(proc), proc);
  Skip(proc, 20);
  GotoBlock(Long(proc), proc);

  if (d->NewLayout) {
    (void)Word(proc);
    uint8_t sig[4];
    for (int i = 0; i < 4; i++) sig[i] = Byte(proc);
    uint32_t skip = d->MacFormat ? 4u : 12u;
    if (SignatureIs(sig, ".BMP") || SignatureIs(sig, "\x04\0\0\0") ||
        SignatureIs(sig, "\x03\0\0\0"))
      skip = 12;
    else if (SignatureIs(sig, "PICT") || SignatureIs(sig, "BPCT") || SignatureIs(sig, "EPSF"))
      skip = 4;
    Skip(proc, skip);
    return Long(proc);
  }
  if (d->MacFormat) {
    Skip(proc, 10);
    return Long(proc);
  }
  Skip(proc, 16);
  return Word(proc);
}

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
  uint32_t source = d->Pp40Open ? SOURCE_STREAM : SOURCE_FILE;
  uint32_t info[INFO_WORDS];
  memset(info, 0, sizeof info);
  info[INFO_SIZE] = sizeof info;
  info[INFO_ONE] = 1;
  info[INFO_MAC_OLD] = d->MacFormat && !d->NewLayout ? 5004u : 0u;
  const DfRect *b = &object->Bounds;
  uint32_t height = Magnitude(b->Bottom - b->Top), width = Magnitude(b->Right - b->Left);
  info[INFO_HEIGHT] = height;
  info[INFO_WIDTH] = width;
  info[INFO_FULL_HEIGHT] = height;
  info[INFO_FULL_WIDTH] = width;
  if (object->OtherAttrs) {
    const OtherAttrsRecord *a = (const OtherAttrsRecord *)DfGlobalLock(object->OtherAttrs);
    if (a) {
      int mac = d->MacFormat != 0;
      Crop(a->Crop.Top, a->Crop.Bottom, height, mac, &info[INFO_CROP_TOP],
           &info[INFO_CROP_BOTTOM], &info[INFO_FULL_HEIGHT]);
      Crop(a->Crop.Left, a->Crop.Right, width, mac, &info[INFO_CROP_LEFT],
           &info[INFO_CROP_RIGHT], &info[INFO_FULL_WIDTH]);
      DfGlobalUnlock(object->OtherAttrs);
    }
  }
  info[INFO_EIGHT] = 8;
  info[INFO_SOURCE] = source;
  if (source == SOURCE_STREAM) memcpy(&info[INFO_STREAM_NAME], "PP40", sizeof "PP40");
  info[INFO_DATA_OFFSET] =
      BlockOffset(d, block) + (source == SOURCE_FILE ? d->PrefixLength : 0u);
  info[INFO_DATA_LENGTH] = BlockSize(d, block);

  uint32_t place[PLACE_WORDS];
  memset(place, 0, sizeof place);
  place[PLACE_ONE] = 1;
  place[PLACE_TWO] = 2;
  place[PLACE_LEFT] = (uint32_t)b->Left;
  place[PLACE_TOP] = (uint32_t)b->Top;
  place[PLACE_WIDTH] = width;
  place[PLACE_HEIGHT] = height;

  OutTagBegin(proc, PICTURE_TAG, pictureNumber, NULL);
  OutPictureInfo(proc, info);
  OutTagEnd(proc, PICTURE_TAG, (int32_t)pictureNumber);
  OutPicturePlace(proc, pictureNumber, place);
  return 0;
}
