/* Field readers shared by the record layouts. */
#ifndef DECKFILTER_RECORDS_READER_H
#define DECKFILTER_RECORDS_READER_H

#include "interface/instance.h"

static inline uint16_t Word(FilterProc *p) {
  return Pp2Word(p->Data.Reader, p->Data.ReversedOrder);
}
static inline uint32_t Long(FilterProc *p) {
  return Pp2Long(p->Data.Reader, p->Data.ReversedOrder);
}
static inline uint8_t Byte(FilterProc *p) {
  return (uint8_t)(Pp2Getc(p->Data.Reader) & 0xFF);
}
/* Bytes the data holds from pos on (the data's size is measured at open);
 * counts read from the file are held to what this can contain. */
static inline uint32_t DataLeftFrom(const FilterProc *p, uint32_t pos) {
  return pos < p->Data.DataSize ? p->Data.DataSize - pos : 0;
}
static inline uint32_t DataLeft(const FilterProc *p) {
  return DataLeftFrom(p, Pp2Tell(p->Data.Reader));
}
static inline void Skip(FilterProc *p, uint32_t count) {
  Pp2Skip(p->Data.Reader, count);
}

static inline int32_t SignExtend16(uint16_t v) {
  return (int32_t)(int16_t)v;
}

/* The fields of one record. When the reader's window holds the whole
 * record, they are decoded straight from its bytes (At: the next field),
 * with one test for the record instead of one per field; otherwise they
 * are read value by value (At null), which handles a record that crosses
 * the window's end or the end of the data. Both ways read the same values
 * and leave the reader at the same place. */
typedef struct Fields {
  const uint8_t *At;
  FilterProc *Proc;
  uint32_t Reversed;
} Fields;

static inline Fields RecordFields(FilterProc *p, uint32_t size) {
  Fields f;
  f.At = Pp2Take(p->Data.Reader, (int32_t)size);
  f.Proc = p;
  f.Reversed = p->Data.ReversedOrder;
  return f;
}
static inline uint16_t FieldWord(Fields *f) {
  if (!f->At) return Word(f->Proc);
  uint16_t v = Pp2WordAt(f->At, f->Reversed);
  f->At += 2;
  return v;
}
static inline uint32_t FieldLong(Fields *f) {
  if (!f->At) return Long(f->Proc);
  uint32_t v = Pp2LongAt(f->At, f->Reversed);
  f->At += 4;
  return v;
}
static inline uint8_t FieldByte(Fields *f) {
  if (!f->At) return Byte(f->Proc);
  return *f->At++;
}
static inline void FieldSkip(Fields *f, uint32_t count) {
  if (f->At)
    f->At += count;
  else
    Skip(f->Proc, count);
}
/* A rectangle and a point: big-endian files store y before x. */
static inline void FieldRect(Fields *f, DfRect *r) {
  int32_t a = SignExtend16(FieldWord(f)), b = SignExtend16(FieldWord(f));
  int32_t c = SignExtend16(FieldWord(f)), e = SignExtend16(FieldWord(f));
  if (f->Reversed) {
    r->Top = a, r->Left = b, r->Bottom = c, r->Right = e;
  } else {
    r->Left = a, r->Top = b, r->Right = c, r->Bottom = e;
  }
}
static inline void FieldPoint(Fields *f, DfPoint *pt) {
  int32_t a = SignExtend16(FieldWord(f)), b = SignExtend16(FieldWord(f));
  if (f->Reversed) {
    pt->Y = a, pt->X = b;
  } else {
    pt->X = a, pt->Y = b;
  }
}

/* A small field of a 16-bit flag word, at bit position pos and width bits
 * in little-endian files; big-endian files lay the fields out from the
 * most significant bit down. */
static inline uint8_t FlagBits(uint32_t reversed, uint16_t v, unsigned pos, unsigned width) {
  unsigned shift = reversed ? 16u - pos - width : pos;
  return (uint8_t)((v >> shift) & ((1u << width) - 1u));
}
static inline uint8_t FlagField(const FilterProc *p, uint16_t v, unsigned pos, unsigned width) {
  return FlagBits(p->Data.ReversedOrder, v, pos, width);
}
/* The same for a flag word of a record being read: the byte order is
 * kept with the fields, not read again from the document at each field. */
static inline uint8_t FieldFlag(const Fields *f, uint16_t v, unsigned pos, unsigned width) {
  return FlagBits(f->Reversed, v, pos, width);
}

#endif
