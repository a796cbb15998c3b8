/*
 * Text frames: rulers, paragraphs, bullets, runs and characters.
 *
 * Everything one text needs while it is drawn (the TextInfo with the text
 * bytes, the ruler's tab stops, the working state and the font buffer)
 * lives in scratch slots, so a host that leaves by longjmp in the middle
 * of a text leaves nothing behind. Font entries and rulers once read are
 * kept beside the document (TextCache), in no block of their own.
 *
 * Counts read from the text record are held to what the record can hold:
 * characters to the bytes actually read, runs to the run table, paragraphs
 * to the paragraph table. Every step of the character loop consumes a byte
 * or a table entry, so no text loops without end.
 */
#include <string.h>

#include "interface/routines.h"
#include "records/records.h"
#include "render/render.h"

enum {
  TEXT_INSET_X = 58, /* margins of an object without further attributes */
  TEXT_INSET_Y = 29,
  MAX_OUTLINE_LEVEL = 4,
  RUN_ROOM = 128 /* characters a run call carries at most */
};

/* The text being drawn. */
typedef struct TextWork {
  TextInfo Info;
  RulerRecord Ruler;
  ParagraphRecord Paragraph;
  RunRecord Run;
  const uint8_t *Bytes;
  uint16_t Count;    /* characters the text can use: its 16-bit count, at most Stored */
  uint16_t Position; /* characters taken up; the text pointer is Bytes + Position */
  uint16_t RunEnd;   /* character where the current run ends */
  uint32_t ParagraphEnd;
  uint32_t RunEntry, ParagraphEntry; /* stream positions of the next table entries */
  uint16_t PendingLead;              /* lead byte * 256, or 0 */
  uint8_t HaveRun;
  uint8_t BulletPending;
  uint8_t FontLoaded; /* a segment was sent: the text ends with a break */
  uint32_t CharSet;   /* host character set of the current font */
  uint32_t Indent1, Indent2;
  char Face[DF_FACE_NAME_SIZE + 1]; /* room for a 32-byte Macintosh name and its NUL */
  FontEntry Font;                   /* the buffer fonts are read into */
  uint16_t Codes[RUN_ROOM];         /* the run being gathered, for a host that takes runs */
} TextWork;

int LeadByte(uint32_t charSet, uint8_t byte, FilterProc *proc) {
  if (proc->Data.ReversedOrder) return 0;
  switch (charSet) {
    case DF_CHARSET_SHIFT_JIS:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case DF_CHARSET_GB2312:
      return (byte >= 0xA1 && byte <= 0xA9) || (byte >= 0xB0 && byte <= 0xF7);
    case DF_CHARSET_HANGUL:
      return (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xB0 && byte <= 0xC8) ||
             (byte >= 0xCA && byte <= 0xFD);
    case DF_CHARSET_BIG5:
      return (byte >= 0xA1 && byte <= 0xC6) || (byte >= 0xC9 && byte <= 0xF9);
    default:
      return 0;
  }
}

static uint32_t Saturate(uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
}

static void *LockedAddress(DfHandle h) {
  /* Scratch blocks stay locked from DfScratch on; this lock only asks for
   * the address. */
  void *p = h ? DfGlobalLock(h) : NULL;
  if (p) DfGlobalUnlock(h);
  return p;
}

/* ---- fonts ------------------------------------------------------------ */

/* The font loaders answer 1 when what they read depends on the index
 * alone, so that it may be kept for the next run that names it. */
static int LoadWindowsFont(TextWork *w, uint32_t index, FilterProc *proc) {
  FontEntry *f = &w->Font;
  int found = ReadWindowsFont(index, f, proc);
  memcpy(w->Face, f->FaceName, DF_FACE_NAME_SIZE);
  w->Face[DF_FACE_NAME_SIZE - 1] = 0;
  w->CharSet = f->CharSet;
  return found;
}

static int LoadMacFont(TextWork *w, uint32_t index, FilterProc *proc) {
  /* The list names no character set, and none is sent for these texts. */
  w->CharSet = DF_CHARSET_WESTERN;
  return ReadMacFont(index, w->Face, proc);
}

/* Leaves the reader anywhere: what reads next seeks first. */
static void LoadFont(TextWork *w, uint32_t index, FilterProc *proc) {
  KeptFont *k = &proc->Data.TextCache.Fonts[index % DF_KEPT_FONTS];
  w->FontLoaded = 1;
  if (k->Kept && k->Index == index) {
    memcpy(w->Face, k->Face, sizeof w->Face);
    w->CharSet = k->CharSet;
  } else {
    k->Kept = 0;
    int found = proc->Data.ReversedOrder ? LoadMacFont(w, index, proc)
                                         : LoadWindowsFont(w, index, proc);
    memcpy(k->Face, w->Face, sizeof k->Face);
    k->CharSet = w->CharSet;
    k->Index = index;
    k->Kept = (uint8_t)found;
  }
  if (!proc->Data.ReversedOrder) OutCharacterSet(proc, w->CharSet);
}

/* ---- paragraphs -------------------------------------------------------- */

static void SendSpacing(uint32_t code, int16_t v, int32_t unitAbove, int32_t unitBelow,
                        FilterProc *proc) {
  if (v > 0)
    OutTextAttribute(proc, code, unitAbove, (int32_t)v * 240 / 100, 0);
  else
    OutTextAttribute(proc, code, unitBelow, -((int32_t)v * 75) / 10, 0);
}

static void SendAllSpacing(const ParagraphRecord *p, FilterProc *proc) {
  SendSpacing(DF_TEXT_LINE_SPACING, p->LineSpacing, DF_LINE_SPACING_LINES,
              DF_LINE_SPACING_FIXED, proc);
  SendSpacing(DF_TEXT_SPACE_BEFORE, p->SpaceBefore, DF_SPACE_LINES, DF_SPACE_FIXED, proc);
  SendSpacing(DF_TEXT_SPACE_AFTER, p->SpaceAfter, DF_SPACE_LINES, DF_SPACE_FIXED, proc);
}

/* The file gives 1 centre, 2 right, 3 justified; anything else is left. */
static int32_t AlignmentCode(uint16_t alignment) {
  switch (alignment) {
    case 1:
      return DF_ALIGN_CENTER;
    case 2:
      return DF_ALIGN_RIGHT;
    case 3:
      return DF_ALIGN_JUSTIFY;
    default:
      return DF_ALIGN_LEFT;
  }
}

static void SendParagraph(TextWork *w, int first, FilterProc *proc) {
  const ParagraphRecord *p = &w->Paragraph;
  /* The ruler has indents for five outline levels; deeper levels take the
   * deepest it has. */
  uint32_t level = p->OutlineLevel & 0xFFu;
  if (level > MAX_OUTLINE_LEVEL) level = MAX_OUTLINE_LEVEL;
  w->Indent1 = w->Ruler.Indents[level][0];
  w->Indent2 = w->Ruler.Indents[level][1];
  if (!first) SendAllSpacing(p, proc);
  OutTextAttribute(proc, DF_TEXT_INDENTS, (int32_t)w->Indent1, 0, (int32_t)w->Indent2);
  if (first) SendAllSpacing(p, proc);
  OutTextAttribute(proc, DF_TEXT_ALIGNMENT, AlignmentCode(p->Alignment), 0, 0);
  w->BulletPending = p->BulletOn != 0;
}

/* Reads the next paragraph entry; 0 when the table holds no further entry
 * (the paragraph in force then goes on to the end). */
static int NextParagraphEntry(TextWork *w, FilterProc *proc) {
  uint32_t count = 0;
  if (!ReadParagraphEntry(&w->ParagraphEntry, w->Info.ParagraphTableEnd, &count, &w->Paragraph,
                          proc))
    return 0;
  w->ParagraphEnd = Saturate((uint64_t)w->ParagraphEnd + count);
  return 1;
}

static void FirstParagraph(TextWork *w, FilterProc *proc) {
  ReadParagraphTable(&w->Info, proc);
  w->ParagraphEntry = w->Info.ParagraphTablePosition;
  /* A record without paragraph entries keeps its head paragraph. */
  if (!NextParagraphEntry(w, proc)) {
    w->Paragraph = w->Info.HeadParagraph;
    w->ParagraphEnd = 0xFFFFFFFFu;
  }
  SendParagraph(w, 1, proc);
}

static void NextParagraph(TextWork *w, FilterProc *proc) {
  if (NextParagraphEntry(w, proc)) SendParagraph(w, 0, proc);
}

/* ---- ruler -------------------------------------------------------------- */

/* Host tab kinds of TabKind 0, 1 and 2 */
static const int32_t TabKinds[3] = {DF_TAB_ON_CHARACTER, DF_TAB_RIGHT, DF_TAB_CENTER};

/* The ruler of block into w->Ruler, and its tab stops; kept ones are not
 * read again. */
static const TabStop *LoadRuler(TextWork *w, uint32_t block, FilterProc *proc) {
  FilterData *d = &proc->Data;
  KeptRuler *k = &d->TextCache.Rulers[block % DF_KEPT_RULERS];
  RulerRecord *r = &w->Ruler;
  if (k->Kept && k->Block == block) {
    *r = k->Ruler;
    return k->Tabs;
  }
  k->Kept = 0;
  int found = ReadRulerAt(block, r, proc);
  const TabStop *tabs = (const TabStop *)LockedAddress(r->Tabs);
  /* A ruler whose stops found no room this time may find it next time. */
  if (found && !r->TabsPassedOver && r->TabCount <= DF_KEPT_TABS) {
    k->Ruler = *r;
    k->Ruler.Tabs = NULL;
    if (r->TabCount > 0 && tabs) memcpy(k->Tabs, tabs, (size_t)r->TabCount * sizeof *tabs);
    k->Block = block;
    k->Kept = 1;
  }
  return tabs;
}

static void SendRuler(TextWork *w, FilterProc *proc) {
  FilterData *d = &proc->Data;
  RulerRecord *r = &w->Ruler;
  /* Without a ruler the text has no indents and no tab stops. */
  memset(r, 0, sizeof *r);
  const TabStop *tabs = NULL;
  uint32_t block = 0;
  if (w->Info.RulerIndex < 0) {
    DfAbort(proc);
  } else if (RulerBlock(w->Info.RulerIndex, &block, proc)) {
    tabs = LoadRuler(w, block, proc);
  }

  OutTextAttribute(proc, DF_TEXT_DEFAULT_TAB, r->DefaultTab, 0, 0);
  if (r->TabCount > 0 && tabs) {
    d->Save.TabsSet = 1;
    OutTextAttribute(proc, DF_TEXT_TABS_BEGIN, 0, 0, 0);
    for (int16_t i = 0; i < r->TabCount; i++) {
      /* TabKind 0 aligns on the decimal point; unknown kinds are left tabs. */
      uint32_t kind = tabs[i].TabKind;
      int32_t tab[DF_TAB_WORDS] = {0};
      tab[DF_TAB_KIND] = kind < 3 ? TabKinds[kind] : DF_TAB_LEFT;
      tab[DF_TAB_CHARACTER] = kind == 0 ? '.' : 0;
      tab[DF_TAB_POSITION] = tabs[i].Position;
      OutTabStop(proc, tab);
    }
    OutTextAttribute(proc, DF_TEXT_TABS_END, 0, 0, 0);
  } else if (d->Save.TabsSet == 1) {
    /* The host keeps the last list: clear it once. */
    d->Save.TabsSet = 0;
    OutTextAttribute(proc, DF_TEXT_TABS_BEGIN, 0, 0, 0);
    OutTextAttribute(proc, DF_TEXT_TABS_END, 0, 0, 0);
  }
  DfScratchFree(proc, SCRATCH_TABS);
  r->Tabs = NULL;
}

/* ---- runs and characters ------------------------------------------------ */

static void SendCharacterAttributes(TextWork *w, FilterProc *proc) {
  const RunRecord *run = &w->Run;
  /* The run's font index is signed: a negative one names no font. */
  LoadFont(w, (uint32_t)(int32_t)(int16_t)run->FontIndex, proc);
  OutFontName(proc, w->Face);
  OutTextAttribute(proc, DF_TEXT_SIZE, (uint16_t)(run->FontSize * 8u), 0, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_BOLD, run->Style & 1u, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_ITALIC, run->Style >> 1 & 1u, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_UNDERLINE, run->Style >> 2 & 1u, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_SHADOW, run->Style >> 8 & 1u, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_RAISED, run->BaselineOffset > 0, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_LOWERED, run->BaselineOffset < 0, 0);
  OutTextAttribute(proc, DF_TEXT_RUN_EXTRA, 1, run->Extra, 0);
  OutTextColor(proc, SelectColor((uint32_t)(int32_t)run->ColorIndex, proc));
  EmitRunExtension(run, proc);
}

static void SendBullet(TextWork *w, FilterProc *proc) {
  FilterData *d = &proc->Data;
  const ParagraphRecord *p = &w->Paragraph;
  const RunRecord *run = &w->Run;
  LoadFont(w, p->BulletHasFont ? p->BulletFont : run->FontIndex, proc);
  OutTagBegin(proc, DF_TAG_BULLET, d->Save.BulletNumber, NULL);
  OutFontName(proc, w->Face);

  int32_t size = (int32_t)(int16_t)run->FontSize * 8;
  if (p->BulletHasSize) {
    if (p->BulletSize >= 0)
      size = (int16_t)(uint16_t)((int64_t)(int16_t)run->FontSize * p->BulletSize * 8 / 100);
    else
      /* A negative size is a size of its own, in points, not a percentage. */
      size = -(int32_t)p->BulletSize * 8;
  }
  OutTextAttribute(proc, DF_TEXT_SIZE, (uint16_t)size, 0, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_ITALIC, 0, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_BOLD, run->Style & 1u, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_UNDERLINE, 0, 0);
  OutTextAttribute(proc, DF_TEXT_STYLE, DF_STYLE_SHADOW, 0, 0);
  uint32_t colour = p->BulletHasColor ? p->BulletColor : (uint32_t)(int32_t)run->ColorIndex;
  OutTextColor(proc, SelectColor(colour, proc));
  OutTextAttribute(proc, DF_TEXT_BULLET_END, DF_PARAGRAPH_KIND, 0, 0);
  OutTagEnd(proc, DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);

  /* A double-byte bullet keeps its first byte low, unlike text codes. */
  uint32_t ch = p->BulletChar[0];
  if (LeadByte(w->CharSet, p->BulletChar[0], proc)) ch |= (uint32_t)p->BulletChar[1] << 8;
  uint32_t bullet[DF_BULLET_WORDS] = {0};
  bullet[DF_BULLET_CHARACTER] = ch;
  bullet[DF_BULLET_OFFSET] = w->Indent1 - w->Indent2;
  bullet[DF_BULLET_NUMBER] = d->Save.BulletNumber;
  bullet[DF_BULLET_EIGHT] = 8;
  OutBullet(proc, bullet);
  OutTextAttribute(proc, DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 1);
  d->Save.BulletNumber++;
}

/* Reads the next run; answers 0 for a run of no characters, which leaves
 * the run in force as it is. When the run table is used up, the run in
 * force (the head run if none was read) covers the rest of the text. */
static int NextRun(TextWork *w, FilterProc *proc) {
  uint32_t n = 0;
  RunRecord run;
  if (!ReadRunEntry(&w->RunEntry, w->Info.RunTableEnd, &n, &run, proc)) {
    if (!w->HaveRun) w->Run = w->Info.HeadRun;
    w->HaveRun = 1;
    w->RunEnd = w->Count;
    return 1;
  }
  if (n == 0) return 0;
  w->Run = run;
  w->HaveRun = 1;
  uint64_t end = (uint64_t)w->Position + n;
  w->RunEnd = end < w->Count ? (uint16_t)end : w->Count;
  return 1;
}

static void EmitByte(TextWork *w, uint8_t ch, FilterProc *proc) {
  if (w->PendingLead) {
    OutCharacter(proc, (uint16_t)(w->PendingLead | ch));
    w->PendingLead = 0;
  } else if (LeadByte(w->CharSet, ch, proc)) {
    w->PendingLead = (uint16_t)(ch << 8);
  } else if (ch == 0x09) {
    OutSpecialCharacter(proc, DF_SPECIAL_TAB);
  } else {
    OutCharacter(proc, ch);
  }
}

static int IsBreak(uint8_t ch) {
  return ch == 0x0D || ch == 0x0B;
}

/* Whether any byte of the character set leads a double-byte code (see
 * LeadByte). */
static int HasLeadBytes(uint32_t charSet, FilterProc *proc) {
  if (proc->Data.ReversedOrder) return 0;
  switch (charSet) {
    case DF_CHARSET_SHIFT_JIS:
    case DF_CHARSET_GB2312:
    case DF_CHARSET_HANGUL:
    case DF_CHARSET_BIG5:
      return 1;
    default:
      return 0;
  }
}

/* For a host that takes runs: EmitSegment of a text whose bytes may lead
 * pairs. The characters are gathered and sent before the next other call
 * (a tab), when the room is full and at the segment's end, so that every
 * other call keeps its place among them; bytes are read as EmitByte reads
 * them. */
static void EmitPairedSegmentRuns(TextWork *w, FilterProc *proc) {
  const uint8_t *bytes = w->Bytes;
  uint16_t *codes = w->Codes;
  uint32_t at = w->Position, end = w->RunEnd, n = 0;
  uint16_t lead = w->PendingLead;
  for (; at < end && !IsBreak(bytes[at]); at++) {
    uint8_t ch = bytes[at];
    if (lead) {
      codes[n++] = (uint16_t)(lead | ch);
      lead = 0;
    } else if (LeadByte(w->CharSet, ch, proc)) {
      lead = (uint16_t)(ch << 8);
    } else if (ch == 0x09) {
      if (n) OutCharacters(proc, codes, n);
      n = 0;
      OutSpecialCharacter(proc, DF_SPECIAL_TAB);
    } else {
      codes[n++] = ch;
    }
    if (n == RUN_ROOM) {
      OutCharacters(proc, codes, n);
      n = 0;
    }
  }
  if (n) OutCharacters(proc, codes, n);
  w->PendingLead = lead;
  w->Position = (uint16_t)at;
}

/* Whether a byte of a single-byte text is other than a character: a tab,
 * a line break or a paragraph break. */
static int NotCharacter(uint8_t ch) {
  return ch <= 0x0D && (0x2A00u >> ch & 1u);
}

/* n single-byte characters from bytes: in runs of at most RUN_ROOM for a
 * host that takes runs, else a call each. */
static void SendStretch(TextWork *w, const uint8_t *bytes, uint32_t n, FilterProc *proc) {
  if (!DfTakesRuns(proc)) {
    OutCharacterBytes(proc, bytes, n);
    return;
  }
  while (n > 0) {
    uint32_t k = n < RUN_ROOM ? n : RUN_ROOM;
    for (uint32_t i = 0; i < k; i++) w->Codes[i] = bytes[i];
    OutCharacters(proc, w->Codes, k);
    bytes += k;
    n -= k;
  }
}

/* The bytes up to the next break or the run's end. Most texts are in a
 * character set without lead bytes: each byte is then a character of its
 * own, and each stretch of characters up to a tab is found first and then
 * sent, rather than asking at every byte whether it leads a pair. */
static void EmitSegment(TextWork *w, FilterProc *proc) {
  const uint8_t *bytes = w->Bytes;
  uint32_t at = w->Position, end = w->RunEnd;
  if (w->PendingLead || HasLeadBytes(w->CharSet, proc)) {
    if (DfTakesRuns(proc)) {
      EmitPairedSegmentRuns(w, proc);
      return;
    }
    while (at < end && !IsBreak(bytes[at])) EmitByte(w, bytes[at++], proc);
    w->Position = (uint16_t)at;
    return;
  }
  while (at < end) {
    uint32_t from = at;
    while (at < end && !NotCharacter(bytes[at])) at++;
    SendStretch(w, bytes + from, at - from, proc);
    if (at == end || bytes[at] != 0x09) break;
    OutSpecialCharacter(proc, DF_SPECIAL_TAB);
    at++;
  }
  w->Position = (uint16_t)at;
}

/* One run from the current position: segments up to each break. */
static void EmitRun(TextWork *w, FilterProc *proc) {
  while (w->Position < w->RunEnd) {
    if (w->BulletPending) {
      w->BulletPending = 0;
      SendBullet(w, proc);
    }
    SendCharacterAttributes(w, proc);
    EmitSegment(w, proc);
    /* The text's closing break is sent by the end of the text. */
    if (w->Count - w->Position == 1 && IsBreak(w->Bytes[w->Position])) w->Position++;
    if (w->Position >= w->RunEnd) break;
    if (w->Bytes[w->Position] == 0x0D) {
      proc->Data.Read.StopAnswer = (uint16_t)OutBreak(proc, DF_BREAK_PARAGRAPH);
      OutTextAttribute(proc, DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0);
    } else {
      OutSpecialCharacter(proc, DF_SPECIAL_LINE_BREAK);
    }
    w->Position++;
    if (w->Position >= w->ParagraphEnd) NextParagraph(w, proc);
  }
}

/* ---- the frame ----------------------------------------------------------- */

static void SendFrame(const ObjectRecord *o, const TextWork *w, FilterProc *proc) {
  uint32_t flags = w->Info.FrameFlag ? 0 : DF_FRAME_NO_WRAP;
  static const uint32_t AnchorFlags[4] = {DF_FRAME_ANCHOR_TOP, DF_FRAME_ANCHOR_MIDDLE,
                                          DF_FRAME_ANCHOR_BOTTOM, 0};
  flags |= AnchorFlags[o->TextAnchor & 3u];
  int32_t ix = TEXT_INSET_X, iy = TEXT_INSET_Y;
  const OtherAttrsRecord *a = o->OtherAttrs;
  if (a) {
    ix = iy = 0;
    if (a->HasTextInset) {
      ix = (uint16_t)a->TextInset.X;
      iy = (uint16_t)a->TextInset.Y;
    }
  }
  const DfRect *b = &o->Bounds;
  uint32_t frame[DF_FRAME_WORDS] = {0};
  frame[DF_FRAME_LEFT] = (uint32_t)(b->Left + ix);
  frame[DF_FRAME_TOP] = (uint32_t)(b->Top + iy);
  frame[DF_FRAME_RIGHT] = (uint32_t)(b->Right - ix);
  frame[DF_FRAME_BOTTOM] = (uint32_t)(b->Bottom - iy);
  frame[DF_FRAME_FLAGS] = flags;
  frame[DF_FRAME_FULL_WIDTH] = (uint32_t)(b->Right - b->Left);
  OutObject(proc, DF_OBJ_FRAME_BEGIN, sizeof frame, frame);
  OutObject(proc, DF_OBJ_TEXT_BEGIN, 0, NULL);
  if (proc->Data.ReversedOrder) OutCharacterSet(proc, DF_CHARSET_MAC_ROMAN);
  OutTextAttribute(proc, DF_TEXT_SETUP, DF_TEXT_SETUP_VALUE, 0, 0);
}

static void ReleaseText(FilterProc *proc) {
  DfScratchFree(proc, SCRATCH_TEXT_BYTES);
  DfScratchFree(proc, SCRATCH_TABS);
  DfScratchFree(proc, SCRATCH_TEXT_INFO);
}

void EmitObjectText(ObjectRecord *object, FilterProc *proc) {
  TextWork *w = (TextWork *)DfScratch(proc, SCRATCH_TEXT_INFO, sizeof(TextWork));
  if (!w) {
    ReleaseText(proc);
    DfAbort(proc);
    return;
  }
  GetTextInfo(object->TextPosition, &w->Info, proc);
  w->RunEntry = w->Info.RunTablePosition;
  w->Bytes = (const uint8_t *)LockedAddress(w->Info.String.Text);
  uint32_t count = (uint16_t)w->Info.CharCount;
  if (count > w->Info.String.Stored) count = w->Info.String.Stored;
  w->Count = w->Bytes ? (uint16_t)count : 0;

  SendFrame(object, w, proc);
  SendRuler(w, proc);
  if (w->Count) {
    FirstParagraph(w, proc);
    while (w->Position < w->Count) {
      if ((!w->HaveRun || w->Position >= w->RunEnd) && !NextRun(w, proc)) continue;
      EmitRun(w, proc);
    }
  }

  int sent = w->FontLoaded;
  ReleaseText(proc);
  if (sent) {
    OutBreak(proc, DF_BREAK_PARAGRAPH);
    OutTextAttribute(proc, DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0);
  }
  OutObject(proc, DF_OBJ_TEXT_END, 0, NULL);
  OutObject(proc, DF_OBJ_FRAME_END, 0, NULL);
}
