/*
 * The document's memory and work: every block goes through here so that
 * what one open document holds stays bounded whatever counts its file
 * claims, and scratch blocks of a call survive a longjmp out of it for
 * CloseDocument; and the work of a pass through the document is held to
 * its budget.
 */
#include <string.h>

#include "input/document.h"
#include "interface/instance.h"
#include "interface/routines.h"

/* Until open knows the input's size, a document may hold this much. */
#define DF_MEMORY_BASE ((size_t)64 << 20)

static size_t Limit(const FilterData *d) {
  return d->MemoryLimit ? d->MemoryLimit : DF_MEMORY_BASE;
}

static int Fits(const FilterData *d, size_t more) {
  return more <= Limit(d) && d->MemoryUsed <= Limit(d) - more;
}

DfHandle DfAlloc(FilterProc *proc, size_t size, uint32_t flags) {
  FilterData *d = &proc->Data;
  if (!Fits(d, size)) EvictIdleCaches(proc);
  if (!Fits(d, size)) return NULL;
  DfHandle h = DfGlobalAlloc(flags | DF_GMEM_MOVEABLE, size);
  if (h) d->MemoryUsed += size;
  return h;
}

DfHandle DfReAlloc(FilterProc *proc, DfHandle handle, size_t size) {
  FilterData *d = &proc->Data;
  size_t old = DfGlobalSize(handle);
  if (size > old && !Fits(d, size - old)) EvictIdleCaches(proc);
  if (size > old && !Fits(d, size - old)) return NULL;
  DfHandle h = DfGlobalReAlloc(handle, size, DF_GMEM_MOVEABLE);
  if (h) d->MemoryUsed = d->MemoryUsed - old + size;
  return h;
}

void DfFree(FilterProc *proc, DfHandle *handle) {
  if (!*handle) return;
  size_t size = DfGlobalSize(*handle);
  proc->Data.MemoryUsed -= size <= proc->Data.MemoryUsed ? size : proc->Data.MemoryUsed;
  DfGlobalFree(*handle);
  *handle = NULL;
}

/* A slot keeps its block for the next use up to this size; larger ones
 * are rare and go back at once. */
#define DF_SCRATCH_SPARE_MAX ((size_t)64 << 10)

void *DfScratch(FilterProc *proc, int slot, size_t size) {
  DfScratchFree(proc, slot);
  DfHandle *spare = &proc->Data.ScratchSpare[slot];
  if (*spare && DfGlobalSize(*spare) >= size) {
    void *p = DfGlobalLock(*spare);
    if (p) {
      memset(p, 0, size);
      proc->Data.Scratch[slot] = *spare;
      *spare = NULL;
      return p;
    }
  }
  DfFree(proc, spare);
  DfHandle h = DfAlloc(proc, size, DF_GMEM_ZEROINIT);
  if (!h) return NULL;
  proc->Data.Scratch[slot] = h;
  return DfGlobalLock(h);
}

void DfScratchFree(FilterProc *proc, int slot) {
  DfHandle *h = &proc->Data.Scratch[slot];
  if (!*h) return;
  DfGlobalUnlock(*h);
  DfHandle *spare = &proc->Data.ScratchSpare[slot];
  if (DfGlobalSize(*h) <= DF_SCRATCH_SPARE_MAX) {
    DfFree(proc, spare);
    *spare = *h;
    *h = NULL;
    return;
  }
  DfFree(proc, h);
}

void DfScratchReleaseSpares(FilterProc *proc) {
  for (int i = 0; i < SCRATCH_COUNT; i++) DfFree(proc, &proc->Data.ScratchSpare[i]);
}

void DfScratchEndCall(FilterProc *proc) {
  int held = 0;
  for (int i = 0; i < SCRATCH_COUNT; i++) {
    DfHandle *h = &proc->Data.Scratch[i];
    if (!*h) continue;
    held = 1;
    DfGlobalUnlock(*h);
    DfFree(proc, h);
  }
  /* Only a call left by longjmp still holds blocks: it gives back the
   * kept ones too, so that abandoned calls hold no more than the first. */
  if (held) DfScratchReleaseSpares(proc);
}

void DfAbort(FilterProc *proc) {
  OutAbort(proc);
  /* The host was expected to leave with longjmp. It came back, so the
   * filter leaves the entry point by itself. */
  if (proc->Data.BailArmed) {
    proc->Data.Bailed = 1;
    longjmp(proc->Data.Bail, 1);
  }
}

int DfOverBudget(FilterProc *proc) {
  FilterData *d = &proc->Data;
  /* Until open knows the data's size, the base alone is the bound. */
  if (d->WorkLimit == 0 && d->WorkDone <= DF_WORK_BASE) return 1;
  /* A pass that costs more than its data can honestly ask for draws the
   * same blocks again and again: the document is damaged. */
  DfAbort(proc);
  return 0;
}

void DfStartSectionWork(FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (d->WorkRestored && d->Save.SlideNumber <= d->WorkSlide) d->WorkDone = 0;
  d->WorkRestored = 0;
  d->WorkSlide = d->Save.SlideNumber;
}
