/*
 * Movable global memory. On Windows these are the kernel's own Global*
 * calls; elsewhere a small implementation of the same contract in
 * gmem_posix.c. A handle stays valid until DfGlobalFree; the address that
 * DfGlobalLock returns is valid until the matching DfGlobalUnlock.
 */
#ifndef DECKFILTER_PLATFORM_GMEM_H
#define DECKFILTER_PLATFORM_GMEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *DfHandle;

enum { DF_GMEM_MOVEABLE = 0x0002, DF_GMEM_ZEROINIT = 0x0040 };

/* A handle, or null when the memory cannot be had. */
DfHandle DfGlobalAlloc(uint32_t flags, size_t size);
/* Contents kept up to the smaller size; null when it cannot grow (the old
 * handle then stays valid). */
DfHandle DfGlobalReAlloc(DfHandle handle, size_t size, uint32_t flags);
void *DfGlobalLock(DfHandle handle);
int DfGlobalUnlock(DfHandle handle);
/* Always answers null, as the platform's GlobalFree does on success. */
DfHandle DfGlobalFree(DfHandle handle);
size_t DfGlobalSize(DfHandle handle);

/* Recorded by the library load notification on Windows; null elsewhere. */
extern void *DfModuleInstance;

#ifdef __cplusplus
}
#endif

#endif
