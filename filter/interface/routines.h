/*
 * Typed calls of the host's output routines. Each routine is stored as a
 * DfRoutine and called only through the exact type of its id, here and
 * nowhere else. A slot holding DefaultRoutine is not called at all: its
 * answer, 0, is known.
 */
#ifndef DECKFILTER_INTERFACE_ROUTINES_H
#define DECKFILTER_INTERFACE_ROUTINES_H

#include "interface/instance.h"

#ifdef __cplusplus
extern "C" {
#endif

void DefaultRoutine(void);

#define DF_ROUTINE(proc, id) ((proc)->Routines[RoutineSlot(id)])
#define DF_HAS_ROUTINE(proc, id) (DF_ROUTINE(proc, id) != (DfRoutine)DefaultRoutine)

/* The call alone, unpaid: for AbortRead, which ends the work. */
#define DF_CALL_UNCHARGED(proc, id, Type, ...)                                   \
  (DF_HAS_ROUTINE(proc, id)                                                      \
       ? ((Type)DF_ROUTINE(proc, id))(__VA_ARGS__, (proc)->User1, (proc)->User2) \
       : 0)
/* Every other call is paid from the document's work budget (DfSpend),
 * whether or not the host installed the routine, so that the bound falls
 * at the same call for every host. */
#define DF_CALL_UNITS(proc, units, id, Type, ...) \
  (DfSpend(proc, units) ? DF_CALL_UNCHARGED(proc, id, Type, __VA_ARGS__) : 0)
#define DF_CALL(proc, id, Type, ...) DF_CALL_UNITS(proc, 1, id, Type, __VA_ARGS__)
#define DF_CALL0(proc, id, Type)                                    \
  (DfSpend(proc, 1) && DF_HAS_ROUTINE(proc, id)                     \
       ? ((Type)DF_ROUTINE(proc, id))((proc)->User1, (proc)->User2) \
       : 0)

/* A record costs one unit and one more for every 16 bytes of its payload
 * (a polygon's points come 128 to a record). */
#define DF_RECORD_UNITS(size) (1u + (size) / 16u)

/* Characters for a host that installed the run routine (DfTakesRuns): count
 * codes in one call, each paid as its own call of routine 1 would be. Near
 * the bound they go one to a call, so that the bound falls at the character
 * where it falls for a host without runs. */
static inline int DfTakesRuns(FilterProc *p) {
  return DF_HAS_ROUTINE(p, DF_RTN_CHARACTERS);
}
static inline void OutCharacters(FilterProc *p, const uint16_t *codes, uint32_t count) {
  FilterData *d = &p->Data;
  DfEmitCharactersFn emit = (DfEmitCharactersFn)DF_ROUTINE(p, DF_RTN_CHARACTERS);
  if (d->WorkDone <= d->WorkLimit && d->WorkLimit - d->WorkDone >= count) {
    d->WorkDone += count;
    emit(codes, count, p->User1, p->User2);
    return;
  }
  for (uint32_t i = 0; i < count; i++)
    if (DfSpend(p, 1)) emit(codes + i, 1, p->User1, p->User2);
}

/* A host that takes runs gets every character through the run routine. */
static inline int32_t OutCharacter(FilterProc *p, uint16_t code) {
  if (DfTakesRuns(p)) {
    OutCharacters(p, &code, 1);
    return 0;
  }
  return DF_CALL(p, DF_RTN_CHARACTER, DfEmitCharacterFn, code);
}
/* count single-byte codes for a host without runs, a call of routine 1
 * each. They are paid at once when the budget holds them all; else one
 * at a time, so that the bound falls at the character where it falls. */
static inline void OutCharacterBytes(FilterProc *p, const uint8_t *bytes, uint32_t count) {
  FilterData *d = &p->Data;
  if (d->WorkDone <= d->WorkLimit && d->WorkLimit - d->WorkDone >= count) {
    d->WorkDone += count;
    if (!DF_HAS_ROUTINE(p, DF_RTN_CHARACTER)) return;
    DfEmitCharacterFn emit = (DfEmitCharacterFn)DF_ROUTINE(p, DF_RTN_CHARACTER);
    for (uint32_t i = 0; i < count; i++) emit(bytes[i], p->User1, p->User2);
    return;
  }
  for (uint32_t i = 0; i < count; i++) OutCharacter(p, bytes[i]);
}
static inline int32_t OutSpecialCharacter(FilterProc *p, uint16_t code) {
  return DF_CALL(p, DF_RTN_SPECIAL_CHARACTER, DfEmitSpecialCharacterFn, code);
}
static inline int32_t OutTabStop(FilterProc *p, const int32_t *tab) {
  return DF_CALL(p, DF_RTN_TAB_STOP, DfEmitTabStopFn, tab);
}
static inline int32_t OutBreak(FilterProc *p, uint16_t code) {
  return DF_CALL(p, DF_RTN_BREAK, DfReportBreakFn, code, 0);
}
static inline int32_t OutSection(FilterProc *p, uint32_t kind) {
  return DF_CALL(p, DF_RTN_SECTION, DfDeclareSectionFn, kind, 0, 0);
}
static inline int32_t OutAbort(FilterProc *p) {
  return DF_CALL_UNCHARGED(p, DF_RTN_ABORT, DfAbortReadFn, 0);
}
static inline int32_t OutPaletteBegin(FilterProc *p) {
  return DF_CALL0(p, DF_RTN_PALETTE_BEGIN, DfPaletteMarkFn);
}
static inline int32_t OutPaletteColor(FilterProc *p, uint16_t r, uint16_t g, uint16_t b) {
  return DF_CALL(p, DF_RTN_PALETTE_COLOR, DfAddPaletteColorFn, r, g, b);
}
static inline int32_t OutPaletteEnd(FilterProc *p) {
  return DF_CALL0(p, DF_RTN_PALETTE_END, DfPaletteMarkFn);
}
static inline int32_t OutFontName(FilterProc *p, const char *face) {
  return DF_CALL(p, DF_RTN_FONT_NAME, DfEmitFontNameFn, 1, face);
}
static inline int32_t OutSectionHeader(FilterProc *p, const uint32_t *header) {
  return DF_CALL(p, DF_RTN_SECTION_HEADER, DfEmitSectionHeaderFn, header);
}
/* Vector object record (DF_OBJ_); payload of size bytes or null. */
static inline int32_t OutObject(FilterProc *p, uint32_t code, uint32_t size,
                                const void *payload) {
  return DF_CALL_UNITS(p, DF_RECORD_UNITS(size), DF_RTN_OBJECT, DfEmitRecordFn, code, size,
                       payload);
}
/* Vector attribute record (DF_ATTR_). */
static inline int32_t OutAttribute(FilterProc *p, uint32_t code, uint32_t size,
                                   const void *payload) {
  return DF_CALL_UNITS(p, DF_RECORD_UNITS(size), DF_RTN_ATTRIBUTE, DfEmitRecordFn, code, size,
                       payload);
}
static inline int32_t OutPictureInfo(FilterProc *p, const void *info) {
  return DF_CALL(p, DF_RTN_PICTURE_INFO, DfEmitPictureInfoFn, info);
}
static inline int32_t OutTagBegin(FilterProc *p, uint32_t tag, uint32_t instance,
                                  const uint32_t *data) {
  return DF_CALL(p, DF_RTN_TAG_BEGIN, DfBeginTaggedItemFn, tag, instance, data);
}
static inline int32_t OutTagEnd(FilterProc *p, uint32_t tag, int32_t instance) {
  return DF_CALL(p, DF_RTN_TAG_END, DfEndTaggedItemFn, tag, instance);
}
static inline int32_t OutBullet(FilterProc *p, const void *bullet) {
  return DF_CALL(p, DF_RTN_BULLET, DfEmitBulletDefinitionFn, DF_PARAGRAPH_KIND, 0, bullet);
}
static inline int32_t OutPicturePlace(FilterProc *p, uint32_t number, const void *placement) {
  return DF_CALL(p, DF_RTN_PICTURE_PLACE, DfPlacePictureFn, 0, number, placement);
}
static inline int32_t OutTextColor(FilterProc *p, uint32_t colour) {
  return DF_CALL(p, DF_RTN_TEXT_COLOR, DfEmitTextColorFn, 0, colour);
}
static inline int32_t OutCharacterSet(FilterProc *p, uint32_t charSet) {
  return DF_CALL(p, DF_RTN_CHARSET, DfEmitCharacterSetFn, charSet);
}
/* The host writes the id; an absent routine leaves it 0. */
static inline uint32_t OutRegisterPattern(FilterProc *p, const void *bitmap) {
  uint32_t id = 0;
  DF_CALL(p, DF_RTN_PATTERN, DfRegisterPatternFn, 1, DF_PATTERN_BYTES, 1, bitmap, &id);
  return id;
}
static inline uint32_t OutRegisterGradient(FilterProc *p, const void *descriptor) {
  uint32_t id = 0;
  DF_CALL(p, DF_RTN_GRADIENT, DfRegisterGradientFn, descriptor, &id);
  return id;
}
static inline int32_t OutTextAttribute(FilterProc *p, uint32_t code, int32_t a, int32_t b,
                                       int32_t c) {
  return DF_CALL(p, DF_RTN_TEXT_ATTRIBUTE, DfEmitTextAttributeFn, code, a, b, c);
}

/* Extension record (0x8xx); only hosts that installed the routine get it. */
static inline int DfWantsExtension(FilterProc *p) {
  return DF_HAS_ROUTINE(p, DF_RTN_EXTENSION);
}
static inline int32_t OutExtension(FilterProc *p, uint32_t code, uint32_t size,
                                   const void *payload) {
  return DF_CALL_UNITS(p, DF_RECORD_UNITS(size), DF_RTN_EXTENSION, DfEmitRecordFn, code, size,
                       payload);
}

/* Emits a 4-byte attribute or object record holding one value. */
static inline void OutAttributeValue(FilterProc *p, uint32_t code, uint32_t value) {
  OutAttribute(p, code, 4, &value);
}
static inline void OutObjectValue(FilterProc *p, uint32_t code, uint32_t value) {
  OutObject(p, code, 4, &value);
}

#ifdef __cplusplus
}
#endif

#endif
