/*
 * The instance record: everything one open document holds.
 *
 * Ownership rule of the whole filter: a block is stored in FilterData (or in
 * a record that FilterData owns) before anything that can leave the filter
 * runs, because a host may leave any entry point with longjmp from its
 * AbortRead routine, and CloseDocument must then still find and free every
 * block. No filter frame owns memory on its own.
 */
#ifndef DECKFILTER_INTERFACE_INSTANCE_H
#define DECKFILTER_INTERFACE_INSTANCE_H

#include <setjmp.h>
#include <stdint.h>

#include "deckfilter/deckfilter.h"
#include "input/pp2stream.h"
#include "platform/gmem.h"
#include "records/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One cached slide (or the master): its object array and the list that
 * chains it in drawing order. */
typedef struct ObjListEntry ObjListEntry;
struct ObjListEntry {
  ObjListEntry *next;
  ObjListEntry *prev;
  ObjectRecord *object;
  uint16_t index;
};

typedef struct SlideCache {
  DfHandle ObjectsHandle; /* ObjectRecord[Count], locked while cached */
  /* ObjListEntry[Count], then the polygon heads and further attributes
   * of the objects (one block for all, not one per object); locked while
   * cached. */
  DfHandle ListHandle;
  ObjectRecord *Objects;
  ObjListEntry *List; /* entry 0 heads the list; null for an empty list */
  uint16_t Count;
  uint8_t Built;  /* 1 once the phase's list exists (it may be empty) */
  uint32_t Bytes; /* of the document's memory the list holds */
} SlideCache;

/* Slide lists kept besides the master's: the one in use and a few used
 * just before it, for a host that steps back and forth. A host reading
 * forwards needs no list of an earlier slide again in its pass (going
 * back starts a new pass), so a long deck holds a few lists, not one per
 * slide; a list dropped here is built again from the file when asked for. */
#define DF_KEPT_LISTS 8
#define DF_KEPT_LIST_BYTES ((uint32_t)4 << 20) /* besides the one in use */

/* Working values of one read call. */
typedef struct ReadState {
  uint16_t StopAnswer;
  uint32_t BackgroundMode; /* 1 transparent, 2 opaque */
  uint8_t TransformInForce;
  uint8_t EndTransformBeforeText;
  uint8_t RotationGroupOpen;
} ReadState;

/* Blocks that live only during one call but must survive a longjmp out of
 * it: CloseDocument frees whatever is still here. */
enum {
  SCRATCH_SCHEME_LIST, /* entry block of the scheme BlockList (section start) */
  SCRATCH_TEXT_BYTES,  /* TextString of the text being drawn */
  SCRATCH_TABS,        /* tab stops of the current ruler */
  SCRATCH_TEXT_INFO,   /* TextInfo and font buffer of the text being drawn */
  SCRATCH_COUNT
};

typedef struct BlockEntry {
  uint32_t Size;   /* as read; bits 0..29 are the length */
  uint32_t Offset; /* as read; bits 0..29 are the position */
} BlockEntry;

#define DF_BLOCK_MASK 0x3FFFFFFFu

/* Font entries and rulers that texts read, kept in slots chosen by font
 * index and ruler block; rulers with more tab stops than a slot holds are
 * read again for every text. */
#define DF_KEPT_FONTS 8
#define DF_KEPT_RULERS 4
#define DF_KEPT_TABS 32

typedef struct KeptFont {
  uint8_t Kept;
  uint32_t Index; /* as the run or bullet names it */
  uint32_t CharSet;
  char Face[DF_FACE_NAME_SIZE + 1];
} KeptFont;

typedef struct KeptRuler {
  uint8_t Kept;
  uint32_t Block;
  RulerRecord Ruler; /* Tabs null: its stops are in Tabs */
  TabStop Tabs[DF_KEPT_TABS];
} KeptRuler;

/* Runs and texts name the same few fonts and rulers again and again;
 * keeping them saves a seek to the font list or ruler block and back for
 * each. They hold no block, so that a longjmp out of the filter cannot
 * leave one behind, and the document's close clears them with the rest. */
typedef struct TextCache {
  KeptFont Fonts[DF_KEPT_FONTS];
  KeptRuler Rulers[DF_KEPT_RULERS];
} TextCache;

typedef struct FilterData {
  FilterSaveData Save; /* must stay first: the host copies these 44 bytes */

  Pp2Stream *Reader;        /* the document reader */
  Pp2Stream *SummaryReader; /* only while the summary information is read */
  HostFile *SummaryStream;  /* the stream SummaryReader reads, while open */
  ColorScheme Scheme;       /* the current phase's colour scheme */
  /* The block Scheme was last read from (SchemeKept 1) and where that read
   * left the reader. A scheme is read at every section start and phase,
   * nearly always from the block read just before: reading it again over
   * its own result would change nothing but the reader's position. */
  uint8_t SchemeKept;
  uint32_t SchemeBlock;
  uint32_t SchemeEnd;

  int16_t HeaderSize, BlockCount;
  DfHandle DirectoryHandle;
  BlockEntry *Directory;
  DfHandle DocumentHandle;
  DocumentRecord *Document;
  DfHandle SlideListHandle;
  uint32_t *SlideList;      /* SlideRecord block of slide k at k - 1 */
  uint16_t SlideListLength; /* entries of SlideList */
  uint16_t SlideCount;      /* slides that reading reports */
  DfHandle HeaderInfoHandle;
  HeaderInfo *Header;
  HostFile *FileInUse;  /* the host's file or the prefix view */
  HostFile *Pp40Stream; /* the compound file's stream, when opened */
  uint16_t Pp40Open;
  HostFile *PrefixView; /* opened for the 128-byte prefix variants */
  DfHandle RulerListHandle;
  BlockList *RulerList;
  uint16_t PaletteSchemeLastIndex;
  uint32_t NewLayout, MacFormat, LatestFormat, Version201;
  DfHandle PaletteHandle;
  PaletteInfo *Palette;
  DfHandle ColorTableHandle;
  ColorTable *Colors;

  /* slide traversal */
  SlideCache *CurrentList; /* the cache entry being walked */
  uint16_t ObjectCount;    /* entries the next object array read takes */
  uint32_t OtherTextPosition;
  uint32_t ReversedOrder;
  SlideCache Master;
  DfHandle SlideCacheHandle;
  SlideCache *Slides; /* entry n - 1 for slide n */
  uint32_t SlideCacheLength;
  SlideCache Building; /* a list under construction, not yet cached */
  /* The blocks of the slide list dropped last, unlocked: a forward read
   * drops a list and builds one at every slide, and the new list takes
   * these when they are large enough instead of new blocks. They are the
   * document's memory until freed (by the next drop, idle-cache eviction
   * or close). */
  DfHandle SpareObjects, SpareList;
  uint16_t KeptLists[DF_KEPT_LISTS]; /* slides whose lists are cached, latest first */
  uint8_t KeptListCount;
  uint16_t PrefixLength;
  uint32_t DataSize; /* bytes of presentation data, measured at open */

  ReadState Read;
  DfHandle Scratch[SCRATCH_COUNT];
  /* Each slot's last block, unlocked, kept for its next use: a slide's
   * texts ask for the same few blocks again and again. */
  DfHandle ScratchSpare[SCRATCH_COUNT];
  TextCache TextCache;

  /* Memory held by this document, bounded by MemoryLimit. */
  size_t MemoryUsed;
  size_t MemoryLimit;

  /* Work of the current pass through the document, bounded by WorkLimit
   * (see DfSpend). */
  uint64_t WorkDone;
  uint64_t WorkLimit;
  uint16_t WorkSlide;   /* slide of the pass's last section start */
  uint8_t WorkRestored; /* the host restored a position since then */

  /* Where a fatal read error lands when the host's AbortRead returns. */
  jmp_buf Bail;
  uint8_t BailArmed;
  uint8_t Bailed; /* set once a read was abandoned */
} FilterData;

struct FilterProc {
  FilterData Data;
  DfRoutine Routines[DF_RTN_COUNT]; /* see RoutineSlot */
  uint32_t User1, User2;
  uint32_t Unused;
  DfHandle Handle; /* this record's own block */
};

/* Slot of output routine id (1..104), or -1. */
static inline int RoutineSlot(int id) {
  if (id >= 1 && id <= 35) return id - 1;
  if (id == 104) return 35;
  if (id >= 36 && id <= 103) return id;
  return -1;
}

/* Memory of the document: every block the document owns goes through these
 * so that MemoryLimit holds whatever the file claims. DfAlloc answers null
 * when the block would exceed the limit or cannot be had. */
DfHandle DfAlloc(FilterProc *proc, size_t size, uint32_t flags);
DfHandle DfReAlloc(FilterProc *proc, DfHandle handle, size_t size);
void DfFree(FilterProc *proc, DfHandle *handle);          /* frees and clears *handle */
void *DfScratch(FilterProc *proc, int slot, size_t size); /* locked, zeroed */
void DfScratchFree(FilterProc *proc, int slot);
void DfScratchReleaseSpares(FilterProc *proc); /* the kept blocks freed */
void DfScratchEndCall(FilterProc *proc);       /* what a call left in use freed */

/* A fatal read error: output routine 20 with 0. When the host's routine
 * returns after all, the filter leaves the current entry point itself. */
void DfAbort(FilterProc *proc);

/* Work of the document: what one pass through it costs is bounded by
 * WorkLimit, however often the file makes the filter draw the same blocks
 * (slides listed again and again, texts that lead back to themselves). A
 * unit is one output call, 16 bytes of a record's payload, or 16 bytes of
 * a table that the file sizes and no output pays for; passing the bound
 * is a fatal read error. DfSpend answers 0 when the call it pays for must
 * not be made (the bound was passed outside an entry point). */
#define DF_WORK_BASE ((uint64_t)1 << 20) /* units, whatever the data's size */
#define DF_WORK_PER_BYTE 16u             /* more units per byte of data */
int DfOverBudget(FilterProc *proc);
static inline int DfSpend(FilterProc *proc, uint32_t units) {
  FilterData *d = &proc->Data;
  d->WorkDone += units;
  return d->WorkDone <= d->WorkLimit || DfOverBudget(proc);
}
/* At a section start: after the host restored a reading position, a
 * section at or before the last one started reads again what the pass
 * read, so it starts a new pass. (A host that starts a section again
 * without going back, after an abandoned call, stays in its pass.) */
void DfStartSectionWork(FilterProc *proc);

#ifdef __cplusplus
}
#endif

#endif
