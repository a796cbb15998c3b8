/* Opening and closing a document; positioning the reader at a block. */
#ifndef DECKFILTER_INPUT_DOCUMENT_H
#define DECKFILTER_INPUT_DOCUMENT_H

#include "interface/instance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Block b is inside the directory when 0 <= b < BlockCount. */
static inline int BlockInside(const FilterData *d, uint32_t block) {
  return d->BlockCount > 0 && block < (uint32_t)d->BlockCount;
}
static inline uint32_t BlockOffset(const FilterData *d, uint32_t block) {
  return d->Directory[block].Offset & DF_BLOCK_MASK;
}
static inline uint32_t BlockSize(const FilterData *d, uint32_t block) {
  return d->Directory[block].Size & DF_BLOCK_MASK;
}

/* Positions the document reader at the start of block; a block outside
 * the directory is a fatal read error (DfAbort). */
int16_t GotoBlock(uint32_t block, FilterProc *proc);
/* During open: 1 (nothing moved) when block is outside the directory. */
int StreamOpenGotoBlock(uint32_t block, FilterProc *proc);
int ReadHeader(FilterProc *proc);
int GetSlideList(FilterProc *proc);
void CloseDocument(FilterProc *proc);
/* A reader over file whose windows count as the document's memory. */
Pp2Stream *OpenReader(FilterProc *proc, HostFile *file);
void CloseReader(FilterProc *proc, Pp2Stream **reader);
void FreeSlideCache(FilterProc *proc, SlideCache *cache);
/* The same, keeping the list's two blocks as the spare ones. */
void RecycleSlideCache(FilterProc *proc, SlideCache *cache);
/* Frees every cached list but the one being drawn. They can all be built
 * again from the file, so dropping them changes no output; memory that a
 * document would otherwise exhaust with lists (slides that share one huge
 * object block) is had this way before any allocation fails. */
void EvictIdleCaches(FilterProc *proc);

#ifdef __cplusplus
}
#endif

#endif
