/* Slide loop internals shared with the section start. */
#ifndef DECKFILTER_RENDER_TRAVERSAL_H
#define DECKFILTER_RENDER_TRAVERSAL_H

#include "interface/instance.h"

/* 1 when the current slide number names an entry of the slide list. */
static inline int SlideListed(const FilterData *d) {
  return d->Save.SlideNumber >= 1 && d->Save.SlideNumber <= d->SlideListLength;
}

/* Reads the colour scheme of block into Scheme (see SchemeKept). */
void ReadSchemeAt(uint32_t block, FilterProc *proc);

/* Releases what an entry point call abandoned by a fatal read error held
 * only for that call; the document stays open and closeable. */
void EndInterruptedCall(FilterProc *proc);

/* Runs the body of a reading entry point with the fatal-error landing
 * armed: when the host's AbortRead returns, the call ends here. */
typedef int16_t (*ReadingCall)(HostFile *file, FilterProc *proc);
int16_t RunReadingCall(HostFile *file, FilterProc *proc, ReadingCall call);

#endif
