/*
 * The slide loop: each read draws the master's objects (phase 0, for
 * slides that show them) and then the slide's own (phase 1), from object
 * lists that are built once and cached: the master's until close, the
 * slides' for the few slides read last (KeepList).
 */
#include "render/traversal.h"

#include <string.h>

#include "input/document.h"
#include "interface/routines.h"
#include "records/reader.h"
#include "render/render.h"

enum { PHASE_MASTER = 0, PHASE_SLIDE = 1, PHASE_DONE = 2 };

void EndInterruptedCall(FilterProc *proc) {
  FilterData *d = &proc->Data;
  FreeSlideCache(proc, &d->Building);
  DfScratchEndCall(proc);
  d->CurrentList = NULL;
}

/* A zeroed block of size for a list being built: the spare one when it is
 * large enough (its size is added to *reused), else a new one. */
static void *AllocCached(FilterProc *proc, DfHandle *handle, size_t size, DfHandle *spare,
                         size_t *reused) {
  if (*spare && DfGlobalSize(*spare) >= size) {
    void *p = DfGlobalLock(*spare);
    if (p) {
      *handle = *spare;
      *spare = NULL;
      *reused += DfGlobalSize(*handle);
      memset(p, 0, size);
      return p;
    }
  }
  *handle = DfAlloc(proc, size, DF_GMEM_ZEROINIT);
  if (!*handle) {
    EvictIdleCaches(proc);
    *handle = DfAlloc(proc, size, DF_GMEM_ZEROINIT);
  }
  if (!*handle) {
    DfAbort(proc);
    return NULL;
  }
  return DfGlobalLock(*handle);
}

/* The cache entry of the current phase, growing the slide table when the
 * slide number lies beyond it. The table never shrinks, so lists cached
 * for later slides are kept when an earlier slide is read again. */
static SlideCache *CacheEntry(FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (d->Save.Phase == PHASE_MASTER) return &d->Master;
  uint32_t need = (uint32_t)d->Save.SlideNumber + 1;
  if (need > d->SlideCacheLength) {
    DfGlobalUnlock(d->SlideCacheHandle);
    DfHandle grown = d->SlideCacheHandle;
    if (need > DfGlobalSize(grown) / sizeof(SlideCache)) {
      /* Room for half as many slides again: grown one slide at a time, the
       * table would be copied whole at nearly every slide of a long deck. */
      grown = DfReAlloc(proc, d->SlideCacheHandle, (need + need / 2) * sizeof(SlideCache));
      if (!grown) grown = DfReAlloc(proc, d->SlideCacheHandle, need * sizeof(SlideCache));
      if (!grown) {
        EvictIdleCaches(proc);
        grown = DfReAlloc(proc, d->SlideCacheHandle, need * sizeof(SlideCache));
      }
    }
    if (!grown) {
      d->Slides = (SlideCache *)DfGlobalLock(d->SlideCacheHandle);
      DfAbort(proc);
      return NULL;
    }
    d->SlideCacheHandle = grown;
    d->Slides = (SlideCache *)DfGlobalLock(grown);
    memset(&d->Slides[d->SlideCacheLength], 0,
           (need - d->SlideCacheLength) * sizeof(SlideCache));
    d->SlideCacheLength = need;
  }
  return &d->Slides[d->Save.SlideNumber - 1];
}

static void DropList(FilterProc *proc, uint16_t number) {
  FilterData *d = &proc->Data;
  if (number >= 1 && number <= d->SlideCacheLength && &d->Slides[number - 1] != d->CurrentList)
    RecycleSlideCache(proc, &d->Slides[number - 1]);
}

/* The current slide's list was just built or used: it goes first among
 * the kept lists, and those used longest ago are dropped past
 * DF_KEPT_LISTS lists or DF_KEPT_LIST_BYTES besides it. The work is a few
 * steps per slide read, whatever the deck's length. */
static void KeepList(FilterProc *proc) {
  FilterData *d = &proc->Data;
  uint16_t number = d->Save.SlideNumber;
  uint32_t n = d->KeptListCount, at = 0;
  while (at < n && d->KeptLists[at] != number) at++;
  if (at == n && n == DF_KEPT_LISTS)
    DropList(proc, d->KeptLists[--at]);
  else if (at == n)
    n++;
  memmove(&d->KeptLists[1], &d->KeptLists[0], at * sizeof d->KeptLists[0]);
  d->KeptLists[0] = number;
  uint64_t held = 0;
  uint32_t kept = 1;
  for (; kept < n; kept++) {
    uint16_t k = d->KeptLists[kept];
    held += k <= d->SlideCacheLength ? d->Slides[k - 1].Bytes : 0;
    if (held > DF_KEPT_LIST_BYTES) break;
  }
  for (uint32_t i = kept; i < n; i++) DropList(proc, d->KeptLists[i]);
  d->KeptListCount = (uint8_t)kept;
}

static void SaveObjList(FilterProc *proc) {
  FilterData *d = &proc->Data;
  SlideCache *entry = CacheEntry(proc);
  if (!entry) return;
  FreeSlideCache(proc, entry);
  *entry = d->Building;
  entry->Built = 1;
  memset(&d->Building, 0, sizeof d->Building);
  if (d->Save.Phase != PHASE_MASTER && entry->Objects) KeepList(proc);
}

/* Moves a group's members F..L directly behind the group's entry G, when
 * they form a chain that does not hold G. Checking the chain costs steps
 * from a budget per list, so that hostile member links cannot make the
 * build quadratic; a group beyond the budget keeps its members in place. */
static void RelinkGroup(ObjListEntry *list, uint32_t count, uint32_t g, const ObjectRecord *o,
                        uint64_t *budget) {
  uint32_t f = OBJ_FIRST_MEMBER(o) & 0xFFFF, l = OBJ_LAST_MEMBER(o) & 0xFFFF;
  if (f >= count || l >= count || f == 0 || f == g || l == g) return;
  ObjListEntry *G = &list[g], *F = &list[f], *L = &list[l];
  if (F->prev == G) return;
  for (ObjListEntry *e = F;; e = e->next) {
    if (!e || e == G || *budget == 0) return;
    (*budget)--;
    if (e == L) break;
  }
  ObjListEntry *before = F->prev, *after = L->next;
  if (before) before->next = after;
  if (after) after->prev = before;
  L->next = G->next;
  if (G->next) G->next->prev = L;
  G->next = F;
  F->prev = G;
}

static void BuildList(const SlideRecord *slide, uint32_t count, FilterProc *proc) {
  FilterData *d = &proc->Data;
  SlideCache *b = &d->Building;
  FreeSlideCache(proc, b);
  size_t before = d->MemoryUsed, reused = 0;
  b->Objects = (ObjectRecord *)AllocCached(
      proc, &b->ObjectsHandle, count * sizeof(ObjectRecord), &d->SpareObjects, &reused);
  if (!b->Objects) return;
  b->Count = (uint16_t)count;
  GotoBlock(slide->ObjectListBlock, proc);
  ReadData(b->Objects, RT_OBJECTS, proc);

  uint32_t polyLength =
      BlockInside(d, slide->PolygonBlock) ? BlockSize(d, slide->PolygonBlock) : 0;

  /* The list's block holds the objects' polygon heads and further
   * attributes after the list: ObjListEntry and PolyData are aligned for
   * pointers, OtherAttrsRecord for its 32-bit fields. */
  uint32_t polygons = 0, attributed = 0;
  for (uint32_t i = 0; i < count; i++) {
    polygons += b->Objects[i].Kind == OBJ_POLYGON;
    attributed += b->Objects[i].HasOtherAttrs != 0;
  }
  size_t listBytes = count * sizeof(ObjListEntry), polyBytes = polygons * sizeof(PolyData);
  b->List = (ObjListEntry *)AllocCached(
      proc, &b->ListHandle, listBytes + polyBytes + attributed * sizeof(OtherAttrsRecord),
      &d->SpareList, &reused);
  if (!b->List) return;
  PolyData *poly = (PolyData *)((uint8_t *)b->List + listBytes);
  OtherAttrsRecord *attrs = (OtherAttrsRecord *)((uint8_t *)b->List + listBytes + polyBytes);
  for (uint32_t i = 0; i < count; i++) {
    b->List[i].index = (uint16_t)i;
    b->List[i].object = &b->Objects[i];
    b->List[i].prev = i ? &b->List[i - 1] : NULL;
    b->List[i].next = i + 1 < count ? &b->List[i + 1] : NULL;
  }

  /* One pass per block, each in index order, instead of one pass that
   * visits the text, attribute and polygon blocks in turn for every object:
   * each pass keeps its own running position, so the results are the same,
   * but the reader now moves forward through one block at a time and stays
   * in its buffer instead of refilling at nearly every object. */
  for (uint32_t i = 0; i < count; i++) {
    ObjectRecord *o = &b->Objects[i];
    if (!o->HasText) continue;
    uint32_t kind = i == slide->TitleObject ? 0 : i == slide->BodyObject ? 1 : 4;
    o->TextPosition = LocateObjectText(slide->TextBlock, kind, proc);
  }
  int16_t attrIndex = 0;
  for (uint32_t i = 0; i < count; i++) {
    ObjectRecord *o = &b->Objects[i];
    if (o->HasOtherAttrs)
      UnpackOtherAttrs(o, attrs++, slide->OtherAttrsBlock, &attrIndex, proc);
  }
  uint32_t polyOffset = 0;
  uint64_t budget = 16u * (uint64_t)count + 65536u;
  for (uint32_t i = 0; i < count; i++) {
    ObjectRecord *o = &b->Objects[i];
    if (o->Kind == OBJ_GROUP) RelinkGroup(b->List, count, i, o, &budget);
    if (o->Kind == OBJ_POLYGON)
      UnpackPolyData(o, poly++, slide->PolygonBlock, &polyOffset, polyLength, proc);
  }
  /* Lists dropped for room while this one was built leave less in use;
   * the spare blocks it took were in use already. */
  size_t held = (d->MemoryUsed > before ? d->MemoryUsed - before : 0) + reused;
  b->Bytes = held > UINT32_MAX ? UINT32_MAX : (uint32_t)held;
  SaveObjList(proc);
}

static void OpenRotationGroup(const ObjectRecord *o, const OtherAttrsRecord *a,
                              FilterProc *proc) {
  uint32_t payload[DF_HEAD_ITEMS + DF_ITEM_WORDS];
  memset(payload, 0, sizeof payload);
  payload[DF_HEAD_SIZE] = DF_HEAD_BYTES;
  payload[DF_HEAD_LEFT] = (uint32_t)o->Bounds.Left;
  payload[DF_HEAD_TOP] = (uint32_t)o->Bounds.Top;
  payload[DF_HEAD_RIGHT] = (uint32_t)o->Bounds.Right;
  payload[DF_HEAD_BOTTOM] = (uint32_t)o->Bounds.Bottom;
  payload[DF_HEAD_COUNT] = 1;
  uint32_t *item = payload + DF_HEAD_ITEMS;
  item[DF_ITEM_KIND] = DF_ITEM_ROTATE;
  item[DF_ITEM_ORIGIN_X] = (uint32_t)a->RotationCenter.X;
  item[DF_ITEM_ORIGIN_Y] = (uint32_t)a->RotationCenter.Y;
  item[DF_ITEM_ANGLE] = (uint32_t)((int32_t)(a->RotationAngle / 16) * 10);
  OutObject(proc, DF_OBJ_GROUP_BEGIN, sizeof payload, payload);
  proc->Data.Read.RotationGroupOpen = 1;
}

static void CloseRotationGroup(FilterProc *proc) {
  if (!proc->Data.Read.RotationGroupOpen) return;
  proc->Data.Read.RotationGroupOpen = 0;
  OutObject(proc, DF_OBJ_GROUP_END, 0, NULL);
}

/* Draws one object; answers 1 when the host asked to stop before it. */
static int ProcessObject(const ObjListEntry *entry, const SlideRecord *slide,
                         FilterProc *proc) {
  FilterData *d = &proc->Data;
  d->Read.StopAnswer = (uint16_t)(OutBreak(proc, DF_BREAK_OBJECT) & 0xFFFF);
  if (d->Read.StopAnswer == DF_BREAK_STOP) return 1;
  d->Save.ObjectPosition++;
  if (d->Save.Phase == PHASE_MASTER &&
      (entry->index == slide->TitleObject || entry->index == slide->BodyObject))
    return 0;

  ObjectRecord *o = entry->object;
  if (o->OtherAttrs && o->OtherAttrs->Rotated && d->NewLayout)
    OpenRotationGroup(o, o->OtherAttrs, proc);

  if (o->IsPicture) {
    ProcessPicture(o, d->Save.PictureNumber, proc);
    d->Save.PictureNumber++;
    CloseRotationGroup(proc);
    return 0;
  }

  EmitPenAndBrush(o, proc);
  if (o->Kind != OBJ_POLYGON) EmitOrientation(o, proc);
  EmitObjectExtensions(o, proc);
  uint32_t w = (uint32_t)o->Bounds.Right - (uint32_t)o->Bounds.Left;
  uint32_t h = (uint32_t)o->Bounds.Bottom - (uint32_t)o->Bounds.Top;
  uint32_t adjust = (uint32_t)(int32_t)OBJ_SHAPE_ADJUST(o);
  uint32_t ax = adjust * w / 21600u, ay = adjust * h / 21600u;
  EmitGeometry(o, w, h, ax, ay, proc);
  EndGeometryAttributes(o, proc);
  if (o->HasText) EmitObjectText(o, proc);
  EndObjectAttributes(o, proc);
  CloseRotationGroup(proc);
  return 0;
}

/* Runs the current phase; answers 1 when the host asked to stop. */
static int RunPhase(FilterProc *proc) {
  FilterData *d = &proc->Data;
  d->OtherTextPosition = 0;
  d->CurrentList = NULL;

  SlideRecord slide;
  memset(&slide, 0, sizeof slide);
  int master = d->Save.Phase == PHASE_MASTER;
  GotoBlock(master ? d->Document->MasterBlock : d->SlideList[d->Save.SlideNumber - 1], proc);
  ReadData(&slide, RT_SLIDE, proc);
  ReadSchemeAt(master ? d->Save.MasterSchemeBlock : d->Save.SlideSchemeBlock, proc);

  /* Counts of 0x8000 and above are negative as the arrays are sized. */
  int16_t signedCount = (int16_t)slide.ObjectCount;
  uint32_t count = signedCount > 0 ? (uint32_t)signedCount : 0;
  /* Entries wholly past the end of the data are not objects of the slide. */
  if (BlockInside(d, slide.ObjectListBlock)) {
    uint32_t left = DataLeftFrom(proc, BlockOffset(d, slide.ObjectListBlock));
    uint32_t fit = (uint32_t)(((uint64_t)left + 31u) / 32u);
    if (count > fit) count = fit;
  }
  d->ObjectCount = (uint16_t)count;
  SlideCache *cache = CacheEntry(proc);
  if (!cache) return 0;
  if (count == 0) {
    FreeSlideCache(proc, &d->Building);
    SaveObjList(proc);
    return 0;
  }
  if (!cache->Built || cache->Count != count) {
    BuildList(&slide, count, proc);
    cache = CacheEntry(proc);
    if (!cache || !cache->List) return 0;
  } else if (!master) {
    KeepList(proc);
  }
  d->CurrentList = cache;

  /* A resume position beyond the list reads as the end of the phase. */
  const ObjListEntry *e = cache->List;
  uint32_t skipped = 0;
  for (uint32_t skip = d->Save.ObjectPosition; e && skip > 0; skip--, skipped++) e = e->next;
  /* A host that stops often walks the list to its position at every read. */
  DfSpend(proc, skipped / 64);
  for (; e; e = e->next)
    if (ProcessObject(e, &slide, proc)) return 1;
  return 0;
}

static int16_t Read(HostFile *file, FilterProc *proc) {
  (void)file;
  FilterData *d = &proc->Data;
  memset(&d->Read, 0, sizeof d->Read);
  d->Read.BackgroundMode = DF_BACKGROUND_TRANSPARENT;
  OutAttributeValue(proc, DF_ATTR_BACKGROUND_MODE, DF_BACKGROUND_TRANSPARENT);
  OutObjectValue(proc, DF_OBJ_READ_BEGIN, 1);

  if (!SlideListed(d)) {
    /* A position that names no slide (restored from bad save data, or past
     * the list) reads as the end of the document. */
    d->Save.Phase = PHASE_DONE;
    d->Save.SlideNumber++;
    OutBreak(proc, DF_BREAK_DOCUMENT_END);
    return 0;
  }
  if (d->Save.Phase > PHASE_DONE) d->Save.Phase = PHASE_DONE;
  while (d->Save.Phase < PHASE_DONE) {
    int stopped = RunPhase(proc);
    d->CurrentList = NULL;
    /* A paragraph break's answer counts only after the phase's last object. */
    if (stopped || d->Read.StopAnswer == DF_BREAK_STOP) return 0;
    d->Save.ObjectPosition = 0;
    d->Save.Phase++;
  }
  d->Save.SlideNumber++;
  OutBreak(proc,
           d->Save.SlideNumber <= d->SlideCount ? DF_BREAK_SECTION_END : DF_BREAK_DOCUMENT_END);
  return 0;
}

int16_t RunReadingCall(HostFile *file, FilterProc *proc, ReadingCall call) {
  if (!proc || !proc->Data.Reader) return 0;
  FilterData *d = &proc->Data;
  /* A host that left the previous call with longjmp from AbortRead left
   * that call's blocks behind. */
  EndInterruptedCall(proc);
  if (setjmp(d->Bail)) {
    d->BailArmed = 0;
    EndInterruptedCall(proc);
    return 0;
  }
  d->BailArmed = 1;
  call(file, proc);
  d->BailArmed = 0;
  return 0;
}

int16_t VwStreamRead(HostFile *file, FilterProc *proc) {
  return RunReadingCall(file, proc, Read);
}
