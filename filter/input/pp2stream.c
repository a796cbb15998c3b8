/* The buffered reader: refill, seek, and the byte-order readers. */
#include "input/pp2stream.h"

#include <string.h>

Pp2Stream *Pp2Open(HostFile *file) {
  DfHandle h = DfGlobalAlloc(DF_GMEM_MOVEABLE | DF_GMEM_ZEROINIT, sizeof(Pp2Stream));
  if (!h) return NULL;
  Pp2Stream *s = (Pp2Stream *)DfGlobalLock(h);
  if (!s) {
    DfGlobalFree(h);
    return NULL;
  }
  s->Handle = h;
  s->File = file;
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

uint16_t Pp2Refill(Pp2Stream *s) {
  s->BufferStart += s->Filled;
  if (s->AtEnd && s->BufferStart >= s->EndPosition) {
    s->Filled = 0;
    s->Remaining = 0;
    s->Next = s->Buffer;
    return 0xFFFF;
  }
  /* The host may have moved its file since the last refill. */
  uint32_t where = 0;
  s->File->Tell(s->File, &where);
  if (where != s->BufferStart) s->File->Seek(s->File, DF_SEEK_FROM_START, s->BufferStart);
  uint32_t got = 0;
  if (s->File->Read(s->File, s->Buffer, PP2_BUFFER_SIZE, &got) != 0 || got > PP2_BUFFER_SIZE)
    got = 0;
  s->Filled = got;
  if (got == 0) {
    if (!s->AtEnd || s->BufferStart < s->EndPosition) s->EndPosition = s->BufferStart;
    s->AtEnd = 1;
    s->Remaining = 0;
    s->Next = s->Buffer;
    return 0xFFFF;
  }
  s->Remaining = (int16_t)(got - 1);
  s->Next = s->Buffer + 1;
  return s->Buffer[0];
}

int16_t Pp2Seek(Pp2Stream *s, uint32_t offset, uint16_t mode) {
  uint32_t target;
  if (mode == PP2_SEEK_CUR) {
    target = offset + Pp2Tell(s);
  } else if (mode == PP2_SEEK_END) {
    if (s->File->Seek(s->File, DF_SEEK_FROM_END, offset) != 0) return -1;
    if (s->File->Tell(s->File, &target) != 0) return -1;
  } else {
    target = offset;
  }
  if (target >= s->BufferStart && target - s->BufferStart < s->Filled) {
    uint32_t at = target - s->BufferStart;
    s->Remaining = (int16_t)(s->Filled - at);
    s->Next = s->Buffer + at;
    return 0;
  }
  s->Remaining = 0;
  s->Filled = 0;
  s->Next = s->Buffer;
  int32_t r = s->File->Seek(s->File, DF_SEEK_FROM_START, target);
  s->BufferStart = target;
  return r != 0 ? -1 : 0;
}

int16_t HostSeek(HostFile *file, uint32_t offset, uint16_t mode) {
  return file->Seek(file, mode, offset) != 0 ? -1 : 0;
}

/* Values whose bytes all lie in the buffer are taken with one test for the
 * whole value rather than one per byte; the reader ends up exactly where
 * the byte-by-byte reads would leave it. */
static inline int InBuffer(const Pp2Stream *s, int16_t count) {
  return s->Remaining >= count;
}
static inline const uint8_t *Take(Pp2Stream *s, int16_t count) {
  const uint8_t *p = s->Next;
  s->Next = p + count;
  s->Remaining = (int16_t)(s->Remaining - count);
  return p;
}

uint16_t NormGetWord(Pp2Stream *s) {
  if (InBuffer(s, 2)) {
    const uint8_t *p = Take(s, 2);
    return (uint16_t)(p[0] | p[1] << 8);
  }
  uint16_t b0 = Pp2Getc(s) & 0xFF;
  uint16_t b1 = Pp2Getc(s) & 0xFF;
  return (uint16_t)(b0 | b1 << 8);
}

uint16_t RevGetWord(Pp2Stream *s) {
  if (InBuffer(s, 2)) {
    const uint8_t *p = Take(s, 2);
    return (uint16_t)(p[0] << 8 | p[1]);
  }
  uint16_t b0 = Pp2Getc(s) & 0xFF;
  uint16_t b1 = Pp2Getc(s) & 0xFF;
  return (uint16_t)(b0 << 8 | b1);
}

uint32_t NormGetLong(Pp2Stream *s) {
  if (InBuffer(s, 4)) {
    const uint8_t *p = Take(s, 4);
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  }
  uint32_t b0 = Pp2Getc(s) & 0xFFu, b1 = Pp2Getc(s) & 0xFFu;
  uint32_t b2 = Pp2Getc(s) & 0xFFu, b3 = Pp2Getc(s) & 0xFFu;
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

uint32_t RevGetLong(Pp2Stream *s) {
  if (InBuffer(s, 4)) {
    const uint8_t *p = Take(s, 4);
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
  }
  uint32_t b0 = Pp2Getc(s) & 0xFFu, b1 = Pp2Getc(s) & 0xFFu;
  uint32_t b2 = Pp2Getc(s) & 0xFFu, b3 = Pp2Getc(s) & 0xFFu;
  return b0 << 24 | b1 << 16 | b2 << 8 | b3;
}
