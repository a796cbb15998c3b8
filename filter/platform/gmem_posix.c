/*
 * Movable memory for platforms without a global heap of their own. A handle
 * is the address of a small header in front of the block; the block never
 * actually moves while locked, which is all the filter relies on.
 */
#include <stdlib.h>
#include <string.h>

#include "platform/gmem.h"

void *DfModuleInstance;

typedef struct GmemHeader {
  size_t Size;
  uint32_t Locks;
  uint32_t Magic; /* catches a stale or foreign handle in debug builds */
  /* keeps the block aligned for any field type */
  union {
    long double a;
    void *b;
    uint64_t c;
  } Align[];
} GmemHeader;

#define GMEM_MAGIC 0x474D454Du

DfHandle DfGlobalAlloc(uint32_t flags, size_t size) {
  if (size > (size_t)0x7FFFFFFF) return NULL;
  GmemHeader *h = (GmemHeader *)malloc(sizeof(GmemHeader) + (size ? size : 1));
  if (!h) return NULL;
  h->Size = size;
  h->Locks = 0;
  h->Magic = GMEM_MAGIC;
  if (flags & DF_GMEM_ZEROINIT) memset(h->Align, 0, size);
  return h;
}

DfHandle DfGlobalReAlloc(DfHandle handle, size_t size, uint32_t flags) {
  GmemHeader *h = (GmemHeader *)handle;
  (void)flags;
  if (!h || h->Magic != GMEM_MAGIC || size > (size_t)0x7FFFFFFF) return NULL;
  GmemHeader *n = (GmemHeader *)realloc(h, sizeof(GmemHeader) + (size ? size : 1));
  if (!n) return NULL;
  n->Size = size;
  return n;
}

void *DfGlobalLock(DfHandle handle) {
  GmemHeader *h = (GmemHeader *)handle;
  if (!h || h->Magic != GMEM_MAGIC) return NULL;
  h->Locks++;
  return h->Align;
}

int DfGlobalUnlock(DfHandle handle) {
  GmemHeader *h = (GmemHeader *)handle;
  if (!h || h->Magic != GMEM_MAGIC || h->Locks == 0) return 0;
  h->Locks--;
  return h->Locks != 0;
}

DfHandle DfGlobalFree(DfHandle handle) {
  GmemHeader *h = (GmemHeader *)handle;
  if (h && h->Magic == GMEM_MAGIC) {
    h->Magic = 0;
    free(h);
  }
  return NULL;
}

size_t DfGlobalSize(DfHandle handle) {
  GmemHeader *h = (GmemHeader *)handle;
  return (h && h->Magic == GMEM_MAGIC) ? h->Size : 0;
}
