/*
 * The text family around ReadData: the text block and its text records
 * (with their run and paragraph tables), the ruler list, and the two font
 * lists. Layouts in file order; the text output (render/text.c) only asks
 * for the records and emits them.
 *
 * A text record:
 *   RulerIndex (u16), flag word (u16), 12 bytes, the head RunRecord and
 *   ParagraphRecord, 4 more bytes in Version201 files, the TextString;
 *   then a gap, the run table's header and its entries; then a gap, the
 *   paragraph table's header and its entries. A table header is a u16 and
 *   a u32 whose product is the table's size in bytes.
 */
#include <string.h>

#include "input/document.h"
#include "records/reader.h"
#include "records/records.h"

enum {
  TEXT_BLOCK_OTHERS = 14,    /* after the title's and the body's offsets and 6 bytes */
  TEXT_HEAD_SKIPPED = 12,    /* after RulerIndex and the flag word */
  TEXT_LENGTH_AT = 54,       /* the TextString's Length, Version201's 4 bytes aside */
  VERSION201_EXTRA = 4,      /* after each ParagraphRecord of Version201 files */
  TABLE_GAP = 6,             /* in front of each table header */
  TABLE_HEADER = 6,          /* the u16 and u32 of a table header */
  RUN_ENTRY_SIZE = 16,       /* u32 count + RunRecord */
  PARAGRAPH_ENTRY_SIZE = 28, /* u32 count + ParagraphRecord */
  FONT_STRIDE = 66,          /* little-endian font list: FontEntry i at 66 * i */
  MAC_FONT_HEAD = 18,        /* big-endian font list */
  MAC_FONT_ENTRY = 6         /* u16 (not used), u32 name block + 1 */
};

/* A table end held to the data: entries beyond it cannot be in the file. */
static uint32_t DataBound(uint64_t end, const FilterProc *proc) {
  uint32_t size = proc->Data.DataSize;
  return end > size ? size : (uint32_t)end;
}

/* The size of the table whose header is at the reader. */
static uint64_t TableSize(FilterProc *proc) {
  uint64_t count = Word(proc);
  uint64_t entrySize = Long(proc);
  return count * entrySize;
}

/* Skips a table whose size TableSize gave, and the gap that follows it;
 * the move wraps like every relative move. */
static void SkipTable(uint64_t size, uint32_t after, FilterProc *proc) {
  Skip(proc, (uint32_t)size + after);
}

/* Passes over the text record at position p and answers where the next one
 * starts. */
static uint32_t NextTextRecord(uint32_t p, FilterProc *proc) {
  Pp2Stream *s = proc->Data.Reader;
  Pp2Seek(s, p + TEXT_LENGTH_AT, PP2_SEEK_SET);
  if (proc->Data.Version201) Skip(proc, VERSION201_EXTRA);
  uint32_t length = Long(proc);
  Skip(proc, length + TABLE_GAP + (length & 1u));
  SkipTable(TableSize(proc), TABLE_GAP, proc);
  SkipTable(TableSize(proc), 0, proc);
  return Pp2Tell(s);
}

uint32_t LocateObjectText(uint32_t block, uint32_t kind, FilterProc *proc) {
  FilterData *d = &proc->Data;
  GotoBlock(block, proc);
  if (!BlockInside(d, block)) return Pp2Tell(d->Reader);
  uint32_t start = BlockOffset(d, block);
  uint32_t title = start + Long(proc);
  uint32_t body = start + Long(proc);
  switch (kind) {
    case 0:
      Pp2Seek(d->Reader, title, PP2_SEEK_SET);
      break;
    case 1:
      Pp2Seek(d->Reader, body, PP2_SEEK_SET);
      break;
    case 4: {
      uint32_t p = d->OtherTextPosition == 0 ? start + TEXT_BLOCK_OTHERS
                                             : NextTextRecord(d->OtherTextPosition, proc);
      /* Writers put the title's and the body's records among the other
       * texts (the title's commonly at 14); an other text is never one of
       * those two, so the walk passes over them. */
      for (int i = 0; i < 2 && (p == title || p == body); i++) p = NextTextRecord(p, proc);
      Pp2Seek(d->Reader, p, PP2_SEEK_SET);
      d->OtherTextPosition = p;
      break;
    }
    default:
      Pp2Seek(d->Reader, start, PP2_SEEK_SET);
      break;
  }
  return Pp2Tell(d->Reader);
}

void GetTextInfo(uint32_t position, TextInfo *t, FilterProc *proc) {
  Pp2Stream *s = proc->Data.Reader;
  Pp2Seek(s, position, PP2_SEEK_SET);
  t->RulerIndex = (int16_t)Word(proc);
  t->FrameFlag = FlagField(proc, Word(proc), 1, 1);
  Skip(proc, TEXT_HEAD_SKIPPED);
  ReadData(&t->HeadRun, RT_RUN, proc);
  ReadData(&t->HeadParagraph, RT_PARAGRAPH, proc);
  if (proc->Data.Version201) Skip(proc, VERSION201_EXTRA);
  ReadData(&t->String, RT_TEXT_STRING, proc);
  t->CharCount = t->String.Length;
  Skip(proc, TABLE_GAP);
  uint64_t runs = TableSize(proc);
  t->RunTablePosition = Pp2Tell(s);
  SkipTable(runs, TABLE_GAP, proc);
  /* The run table ends where the gap in front of the paragraph table's
   * header begins, which is where the reader now stands. */
  uint32_t paragraphHeader = Pp2Tell(s);
  t->RunTableEnd = t->RunTablePosition;
  if (paragraphHeader >= (uint64_t)t->RunTablePosition + TABLE_GAP)
    t->RunTableEnd = DataBound(paragraphHeader - TABLE_GAP, proc);
}

void ReadParagraphTable(TextInfo *t, FilterProc *proc) {
  uint32_t header = Pp2Tell(proc->Data.Reader);
  uint64_t end = (uint64_t)header + TABLE_HEADER + TableSize(proc);
  t->ParagraphTableEnd = DataBound(end, proc);
  t->ParagraphTablePosition = header + TABLE_HEADER;
  if ((uint64_t)header + TABLE_HEADER > t->ParagraphTableEnd)
    t->ParagraphTablePosition = t->ParagraphTableEnd;
}

/* The entry of size bytes at *entry, when the table holds it before end:
 * its character count, then the record; *entry moves past it. */
static int ReadTableEntry(uint32_t *entry, uint32_t size, uint32_t end, uint32_t *count,
                          void *record, uint32_t recordType, FilterProc *proc) {
  if ((uint64_t)*entry + size > end) return 0;
  Pp2Seek(proc->Data.Reader, *entry, PP2_SEEK_SET);
  *count = Long(proc);
  ReadData(record, recordType, proc);
  *entry += size;
  return 1;
}

int ReadRunEntry(uint32_t *entry, uint32_t end, uint32_t *count, RunRecord *run,
                 FilterProc *proc) {
  return ReadTableEntry(entry, RUN_ENTRY_SIZE, end, count, run, RT_RUN, proc);
}

int ReadParagraphEntry(uint32_t *entry, uint32_t end, uint32_t *count,
                       ParagraphRecord *paragraph, FilterProc *proc) {
  uint32_t size = PARAGRAPH_ENTRY_SIZE + (proc->Data.Version201 ? VERSION201_EXTRA : 0u);
  return ReadTableEntry(entry, size, end, count, paragraph, RT_PARAGRAPH, proc);
}

int RulerBlock(int16_t index, uint32_t *block, FilterProc *proc) {
  const BlockList *list = proc->Data.RulerList;
  if (!list || list->Count == 0 || !list->Entries) return 0;
  const BlockListEntry *e = (const BlockListEntry *)DfGlobalLock(list->Entries);
  if (!e) return 0;
  *block = e[(uint16_t)index < list->Count ? (uint16_t)index : 0].Block;
  DfGlobalUnlock(list->Entries);
  return 1;
}

int ReadRulerAt(uint32_t block, RulerRecord *ruler, FilterProc *proc) {
  FilterData *d = &proc->Data;
  uint32_t back = Pp2Tell(d->Reader);
  int found = GotoBlock(block, proc) == 0;
  ReadData(ruler, RT_RULER, proc);
  Pp2Seek(d->Reader, back, PP2_SEEK_SET);
  return found;
}

static uint32_t FontListSize(const FilterData *d) {
  uint32_t block = d->Document->FontListBlock;
  return BlockInside(d, block) ? BlockSize(d, block) : 0;
}

int ReadWindowsFont(uint32_t index, FontEntry *font, FilterProc *proc) {
  FilterData *d = &proc->Data;
  /* The list has no count: an entry that does not start inside its block
   * is not a font of this document, and the first font stands in. */
  if ((uint64_t)FONT_STRIDE * index >= FontListSize(d)) index = 0;
  memset(font, 0, sizeof *font);
  int found = GotoBlock(d->Document->FontListBlock, proc) == 0;
  Skip(proc, FONT_STRIDE * index);
  ReadData(font, RT_FONT_ENTRY, proc);
  return found;
}

int ReadMacFont(uint32_t index, char face[DF_FACE_NAME_SIZE + 1], FilterProc *proc) {
  FilterData *d = &proc->Data;
  if ((uint64_t)MAC_FONT_HEAD + (uint64_t)MAC_FONT_ENTRY * index + MAC_FONT_ENTRY >
      FontListSize(d))
    index = 0;
  memset(face, 0, DF_FACE_NAME_SIZE + 1);
  int found = GotoBlock(d->Document->FontListBlock, proc) == 0;
  Skip(proc, MAC_FONT_HEAD + MAC_FONT_ENTRY * index);
  (void)Word(proc);
  uint32_t nameBlock = Long(proc);
  found &= GotoBlock(nameBlock - 1u, proc) == 0;
  uint32_t length = Byte(proc);
  if (length > DF_FACE_NAME_SIZE) length = DF_FACE_NAME_SIZE;
  for (uint32_t i = 0; i < length; i++) {
    uint16_t c = Pp2Getc(d->Reader);
    if (c == 0xFFFF) break;
    face[i] = (char)c;
  }
  return found;
}
