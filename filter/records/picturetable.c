/*
 * The picture table: from the document's picture block to the block that
 * holds a picture's data, through the table and the picture's header.
 *
 *   PictureBlock: u32 block of the table
 *   table: 6 bytes per picture; the u32 of picture i, the block of its
 *     record, lies at 20 + 6 i (18 + 6 i in the older Windows layout)
 *   picture record: 20 bytes, then the u32 block of the picture header
 *   picture header, newer layouts: u16, a 4-byte signature, 12 or 4 bytes
 *     by the signature, the u32 data block; older Macintosh layout: 10
 *     bytes, the u32 data block; older Windows layout: 16 bytes, the u16
 *     data block
 */
#include <string.h>

#include "input/document.h"
#include "records/reader.h"
#include "records/records.h"

enum {
  TABLE_ENTRY = 6,
  TABLE_HEAD = 20,
  TABLE_HEAD_OLD_WINDOWS = 18,
  RECORD_HEAD = 20,
  SIGNATURE_TAIL_LONG = 12, /* after bitmap signatures (and any other in Windows files) */
  SIGNATURE_TAIL_SHORT = 4, /* after Macintosh picture and EPS signatures */
  HEADER_OLD_MAC = 10,
  HEADER_OLD_WINDOWS = 16
};

static int SignatureIs(const uint8_t sig[4], const char *text) {
  return memcmp(sig, text, 4) == 0;
}

uint32_t PictureDataBlock(uint32_t pictureId, FilterProc *proc) {
  FilterData *d = &proc->Data;
  GotoBlock(d->Document->PictureBlock, proc);
  GotoBlock(Long(proc), proc);
  Skip(proc, TABLE_ENTRY * pictureId +
                 (d->NewLayout || d->MacFormat ? TABLE_HEAD : TABLE_HEAD_OLD_WINDOWS));
  GotoBlock(Long(proc), proc);
  Skip(proc, RECORD_HEAD);
  GotoBlock(Long(proc), proc);

  if (d->NewLayout) {
    (void)Word(proc);
    uint8_t sig[4];
    for (int i = 0; i < 4; i++) sig[i] = Byte(proc);
    uint32_t skip = d->MacFormat ? SIGNATURE_TAIL_SHORT : SIGNATURE_TAIL_LONG;
    if (SignatureIs(sig, ".BMP") || SignatureIs(sig, "\x04\0\0\0") ||
        SignatureIs(sig, "\x03\0\0\0"))
      skip = SIGNATURE_TAIL_LONG;
    else if (SignatureIs(sig, "PICT") || SignatureIs(sig, "BPCT") || SignatureIs(sig, "EPSF"))
      skip = SIGNATURE_TAIL_SHORT;
    Skip(proc, skip);
    return Long(proc);
  }
  if (d->MacFormat) {
    Skip(proc, HEADER_OLD_MAC);
    return Long(proc);
  }
  Skip(proc, HEADER_OLD_WINDOWS);
  return Word(proc);
}
