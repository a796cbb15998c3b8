/*
 * deckfilter — the filter's C interface.
 *
 * A viewing host loads the filter library, asks it for its entry table with
 * VwGetRtns, allocates one FilterProc per open document with VwAllocProc,
 * installs its output routines (VwLocalUp, VwSetSoRtn, VwSetUser) and then
 * drives the document through the table: VwStreamOpen, for every slide
 * VwStreamSection followed by VwStreamRead until the read reports the end of
 * the slide, and finally VwStreamClose and VwFreeProc.
 *
 * Every entry point that works on a document takes the FilterProc last.
 * Every output routine receives the host's two user values last.
 * All entry points use the platform's default calling convention (cdecl on
 * 32-bit Windows: the caller removes the arguments). What the calls carry
 * (format ids, record codes, payload layouts) is named in protocol.h.
 */
#ifndef DECKFILTER_DECKFILTER_H
#define DECKFILTER_DECKFILTER_H

#include <stddef.h>
#include <stdint.h>

#include "protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(DECKFILTER_BUILDING)
#define DF_EXPORT __declspec(dllexport)
#else
#define DF_EXPORT
#endif
#else
#define DF_EXPORT __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------------
 * The host's file object
 * ------------------------------------------------------------------------ */

typedef struct HostFile HostFile;

/* What OpenSubFile receives as its third argument. */
typedef struct SubFileSpec {
  HostFile *Parent;
  union {
    struct {
      uint32_t Start;  /* kind 8: DF_PREFIX_BYTES */
      uint32_t Length; /* kind 8: DF_RANGE_TO_END (-2) */
    } Range;
    char StreamName[64]; /* kind 11: NUL-terminated stream name */
  } u;
} SubFileSpec;

enum {
  DF_SUBFILE_RANGE = 8,   /* a view of the parent from Start on */
  DF_SUBFILE_STREAM = 11, /* a named stream of a compound file */
  DF_QUERY_IS_COMPOUND = 4,
  DF_SEEK_FROM_START = 0,
  DF_SEEK_FROM_CURRENT = 1, /* never asked by the filter */
  DF_SEEK_FROM_END = 2
};

/*
 * Operation references in slot order; every operation answers 0 for
 * success. A host embeds a HostFile as the first member of its own object.
 */
struct HostFile {
  /* slot 0 */ int32_t (*Close)(HostFile *file);
  /* slot 1 */ int32_t (*Read)(HostFile *file, void *buffer, uint32_t count, uint32_t *got);
  /* slot 2 */ void (*Unused)(void);
  /* slot 3: mode DF_SEEK_FROM_START or DF_SEEK_FROM_END */
  int32_t (*Seek)(HostFile *file, uint16_t mode, uint32_t offset);
  /* slot 4 */ int32_t (*Tell)(HostFile *file, uint32_t *position);
  /* slot 5: DF_QUERY_IS_COMPOUND answers 0 for a compound file */
  int32_t (*QueryFile)(HostFile *file, uint32_t query, void *argument);
  /* slot 6: DF_SUBFILE_RANGE or DF_SUBFILE_STREAM; the last argument is 1 */
  int32_t (*OpenSubFile)(HostFile **newFile, uint32_t kind, const SubFileSpec *request,
                         uint32_t flags);
};

/* ------------------------------------------------------------------------
 * Records the filter fills or hands out
 * ------------------------------------------------------------------------ */

/* Fourth argument of VwStreamOpen. */
typedef struct FileInfo {
  uint32_t SectionKind; /* DF_SECTION_VECTOR */
  uint32_t FileCharSet; /* DF_CHARSET_WESTERN */
  char FormatName[40];  /* DF_FORMAT_NAME */
} FileInfo;

/* The resumable reading position: exactly 44 bytes, copied by VwGetData and
 * VwSetData. Fields marked unused are kept so the offsets stay fixed. */
typedef struct FilterSaveData {
  uint16_t SlideNumber;       /*  0: slide the next read draws, 1-based */
  uint16_t Unused2;           /*  2 */
  uint32_t PictureNumber;     /*  4: running number of picture objects */
  uint8_t Unused8[2];         /*  8 */
  uint8_t Phase;              /* 10: 0 master objects, 1 slide objects, 2 done */
  uint8_t Unused11;           /* 11 */
  uint32_t SavedPosition;     /* 12: document reader position (VwStreamTell) */
  uint16_t ObjectPosition;    /* 16: list entries of the phase already taken up */
  uint8_t Unused18[6];        /* 18 */
  uint8_t BackgroundColor[3]; /* 24: red, green, blue of the scheme's entry 0 */
  uint8_t Unused27;           /* 27 */
  uint32_t BulletNumber;      /* 28: running number of bullet definitions */
  uint32_t MasterSchemeBlock; /* 32 */
  uint32_t SlideSchemeBlock;  /* 36 */
  uint32_t TabsSet;           /* 40: 1 while the last tab list sent was non-empty */
} FilterSaveData;

typedef struct FilterProc FilterProc; /* opaque to the host */

/* ------------------------------------------------------------------------
 * Output routines: one exact type per id. The host implements them with
 * these types and installs them with VwSetSoRtn(id, (DfRoutine)fn, proc).
 * Every routine returns a value; the filter looks only at the results the
 * comments name.
 * ------------------------------------------------------------------------ */

typedef void (*DfRoutine)(void); /* storage type of an installed routine */

enum {
  DF_RTN_CHARACTER = 1,
  DF_RTN_SPECIAL_CHARACTER = 2,
  DF_RTN_TAB_STOP = 4,
  DF_RTN_BREAK = 5,
  DF_RTN_SECTION = 18,
  DF_RTN_ABORT = 20,
  DF_RTN_PALETTE_BEGIN = 27,
  DF_RTN_PALETTE_COLOR = 28,
  DF_RTN_PALETTE_END = 29,
  DF_RTN_FONT_NAME = 32,
  DF_RTN_SECTION_HEADER = 37,
  DF_RTN_OBJECT = 38,
  DF_RTN_ATTRIBUTE = 39,
  DF_RTN_PICTURE_INFO = 44,
  DF_RTN_TAG_BEGIN = 49,
  DF_RTN_TAG_END = 50,
  DF_RTN_BULLET = 70,
  DF_RTN_PICTURE_PLACE = 75,
  DF_RTN_TEXT_COLOR = 88,
  DF_RTN_CHARSET = 90,
  DF_RTN_PATTERN = 91,
  DF_RTN_GRADIENT = 92,
  DF_RTN_TEXT_ATTRIBUTE = 99,
  DF_RTN_COUNT = 104 /* ids run from 1 to 104 */
};

/* 1: one character code (a byte, or lead byte * 256 + trail byte) */
typedef int32_t (*DfEmitCharacterFn)(uint16_t code, uint32_t user1, uint32_t user2);
/* 2: DF_SPECIAL_TAB or DF_SPECIAL_LINE_BREAK */
typedef int32_t (*DfEmitSpecialCharacterFn)(uint16_t code, uint32_t user1, uint32_t user2);
/* 4: a tab stop of DF_TAB_BYTES (DF_TAB_KIND ...) */
typedef int32_t (*DfEmitTabStopFn)(const int32_t *tabStop, uint32_t user1, uint32_t user2);
/* 5: a DF_BREAK_ code; answers DF_BREAK_STOP to stop the read (only the low 16
 * bits count) */
typedef int32_t (*DfReportBreakFn)(uint16_t code, uint16_t zero, uint32_t user1,
                                   uint32_t user2);
/* 18: DF_SECTION_VECTOR */
typedef int32_t (*DfDeclareSectionFn)(uint32_t kind, uint32_t zero1, uint32_t zero2,
                                      uint32_t user1, uint32_t user2);
/* 20: the host is expected not to return (it leaves with longjmp) */
typedef int32_t (*DfAbortReadFn)(uint32_t zero, uint32_t user1, uint32_t user2);
/* 27, 29 */
typedef int32_t (*DfPaletteMarkFn)(uint32_t user1, uint32_t user2);
/* 28: 0..255 each */
typedef int32_t (*DfAddPaletteColorFn)(uint16_t red, uint16_t green, uint16_t blue,
                                       uint32_t user1, uint32_t user2);
/* 32: face name, NUL-terminated, at most DF_FACE_NAME_BYTES */
typedef int32_t (*DfEmitFontNameFn)(uint32_t one, const char *faceName, uint32_t user1,
                                    uint32_t user2);
/* 37: DF_SECTION_WORDS words (DF_SECTION_SIZE ...) */
typedef int32_t (*DfEmitSectionHeaderFn)(const uint32_t *header, uint32_t user1,
                                         uint32_t user2);
/* 38 (a DF_OBJ_ code), 39 (a DF_ATTR_ code): payload of size bytes (32-bit
 * fields), or null with size 0 */
typedef int32_t (*DfEmitRecordFn)(uint32_t code, uint32_t size, const void *payload,
                                  uint32_t user1, uint32_t user2);
/* 44: a picture description of DF_PICTURE_BYTES (DF_PICTURE_SIZE ...) */
typedef int32_t (*DfEmitPictureInfoFn)(const void *info, uint32_t user1, uint32_t user2);
/* 49: a DF_TAG_ tag; data may be null */
typedef int32_t (*DfBeginTaggedItemFn)(uint32_t tag, uint32_t instance, const uint32_t *data,
                                       uint32_t user1, uint32_t user2);
/* 50 */
typedef int32_t (*DfEndTaggedItemFn)(uint32_t tag, int32_t instance, uint32_t user1,
                                     uint32_t user2);
/* 70: a bullet record of DF_BULLET_BYTES (DF_BULLET_CHARACTER ...) */
typedef int32_t (*DfEmitBulletDefinitionFn)(uint32_t kind, uint32_t zero, const void *bullet,
                                            uint32_t user1, uint32_t user2);
/* 75: a placement of DF_PLACEMENT_BYTES (DF_PLACEMENT_ONE ...) */
typedef int32_t (*DfPlacePictureFn)(uint32_t zero, uint32_t pictureNumber,
                                    const void *placement, uint32_t user1, uint32_t user2);
/* 88: host colour value */
typedef int32_t (*DfEmitTextColorFn)(uint32_t zero, uint32_t colour, uint32_t user1,
                                     uint32_t user2);
/* 90: a DF_CHARSET_ id */
typedef int32_t (*DfEmitCharacterSetFn)(uint32_t charSet, uint32_t user1, uint32_t user2);
/* 91: a bitmap of DF_PATTERN_BYTES; the host writes the pattern id into *id */
typedef int32_t (*DfRegisterPatternFn)(uint32_t one, uint32_t size, uint32_t planes,
                                       const void *bitmap, uint32_t *id, uint32_t user1,
                                       uint32_t user2);
/* 92: a descriptor of DF_GRADIENT_BYTES; the host writes the gradient id into *id */
typedef int32_t (*DfRegisterGradientFn)(const void *descriptor, uint32_t *id, uint32_t user1,
                                        uint32_t user2);
/* 99: a DF_TEXT_ code */
typedef int32_t (*DfEmitTextAttributeFn)(uint32_t code, int32_t value1, int32_t value2,
                                         int32_t value3, uint32_t user1, uint32_t user2);

/* ------------------------------------------------------------------------
 * Extension: what the files carry beyond the records above
 *
 * The presentation files hold arrowheads, object shadows, patterned lines,
 * the kind of a dashed line, a text shadow and the amount by which text is
 * raised or lowered, none of which the records above can carry. A host that wants them installs
 * a routine of type DfEmitRecordFn for DF_RTN_EXTENSION with VwSetSoRtn and receives extension
 * records through it: a code, the payload size in bytes and the payload (32-bit fields in the
 * host's byte order), as routines 38 and 39 do. A host that installs nothing for this id
 * receives exactly the calls it would receive without the extension, and nothing else changes.
 * A host ignores codes it does not know; later versions may add codes. The
 * codes and their payloads are named in protocol.h (DF_EXT_).
 *
 * The object records come after an object's pen, brush and orientation
 * transform and before its geometry, only when the object has what they
 * describe; the next pen record (DF_ATTR_PEN, which opens every drawn
 * object's attributes) ends all of them. Pictures get none.
 * ------------------------------------------------------------------------ */

enum { DF_RTN_EXTENSION = 100 };

/* ------------------------------------------------------------------------
 * Extension: characters in runs
 *
 * A host that installs a routine of type DfEmitCharactersFn for
 * DF_RTN_CHARACTERS with VwSetSoRtn receives through it every character it
 * would otherwise receive through routine 1, in the same order, and routine
 * 1 is then never called. The characters of a text that follow one another
 * with no other call between them come together in one call: codes[0] to
 * codes[count - 1], each as routine 1 would carry it (a byte, or lead byte
 * * 256 + trail byte), count at least 1. The codes are valid only during
 * the call. A run holds only characters: tabs and line breaks (routine 2),
 * paragraph breaks (routine 5), tab stops and text attributes come as
 * before, each between the runs it stood between. How a text's characters
 * are cut into runs is not fixed (a run ends at least at each of those
 * calls, and a long one may be cut further); the characters of the
 * document properties come one to a call. A host that installs nothing
 * for this id receives exactly the calls it would receive without the
 * extension, and nothing else changes.
 *
 * Stops. The filter looks at no result of this routine, as it looks at
 * none of routine 1, and no run spans a call whose answer it reads (routine
 * 5, which stops the read): a read stops between runs exactly where it
 * stops between characters without the extension. A host that leaves the
 * filter with longjmp from within a run call leaves it as it would leave
 * from the call of the run's first character: the reading position and
 * everything the document keeps are the same, and the characters of the
 * run that the host did not take are not sent again by the next read.
 * Only the work the bound counts differs: each character of a run is
 * counted when the run is sent, not when its own call would come (the
 * bound still falls at the same character: near it the filter sends runs
 * of one).
 * ------------------------------------------------------------------------ */

enum { DF_RTN_CHARACTERS = 101 };

/* 101: count character codes, as routine 1 carries them, from codes */
typedef int32_t (*DfEmitCharactersFn)(const uint16_t *codes, uint32_t count, uint32_t user1,
                                      uint32_t user2);

/* ------------------------------------------------------------------------
 * Entry points
 * ------------------------------------------------------------------------ */

typedef int16_t (*VwStreamOpenFn)(HostFile *file, uint16_t fileId, void *reserved,
                                  FileInfo *fileInfo, FilterProc *proc);
typedef int16_t (*VwStreamSectionFn)(HostFile *file, FilterProc *proc);
typedef int16_t (*VwStreamReadFn)(HostFile *file, FilterProc *proc);
typedef int16_t (*VwStreamTellFn)(HostFile *file, FilterProc *proc);
typedef int16_t (*VwStreamSeekFn)(HostFile *file, FilterProc *proc);
typedef int32_t (*VwGetInfoFn)(void *buffer, uint16_t id);
typedef void (*VwGetDataFn)(void *destination, FilterProc *proc);
typedef void (*VwSetDataFn)(const void *source, FilterProc *proc);
typedef void (*VwLocalUpFn)(uint32_t value, uint32_t *result, FilterProc *proc);
typedef void (*VwLocalDownFn)(uint32_t value, uint32_t *result);
typedef FilterProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc *proc);
typedef void (*VwSetUserFn)(uint32_t user1, uint32_t user2, FilterProc *proc);
typedef void (*VwSetSoRtnFn)(int16_t id, DfRoutine routine, FilterProc *proc);
typedef void (*VwStreamCloseFn)(HostFile *file, FilterProc *proc);
typedef void (*VwNothingFn)(void);

/* The host's table, filled by VwGetRtns; slots in this order. */
typedef struct FilterEntryTable {
  VwStreamOpenFn StreamOpen;       /*  0 */
  VwStreamSectionFn StreamSection; /*  1 */
  VwStreamReadFn StreamRead;       /*  2 */
  VwStreamTellFn StreamTell;       /*  3 */
  VwStreamSeekFn StreamSeek;       /*  4 */
  VwGetInfoFn GetInfo;             /*  5 */
  VwGetDataFn GetData;             /*  6 */
  VwSetDataFn SetData;             /*  7 */
  VwLocalUpFn LocalUp;             /*  8 */
  VwLocalDownFn LocalDown;         /*  9 */
  VwAllocProcFn AllocProc;         /* 10 */
  VwFreeProcFn FreeProc;           /* 11 */
  VwSetUserFn SetUser;             /* 12 */
  VwSetSoRtnFn SetSoRtn;           /* 13 */
  VwStreamCloseFn StreamClose;     /* 14 */
  VwNothingFn Empty15;             /* 15: always null */
  VwNothingFn Empty16;             /* 16: always null */
  VwNothingFn StreamReadRecord;    /* 17 */
  VwNothingFn DoSpecial;           /* 18: written only for version >= 19 */
  VwNothingFn Empty19;             /* 19..21: nulled only for version >= 22 */
  VwNothingFn Empty20;
  VwNothingFn Empty21;
} FilterEntryTable;

/* The version argument of VwGetRtns: the table length the host knows. */
enum {
  DF_TABLE_VERSION_DO_SPECIAL = 19, /* from here on slot 18 is filled */
  DF_TABLE_VERSION = 22             /* the whole table, slots 0 to 21 */
};

typedef void (*VwGetRtnsFn)(FilterEntryTable *table, uint16_t version);

DF_EXPORT void VwGetRtns(FilterEntryTable *table, uint16_t version);
DF_EXPORT int16_t VwStreamOpen(HostFile *file, uint16_t fileId, void *reserved,
                               FileInfo *fileInfo, FilterProc *proc);
DF_EXPORT int16_t VwStreamSection(HostFile *file, FilterProc *proc);
DF_EXPORT int16_t VwStreamRead(HostFile *file, FilterProc *proc);
DF_EXPORT int16_t VwStreamTell(HostFile *file, FilterProc *proc);
DF_EXPORT int16_t VwStreamSeek(HostFile *file, FilterProc *proc);
DF_EXPORT int32_t VwGetInfo(void *buffer, uint16_t id);
DF_EXPORT void VwGetData(void *destination, FilterProc *proc);
DF_EXPORT void VwSetData(const void *source, FilterProc *proc);
DF_EXPORT void VwLocalUp(uint32_t value, uint32_t *result, FilterProc *proc);
DF_EXPORT void VwLocalDown(uint32_t value, uint32_t *result);
DF_EXPORT FilterProc *VwAllocProc(void);
DF_EXPORT void VwFreeProc(FilterProc *proc);
DF_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, FilterProc *proc);
DF_EXPORT void VwSetSoRtn(int16_t id, DfRoutine routine, FilterProc *proc);
DF_EXPORT void VwStreamClose(HostFile *file, FilterProc *proc);
DF_EXPORT void VwStreamReadRecord(void);
DF_EXPORT void VwDoSpecial(void);
DF_EXPORT void VwGetSectionData(void);
DF_EXPORT void VwSetSectionData(void);

/* Open results */
enum { DF_OPEN_OK = 0, DF_OPEN_NOT_READABLE = -2, DF_OPEN_NO_PP40 = -5 };

/* Information query ids of VwGetInfo */
enum {
  DF_INFO_SAVE_SIZE = 1,
  DF_INFO_DATA_SIZE = 2,
  DF_INFO_FORMAT_COUNT = 6,
  DF_INFO_FORMATS = 7,
  DF_INFO_BUILD_DATE = 8,
  DF_INFO_BUILD_TIME = 9,
  DF_INFO_LAST = 13 /* ids run from 1 to 13 */
};

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define DF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define DF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
DF_STATIC_ASSERT(sizeof(FilterSaveData) == 44, "FilterSaveData is 44 bytes");
DF_STATIC_ASSERT(offsetof(FilterSaveData, PictureNumber) == 4, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, Phase) == 10, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, SavedPosition) == 12, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, ObjectPosition) == 16, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, BackgroundColor) == 24, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, BulletNumber) == 28, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, MasterSchemeBlock) == 32, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, SlideSchemeBlock) == 36, "layout");
DF_STATIC_ASSERT(offsetof(FilterSaveData, TabsSet) == 40, "layout");

#endif /* DECKFILTER_DECKFILTER_H */
