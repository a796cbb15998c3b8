/*
 * deckfilter — the vocabulary of the calls between the filter and a host.
 *
 * deckfilter.h says which entry points and output routines there are and
 * what types they have; this header names what travels through them: the
 * format ids a host opens a document with, the codes of the records and
 * text attributes the filter sends, the tags, break codes and character set
 * ids, and the size and word layout of every fixed payload. The filter
 * writes these values and every host reads them by these names only.
 *
 * Payloads are arrays of 32-bit words in the host's byte order; a field
 * name of a payload is the index of its word, a _BYTES name the payload's
 * size in bytes and a _WORDS name its size in words.
 *
 * Every name is a macro for its number, so that it stands wherever the
 * number would, in C and C++ alike and in arithmetic of any type (indexes
 * of a head and of the item after it add up; C++ would refuse that of two
 * enumerations). Values that do not fit a signed 32-bit int carry an
 * unsigned suffix.
 */
#ifndef DECKFILTER_PROTOCOL_H
#define DECKFILTER_PROTOCOL_H

/* ------------------------------------------------------------------------
 * Documents: format ids, what the data starts with, where it lies
 * ------------------------------------------------------------------------ */

/* The fileId of VwStreamOpen. Generation 3 files use the older layouts, 4
 * and above the newer; Macintosh files are big-endian. */
#define DF_FORMAT_LE4 0x602       /* little-endian, generation 4 */
#define DF_FORMAT_BE4 0x60D       /* big-endian, generation 4 */
#define DF_FORMAT_LE3 0x604       /* little-endian, generation 3 */
#define DF_FORMAT_BE3 0x60C       /* big-endian, generation 3 */
#define DF_FORMAT_PREFIX3 0x61E   /* behind the 128-byte prefix; read as DF_FORMAT_BE3 */
#define DF_FORMAT_PREFIX4 0x61F   /* behind the 128-byte prefix; read as DF_FORMAT_BE4 */
#define DF_FORMAT_LE_LATEST 0x61A /* the newest little-endian files */
#define DF_FORMAT_BE_LATEST 0x61B /* the newest big-endian files */
#define DF_FORMAT_COUNT 8

/* The eight format ids in the order information query 7 lists them, as an
 * initializer: uint16_t ids[DF_FORMAT_COUNT] = {DF_FORMAT_IDS}. */
#define DF_FORMAT_IDS                                                            \
  DF_FORMAT_LE4, DF_FORMAT_BE4, DF_FORMAT_LE3, DF_FORMAT_BE3, DF_FORMAT_PREFIX3, \
      DF_FORMAT_PREFIX4, DF_FORMAT_LE_LATEST, DF_FORMAT_BE_LATEST

/* The first 32-bit word of the presentation data, in the file's byte
 * order: its first byte is DF_MAGIC_LE_FIRST_BYTE only in little-endian
 * files. */
#define DF_PRESENTATION_MAGIC 0x0BADDEEDu
#define DF_MAGIC_LE_FIRST_BYTE 0xED

/* The first bytes of a compound (structured storage) file. */
#define DF_COMPOUND_SIGNATURE "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
#define DF_COMPOUND_SIGNATURE_BYTES 8

/* The stream of a compound file that holds the presentation data, and the
 * one that holds the document properties. */
#define DF_DATA_STREAM_NAME "PP40"
#define DF_SUMMARY_STREAM_NAME "\x05SummaryInformation"

/* The MacBinary-style prefix in front of the data of format ids 0x61E and
 * 0x61F, and the length of a range sub-file that runs to the end. */
#define DF_PREFIX_BYTES 128
#define DF_RANGE_TO_END 0xFFFFFFFEu

/* What VwStreamOpen writes into FileInfo. */
#define DF_FORMAT_NAME "PowerPoint"

/* ------------------------------------------------------------------------
 * Sections, breaks and special characters
 * ------------------------------------------------------------------------ */

/* Routine 18 and FileInfo.SectionKind: every slide is a section of vector
 * graphics. */
#define DF_SECTION_VECTOR 7

/* Routine 5. Before every object the filter asks DF_BREAK_OBJECT and stops
 * the read when the host answers DF_BREAK_STOP. */
#define DF_BREAK_PARAGRAPH 1
#define DF_BREAK_DOCUMENT_END 2 /* the read drew the last slide */
#define DF_BREAK_SECTION_END 3  /* the read drew a slide; another follows */
#define DF_BREAK_OBJECT 10
#define DF_BREAK_STOP 1 /* the host's answer that ends the read */

/* Routine 2 */
#define DF_SPECIAL_TAB 1
#define DF_SPECIAL_LINE_BREAK 5

/* ------------------------------------------------------------------------
 * Colours and character sets
 * ------------------------------------------------------------------------ */

/* A host colour value: the top byte says how to read the low 24 bits. A
 * palette index lies in the low 16 bits; an explicit colour has red in bits
 * 0-7, green 8-15, blue 16-23. */
#define DF_COLOR_PALETTE 0x01000000u
#define DF_COLOR_EXPLICIT 0x02000000u
#define DF_COLOR_SHADED 0xFF000000u      /* the shaded background's second colour */
#define DF_COLOR_HEADER_MARK 0x10000000u /* bit 28 of the section header's second colour */
#define DF_COLOR_WHITE (DF_COLOR_EXPLICIT | 0xFFFFFFu)

/* Routine 90, FileInfo.FileCharSet and the fonts' character sets */
#define DF_CHARSET_WESTERN 0x30100
#define DF_CHARSET_MAC_ROMAN 0x20100 /* the text of every big-endian document */
#define DF_CHARSET_SHIFT_JIS 0x13A40000
#define DF_CHARSET_GB2312 0x13A80000
#define DF_CHARSET_HANGUL 0x13B50000
#define DF_CHARSET_BIG5 0x13B60000

/* ------------------------------------------------------------------------
 * Routine 37: the section header (SectionHeader)
 * ------------------------------------------------------------------------ */

#define DF_SECTION_SIZE 0 /* DF_SECTION_BYTES */
#define DF_SECTION_LEFT 1
#define DF_SECTION_TOP 2
#define DF_SECTION_RIGHT 3
#define DF_SECTION_BOTTOM 4
#define DF_SECTION_XRES 5 /* units per inch */
#define DF_SECTION_YRES 6
#define DF_SECTION_OPTIONS 7
#define DF_SECTION_COLOR2 8 /* the background's second colour, with DF_COLOR_HEADER_MARK */
#define DF_SECTION_BACKGROUND 9
#define DF_SECTION_COLOR 10
#define DF_SECTION_GRADIENT 11 /* gradient id of a shaded background */
#define DF_SECTION_WORDS 12
#define DF_SECTION_BYTES 48
/* DF_SECTION_OPTIONS, DF_SECTION_XRES and _YRES */
#define DF_SECTION_OPTIONS_VALUE 0x10000002u
#define DF_UNITS_PER_INCH 576 /* slide units */
/* DF_SECTION_BACKGROUND */
#define DF_BACKGROUND_PLAIN 0
#define DF_BACKGROUND_SHADED 6

/* ------------------------------------------------------------------------
 * Routine 39: attribute records
 * ------------------------------------------------------------------------ */

#define DF_ATTR_PEN 0x101
#define DF_ATTR_BRUSH 0x102
#define DF_ATTR_PATTERN_COLOR 0x106 /* one colour */
#define DF_ATTR_BACKGROUND_MODE 0x107
#define DF_ATTR_BACKGROUND_COLOR 0x108 /* one colour */
#define DF_ATTR_TRANSFORM 0x109

/* DF_ATTR_PEN */
#define DF_PEN_STYLE 0
#define DF_PEN_WIDTH 1
#define DF_PEN_WIDTH_Y 2 /* the width again */
#define DF_PEN_COLOR 3
#define DF_PEN_WORDS 4
/* DF_PEN_STYLE */
#define DF_PEN_SOLID 0
#define DF_PEN_DASHED 1
#define DF_PEN_DOTTED 2
#define DF_PEN_DASH_DOT 3
#define DF_PEN_NONE 5

/* DF_ATTR_BRUSH */
#define DF_BRUSH_STYLE 0
#define DF_BRUSH_COLOR 1
#define DF_BRUSH_ID 2
#define DF_BRUSH_WORDS 3
/* DF_BRUSH_STYLE; DF_BRUSH_ID is the id of the pattern or the gradient */
#define DF_BRUSH_SOLID 0
#define DF_BRUSH_NONE 1
#define DF_BRUSH_PATTERN 3
#define DF_BRUSH_SHADED 6

/* DF_ATTR_BACKGROUND_MODE */
#define DF_BACKGROUND_TRANSPARENT 1
#define DF_BACKGROUND_OPAQUE 2

/* DF_ATTR_TRANSFORM: a count, then that many transform items. */
#define DF_TRANSFORM_COUNT 0
#define DF_TRANSFORM_ITEMS 1

/* A transform item (TransformItem), in DF_ATTR_TRANSFORM and in the head of
 * DF_OBJ_PATH_BEGIN and DF_OBJ_GROUP_BEGIN. A ratio has a signed 16-bit
 * numerator in its high half and a 16-bit denominator in its low half. */
#define DF_ITEM_KIND 0
#define DF_ITEM_ORIGIN_X 1
#define DF_ITEM_ORIGIN_Y 2
#define DF_ITEM_OFFSET_X 3
#define DF_ITEM_OFFSET_Y 4
#define DF_ITEM_X_RATIO 5
#define DF_ITEM_Y_RATIO 6
#define DF_ITEM_RESERVED1 7 /* 0 */
#define DF_ITEM_RESERVED2 8 /* 0 */
#define DF_ITEM_ANGLE 9     /* tenths of a degree */
#define DF_ITEM_WORDS 10
#define DF_ITEM_BYTES 40
/* DF_ITEM_KIND: DF_ITEM_RESET and DF_ITEM_ROTATE, or bits that scale and
 * then move. */
#define DF_ITEM_RESET 1
#define DF_ITEM_ROTATE 2
#define DF_ITEM_MOVE_X 0x04
#define DF_ITEM_MOVE_Y 0x08
#define DF_ITEM_SCALE_X 0x10
#define DF_ITEM_SCALE_Y 0x20
#define DF_ITEM_SCALE_XY 0x30
#define DF_ITEM_MOVE_SCALE 0x3C
#define DF_RATIO_MIRROR 0xFFFF0001u /* -1/1 */

/* ------------------------------------------------------------------------
 * Routine 38: object records
 * ------------------------------------------------------------------------ */

#define DF_OBJ_READ_BEGIN 0x103 /* the value 1, at the start of every read */
#define DF_OBJ_RECTANGLE 0x303
#define DF_OBJ_LINE 0x305
#define DF_OBJ_POLYGON_BEGIN 0x307
#define DF_OBJ_POLYGON_END 0x308
#define DF_OBJ_ELLIPSE 0x309
#define DF_OBJ_PATH_BEGIN 0x30A
#define DF_OBJ_PATH_END 0x30B
#define DF_OBJ_PATH_DRAW 0x30D
#define DF_OBJ_GROUP_BEGIN 0x30E
#define DF_OBJ_GROUP_END 0x30F
#define DF_OBJ_ROUNDED_RECTANGLE 0x310
#define DF_OBJ_POLYGON_POINTS 0x313 /* x, y pairs */
#define DF_OBJ_ARC 0x314
#define DF_OBJ_ARC_NEGATIVE 0x320 /* an arc with a negative sweep */
#define DF_OBJ_FRAME_BEGIN 0x324
#define DF_OBJ_FRAME_END 0x325
#define DF_OBJ_TEXT_BEGIN 0x400
#define DF_OBJ_TEXT_END 0x401

/* DF_OBJ_RECTANGLE, DF_OBJ_ELLIPSE, DF_OBJ_ROUNDED_RECTANGLE and the arcs
 * start with a rectangle; DF_OBJ_LINE with its two ends. */
#define DF_SHAPE_LEFT 0
#define DF_SHAPE_TOP 1
#define DF_SHAPE_RIGHT 2
#define DF_SHAPE_BOTTOM 3
#define DF_SHAPE_WORDS 4
#define DF_LINE_X1 0
#define DF_LINE_Y1 1
#define DF_LINE_X2 2
#define DF_LINE_Y2 3
#define DF_ROUNDED_WIDTH 4 /* the corner ellipses' diameters */
#define DF_ROUNDED_HEIGHT 5
#define DF_ROUNDED_WORDS 6
#define DF_ARC_START 4 /* tenths of a degree */
#define DF_ARC_END 5
#define DF_ARC_WORDS 6

/* DF_OBJ_POLYGON_BEGIN */
#define DF_POLYGON_FORM 0
#define DF_POLYGON_COUNT 1
#define DF_POLYGON_WORDS 2
/* DF_POLYGON_FORM */
#define DF_POLYGON_OPEN 1
#define DF_POLYGON_CLOSED 2
#define DF_POLYGON_BEZIER 3

/* The head of DF_OBJ_PATH_BEGIN and DF_OBJ_GROUP_BEGIN: its size, a
 * rectangle, and a count of transform items that follow it. */
#define DF_HEAD_SIZE 0 /* DF_HEAD_BYTES */
#define DF_HEAD_LEFT 1
#define DF_HEAD_TOP 2
#define DF_HEAD_RIGHT 3
#define DF_HEAD_BOTTOM 4
#define DF_HEAD_COUNT 5
#define DF_HEAD_ITEMS 6
#define DF_HEAD_BYTES 24

/* DF_OBJ_PATH_DRAW: bits of how the path is painted; both bits together
 * outline it closed. */
#define DF_PATH_STROKE 1
#define DF_PATH_FILL 2
#define DF_PATH_FILL_STROKE 3

/* DF_OBJ_FRAME_BEGIN */
#define DF_FRAME_LEFT 0
#define DF_FRAME_TOP 1
#define DF_FRAME_RIGHT 2
#define DF_FRAME_BOTTOM 3
#define DF_FRAME_FLAGS 4
#define DF_FRAME_FULL_WIDTH 5 /* the object's width */
#define DF_FRAME_WORDS 9
/* DF_FRAME_FLAGS: no anchor bit anchors at the top. */
#define DF_FRAME_NO_WRAP 0x04
#define DF_FRAME_ANCHOR_TOP 0x10
#define DF_FRAME_ANCHOR_BOTTOM 0x20
#define DF_FRAME_ANCHOR_MIDDLE 0x40

/* ------------------------------------------------------------------------
 * Routines 91 and 92: patterns and gradients
 * ------------------------------------------------------------------------ */

/* The bitmap of routine 91 (PatternBitmap): six words, then eight rows of
 * DF_PATTERN_STRIDE bytes from byte DF_PATTERN_ROWS_AT, top row first, bit 7
 * the leftmost pixel. */
#define DF_PATTERN_TYPE 0
#define DF_PATTERN_WIDTH 1
#define DF_PATTERN_HEIGHT 2
#define DF_PATTERN_STRIDE 3 /* bytes per row */
#define DF_PATTERN_PLANES 4
#define DF_PATTERN_BITS 5 /* bits per pixel */
#define DF_PATTERN_HEAD_WORDS 6
#define DF_PATTERN_ROWS_AT 24
#define DF_PATTERN_BYTES 40

/* The descriptor of routine 92 (GradientDesc) */
#define DF_GRADIENT_STYLE 0
#define DF_GRADIENT_X 1 /* percent of the filled box */
#define DF_GRADIENT_Y 2
#define DF_GRADIENT_ANGLE 3 /* degrees */
#define DF_GRADIENT_RESERVED 4
#define DF_GRADIENT_WORDS 5
#define DF_GRADIENT_BYTES 20
/* DF_GRADIENT_STYLE */
#define DF_GRADIENT_LINEAR 0
#define DF_GRADIENT_FROM_POINT 2

/* ------------------------------------------------------------------------
 * Text: routines 99, 4, 32, 70 and the bullet tag
 * ------------------------------------------------------------------------ */

/* Codes of routine 99 (code, value 1, value 2, value 3) */
#define DF_TEXT_STYLE 0x08        /* a DF_STYLE_ value, on (1) or off (0) */
#define DF_TEXT_SIZE 0x09         /* eighths of a point */
#define DF_TEXT_ALIGNMENT 0x0C    /* a DF_ALIGN_ value */
#define DF_TEXT_INDENTS 0x0D      /* where the lines start, 0, where the first line starts */
#define DF_TEXT_LINE_SPACING 0x0E /* unit, value */
#define DF_TEXT_TABS_BEGIN 0x15
#define DF_TEXT_TABS_END 0x17
#define DF_TEXT_SETUP 0x1B /* DF_TEXT_SETUP_VALUE, at the start of every text */
#define DF_TEXT_BULLET_END 0x1F
#define DF_TEXT_RUN_EXTRA 0x40
#define DF_TEXT_DEFAULT_TAB 0x58
#define DF_TEXT_PARAGRAPH_END 0x5D
#define DF_TEXT_SPACE_BEFORE 0x62 /* unit, value */
#define DF_TEXT_SPACE_AFTER 0x63  /* unit, value */
#define DF_TEXT_SETUP_VALUE 0x201
/* The first value of DF_TEXT_BULLET_END and DF_TEXT_PARAGRAPH_END, and the
 * first argument of routine 70. */
#define DF_PARAGRAPH_KIND 0x0A

/* DF_TEXT_STYLE */
#define DF_STYLE_BOLD 0x02
#define DF_STYLE_ITALIC 0x03
#define DF_STYLE_UNDERLINE 0x04
#define DF_STYLE_LOWERED 0x0A
#define DF_STYLE_RAISED 0x0B
#define DF_STYLE_SHADOW 0x0C

/* DF_TEXT_ALIGNMENT, and the tab stop kinds, which are numbered alike */
#define DF_ALIGN_LEFT 1
#define DF_ALIGN_RIGHT 2
#define DF_ALIGN_CENTER 3
#define DF_ALIGN_JUSTIFY 4

/* Units of the spacings: 240ths of a line, or 1/4320 inch (fixed). */
#define DF_SPACE_FIXED 1 /* DF_TEXT_SPACE_BEFORE and _AFTER */
#define DF_SPACE_LINES 2
#define DF_LINE_SPACING_FIXED 3 /* DF_TEXT_LINE_SPACING */
#define DF_LINE_SPACING_LINES 4

/* Routine 4: a tab stop */
#define DF_TAB_KIND 0
#define DF_TAB_CHARACTER 1 /* the character a DF_TAB_ON_CHARACTER stop aligns on */
#define DF_TAB_POSITION 3  /* slide units from the frame's left edge */
#define DF_TAB_WORDS 4
#define DF_TAB_BYTES 16
/* DF_TAB_KIND */
#define DF_TAB_LEFT 1
#define DF_TAB_RIGHT 2
#define DF_TAB_CENTER 3
#define DF_TAB_ON_CHARACTER 4

/* Routine 32: the face name, NUL included */
#define DF_FACE_NAME_BYTES 32

/* Routine 70: the bullet record */
#define DF_BULLET_CHARACTER 1 /* a two-byte character with its first byte low */
#define DF_BULLET_OFFSET 4    /* first indent minus second indent */
#define DF_BULLET_NUMBER 6
#define DF_BULLET_EIGHT 8 /* always 8 */
#define DF_BULLET_WORDS 9
#define DF_BULLET_BYTES 36

/* ------------------------------------------------------------------------
 * Routines 49 and 50: tagged items
 * ------------------------------------------------------------------------ */

#define DF_TAG_PROPERTY 0xA0010004u /* a document property; its data is a DF_FIELD_ */
#define DF_TAG_PICTURE 0xA0090000u  /* the description of the picture its instance numbers */
#define DF_TAG_BULLET 0xA0120000u   /* the face, size, styles and colour of a bullet */
#define DF_TAG_ANY_INSTANCE (-1)    /* the instance of a tag end that closes any */

/* Field codes of DF_TAG_PROPERTY */
#define DF_FIELD_KEYWORDS 2
#define DF_FIELD_LAST_SAVED_BY 3
#define DF_FIELD_AUTHOR 4
#define DF_FIELD_SUBJECT 5 /* and the comments, which follow the subject */
#define DF_FIELD_TITLE 6
#define DF_FIELD_REVISION 48

/* ------------------------------------------------------------------------
 * Routines 44 and 75: pictures
 * ------------------------------------------------------------------------ */

/* Routine 44: the picture description (PictureInfo) */
#define DF_PICTURE_SIZE 0 /* DF_PICTURE_BYTES */
#define DF_PICTURE_ONE 2  /* always 1 */
#define DF_PICTURE_MAC_TYPE 3
#define DF_PICTURE_HEIGHT 4
#define DF_PICTURE_WIDTH 5
#define DF_PICTURE_CROP_TOP 6
#define DF_PICTURE_CROP_LEFT 7
#define DF_PICTURE_CROP_BOTTOM 8
#define DF_PICTURE_CROP_RIGHT 9
#define DF_PICTURE_FULL_HEIGHT 10 /* the height with the crops */
#define DF_PICTURE_FULL_WIDTH 11
#define DF_PICTURE_EIGHT 32 /* always 8 */
#define DF_PICTURE_SOURCE 33
#define DF_PICTURE_STREAM_NAME 98 /* NUL-terminated text up to DF_PICTURE_DATA_OFFSET */
#define DF_PICTURE_DATA_OFFSET 162
#define DF_PICTURE_DATA_LENGTH 163
#define DF_PICTURE_WORDS 295
#define DF_PICTURE_BYTES 1180
#define DF_PICTURE_STREAM_NAME_BYTES (4 * (DF_PICTURE_DATA_OFFSET - DF_PICTURE_STREAM_NAME))
/* DF_PICTURE_MAC_TYPE of generation-3 big-endian files; 0 for the others */
#define DF_PICTURE_MAC_OLD 5004
/* DF_PICTURE_SOURCE: where the data lies */
#define DF_SOURCE_FILE 4   /* in the file the host opened, at the data offset */
#define DF_SOURCE_STREAM 6 /* in the stream named, at the data offset */

/* Routine 75: the placement (PicturePlacement) */
#define DF_PLACEMENT_ONE 0 /* always 1 */
#define DF_PLACEMENT_TWO 1 /* always 2 */
#define DF_PLACEMENT_LEFT 2
#define DF_PLACEMENT_TOP 3
#define DF_PLACEMENT_WIDTH 19
#define DF_PLACEMENT_HEIGHT 20
#define DF_PLACEMENT_WORDS 47
#define DF_PLACEMENT_BYTES 188

/* ------------------------------------------------------------------------
 * Routine 100 (DF_RTN_EXTENSION): extension records, for hosts that ask
 * ------------------------------------------------------------------------ */

/* Arrowheads of a line, an arc or an open polygon: 1 an arrowhead, 0 none.
 * The start is the line's first point (left, top of its bounds), the arc's
 * start angle, the polygon's first point. */
#define DF_EXT_ARROWHEADS 0x801
#define DF_ARROWHEADS_START 0
#define DF_ARROWHEADS_END 1
#define DF_ARROWHEADS_BYTES 8

/* The object casts a shadow: a host colour value, then how far it lies
 * right and down, in slide units. */
#define DF_EXT_SHADOW 0x802
#define DF_SHADOW_COLOR 0
#define DF_SHADOW_RIGHT 1
#define DF_SHADOW_DOWN 2
#define DF_SHADOW_BYTES 12

/* The object's line is drawn through an 8 x 8 monochrome pattern: its
 * number, then the eight rows (top row first, bit 7 leftmost) as bytes,
 * rows 0 to 3 in the first rows word and 4 to 7 in the next, lowest byte
 * first. A clear bit is drawn in the pen's colour, a set bit not at all. */
#define DF_EXT_PEN_PATTERN 0x803
#define DF_PEN_PATTERN_NUMBER 0
#define DF_PEN_PATTERN_ROWS 1
#define DF_PEN_PATTERN_BYTES 12

/* The object's line is dotted or dashed: its line style code as the file
 * stores it, 3 dots, 4 short dashes, 5 long dashes or 6 dash and dot (the
 * pen record sends 4 and 5 alike, as DF_PEN_DASHED). */
#define DF_EXT_LINE_STYLE 0x804
#define DF_LINE_STYLE_CODE 0
#define DF_LINE_STYLE_BYTES 4

/* After the character attributes of every run segment (after routine 88):
 * the text's shadow (1 on, 0 off; it adds to DF_STYLE_SHADOW) and how far
 * the text is raised (above 0) or lowered (below 0), in percent of its size
 * (0: as DF_STYLE_RAISED and DF_STYLE_LOWERED say). */
#define DF_EXT_RUN_STYLE 0x811
#define DF_RUN_STYLE_SHADOW 0
#define DF_RUN_STYLE_RAISE 1
#define DF_RUN_STYLE_BYTES 8

#endif /* DECKFILTER_PROTOCOL_H */
