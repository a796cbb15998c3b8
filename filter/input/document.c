/*
 * Opening a document: container, byte order, header, block directory and
 * the document-level records that stay loaded until close. Every failed
 * open and every close goes through CloseDocument.
 */
#include "input/document.h"

#include <string.h>

#include "interface/routines.h"
#include "records/reader.h"

typedef struct FormatFlags {
  uint16_t FileId;
  uint8_t NewLayout, MacFormat, LatestFormat;
} FormatFlags;

/* Ids outside this table are read like DF_FORMAT_LE3. */
static const FormatFlags FormatFlagTable[] = {
    {DF_FORMAT_LE4, 1, 0, 0}, {DF_FORMAT_LE3, 0, 0, 0},       {DF_FORMAT_BE4, 1, 1, 0},
    {DF_FORMAT_BE3, 0, 1, 0}, {DF_FORMAT_LE_LATEST, 1, 0, 1}, {DF_FORMAT_BE_LATEST, 1, 1, 1},
};

/* The flags are cleared before the lookup, so an id without a row ends with the same three zeros
   as the DF_FORMAT_LE3 row. */
static void SetFormatFlags(FilterData *d, uint16_t fileId) {
  d->NewLayout = d->MacFormat = d->LatestFormat = 0;
  for (size_t i = 0; i < sizeof FormatFlagTable / sizeof FormatFlagTable[0]; i++) {
    if (FormatFlagTable[i].FileId == fileId) {
      d->NewLayout = FormatFlagTable[i].NewLayout;
      d->MacFormat = FormatFlagTable[i].MacFormat;
      d->LatestFormat = FormatFlagTable[i].LatestFormat;
    }
  }
}

/* A block of its own, locked for as long as the document holds it. */
static void *AllocRecord(FilterProc *proc, DfHandle *handle, size_t size) {
  *handle = DfAlloc(proc, size, DF_GMEM_ZEROINIT);
  /* The handle is stored in the document even when this returns NULL, so callers can just fail and
     leave the freeing to CloseDocument. */
  return *handle ? DfGlobalLock(*handle) : NULL;
}

/* Undoes AllocRecord: the lock held since then is released before the block is freed. A zero
   handle is skipped, which lets CloseDocument run on a half-opened document. */
static void FreeRecord(FilterProc *proc, DfHandle *handle) {
  if (!*handle) return;
  DfGlobalUnlock(*handle);
  DfFree(proc, handle);
}

/* Reports a bad block instead of aborting, so that VwStreamOpen can clean up through FailOpen and
   return a code. */
int StreamOpenGotoBlock(uint32_t block, FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (!BlockInside(d, block)) return 1;
  Pp2Seek(d->Reader, BlockOffset(d, block), PP2_SEEK_SET);
  return 0;
}

int16_t GotoBlock(uint32_t block, FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (!BlockInside(d, block)) {
    DfAbort(proc);
    /* Only reached outside an entry point (internal callers in tests):
     * the reader stays where it is and nothing outside is read. */
    return -1;
  }
  return Pp2Seek(d->Reader, BlockOffset(d, block), PP2_SEEK_SET);
}

/* Size of the data the reader reads, so that texts and counts can be held
 * to what the data can hold. */
static uint32_t MeasureData(HostFile *file) {
  /* 0xFFFFFFFF stands for a size the host could not tell; VwStreamOpen then works out its limits
     as if the data had 0 bytes. The file is rewound in both cases. */
  uint32_t size = 0;
  if (file->Seek(file, DF_SEEK_FROM_END, 0) != 0 || file->Tell(file, &size) != 0)
    size = 0xFFFFFFFFu;
  file->Seek(file, DF_SEEK_FROM_START, 0);
  return size;
}

/* Finds the byte order, then reads the file header, the header info and the block directory, in
   the order they are stored. Returns 1 on a wrong magic number or a failed allocation and frees
   nothing itself. */
int ReadHeader(FilterProc *proc) {
  FilterData *d = &proc->Data;
  HostSeek(d->Reader->File, 0, DF_SEEK_FROM_START);
  Pp2Seek(d->Reader, 0, PP2_SEEK_SET);
  uint16_t first = Pp2Getc(d->Reader);
  Pp2Seek(d->Reader, 0, PP2_SEEK_SET);
  if (first == DF_MAGIC_LE_FIRST_BYTE) {
    d->ReversedOrder = 0;
  } else {
    /* Every other first byte ends up here, even the 0xFFFF that Pp2Getc gives for an empty file.
       The magic number check below decides whether the data is a presentation. */
    d->ReversedOrder = 1;
  }
  FileHeader header;
  memset(&header, 0, sizeof header);
  ReadData(&header, RT_FILE_HEADER, proc);
  d->Header = (HeaderInfo *)AllocRecord(proc, &d->HeaderInfoHandle, sizeof(HeaderInfo));
  if (header.Magic != DF_PRESENTATION_MAGIC || !d->Header) return 1;
  ReadData(d->Header, RT_HEADER_INFO, proc);
  /* Other versions leave the flag as it was, which during an open is the 0 set by CloseDocument. */
  if (d->Header->Version == 201)
    d->Version201 = 1;
  else if (d->Header->Version == 102)
    d->Version201 = 0;
  Skip(proc, (uint32_t)((int32_t)header.HeaderSize - 8));
  d->BlockCount = header.BlockCount;
  d->HeaderSize = header.HeaderSize;
  /* A negative count gives an empty directory. BlockInside refuses every block for such a count,
     so the directory is not indexed. */
  size_t entries = header.BlockCount > 0 ? (size_t)header.BlockCount : 0;
  /* At least one entry is allocated, so that NULL means a failed allocation and not an empty
     directory. */
  d->Directory = (BlockEntry *)AllocRecord(proc, &d->DirectoryHandle,
                                           (entries ? entries : 1) * sizeof(BlockEntry));
  if (!d->Directory) return 1;
  for (size_t i = 0; i < entries; i++) {
    /* An entry is 8 bytes, size first and then offset. Both are stored unmasked; BlockSize and
       BlockOffset apply DF_BLOCK_MASK on use. */
    Fields f = RecordFields(proc, 8);
    d->Directory[i].Size = FieldLong(&f);
    d->Directory[i].Offset = FieldLong(&f);
  }
  return 0;
}

/* Follows three steps: the slide list block names a directory block, that block lists n
   references, and the block behind each reference holds the number that finally stays in
   SlideList. */
int GetSlideList(FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (StreamOpenGotoBlock(d->Document->SlideListBlock, proc)) return 1;
  Skip(proc, 6);
  uint32_t directoryBlock = Long(proc);
  (void)Word(proc);
  d->SlideCount = Word(proc);
  if (StreamOpenGotoBlock(directoryBlock, proc)) return 1;
  uint16_t n = Word(proc);
  d->SlideList =
      (uint32_t *)AllocRecord(proc, &d->SlideListHandle, (n ? n : 1) * sizeof(uint32_t));
  if (!d->SlideList) return 1;
  d->SlideListLength = n;
  /* With the count word this passes 16 bytes. The entries are 16 bytes each with the block number
     in the last four, so entry 0 has it at offset 28 and entry 1 at 44. */
  Skip(proc, 14);
  for (uint32_t i = 0; i < n; i++) {
    Skip(proc, 12);
    d->SlideList[i] = Long(proc);
  }
  /* A second pass, because visiting a referenced block moves the reader away from the list. Each
     reference is replaced in place by the long at offset 8 of its block. */
  for (uint32_t i = 0; i < n; i++) {
    if (StreamOpenGotoBlock(d->SlideList[i], proc)) return 1;
    Skip(proc, 8);
    d->SlideList[i] = Long(proc);
  }
  /* Slides beyond the list have no slide record: the document ends with
   * the last slide it lists. */
  if (d->SlideCount > n) d->SlideCount = n;
  return 0;
}

static int16_t FailOpen(FilterProc *proc, int16_t result) {
  CloseDocument(proc);
  return result;
}

int16_t VwStreamOpen(HostFile *file, uint16_t fileId, void *reserved, FileInfo *fileInfo,
                     FilterProc *proc) {
  (void)reserved;
  if (!proc) return DF_OPEN_NOT_READABLE;
  /* Drops whatever an earlier open left in proc. It reads the handles in proc->Data, so that must
     be zeroed before the first open. */
  CloseDocument(proc);
  FilterData *d = &proc->Data;
  if (fileInfo) fileInfo->SectionKind = DF_SECTION_VECTOR;
  if (!file) return DF_OPEN_NOT_READABLE;

  d->FileInUse = file;
  if (fileId == DF_FORMAT_PREFIX3 || fileId == DF_FORMAT_PREFIX4) {
    SubFileSpec request;
    memset(&request, 0, sizeof request);
    request.Parent = file;
    request.u.Range.Start = DF_PREFIX_BYTES;
    request.u.Range.Length = DF_RANGE_TO_END;
    HostFile *view = NULL;
    if (file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1) != 0 || !view)
      return FailOpen(proc, DF_OPEN_NOT_READABLE);
    d->PrefixView = view;
    d->FileInUse = view;
    /* CloseDocument closes PrefixView only when this is set, so it has to go with the view. The id
       is then changed to the plain one, since the flag table has no row for the prefixed ids. */
    d->PrefixLength = DF_PREFIX_BYTES;
    fileId = fileId == DF_FORMAT_PREFIX3 ? DF_FORMAT_BE3 : DF_FORMAT_BE4;
  }
  SetFormatFlags(d, fileId);
  if (fileInfo) {
    fileInfo->FileCharSet = DF_CHARSET_WESTERN;
    memset(fileInfo->FormatName, 0, sizeof fileInfo->FormatName);
    memcpy(fileInfo->FormatName, DF_FORMAT_NAME, sizeof DF_FORMAT_NAME);
  }

  HostFile *data = d->FileInUse;
  if (data->QueryFile(data, DF_QUERY_IS_COMPOUND, NULL) == 0) {
    SubFileSpec request;
    memset(&request, 0, sizeof request);
    request.Parent = data;
    memcpy(request.u.StreamName, DF_DATA_STREAM_NAME, sizeof DF_DATA_STREAM_NAME);
    HostFile *stream = NULL;
    if (data->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1) != 0 || !stream)
      return FailOpen(proc, DF_OPEN_NO_PP40);
    /* From here on the reader works on the stream inside the compound file, while FileInUse stays
       on the file around it. */
    d->Pp40Stream = stream;
    d->Pp40Open = 1;
    data = stream;
  }
  d->Reader = OpenReader(proc, data);
  if (!d->Reader) return FailOpen(proc, DF_OPEN_NOT_READABLE);
  d->Save.SlideNumber = 1;

  d->DataSize = MeasureData(data);
  /* A document holds at most 64 MiB plus 16 times its data, and a pass
   * through it costs at most 1 Mi units of work plus 16 per byte. */
  uint64_t measured = d->DataSize == 0xFFFFFFFFu ? 0 : d->DataSize;
  /* For 1 MiB of data this is 64 + 16 = 80 MiB. The sum is made in 64 bits and then cut to
     SIZE_MAX, for hosts where size_t is narrower. */
  uint64_t limit = ((uint64_t)64 << 20) + 16u * measured;
  d->MemoryLimit = limit > (uint64_t)SIZE_MAX ? SIZE_MAX : (size_t)limit;
  d->WorkLimit = DF_WORK_BASE + DF_WORK_PER_BYTE * measured;

  if (ReadHeader(proc)) return FailOpen(proc, DF_OPEN_NOT_READABLE);

  d->Document = (DocumentRecord *)AllocRecord(proc, &d->DocumentHandle, sizeof(DocumentRecord));
  /* A negative block number such as -1 turns into 0xFFFFFFFF, which BlockInside refuses. */
  if (!d->Document || StreamOpenGotoBlock((uint32_t)(int32_t)d->Header->DocumentBlock, proc))
    return FailOpen(proc, DF_OPEN_NOT_READABLE);
  ReadData(d->Document, RT_DOCUMENT, proc);

  if (GetSlideList(proc)) return FailOpen(proc, DF_OPEN_NOT_READABLE);

  if (StreamOpenGotoBlock(d->Document->MasterInfoBlock, proc))
    return FailOpen(proc, DF_OPEN_NOT_READABLE);
  Skip(proc, 8);
  /* Only this one number is wanted from the master info block. It is kept in the document record,
     which therefore has to be read first. */
  d->Document->MasterBlock = Long(proc);

  d->Palette = (PaletteInfo *)AllocRecord(proc, &d->PaletteHandle, sizeof(PaletteInfo));
  if (!d->Palette || StreamOpenGotoBlock(d->Document->PaletteBlock, proc))
    return FailOpen(proc, DF_OPEN_NOT_READABLE);
  ReadData(d->Palette, RT_PALETTE_INFO, proc);

  d->Colors = (ColorTable *)AllocRecord(proc, &d->ColorTableHandle, sizeof(ColorTable));
  /* The color table is reached through the palette record, so the palette has to be read before
     it. */
  if (!d->Colors || StreamOpenGotoBlock(d->Palette->ColorTableBlock, proc))
    return FailOpen(proc, DF_OPEN_NOT_READABLE);
  ReadData(d->Colors, RT_COLOR_TABLE, proc);

  d->RulerList = (BlockList *)AllocRecord(proc, &d->RulerListHandle, sizeof(BlockList));
  if (!d->RulerList || StreamOpenGotoBlock(d->Document->RulerListBlock, proc))
    return FailOpen(proc, DF_OPEN_NOT_READABLE);
  ReadData(d->RulerList, RT_BLOCK_LIST, proc);

  /* The per-slide cache starts with one empty entry. */
  d->Slides = (SlideCache *)AllocRecord(proc, &d->SlideCacheHandle, sizeof(SlideCache));
  if (!d->Slides) return FailOpen(proc, DF_OPEN_NOT_READABLE);
  d->SlideCacheLength = 1;
  return DF_OPEN_OK;
}

/* The point blocks hang on the object records, so they must go while the object block is still
   locked and readable. */
static void FreePolygonPoints(FilterProc *proc, SlideCache *cache) {
  if (!cache->Objects) return;
  for (uint32_t i = 0; i < cache->Count; i++) {
    ObjectRecord *o = &cache->Objects[i];
    if (o->Poly) DfFree(proc, &o->Poly->Points);
  }
}

/* Ends with the entry zeroed, so freeing the same entry again finds no handles and does nothing. */
void FreeSlideCache(FilterProc *proc, SlideCache *cache) {
  FreePolygonPoints(proc, cache);
  FreeRecord(proc, &cache->ObjectsHandle);
  FreeRecord(proc, &cache->ListHandle);
  memset(cache, 0, sizeof *cache);
}

/* Spare blocks were unlocked by RecycleSlideCache, so unlike in FreeRecord there is no lock to
   release. */
static void FreeSpareList(FilterProc *proc) {
  DfFree(proc, &proc->Data.SpareObjects);
  DfFree(proc, &proc->Data.SpareList);
}

/* Only one spare pair is kept, and the older pair is freed to make room. A cache that lacks either
   block is freed outright, since the spares are kept as a pair. */
void RecycleSlideCache(FilterProc *proc, SlideCache *cache) {
  FilterData *d = &proc->Data;
  if (!cache->ObjectsHandle || !cache->ListHandle) {
    FreeSlideCache(proc, cache);
    return;
  }
  FreePolygonPoints(proc, cache);
  FreeSpareList(proc);
  DfGlobalUnlock(cache->ObjectsHandle);
  DfGlobalUnlock(cache->ListHandle);
  d->SpareObjects = cache->ObjectsHandle;
  d->SpareList = cache->ListHandle;
  memset(cache, 0, sizeof *cache);
}

/* CurrentList is compared by address with the master and with each slide entry, and the match is
   left alone. Building is not touched here. */
void EvictIdleCaches(FilterProc *proc) {
  FilterData *d = &proc->Data;
  DfScratchReleaseSpares(proc);
  FreeSpareList(proc);
  if (&d->Master != d->CurrentList) FreeSlideCache(proc, &d->Master);
  /* Only the list in use is left to keep. */
  d->KeptListCount = 0;
  for (uint32_t i = 0; d->Slides && i < d->SlideCacheLength; i++) {
    if (&d->Slides[i] != d->CurrentList) {
      FreeSlideCache(proc, &d->Slides[i]);
    } else {
      /* Kept lists are numbered from 1, so the entry at index 4 is noted as 5. When the master is
         the current list, the count stays 0. */
      d->KeptLists[0] = (uint16_t)(i + 1);
      d->KeptListCount = 1;
    }
  }
}

static void CloseSubFile(HostFile **file) {
  if (*file) (*file)->Close(*file);
  *file = NULL;
}

/* Pp2Open takes its block from DfGlobalAlloc without knowing the document, so the size is added to
   MemoryUsed here and taken off again in CloseReader. */
Pp2Stream *OpenReader(FilterProc *proc, HostFile *file) {
  Pp2Stream *reader = Pp2Open(file);
  if (reader) proc->Data.MemoryUsed += sizeof *reader;
  return reader;
}

void CloseReader(FilterProc *proc, Pp2Stream **reader) {
  if (!*reader) return;
  Pp2Close(*reader);
  *reader = NULL;
  /* sizeof looks only at the type, so the pointer just set to NULL is not followed. The
     subtraction stops at 0 instead of wrapping round. */
  size_t *used = &proc->Data.MemoryUsed;
  *used -= sizeof **reader <= *used ? sizeof **reader : *used;
}

/* Works from any stage of an open, because each step skips what was not set up. The readers go
   before the streams they read, and the inner stream before the prefix view it may have been
   opened from. The host file passed to VwStreamOpen is not closed here. */
void CloseDocument(FilterProc *proc) {
  FilterData *d = &proc->Data;
  CloseReader(proc, &d->Reader);
  if (d->Pp40Open) CloseSubFile(&d->Pp40Stream);
  CloseReader(proc, &d->SummaryReader);
  CloseSubFile(&d->SummaryStream);
  if (d->PrefixLength) CloseSubFile(&d->PrefixView);

  FreeRecord(proc, &d->DocumentHandle);
  FreeRecord(proc, &d->PaletteHandle);
  FreeRecord(proc, &d->ColorTableHandle);
  /* The entries are reached only through the ruler record, so they are freed before it. */
  if (d->RulerList) DfFree(proc, &d->RulerList->Entries);
  FreeRecord(proc, &d->RulerListHandle);
  FreeRecord(proc, &d->SlideListHandle);
  FreeRecord(proc, &d->HeaderInfoHandle);
  FreeRecord(proc, &d->DirectoryHandle);

  /* The lists go before the block of cache entries that holds their handles. */
  for (uint32_t i = 0; d->Slides && i < d->SlideCacheLength; i++)
    FreeSlideCache(proc, &d->Slides[i]);
  FreeRecord(proc, &d->SlideCacheHandle);
  FreeSlideCache(proc, &d->Master);
  FreeSlideCache(proc, &d->Building);
  FreeSpareList(proc);
  DfScratchEndCall(proc);
  DfScratchReleaseSpares(proc);

  /* Has to come last, as it wipes the handles. It also resets the limits, counts and flags for the
     next open. */
  memset(d, 0, sizeof *d);
}
