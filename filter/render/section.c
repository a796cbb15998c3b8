/*
 * Section start: one slide becomes one section of vector graphics, with
 * its palette, its page rectangle and its background.
 */
#include <string.h>

#include "input/document.h"
#include "interface/routines.h"
#include "records/reader.h"
#include "render/render.h"
#include "render/traversal.h"

/* The palette for the section: scheme colours first, then the document's
 * colour table from the same index on. */
static void CGiveColors(ColorScheme *scheme, FilterProc *proc) {
  FilterData *d = &proc->Data;
  OutPaletteBegin(proc);
  uint32_t tableLast = d->Colors ? d->Colors->LastIndex : 0;
  uint32_t last = scheme->LastIndex > tableLast ? scheme->LastIndex : tableLast;
  for (uint32_t i = 0; i < d->Palette->ColorCount && i <= last; i++) {
    const ColorEntry *e = i <= scheme->LastIndex ? &scheme->Entries[i] : &d->Colors->Entries[i];
    OutPaletteColor(proc, e->Red >> 8, e->Green >> 8, e->Blue >> 8);
  }
  OutPaletteEnd(proc);
  d->PaletteSchemeLastIndex = scheme->LastIndex;
  d->Save.BackgroundColor[0] = (uint8_t)(scheme->Entries[0].Red >> 8);
  d->Save.BackgroundColor[1] = (uint8_t)(scheme->Entries[0].Green >> 8);
  d->Save.BackgroundColor[2] = (uint8_t)(scheme->Entries[0].Blue >> 8);
}

void ReadSchemeAt(uint32_t block, FilterProc *proc) {
  FilterData *d = &proc->Data;
  if (d->SchemeKept && d->SchemeBlock == block) {
    Pp2Seek(d->Reader, d->SchemeEnd, PP2_SEEK_SET);
    return;
  }
  d->SchemeKept = 0;
  /* A block outside the directory is a fatal read error; should the call
   * go on after all, what it reads depends on where the reader stood. */
  int inside = BlockInside(d, block);
  GotoBlock(block, proc);
  ReadData(&d->Scheme, RT_COLOR_SCHEME, proc);
  if (!inside) return;
  d->SchemeKept = 1;
  d->SchemeBlock = block;
  d->SchemeEnd = Pp2Tell(d->Reader);
}

static void ReadSlideRecordAt(uint32_t block, SlideRecord *slide, FilterProc *proc) {
  memset(slide, 0, sizeof *slide);
  GotoBlock(block, proc);
  ReadData(slide, RT_SLIDE, proc);
}

/* Block of scheme list entry index, or keep when the index names none. */
static uint32_t SchemeBlock(const BlockList *list, const BlockListEntry *entries,
                            uint16_t index, uint32_t keep) {
  int16_t i = (int16_t)index;
  return (i >= 0 && (uint16_t)i < list->Count && entries) ? entries[i].Block : keep;
}

static int16_t Section(HostFile *file, FilterProc *proc) {
  FilterData *d = &proc->Data;
  uint32_t header[DF_SECTION_WORDS];
  DfStartSectionWork(proc);
  OutSection(proc, DF_SECTION_VECTOR);
  if (d->Save.SlideNumber == 1) ReportSummaryInfo(file, proc);

  header[DF_SECTION_SIZE] = DF_SECTION_BYTES;
  header[DF_SECTION_LEFT] = (uint32_t)d->Document->SlideRect.Left;
  header[DF_SECTION_TOP] = (uint32_t)d->Document->SlideRect.Top;
  header[DF_SECTION_RIGHT] = (uint32_t)d->Document->SlideRect.Right;
  header[DF_SECTION_BOTTOM] = (uint32_t)d->Document->SlideRect.Bottom;
  header[DF_SECTION_XRES] = DF_UNITS_PER_INCH;
  header[DF_SECTION_YRES] = DF_UNITS_PER_INCH;
  header[DF_SECTION_OPTIONS] = DF_SECTION_OPTIONS_VALUE;
  header[DF_SECTION_COLOR2] = DF_COLOR_WHITE;
  header[DF_SECTION_BACKGROUND] = DF_BACKGROUND_PLAIN;
  header[DF_SECTION_COLOR] = DF_COLOR_PALETTE; /* palette entry 0 */
  header[DF_SECTION_GRADIENT] = 0;

  if (!SlideListed(d)) {
    /* A slide the list does not name reads as the end of the document. */
    header[DF_SECTION_COLOR2] |= DF_COLOR_HEADER_MARK;
    OutSectionHeader(proc, header);
    d->Save.ObjectPosition = 0;
    d->Save.Phase = 2;
    return 0;
  }

  BlockList schemes;
  memset(&schemes, 0, sizeof schemes);
  GotoBlock(d->Document->SchemeListBlock, proc);
  ReadData(&schemes, RT_BLOCK_LIST, proc);
  d->Scratch[SCRATCH_SCHEME_LIST] = schemes.Entries;
  const BlockListEntry *entries =
      schemes.Entries ? (const BlockListEntry *)DfGlobalLock(schemes.Entries) : NULL;

  SlideRecord slide, master;
  ReadSlideRecordAt(d->SlideList[d->Save.SlideNumber - 1], &slide, proc);
  ReadSlideRecordAt(d->Document->MasterBlock, &master, proc);

  uint16_t index = slide.FollowMasterScheme ? master.SchemeIndex : slide.SchemeIndex;
  d->Save.MasterSchemeBlock =
      SchemeBlock(&schemes, entries, master.SchemeIndex, d->Save.MasterSchemeBlock);
  d->Save.SlideSchemeBlock =
      SchemeBlock(&schemes, entries, slide.SchemeIndex, d->Save.SlideSchemeBlock);
  /* An index that names no entry keeps the previous section's scheme. */
  int16_t i = (int16_t)index;
  if (i >= 0 && (uint16_t)i < schemes.Count && entries) {
    ReadSchemeAt(entries[i].Block, proc);
  }
  CGiveColors(&d->Scheme, proc);

  if (d->Scheme.ShadeLevel != 100 && d->NewLayout) {
    header[DF_SECTION_BACKGROUND] = DF_BACKGROUND_SHADED;
    header[DF_SECTION_COLOR] = (uint32_t)d->Save.BackgroundColor[0] |
                               (uint32_t)d->Save.BackgroundColor[1] << 8 |
                               (uint32_t)d->Save.BackgroundColor[2] << 16;
    header[DF_SECTION_GRADIENT] = ProcessBackgrdGradient(&d->Scheme, &header[DF_SECTION_COLOR2],
                                                         &header[DF_SECTION_COLOR], proc);
  }
  header[DF_SECTION_COLOR2] |= DF_COLOR_HEADER_MARK;
  OutSectionHeader(proc, header);

  d->Save.ObjectPosition = 0;
  d->Save.Phase = slide.ShowMasterObjects ? 0 : 1;
  DfScratchFree(proc, SCRATCH_SCHEME_LIST);
  return 0;
}

int16_t VwStreamSection(HostFile *file, FilterProc *proc) {
  return RunReadingCall(file, proc, Section);
}
