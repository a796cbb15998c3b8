/* Field readers shared by the record layouts. */
#ifndef DECKFILTER_RECORDS_READER_H
#define DECKFILTER_RECORDS_READER_H

#include "interface/instance.h"

static inline uint16_t Word(FilterProc *p) {
  return p->Data.GetWord(p->Data.Reader);
}
static inline uint32_t Long(FilterProc *p) {
  return p->Data.GetLong(p->Data.Reader);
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

/* A small field of a 16-bit flag word, at bit position pos and width bits
 * in little-endian files; big-endian files lay the fields out from the
 * most significant bit down. */
static inline uint8_t FlagField(const FilterProc *p, uint16_t v, unsigned pos, unsigned width) {
  unsigned shift = p->Data.ReversedOrder ? 16u - pos - width : pos;
  return (uint8_t)((v >> shift) & ((1u << width) - 1u));
}

static inline int32_t SignExtend16(uint16_t v) {
  return (int32_t)(int16_t)v;
}

#endif
