/*
 * ReadData: one function per record layout, fields read in file order with
 * the reader of their width. The dispatch table at the end maps the record
 * type numbers onto them.
 */
#include <string.h>

#include "records/reader.h"
#include "records/records.h"

void ReadRect(DfRect *r, FilterProc *p) {
  Fields f = RecordFields(p, 8);
  FieldRect(&f, r);
}

void ReadPoint(DfPoint *pt, FilterProc *p) {
  Fields f = RecordFields(p, 4);
  FieldPoint(&f, pt);
}

/* Points come by the hundred: all that the window holds are decoded in one
 * loop of the document's byte order; a point that crosses the window's
 * end (or lies past the data) is read value by value. */
void ReadPoints(DfPoint *points, uint32_t count, FilterProc *p) {
  Pp2Stream *s = p->Data.Reader;
  while (count > 0) {
    uint32_t n = s->Remaining > 0 ? (uint32_t)s->Remaining / 4u : 0;
    if (n == 0) {
      ReadPoint(points++, p);
      count--;
      continue;
    }
    if (n > count) n = count;
    const uint8_t *b = Pp2Take(s, (int32_t)(n * 4u));
    if (p->Data.ReversedOrder) {
      for (uint32_t i = 0; i < n; i++, b += 4) {
        points[i].Y = SignExtend16(Pp2WordAt(b, 1));
        points[i].X = SignExtend16(Pp2WordAt(b + 2, 1));
      }
    } else {
      for (uint32_t i = 0; i < n; i++, b += 4) {
        points[i].X = SignExtend16(Pp2WordAt(b, 0));
        points[i].Y = SignExtend16(Pp2WordAt(b + 2, 0));
      }
    }
    points += n;
    count -= n;
  }
}

static void ReadFileHeader(void *dest, FilterProc *p) {
  FileHeader *h = (FileHeader *)dest;
  h->Magic = Long(p);
  h->Unused4 = Long(p);
  h->Unused8 = Long(p);
  h->BlockCount = (int16_t)Word(p);
  h->HeaderSize = (int16_t)Word(p);
  h->Unused16 = Long(p);
}

static void ReadHeaderInfo(void *dest, FilterProc *p) {
  HeaderInfo *h = (HeaderInfo *)dest;
  h->Version = Word(p);
  h->DocumentBlock = (int16_t)Word(p);
  h->Unused4 = Long(p);
}

static void ReadDocument(void *dest, FilterProc *p) {
  DocumentRecord *r = (DocumentRecord *)dest;
  ReadRect(&r->Rect0, p);
  ReadRect(&r->SlideRect, p);
  ReadRect(&r->Rect16, p);
  ReadPoint(&r->Point24, p);
  ReadPoint(&r->Point28, p);
  Skip(p, 2);
  r->SlideListBlock = Long(p);
  r->Unused38 = Long(p);
  r->MasterInfoBlock = Long(p);
  r->Unused46 = Long(p);
  r->Unused50 = Long(p);
  for (int i = 0; i < 9; i++) r->Unused54[i] = Word(p);
  r->Unused72[0] = Byte(p);
  r->Unused72[1] = Byte(p);
  r->PictureBlock = Long(p);
  r->RulerListBlock = Long(p);
  r->SchemeListBlock = Long(p);
  r->PaletteBlock = Long(p);
  r->Unused90 = Long(p);
  r->Unused94 = Long(p);
  r->FontListBlock = Long(p);
  r->Unused102 = Long(p);
  ReadPoint(&r->Point106, p);
  ReadPoint(&r->Point110, p);
  r->Unused114[0] = Word(p);
  r->Unused114[1] = Word(p);
  for (int i = 0; i < 4; i++) r->Unused118[i] = Long(p);
  r->Unused134 = Word(p);
  r->Unused136 = Long(p);
  r->Unused140 = Word(p);
  r->Unused142 = Long(p);
}

static void ReadPaletteInfo(void *dest, FilterProc *p) {
  PaletteInfo *r = (PaletteInfo *)dest;
  r->ColorCount = Word(p);
  r->Unused2 = Word(p);
  r->ColorTableBlock = Long(p);
  for (int i = 0; i < 33; i++) r->Run8[i] = Byte(p);
  r->Unused41 = Byte(p);
  r->Unused42 = Long(p);
}

/* Entries 0 .. lastIndex; only 256 can ever be addressed (colour indices
 * are bytes), so the rest are passed over and the kept index is clamped. */
static uint16_t ReadColorEntries(ColorEntry *entries, uint16_t lastIndex, FilterProc *p) {
  uint32_t count = (uint32_t)lastIndex + 1;
  uint32_t kept = count < DF_MAX_COLORS ? count : DF_MAX_COLORS;
  for (uint32_t i = 0; i < kept; i++) {
    Fields f = RecordFields(p, 8);
    entries[i].Unused = FieldWord(&f);
    entries[i].Red = FieldWord(&f);
    entries[i].Green = FieldWord(&f);
    entries[i].Blue = FieldWord(&f);
  }
  if (count > kept) Skip(p, (count - kept) * 8u);
  return (uint16_t)(kept - 1);
}

static void ReadColorTable(void *dest, FilterProc *p) {
  ColorTable *t = (ColorTable *)dest;
  t->Unused0 = Long(p);
  t->Unused4 = Word(p);
  t->LastIndex = ReadColorEntries(t->Entries, Word(p), p);
}

static void ReadSlide(void *dest, FilterProc *p) {
  SlideRecord *s = (SlideRecord *)dest;
  Fields f = RecordFields(p, 38);
  s->TextBlock = FieldLong(&f);
  s->ObjectListBlock = FieldLong(&f);
  s->ObjectCount = FieldWord(&f);
  s->Unused10 = FieldWord(&f);
  s->Unused12 = FieldWord(&f);
  s->TitleObject = FieldWord(&f);
  s->BodyObject = FieldWord(&f);
  uint16_t flags = FieldWord(&f);
  s->ShowMasterObjects = FieldFlag(&f, flags, 0, 1);
  s->FollowMasterScheme = FieldFlag(&f, flags, 1, 1);
  s->SchemeIndex = FieldWord(&f);
  s->Unused22 = FieldWord(&f);
  s->Unused24 = FieldWord(&f);
  FieldPoint(&f, &s->Point26);
  s->OtherAttrsBlock = FieldLong(&f);
  s->PolygonBlock = FieldLong(&f);
}

/* First flag word of an object. The older layout keeps its fields in
 * nibbles: kind, fill kind, line style, then the unused fields, from the
 * least significant bit up in little-endian files (the writer's own files
 * hold a patterned rectangle as 0x0131: kind 1, fill kind 3, line style 1)
 * and, as every other flag word, mirrored in big-endian ones. */
static void ObjectFlags1(ObjectRecord *o, uint16_t v, const Fields *f, FilterProc *p) {
  if (p->Data.NewLayout) {
    o->Kind = FieldFlag(f, v, 0, 3);
    o->FillKind = FieldFlag(f, v, 3, 3);
    o->LineStyle = FieldFlag(f, v, 6, 4);
    o->Unused1a = FieldFlag(f, v, 10, 2);
    o->Unused1b = FieldFlag(f, v, 12, 3);
    o->Shadowed = FieldFlag(f, v, 10, 1);
  } else {
    o->Kind = FieldFlag(f, v, 0, 4);
    o->FillKind = FieldFlag(f, v, 4, 4);
    o->LineStyle = FieldFlag(f, v, 8, 4);
    o->Unused1a = FieldFlag(f, v, 12, 1);
    o->Unused1b = FieldFlag(f, v, 13, 3);
  }
}

static void ReadObject(ObjectRecord *o, FilterProc *p) {
  Fields f = RecordFields(p, 32);
  ObjectFlags1(o, FieldWord(&f), &f, p);
  uint16_t f2 = FieldWord(&f);
  o->HasText = FieldFlag(&f, f2, 0, 1);
  o->IsPicture = FieldFlag(&f, f2, 1, 1);
  o->HasOtherAttrs = FieldFlag(&f, f2, 2, 1);
  o->Arrowheads = FieldFlag(&f, f2, 3, 2);
  o->TextAnchor = FieldFlag(&f, f2, 10, 2);
  o->Flipped = FieldFlag(&f, f2, 12, 1);
  FieldRect(&f, &o->Bounds);
  o->FillPattern = FieldByte(&f);
  o->FillColor = FieldByte(&f);
  o->FillBackColor = FieldByte(&f);
  o->LineWeight = FieldByte(&f);
  o->LinePattern = FieldByte(&f);
  o->LineColor = FieldByte(&f);
  o->Unused18 = FieldByte(&f);
  o->ShadowColor = FieldByte(&f);
  (void)FieldLong(&f);
  switch (o->Kind) {
    case OBJ_SHAPE:
      o->Word0 = FieldWord(&f);
      o->Word1 = FieldWord(&f);
      if (o->IsPicture) {
        o->Long1 = FieldWord(&f);
        FieldSkip(&f, 2);
      } else {
        o->Long1 = FieldLong(&f);
      }
      break;
    case OBJ_POLYGON:
      (void)FieldLong(&f); /* not kept: the PolyData takes its place */
      FieldSkip(&f, 4);
      break;
    case OBJ_ARC:
      o->Word0 = FieldWord(&f);
      o->Word1 = FieldWord(&f);
      (void)FieldWord(&f);
      FieldSkip(&f, 2);
      break;
    case OBJ_GROUP: {
      uint32_t first = FieldLong(&f);
      o->Word0 = (uint16_t)(first & 0xFFFF);
      o->Word1 = (uint16_t)(first >> 16);
      o->Long1 = FieldLong(&f);
      break;
    }
    default:
      /* Lines, and kinds the renderer does not draw: entries stay 32
       * bytes apart whatever the kind says. */
      FieldSkip(&f, 8);
      break;
  }
}

/* Tables that the file sizes cost the work budget a unit per 16 bytes
 * read (see DfSpend), on top of what drawing them costs: a file may have
 * them read again and again for little or no output. */
#define READ_UNITS(bytes) ((uint32_t)((bytes) / 16u))

static void ReadObjects(void *dest, FilterProc *p) {
  ObjectRecord *objects = (ObjectRecord *)dest;
  DfSpend(p, READ_UNITS((uint64_t)p->Data.ObjectCount * 32u));
  for (uint32_t i = 0; i < p->Data.ObjectCount; i++) ReadObject(&objects[i], p);
}

static void ReadOtherAttrs(void *dest, FilterProc *p) {
  OtherAttrsRecord *r = (OtherAttrsRecord *)dest;
  int rotation = p->Data.NewLayout || !p->Data.MacFormat;
  Fields f = RecordFields(p, rotation ? 26u : 20u);
  uint16_t flags = FieldWord(&f);
  r->HasTextInset = FlagField(p, flags, 2, 1);
  r->Rotated = FlagField(p, flags, 4, 1);
  FieldRect(&f, &r->Crop);
  r->ShadeAmount = FieldWord(&f);
  FieldPoint(&f, &r->TextInset);
  FieldPoint(&f, &r->ShadowOffset);
  if (rotation) {
    r->RotationAngle = (int16_t)FieldWord(&f);
    FieldPoint(&f, &r->RotationCenter);
  }
}

static void ReadBlockList(void *dest, FilterProc *p) {
  BlockList *l = (BlockList *)dest;
  l->Unused0 = Word(p);
  if (p->Data.NewLayout)
    l->Unused2 = Long(p);
  else
    Skip(p, p->Data.MacFormat ? 4 : 2);
  l->Count = Word(p);
  l->Unused4 = Word(p);
  l->Unused6 = Byte(p);
  l->Unused7 = Byte(p);
  l->Unused8 = Word(p);
  l->Unused10 = Long(p);
  /* Entries that lie wholly past the end of the data would all read as
   * block 0xFFFFFFFF, which names no block: the list ends with the data. */
  uint32_t fit = (uint32_t)(((uint64_t)DataLeft(p) + 5u) / 6u);
  if (l->Count > fit) l->Count = (uint16_t)fit;
  DfSpend(p, READ_UNITS((uint64_t)l->Count * 6u));
  l->Entries = DfAlloc(p, (size_t)l->Count * sizeof(BlockListEntry), 0);
  BlockListEntry *e = l->Entries ? (BlockListEntry *)DfGlobalLock(l->Entries) : NULL;
  if (!e) {
    /* Without room for the entries the list reads as empty. */
    Skip(p, (uint32_t)l->Count * 6u);
    l->Count = 0;
    return;
  }
  for (uint32_t i = 0; i < l->Count; i++) {
    Fields f = RecordFields(p, 6);
    e[i].Id = FieldWord(&f);
    e[i].Block = FieldLong(&f);
  }
  DfGlobalUnlock(l->Entries);
}

static void ReadRuler(void *dest, FilterProc *p) {
  RulerRecord *r = (RulerRecord *)dest;
  for (int i = 0; i < 5; i++) {
    r->Indents[i][0] = Word(p);
    r->Indents[i][1] = Word(p);
  }
  r->Unused20 = Word(p);
  r->DefaultTab = (int16_t)Word(p);
  r->TabCount = (int16_t)Word(p);
  r->Tabs = NULL;
  r->TabsPassedOver = 0;
  if (r->TabCount <= 0) return;
  /* Tab stops wholly past the end of the data are not kept. */
  uint32_t fit = (uint32_t)(((uint64_t)DataLeft(p) + 3u) / 4u);
  if ((uint32_t)r->TabCount > fit) r->TabCount = (int16_t)fit;
  if (r->TabCount == 0) return;
  TabStop *t = (TabStop *)DfScratch(p, SCRATCH_TABS, (size_t)r->TabCount * sizeof(TabStop));
  if (!t) {
    Skip(p, (uint32_t)r->TabCount * 4u);
    r->TabCount = 0;
    r->TabsPassedOver = 1;
    return;
  }
  r->Tabs = p->Data.Scratch[SCRATCH_TABS];
  for (int i = 0; i < r->TabCount; i++) {
    Fields f = RecordFields(p, 4);
    t[i].Position = (int16_t)FieldWord(&f);
    t[i].TabKind = FieldWord(&f);
  }
}

static void ReadColorScheme(void *dest, FilterProc *p) {
  ColorScheme *s = (ColorScheme *)dest;
  if (p->Data.NewLayout) {
    s->ShadeStyle = Word(p);
    Skip(p, 26);
    ReadRect(&s->ShadeRect, p);
    s->ShadeLevel = (int16_t)Word(p);
    s->ShadeVariant = Word(p);
    s->ShadeDarken = Word(p);
    Skip(p, 4);
  } else {
    Skip(p, 22);
  }
  s->Unused46 = Long(p);
  s->Unused50 = Word(p);
  s->LastIndex = ReadColorEntries(s->Entries, Word(p), p);
}

static void ReadParagraph(void *dest, FilterProc *p) {
  ParagraphRecord *r = (ParagraphRecord *)dest;
  Fields f = RecordFields(p, 24);
  uint16_t flags = FieldWord(&f);
  r->BulletOn = FieldFlag(&f, flags, 0, 2);
  r->BulletHasFont = FieldFlag(&f, flags, 2, 2);
  r->BulletHasColor = FieldFlag(&f, flags, 4, 2);
  r->BulletHasSize = FieldFlag(&f, flags, 6, 2);
  r->BulletColor = FieldFlag(&f, flags, 8, 8);
  r->BulletChar[0] = FieldByte(&f);
  r->BulletChar[1] = FieldByte(&f);
  r->BulletFont = FieldWord(&f);
  r->BulletSize = (int16_t)FieldWord(&f);
  r->Unused8 = FieldWord(&f);
  r->Unused10 = FieldWord(&f);
  r->OutlineLevel = FieldWord(&f);
  r->Alignment = FieldWord(&f);
  r->LineSpacing = (int16_t)FieldWord(&f);
  r->SpaceBefore = (int16_t)FieldWord(&f);
  r->SpaceAfter = (int16_t)FieldWord(&f);
  r->Unused22 = FieldWord(&f);
}

static void ReadRun(void *dest, FilterProc *p) {
  RunRecord *r = (RunRecord *)dest;
  DfSpend(p, READ_UNITS(16u)); /* with its count, a run table entry */
  Fields f = RecordFields(p, 12);
  r->FontIndex = FieldWord(&f);
  r->FontSize = FieldWord(&f);
  r->Style = FieldWord(&f);
  r->ColorIndex = (int16_t)FieldWord(&f);
  r->BaselineOffset = (int16_t)FieldWord(&f);
  r->Extra = (int16_t)FieldWord(&f);
}

/* The characters of one text. Only what the data holds, and no more than a
 * 16-bit character count can reach, is kept; the record still consumes
 * Length bytes so that what follows it is found where the file put it. */
static void ReadTextString(void *dest, FilterProc *p) {
  TextString *t = (TextString *)dest;
  t->Unused0 = Word(p);
  t->Length = Long(p);
  t->Text = NULL;
  t->Stored = 0;
  if (t->Length == 0) return;
  uint32_t keep = t->Length;
  uint32_t left = DataLeft(p);
  if (keep > left) keep = left;
  if (keep > 0xFFFF) keep = 0xFFFF;
  uint8_t *bytes = keep ? (uint8_t *)DfScratch(p, SCRATCH_TEXT_BYTES, keep) : NULL;
  if (bytes) {
    t->Text = p->Data.Scratch[SCRATCH_TEXT_BYTES];
    t->Stored = keep;
    DfSpend(p, READ_UNITS(keep));
    Pp2Read(p->Data.Reader, bytes, keep);
    if (t->Length > keep) Skip(p, t->Length - keep);
  } else {
    Skip(p, t->Length);
  }
  if (t->Length & 1) (void)Byte(p);
}

static void ReadShortTextHeader(void *dest, FilterProc *p) {
  ShortTextHeader *h = (ShortTextHeader *)dest;
  h->Unused0 = Word(p);
  h->Length = Word(p);
  Skip(p, 2);
}

static uint32_t HostCharSet(uint32_t charSet) {
  switch (charSet) {
    case 128:
      return DF_CHARSET_SHIFT_JIS;
    case 129:
      return DF_CHARSET_HANGUL;
    case 134:
      return DF_CHARSET_GB2312;
    case 136:
      return DF_CHARSET_BIG5;
    default:
      return DF_CHARSET_WESTERN;
  }
}

static void ReadFontEntry(void *dest, FilterProc *p) {
  FontEntry *f = (FontEntry *)dest;
  if (p->Data.NewLayout) {
    Skip(p, 20);
    f->Height = Word(p);
    f->Width = Word(p);
    f->Escapement = Word(p);
    f->Orientation = Word(p);
    f->Weight = Word(p);
    f->Italic = Byte(p);
    f->Underline = Byte(p);
    f->StrikeOut = Byte(p);
    f->CharSet = Byte(p);
    f->OutPrecision = Byte(p);
    f->ClipPrecision = Byte(p);
    f->Quality = Byte(p);
    f->PitchAndFamily = Byte(p);
    for (int i = 0; i < DF_FACE_NAME_SIZE; i++) f->FaceName[i] = (char)Byte(p);
  } else {
    Skip(p, 31);
    f->CharSet = Byte(p);
    Skip(p, 4);
    /* The older layout has no length: the name runs to its NUL, which may
     * lie beyond the 32-byte field; the rest is passed over. */
    int n = 0;
    for (;;) {
      uint16_t c = Pp2Getc(p->Data.Reader);
      if (c == 0 || c == 0xFFFF) break;
      if (n < DF_FACE_NAME_SIZE - 1) f->FaceName[n++] = (char)c;
    }
    memset(f->FaceName + n, 0, (size_t)(DF_FACE_NAME_SIZE - n));
  }
  f->FaceName[DF_FACE_NAME_SIZE - 1] = 0;
  f->CharSet = HostCharSet(f->CharSet);
}

typedef void (*RecordReader)(void *dest, FilterProc *proc);

static const RecordReader RecordReaders[RT_COUNT] = {
    /*  0 */ ReadFileHeader,
    /*  1 */ ReadHeaderInfo,
    /*  2 */ ReadDocument,
    /*  3 */ ReadPaletteInfo,
    /*  4 */ ReadColorTable,
    /*  5 */ ReadSlide,
    /*  6 */ ReadObjects,
    /*  7 */ ReadOtherAttrs,
    /*  8 */ ReadBlockList,
    /*  9 */ ReadRuler,
    /* 10 */ ReadColorScheme,
    /* 11 */ ReadParagraph,
    /* 12 */ ReadRun,
    /* 13 */ ReadTextString,
    /* 14 */ ReadShortTextHeader,
    /* 15 */ ReadFontEntry,
};

void ReadData(void *dest, uint32_t recordType, FilterProc *proc) {
  if (recordType >= RT_COUNT || !dest || !proc->Data.Reader) return;
  RecordReaders[recordType](dest, proc);
}
