/* The buffered reader: refill, seek, and the byte-order readers. */
#include "input/pp2stream.h"

#include <stddef.h>
#include <string.h>

/* The refill and the reads of a value that crosses a window's end are the
 * rare paths: kept out of line so that the common path saves no
 * registers. */
#if defined(__GNUC__)
#define PP2_RARE __attribute__((noinline))
#else
#define PP2_RARE
#endif

Pp2Stream *Pp2Open(HostFile *file) {
  /* Only the fields start as zeros: a window's bytes are read only up to
   * what a refill put there (its Filled), and clearing all 64 KiB touched
   * sixteen pages, most of which a small deck's reading never reaches. */
  DfHandle h = DfGlobalAlloc(DF_GMEM_MOVEABLE, sizeof(Pp2Stream));
  if (!h) return NULL;
  Pp2Stream *s = (Pp2Stream *)DfGlobalLock(h);
  if (!s) {
    DfGlobalFree(h);
    return NULL;
  }
  memset(s, 0, offsetof(Pp2Stream, Bytes));
  s->Handle = h;
  s->File = file;
  s->Buffer = s->Bytes[0];
  s->Next = s->Buffer;
  return s;
}

HostFile *Pp2Close(Pp2Stream *stream) {
  if (!stream) return NULL;
  HostFile *file = stream->File;
  DfHandle h = stream->Handle;
  DfGlobalUnlock(h);
  DfGlobalFree(h);
  return file;
}

/* Makes window i the one being read, at target (which it holds, or which
 * is its empty start). */
static void Enter(Pp2Stream *s, uint32_t i, uint32_t target) {
  Pp2Window *w = &s->Windows[i];
  w->Used = ++s->Clock;
  s->Current = i;
  s->Buffer = s->Bytes[i];
  s->BufferStart = w->Start;
  s->Filled = w->Filled;
  uint32_t at = target - w->Start;
  s->Remaining = (int32_t)(w->Filled - at);
  s->Next = s->Buffer + at;
}

/* The window holding the byte at target, or PP2_WINDOWS. */
static uint32_t Holding(const Pp2Stream *s, uint32_t target) {
  /* Most seeks stay in the window being read. */
  if (target >= s->BufferStart && target - s->BufferStart < s->Filled) return s->Current;
  for (uint32_t i = 0; i < PP2_WINDOWS; i++) {
    const Pp2Window *w = &s->Windows[i];
    if (target >= w->Start && target - w->Start < w->Filled) return i;
  }
  return PP2_WINDOWS;
}

static uint32_t LeastRecentlyUsed(const Pp2Stream *s) {
  uint32_t oldest = 0;
  for (uint32_t i = 1; i < PP2_WINDOWS; i++)
    if (s->Clock - s->Windows[i].Used > s->Clock - s->Windows[oldest].Used) oldest = i;
  return oldest;
}

static uint16_t AtTheEnd(Pp2Stream *s) {
  s->Windows[s->Current].Filled = 0;
  s->Filled = 0;
  s->Remaining = 0;
  s->Next = s->Buffer;
  return 0xFFFF;
}

/* Fills the window being read with the bytes from start on: how many the
 * host gave. */
static uint32_t Fill(Pp2Stream *s, uint32_t start) {
  /* The host may have moved its file since the last refill. */
  uint32_t where = 0;
  s->File->Tell(s->File, &where);
  if (where != start) s->File->Seek(s->File, DF_SEEK_FROM_START, start);
  uint32_t got = 0;
  if (s->File->Read(s->File, s->Buffer, PP2_BUFFER_SIZE, &got) != 0 || got > PP2_BUFFER_SIZE)
    got = 0;
  return got;
}

PP2_RARE uint16_t Pp2Refill(Pp2Stream *s) {
  uint32_t position = s->BufferStart + s->Filled;
  uint32_t held = Holding(s, position);
  if (held != PP2_WINDOWS) {
    Enter(s, held, position);
    s->Remaining--;
    return *s->Next++;
  }
  int seeked = s->Filled == 0;
  if (s->AtEnd && position >= s->EndPosition) {
    s->Windows[s->Current].Start = s->BufferStart = position;
    return AtTheEnd(s);
  }
  /* Reading on past a window's end goes on in the window used least
   * recently, and the window left keeps its bytes: a slide's records lie
   * close together, and what reads on from one of them (its objects, a
   * text) is soon followed by a seek back to the others. When the window
   * moved forward instead, a third of a long deck's windows were read
   * twice. A window the reader came into by a seek and has not filled is
   * filled itself. */
  if (!seeked) {
    uint32_t i = LeastRecentlyUsed(s);
    s->Windows[i].Start = position;
    s->Windows[i].Filled = 0;
    Enter(s, i, position);
  }
  Pp2Window *w = &s->Windows[s->Current];
  w->Start = s->BufferStart = position;
  /* A window the reader came into by a seek starts at a multiple of the
   * window's size, so that no two hold the same bytes: started wherever
   * the reader came in, they overlapped, and a small deck's data was read
   * about three times over. Where the data ends before the position, the
   * host is asked for the position itself, as it always was, so that it
   * sees the read past its end. */
  uint32_t start = seeked ? position - position % PP2_BUFFER_SIZE : position;
  uint32_t got = Fill(s, start);
  if (got <= position - start && start != position) got = Fill(s, start = position);
  if (got == 0) {
    if (!s->AtEnd || position < s->EndPosition) s->EndPosition = position;
    s->AtEnd = 1;
    return AtTheEnd(s);
  }
  w->Start = s->BufferStart = start;
  w->Filled = s->Filled = got;
  w->Used = ++s->Clock;
  uint32_t at = position - start;
  s->Remaining = (int32_t)(got - at - 1);
  s->Next = s->Buffer + at + 1;
  return s->Buffer[at];
}

int16_t Pp2SeekElsewhere(Pp2Stream *s, uint32_t offset, uint16_t mode) {
  uint32_t target;
  if (mode == PP2_SEEK_CUR) {
    target = offset + Pp2Tell(s);
  } else if (mode == PP2_SEEK_END) {
    if (s->File->Seek(s->File, DF_SEEK_FROM_END, offset) != 0) return -1;
    if (s->File->Tell(s->File, &target) != 0) return -1;
  } else {
    target = offset;
  }
  uint32_t held = Holding(s, target);
  if (held != PP2_WINDOWS) {
    Enter(s, held, target);
    return 0;
  }
  /* An empty window at target: the next read fills it from there. */
  uint32_t i = LeastRecentlyUsed(s);
  s->Windows[i].Start = target;
  s->Windows[i].Filled = 0;
  Enter(s, i, target);
  int32_t r = s->File->Seek(s->File, DF_SEEK_FROM_START, target);
  return r != 0 ? -1 : 0;
}

int16_t HostSeek(HostFile *file, uint32_t offset, uint16_t mode) {
  return file->Seek(file, mode, offset) != 0 ? -1 : 0;
}

void Pp2Read(Pp2Stream *s, uint8_t *dest, uint32_t count) {
  while (count > 0) {
    uint32_t n = s->Remaining > 0 ? (uint32_t)s->Remaining : 0;
    if (n == 0) {
      /* Refills the window, or reads past the data's end. */
      *dest++ = (uint8_t)(Pp2Getc(s) & 0xFF);
      count--;
      continue;
    }
    if (n > count) n = count;
    memcpy(dest, Pp2Take(s, (int32_t)n), n);
    dest += n;
    count -= n;
  }
}

PP2_RARE uint16_t Pp2WordByBytes(Pp2Stream *s, uint32_t reversed) {
  uint16_t b0 = Pp2Getc(s) & 0xFF;
  uint16_t b1 = Pp2Getc(s) & 0xFF;
  return reversed ? (uint16_t)(b0 << 8 | b1) : (uint16_t)(b0 | b1 << 8);
}

PP2_RARE uint32_t Pp2LongByBytes(Pp2Stream *s, uint32_t reversed) {
  uint32_t b0 = Pp2Getc(s) & 0xFFu, b1 = Pp2Getc(s) & 0xFFu;
  uint32_t b2 = Pp2Getc(s) & 0xFFu, b3 = Pp2Getc(s) & 0xFFu;
  return reversed ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

uint16_t NormGetWord(Pp2Stream *s) {
  return Pp2Word(s, 0);
}
uint16_t RevGetWord(Pp2Stream *s) {
  return Pp2Word(s, 1);
}
uint32_t NormGetLong(Pp2Stream *s) {
  return Pp2Long(s, 0);
}
uint32_t RevGetLong(Pp2Stream *s) {
  return Pp2Long(s, 1);
}
