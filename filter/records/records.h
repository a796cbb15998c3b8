/*
 * In-memory forms of the presentation file's records, filled by ReadData.
 *
 * Fields are listed in file order. "not used" fields are still read and kept
 * so that every record consumes its full size; "skipped" bytes are passed
 * over and have no field here.
 */
#ifndef DECKFILTER_RECORDS_RECORDS_H
#define DECKFILTER_RECORDS_RECORDS_H

#include <stdint.h>

#include "platform/gmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FilterProc FilterProc;
typedef struct OtherAttrsRecord OtherAttrsRecord;
typedef struct PolyData PolyData;

/* Record type numbers of ReadData. */
enum {
  RT_FILE_HEADER = 0,
  RT_HEADER_INFO = 1,
  RT_DOCUMENT = 2,
  RT_PALETTE_INFO = 3,
  RT_COLOR_TABLE = 4,
  RT_SLIDE = 5,
  RT_OBJECTS = 6,
  RT_OTHER_ATTRS = 7,
  RT_BLOCK_LIST = 8,
  RT_RULER = 9,
  RT_COLOR_SCHEME = 10,
  RT_PARAGRAPH = 11,
  RT_RUN = 12,
  RT_TEXT_STRING = 13,
  RT_SHORT_TEXT_HEADER = 14,
  RT_FONT_ENTRY = 15,
  RT_COUNT = 16
};

typedef struct DfRect {
  int32_t Left, Top, Right, Bottom;
} DfRect;

typedef struct DfPoint {
  int32_t X, Y;
} DfPoint;

/* type 0, 20 bytes */
typedef struct FileHeader {
  uint32_t Magic;
  uint32_t Unused4, Unused8;
  int16_t BlockCount;
  int16_t HeaderSize; /* from the end of this record to the directory */
  uint32_t Unused16;
} FileHeader;

/* type 1, 8 bytes */
typedef struct HeaderInfo {
  uint16_t Version; /* 201 or 102 */
  int16_t DocumentBlock;
  uint32_t Unused4;
} HeaderInfo;

/* type 2, 146 bytes */
typedef struct DocumentRecord {
  DfRect Rect0;
  DfRect SlideRect; /* the section's bounds */
  DfRect Rect16;
  DfPoint Point24, Point28;
  uint32_t SlideListBlock;
  uint32_t Unused38;
  uint32_t MasterInfoBlock;
  uint32_t MasterBlock; /* filled at open from offset 8 of MasterInfoBlock */
  uint32_t Unused46, Unused50;
  uint16_t Unused54[9];
  uint8_t Unused72[2];
  uint32_t PictureBlock;
  uint32_t RulerListBlock;
  uint32_t SchemeListBlock;
  uint32_t PaletteBlock;
  uint32_t Unused90, Unused94;
  uint32_t FontListBlock;
  uint32_t Unused102;
  DfPoint Point106, Point110;
  uint16_t Unused114[2];
  uint32_t Unused118[4];
  uint16_t Unused134;
  uint32_t Unused136;
  uint16_t Unused140;
  uint32_t Unused142;
} DocumentRecord;

/* type 3, 46 bytes */
typedef struct PaletteInfo {
  uint16_t ColorCount;
  uint16_t Unused2;
  uint32_t ColorTableBlock;
  uint8_t Run8[33];
  uint8_t Unused41;
  uint32_t Unused42;
} PaletteInfo;

/* One colour of a table or scheme: 16-bit channels, the high byte counts. */
typedef struct ColorEntry {
  uint16_t Unused, Red, Green, Blue;
} ColorEntry;

#define DF_MAX_COLORS 256

/* type 4 */
typedef struct ColorTable {
  uint32_t Unused0;
  uint16_t Unused4;
  uint16_t LastIndex; /* at most 255 once read: only 256 entries are kept */
  ColorEntry Entries[DF_MAX_COLORS];
} ColorTable;

/* type 5, 38 bytes */
typedef struct SlideRecord {
  uint32_t TextBlock;
  uint32_t ObjectListBlock;
  uint16_t ObjectCount;
  uint16_t Unused10, Unused12;
  uint16_t TitleObject;
  uint16_t BodyObject;
  uint8_t ShowMasterObjects;
  uint8_t FollowMasterScheme;
  uint16_t SchemeIndex;
  uint16_t Unused22, Unused24;
  DfPoint Point26;
  uint32_t OtherAttrsBlock;
  uint32_t PolygonBlock;
} SlideRecord;

/* type 6: one 32-byte entry of a slide's object array */
typedef struct ObjectRecord {
  uint8_t Kind; /* 0 line, 1 shape, 2 polygon, 3 arc, 4 group */
  uint8_t FillKind;
  uint8_t LineStyle; /* 0: no line */
  uint8_t Unused1a, Unused1b;
  uint8_t Shadowed;   /* newer layout only: flag word 1, bit 10 */
  uint8_t Arrowheads; /* flag word 2, bits 3-4: 1 at the start, 2 at the end */
  uint8_t HasText;
  uint8_t IsPicture;
  uint8_t HasOtherAttrs;
  uint8_t TextAnchor;
  uint8_t Flipped;
  DfRect Bounds;
  uint8_t FillPattern; /* pattern number, or shade code of a shaded fill */
  uint8_t FillColor;
  uint8_t FillBackColor;
  uint8_t LineWeight;
  uint8_t LinePattern; /* 0 and 1 plain; otherwise the pattern the line is drawn in */
  uint8_t LineColor;
  uint8_t Unused18;
  uint8_t ShadowColor; /* colour index of the object's shadow */
  /* Kind-specific data, file bytes 24..31. Word0 is the word whose top four
   * bits carry the orientation: ShapeCode of shapes, StartAngle of arcs,
   * the low half of FirstMember of groups, 0 for lines. */
  uint16_t Word0;
  uint16_t Word1;        /* ShapeAdjust; SweepAngle; high half of FirstMember */
  uint32_t Long1;        /* PictureId of pictures; LastMember of groups */
  uint32_t TextPosition; /* stream position of the object's text record */
  /* In the block of the object list (see SlideCache), which stays locked
   * while the list is cached: */
  const OtherAttrsRecord *OtherAttrs; /* when HasOtherAttrs */
  PolyData *Poly; /* of a polygon, attached by UnpackPolyData; owns its Points */
} ObjectRecord;

#define OBJ_SHAPE_CODE(o) ((o)->Word0)
#define OBJ_SHAPE_ADJUST(o) ((int16_t)(o)->Word1)
#define OBJ_START_ANGLE(o) ((int16_t)(o)->Word0)
#define OBJ_SWEEP_ANGLE(o) ((int16_t)(o)->Word1)
#define OBJ_PICTURE_ID(o) ((o)->Long1)
#define OBJ_FIRST_MEMBER(o) ((uint32_t)(o)->Word0 | ((uint32_t)(o)->Word1 << 16))
#define OBJ_LAST_MEMBER(o) ((o)->Long1)

enum { OBJ_LINE = 0, OBJ_SHAPE = 1, OBJ_POLYGON = 2, OBJ_ARC = 3, OBJ_GROUP = 4 };

/* type 7: 26 bytes, or 20 when NewLayout is clear and MacFormat set */
struct OtherAttrsRecord {
  uint8_t Rotated;
  uint8_t HasTextInset;
  DfRect Crop;
  uint16_t ShadeAmount;
  DfPoint TextInset;
  DfPoint ShadowOffset;   /* how far the object's shadow lies right and down */
  int16_t RotationAngle;  /* 1/16 degree; 26-byte form only */
  DfPoint RotationCenter; /* 26-byte form only */
};

typedef struct BlockListEntry {
  uint16_t Id;
  uint32_t Block;
} BlockListEntry;

/* type 8 */
typedef struct BlockList {
  uint16_t Unused0;
  uint32_t Unused2; /* only read with NewLayout */
  uint16_t Count;
  uint16_t Unused4;
  uint8_t Unused6, Unused7;
  uint16_t Unused8;
  uint32_t Unused10;
  DfHandle Entries; /* Count BlockListEntry; freed by the owner */
} BlockList;

typedef struct TabStop {
  int16_t Position;
  uint32_t TabKind;
} TabStop;

/* type 9 */
typedef struct RulerRecord {
  uint16_t Indents[5][2]; /* first, second indent of outline levels 0..4 */
  uint32_t Unused20;
  int16_t DefaultTab;
  int16_t TabCount;
  DfHandle Tabs;          /* TabCount TabStop, or null; lives in the SCRATCH_TABS slot */
  uint8_t TabsPassedOver; /* the stops found no room and were not kept */
} RulerRecord;

/* type 10 */
typedef struct ColorScheme {
  uint16_t ShadeStyle; /* low byte compared with 0xFA and 0xF9 */
  DfRect ShadeRect;    /* percentages of the shading geometry */
  int16_t ShadeLevel;  /* 100: background not shaded */
  uint16_t ShadeVariant;
  uint16_t ShadeDarken;
  uint32_t Unused46;
  uint16_t Unused50;
  uint16_t LastIndex; /* at most 255 once read */
  ColorEntry Entries[DF_MAX_COLORS];
} ColorScheme;

/* type 11, 24 bytes */
typedef struct ParagraphRecord {
  uint8_t BulletOn;
  uint8_t BulletHasFont;
  uint8_t BulletHasColor;
  uint8_t BulletHasSize;
  uint16_t BulletColor;
  uint8_t BulletChar[2];
  uint16_t BulletFont;
  int16_t BulletSize; /* percent of the run's size when >= 0 */
  uint16_t Unused8, Unused10;
  uint16_t OutlineLevel; /* low byte selects the ruler's indent pair */
  uint16_t Alignment;
  int16_t LineSpacing;
  int16_t SpaceBefore;
  int16_t SpaceAfter;
  uint16_t Unused22;
} ParagraphRecord;

/* type 12, 12 bytes */
typedef struct RunRecord {
  uint16_t FontIndex;
  uint16_t FontSize;
  uint16_t Style; /* bits 0, 1, 2 and 8 */
  int16_t ColorIndex;
  int16_t BaselineOffset; /* > 0 raised, < 0 lowered */
  int16_t Extra;          /* sent with text attribute 0x40 */
} RunRecord;

/* type 13 */
typedef struct TextString {
  DfHandle Text; /* Stored bytes, or null; lives in the SCRATCH_TEXT_BYTES slot */
  uint16_t Unused0;
  uint32_t Length; /* bytes of text as the file says */
  uint32_t Stored; /* bytes actually read into Text (bounded by the data) */
} TextString;

/* type 14 */
typedef struct ShortTextHeader {
  uint16_t Unused0;
  uint32_t Length;
} ShortTextHeader;

#define DF_FACE_NAME_SIZE 32

/* type 15 */
typedef struct FontEntry {
  uint32_t Height, Width, Escapement, Orientation, Weight;
  uint32_t Italic, Underline, StrikeOut;
  uint32_t CharSet; /* the host's character set id after the read */
  uint32_t OutPrecision, ClipPrecision, Quality, PitchAndFamily;
  char FaceName[DF_FACE_NAME_SIZE]; /* always NUL-terminated */
} FontEntry;

/* Polygon entry of PolygonBlock, in memory. */
struct PolyData {
  uint16_t Count;
  uint16_t Closed;
  DfRect Bounds;
  DfHandle Points; /* Count DfPoint */
};

/* The head of one text record, filled by GetTextInfo, and where its tables
 * lie (stream positions, the ends held to the data). The text output keeps
 * its working fields beside it. */
typedef struct TextInfo {
  TextString String;
  uint32_t CharCount;
  RunRecord HeadRun;
  ParagraphRecord HeadParagraph;
  uint32_t RunTablePosition; /* the first run table entry */
  uint32_t RunTableEnd;
  uint32_t ParagraphTablePosition; /* the first entry, once ReadParagraphTable ran */
  uint32_t ParagraphTableEnd;
  int16_t RulerIndex;
  uint8_t FrameFlag;
} TextInfo;

/* ReadData: reads one record of recordType at the reader's position into
 * dest (the type's in-memory form). Types above 15 read nothing. */
void ReadData(void *dest, uint32_t recordType, FilterProc *proc);
void ReadRect(DfRect *dest, FilterProc *proc);
void ReadPoint(DfPoint *dest, FilterProc *proc);
void ReadPoints(DfPoint *dest, uint32_t count, FilterProc *proc);

/* Object extras (extras.c) */
/* Each reads into poly or attrs, which the caller keeps, and attaches it
 * to object when it is read. */
int UnpackPolyData(ObjectRecord *object, PolyData *poly, uint32_t block, uint32_t *offset,
                   uint32_t blockLength, FilterProc *proc);
int UnpackOtherAttrs(ObjectRecord *object, OtherAttrsRecord *attrs, uint32_t block,
                     int16_t *index, FilterProc *proc);

/* The text family (textrecord.c). */
uint32_t LocateObjectText(uint32_t block, uint32_t kind, FilterProc *proc);
/* Leaves the reader at the paragraph table's header. */
void GetTextInfo(uint32_t position, TextInfo *textInfo, FilterProc *proc);
/* The paragraph table's header at the reader: its first entry and end. */
void ReadParagraphTable(TextInfo *textInfo, FilterProc *proc);
/* The table entry at *entry, when one fits before end: its character count
 * and record; *entry moves to the next. 0 when the table holds no more. */
int ReadRunEntry(uint32_t *entry, uint32_t end, uint32_t *count, RunRecord *run,
                 FilterProc *proc);
int ReadParagraphEntry(uint32_t *entry, uint32_t end, uint32_t *count,
                       ParagraphRecord *paragraph, FilterProc *proc);
/* Block of the ruler that a RulerIndex names (an index beyond the list
 * names its first ruler); 0 when the list has none. */
int RulerBlock(int16_t index, uint32_t *block, FilterProc *proc);
/* The ruler of block, the reader left where it was. This and the font
 * readers answer 1 when what they read depends on their arguments alone
 * (no block on the way was missing), so that it may be kept. */
int ReadRulerAt(uint32_t block, RulerRecord *ruler, FilterProc *proc);
/* Font index of the little-endian font list (an index past the list reads
 * as font 0), and the face name of the big-endian one. */
int ReadWindowsFont(uint32_t index, FontEntry *font, FilterProc *proc);
int ReadMacFont(uint32_t index, char face[DF_FACE_NAME_SIZE + 1], FilterProc *proc);

/* The block holding the data of picture pictureId (picturetable.c). */
uint32_t PictureDataBlock(uint32_t pictureId, FilterProc *proc);

#ifdef __cplusplus
}
#endif

#endif
