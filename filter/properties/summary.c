/*
 * Document properties from the summary information stream of a compound
 * file, reported as tagged text on the first section.
 *
 * The stream is a property set whose numbers are little-endian whatever
 * the document's byte order. Only its first section is read, at the fixed
 * place where writers put it.
 */
#include <string.h>

#include "input/document.h"
#include "interface/routines.h"
#include "render/render.h"

enum {
  SECTION_START = 48, /* after the property set header and section list */
  PROPERTY_HEAD = 8   /* type and length in front of a property's characters */
};

/* Host field code of a property id; 0 for ids that are not reported. */
static uint32_t FieldCode(uint32_t id) {
  switch (id) {
    case 2:
      return DF_FIELD_TITLE;
    case 3:
      return DF_FIELD_SUBJECT;
    case 4:
      return DF_FIELD_AUTHOR;
    case 5:
      return DF_FIELD_KEYWORDS;
    case 6:
      return DF_FIELD_SUBJECT; /* the comments */
    case 8:
      return DF_FIELD_LAST_SAVED_BY;
    case 9:
      return DF_FIELD_REVISION;
    default:
      return 0;
  }
}

/* After a read, 1 when the stream's data ran out during it. */
static int DataEnded(const Pp2Stream *s) {
  return s->Filled == 0;
}

/* Bytes in the stream; every position from there on is past its end. */
static uint32_t StreamSize(Pp2Stream *s) {
  if (Pp2Seek(s, 0, PP2_SEEK_END) != 0) return 0xFFFFFFFFu;
  return Pp2Tell(s);
}

/* budget: characters the properties may still send. No byte of a sound
 * property set belongs to two strings, so all strings together are held to
 * the stream's size: entries that all name one long string cannot make the
 * report grow with the square of the stream. */
static void ReportProperty(Pp2Stream *s, uint32_t position, uint32_t code, uint32_t *budget,
                           FilterProc *proc) {
  OutTagBegin(proc, DF_TAG_PROPERTY, position, &code);
  /* A position that points past what 32 bits can address lies past the
   * end of the stream: the string is empty. */
  uint64_t at = (uint64_t)SECTION_START + PROPERTY_HEAD + position;
  if (at <= 0xFFFFFFFFu) {
    Pp2Seek(s, (uint32_t)at, PP2_SEEK_SET);
    while (*budget > 0) {
      uint16_t c = Pp2Getc(s);
      if (c == 0 || c == 0xFFFF) break;
      (*budget)--;
      OutCharacter(proc, c);
    }
  }
  OutCharacter(proc, 0);
  OutTagEnd(proc, DF_TAG_PROPERTY, DF_TAG_ANY_INSTANCE);
}

static void ReadSummaryInfo(FilterProc *proc) {
  Pp2Stream *s = proc->Data.SummaryReader;
  uint32_t budget = StreamSize(s);
  Pp2Seek(s, SECTION_START, PP2_SEEK_SET);
  (void)NormGetLong(s); /* section size */
  uint32_t count = NormGetLong(s);
  /* Each entry takes 8 bytes of the stream, so a count larger than the
   * stream holds ends with its data. */
  for (uint32_t k = 0; k < count; k++) {
    uint32_t id = NormGetLong(s);
    uint32_t position = NormGetLong(s);
    if (DataEnded(s)) break;
    uint32_t code = FieldCode(id);
    if (!code) continue;
    uint32_t next = Pp2Tell(s);
    ReportProperty(s, position, code, &budget, proc);
    Pp2Seek(s, next, PP2_SEEK_SET);
  }
}

void ReportSummaryInfo(HostFile *file, FilterProc *proc) {
  FilterData *d = &proc->Data;
  /* Behind a prefix the compound file is the view the document opened. */
  HostFile *host = d->PrefixView ? d->PrefixView : file;
  if (!host || !host->OpenSubFile) return;
  SubFileSpec request;
  memset(&request, 0, sizeof request);
  request.Parent = host;
  memcpy(request.u.StreamName, DF_SUMMARY_STREAM_NAME, sizeof DF_SUMMARY_STREAM_NAME);
  HostFile *stream = NULL;
  if (host->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1) != 0 || !stream) return;
  /* Both are kept in the instance until closed, so that CloseDocument
   * releases them when the host leaves a call by longjmp. */
  d->SummaryStream = stream;
  d->SummaryReader = OpenReader(proc, stream);
  if (d->SummaryReader) ReadSummaryInfo(proc);
  CloseReader(proc, &d->SummaryReader);
  d->SummaryStream = NULL;
  stream->Close(stream);
}
