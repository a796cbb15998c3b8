/*
 * Per-object data that lives outside the object array: polygon points and
 * further attributes, neither of which has an index. The text records are
 * found in textrecord.c.
 */
#include "input/document.h"
#include "records/reader.h"
#include "records/records.h"

enum { POLY_HEAD_SIZE = 12, POINT_SIZE = 4 };

/* Positions the reader offset bytes into block in one seek. Going to the
 * block's start first would throw away a buffer that already holds the
 * target whenever the start lies before it, as it does for every record
 * after the first of a block that is read entry by entry. */
static void GotoBlockAt(uint32_t block, uint32_t offset, FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (!BlockInside(d, block)) {
    GotoBlock(block, proc);
    Skip(proc, offset);
    return;
  }
  Pp2Seek(d->Reader, BlockOffset(d, block) + offset, PP2_SEEK_SET);
}

int UnpackPolyData(ObjectRecord *object, PolyData *poly, uint32_t block, uint32_t *offset,
                   uint32_t blockLength, FilterProc *proc) {
  if (*offset >= blockLength) return 0;
  object->Poly = poly;
  GotoBlockAt(block, *offset, proc);
  uint32_t count = Word(proc);
  /* The points never run past the block: a polygon that claims more is
   * cut to the whole points that fit after its head. */
  uint64_t left = (uint64_t)blockLength - *offset;
  if (POLY_HEAD_SIZE + (uint64_t)POINT_SIZE * count > left)
    count = left >= POLY_HEAD_SIZE ? (uint32_t)((left - POLY_HEAD_SIZE) / POINT_SIZE) : 0;
  poly->Count = (uint16_t)count;
  poly->Closed = Word(proc);
  ReadRect(&poly->Bounds, proc);
  poly->Points = DfAlloc(proc, (size_t)count * sizeof(DfPoint), 0);
  DfPoint *points = poly->Points ? (DfPoint *)DfGlobalLock(poly->Points) : NULL;
  if (!points) {
    DfAbort(proc);
    return 0;
  }
  ReadPoints(points, count, proc);
  DfGlobalUnlock(poly->Points);
  *offset += POLY_HEAD_SIZE + POINT_SIZE * count;
  return 1;
}

int UnpackOtherAttrs(ObjectRecord *object, OtherAttrsRecord *r, uint32_t block, int16_t *index,
                     FilterProc *proc) {
  if (!object->HasOtherAttrs) return 0;
  object->OtherAttrs = r;
  uint32_t size = (!proc->Data.NewLayout && proc->Data.MacFormat) ? 20u : 26u;
  GotoBlockAt(block, (uint32_t)(int32_t)*index * size, proc);
  ReadData(r, RT_OTHER_ATTRS, proc);
  *index = (int16_t)(uint16_t)((uint16_t)*index + 1u);
  return 0;
}
