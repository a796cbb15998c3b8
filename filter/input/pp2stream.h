/*
 * The buffered byte reader over a host file, and the byte-order readers.
 *
 * Pp2Getc is the hot path of the whole filter: while the buffer lasts it is
 * one decrement, one test and one fetch, inline. A host call happens once
 * per window filled. Past the end of the data every byte reads as 0xFFFF, so the
 * value readers deliver all-ones and the position never moves.
 */
#ifndef DECKFILTER_INPUT_PP2STREAM_H
#define DECKFILTER_INPUT_PP2STREAM_H

#include <stdint.h>

#include "deckfilter/deckfilter.h"
#include "platform/gmem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The reader keeps several windows of the data: a slide's reading jumps
 * between a few places of the file (the slide list, its objects, their
 * text records, the styles near the end), and with one buffer every jump
 * read a buffer again (a large deck's data about eleven times over). A
 * seek that lands in any window reuses its bytes; a seek elsewhere fills
 * the window used least recently, and so does reading on past a window's
 * end, which keeps the window left. One block per open reader. */
#define PP2_WINDOWS 8
#define PP2_BUFFER_SIZE 8192

typedef struct Pp2Window {
  uint32_t Start;  /* file position of the window's first byte */
  uint32_t Filled; /* bytes of the window that hold data */
  uint32_t Used;   /* the reader's clock when it last came here */
} Pp2Window;

typedef struct Pp2Stream {
  /* The window being read: its bytes not yet read, the next of them, and
   * a copy of its Start and Filled. */
  int32_t Remaining;
  uint32_t Filled;
  uint32_t BufferStart;
  const uint8_t *Next;
  uint8_t *Buffer;
  uint32_t Current; /* index of the window being read */
  uint32_t Clock;
  Pp2Window Windows[PP2_WINDOWS];
  HostFile *File;
  DfHandle Handle; /* the block this reader lives in */
  /* Set once a refill at EndPosition found no data: from then on every
   * position at or beyond it reads as the end without asking the host
   * again, so that records read past the end cost no host calls. */
  uint8_t AtEnd;
  uint32_t EndPosition;
  uint8_t Bytes[PP2_WINDOWS][PP2_BUFFER_SIZE];
} Pp2Stream;

Pp2Stream *Pp2Open(HostFile *file);
HostFile *Pp2Close(Pp2Stream *stream);
uint16_t Pp2Refill(Pp2Stream *stream);
int16_t Pp2SeekElsewhere(Pp2Stream *stream, uint32_t offset, uint16_t mode);
int16_t HostSeek(HostFile *file, uint32_t offset, uint16_t mode);

enum { PP2_SEEK_SET = 0, PP2_SEEK_CUR = 1, PP2_SEEK_END = 2 };

/* Most seeks land in the window being read (the next entry of a table, a
 * record of the block just read): that is pointer arithmetic, inline. The
 * window being read is always the one used last, so not counting this
 * use leaves the windows' order as it was. */
static inline int16_t Pp2Seek(Pp2Stream *s, uint32_t offset, uint16_t mode) {
  if (mode == PP2_SEEK_SET && offset >= s->BufferStart && offset - s->BufferStart < s->Filled) {
    uint32_t at = offset - s->BufferStart;
    s->Next = s->Buffer + at;
    s->Remaining = (int32_t)(s->Filled - at);
    return 0;
  }
  return Pp2SeekElsewhere(s, offset, mode);
}

static inline uint16_t Pp2Getc(Pp2Stream *s) {
  if (--s->Remaining >= 0) return *s->Next++;
  return Pp2Refill(s);
}

static inline uint32_t Pp2Tell(const Pp2Stream *s) {
  return s->BufferStart + s->Filled - (uint32_t)s->Remaining;
}

/* Skips count bytes forward (relative seek); count wraps like the offset of
 * Pp2Seek, so a "negative" count moves back. */
static inline void Pp2Skip(Pp2Stream *s, uint32_t count) {
  /* Inside the buffer this is pointer arithmetic only. */
  if (count <= (uint32_t)s->Remaining) {
    s->Remaining = (int32_t)(s->Remaining - (int32_t)count);
    s->Next += count;
    return;
  }
  Pp2Seek(s, count, PP2_SEEK_CUR);
}

/* The next count bytes, when the window being read holds them all: the
 * reader moves past them, as count reads of a byte would move it. Null
 * when fewer are left (nothing moves): the caller then reads value by
 * value. Callers decode whole records and arrays straight from here. */
static inline const uint8_t *Pp2Take(Pp2Stream *s, int32_t count) {
  if (s->Remaining < count) return 0;
  const uint8_t *p = s->Next;
  s->Next = p + count;
  s->Remaining -= count;
  return p;
}

/* Values at b in the byte order of the document (reversed: big-endian). */
static inline uint16_t Pp2WordAt(const uint8_t *b, uint32_t reversed) {
  return reversed ? (uint16_t)(b[0] << 8 | b[1]) : (uint16_t)(b[0] | b[1] << 8);
}
static inline uint32_t Pp2LongAt(const uint8_t *b, uint32_t reversed) {
  return reversed ? (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]
                  : (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 |
                        (uint32_t)b[3] << 24;
}

/* count bytes into dest, as count calls of Pp2Getc would read them (the
 * bytes past the data read as 0xFF), copied a window at a time. */
void Pp2Read(Pp2Stream *s, uint8_t *dest, uint32_t count);

uint16_t NormGetWord(Pp2Stream *s);
uint16_t RevGetWord(Pp2Stream *s);
uint32_t NormGetLong(Pp2Stream *s);
uint32_t RevGetLong(Pp2Stream *s);
/* The same, for a value whose bytes cross the window's end (or lie past
 * the data): the rare path of the inline readers. */
uint16_t Pp2WordByBytes(Pp2Stream *s, uint32_t reversed);
uint32_t Pp2LongByBytes(Pp2Stream *s, uint32_t reversed);

/* A value of the document's byte order: the byte order is a flag of the
 * document, tested inline (the same way at every value of a document),
 * rather than a routine called through a pointer for every value. */
static inline uint16_t Pp2Word(Pp2Stream *s, uint32_t reversed) {
  const uint8_t *b = Pp2Take(s, 2);
  return b ? Pp2WordAt(b, reversed) : Pp2WordByBytes(s, reversed);
}
static inline uint32_t Pp2Long(Pp2Stream *s, uint32_t reversed) {
  const uint8_t *b = Pp2Take(s, 4);
  return b ? Pp2LongAt(b, reversed) : Pp2LongByBytes(s, reversed);
}

#ifdef __cplusplus
}
#endif

#endif
