/*
 * deckfilter — the document interface (libdeckfilter-host).
 *
 * A program that wants a deck's facts, text, pictures or drawings opens the
 * file (or bytes it holds) once and asks the document handle for them. The
 * filter library is loaded, the format is detected, the 128-byte prefix and
 * the compound file's "PP40" stream are dealt with, and the whole document is
 * read into memory by deckfilter_open_file / deckfilter_open_bytes; every
 * later call works from that.
 *
 *   deckfilter_document *doc;
 *   deckfilter_error error;
 *   if (deckfilter_open_file("deck.ppt", NULL, &doc, &error) != DECKFILTER_OK) {
 *     fprintf(stderr, "deck.ppt: %s\n", error.message);
 *     return error.status;
 *   }
 *   deckfilter_buffer text = {0};
 *   deckfilter_text(doc, 0, deckfilter_buffer_write, &text, &error);
 *   fputs((const char *)text.data, stdout);
 *   deckfilter_buffer_free(&text);
 *   deckfilter_close(doc);
 *
 * The interface is plain C and stays binary compatible across releases of
 * the same SONAME: handles are opaque, structures passed in carry their own
 * size, nothing is inlined. No C++ exception ever leaves a function of this
 * header. Strings are UTF-8 and NUL-terminated.
 *
 * Results. Every function that can fail answers a status, the same number as
 * the deckfilter command's exit status, and fills *error (when error is not
 * NULL) with that status, a finer kind and a one-line message. A function
 * that answers DECKFILTER_OK leaves error->status and error->kind 0 and the
 * message empty.
 *
 * Threads. Any function may be called from any thread. Several threads may
 * open, read and render documents at the same time, and may share one
 * document handle, except that deckfilter_close must not overlap any other
 * call on the same handle. Reading (open) and text run in parallel; drawing
 * (deckfilter_render, deckfilter_draw) takes a lock of the library, so that
 * two threads never draw at the same time in one process: cairo's font code
 * (1.16) and pango fail when two threads lay out text at once. A caller that
 * draws text with pango or cairo on its own threads while the library draws
 * meets the same fault; it can draw inside deckfilter_draw's lock only.
 *
 * Where the filter comes from: deckfilter_open_options.filter_library, else
 * $DECKFILTER_LIBRARY, else the libdeckfilter.so.0 installed beside this
 * library.
 */
#ifndef DECKFILTER_DOCUMENT_H
#define DECKFILTER_DOCUMENT_H

#include <stddef.h>
#include <stdint.h>

#include "protocol.h" /* the format ids, DF_FORMAT_ */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define DECKFILTER_API
#else
#define DECKFILTER_API __attribute__((visibility("default")))
#endif

/* cairo's context, for deckfilter_draw (cairo_t of <cairo.h>). */
struct _cairo;

typedef struct deckfilter_document deckfilter_document;

/* ------------------------------------------------------------------------
 * Results
 * ------------------------------------------------------------------------ */

/* What functions answer: the deckfilter command's exit statuses. */
enum deckfilter_status {
  DECKFILTER_OK = 0,
  DECKFILTER_USAGE = 1,            /* a bad argument: null handle, slide number, kind, dpi */
  DECKFILTER_NOT_PRESENTATION = 2, /* not a presentation the filter reads, damaged, truncated */
  DECKFILTER_NO_STREAM = 3,        /* a compound file without a readable "PP40" stream */
  DECKFILTER_UNREADABLE = 4 /* the input, the filter library, memory or the output failed */
};

/* What went wrong, finer than the status (which the comment names). */
enum deckfilter_error_kind {
  DECKFILTER_ERROR_NONE = 0,
  DECKFILTER_ERROR_USAGE = 1,            /* status 1 */
  DECKFILTER_ERROR_NOT_PRESENTATION = 2, /* status 2: no presentation data in the bytes, or a
                                            generation the filter does not read */
  DECKFILTER_ERROR_NO_STREAM = 3,        /* status 3 */
  DECKFILTER_ERROR_UNREADABLE = 4,       /* status 4: the file cannot be read (missing, a
                                            directory, not a regular file, too large) */
  DECKFILTER_ERROR_DAMAGED = 5,          /* status 2: presentation data that the filter
                                            refused or gave up reading */
  DECKFILTER_ERROR_TRUNCATED = 6,        /* status 2: damaged, and the filter asked for
                                            bytes past the end of the data */
  DECKFILTER_ERROR_FILTER = 7,           /* status 4: the filter library cannot be loaded or
                                            lacks an entry point, or gave no instance */
  DECKFILTER_ERROR_OUTPUT = 8,           /* status 4: the output could not be made, or the
                                            caller's write routine answered non-zero */
  DECKFILTER_ERROR_MEMORY = 9,           /* status 4: out of memory */
  DECKFILTER_ERROR_MODULE = 10,          /* status 4: the drawing module
                                            (deckfilter/libdeckfilter_draw.so in the library
                                            directory) cannot be loaded */
  DECKFILTER_ERROR_STOPPED = 11          /* status 4: the caller's identified routine
                                            (deckfilter_open_options) answered non-zero, and
                                            the open stopped before reading the document */
};

typedef struct deckfilter_error {
  int32_t status;    /* enum deckfilter_status: what the function answered */
  int32_t kind;      /* enum deckfilter_error_kind */
  char message[504]; /* one line, without the file's name, e.g. "empty file" */
} deckfilter_error;

/* The library's version, "MAJOR.MINOR.PATCH" (that of `deckfilter --version`). */
DECKFILTER_API const char *deckfilter_version(void);

/* ------------------------------------------------------------------------
 * Output
 * ------------------------------------------------------------------------ */

/*
 * Receives output in pieces, in order, on the calling thread. Answers 0 to
 * go on; anything else stops the output, and the call answers
 * DECKFILTER_UNREADABLE with kind DECKFILTER_ERROR_OUTPUT.
 */
typedef int (*deckfilter_write_fn)(void *context, const void *data, size_t size);

/*
 * Memory the library grows for the caller: start from {0}, pass
 * deckfilter_buffer_write with the buffer's address as the context, and
 * release with deckfilter_buffer_free. After a write data[size] is 0, so
 * text can be used as a C string.
 */
typedef struct deckfilter_buffer {
  unsigned char *data;
  size_t size;
  size_t capacity;
} deckfilter_buffer;

DECKFILTER_API int deckfilter_buffer_write(void *buffer, const void *data, size_t size);
DECKFILTER_API void deckfilter_buffer_free(deckfilter_buffer *buffer);

/* ------------------------------------------------------------------------
 * Opening
 * ------------------------------------------------------------------------ */

/* A line about a picture that cannot be read or decoded (it is drawn as a
 * labelled placeholder): once per picture, from the thread that draws. */
typedef void (*deckfilter_warning_fn)(void *context, const char *line);

struct deckfilter_identity;

/* What the bytes being opened are, told once by the open as soon as it has
 * identified them and before the filter reads them, readable or not (a
 * caller can then still name a file whose reading takes its process down):
 * the identity deckfilter_identify_file or _bytes fill for the same bytes,
 * at this library's size (identity->size), valid during the call only. On
 * the opening thread, holding no lock of the library. Answers 0 to go on;
 * anything else stops the open, which answers DECKFILTER_UNREADABLE with
 * kind DECKFILTER_ERROR_STOPPED. Bytes that cannot be read at all are never
 * identified: their open fails without the call. */
typedef int (*deckfilter_identified_fn)(void *context,
                                        const struct deckfilter_identity *identity);

typedef struct deckfilter_open_options {
  uint32_t size;                 /* sizeof(deckfilter_open_options) */
  uint32_t format;               /* 0: detected from the bytes; else the format id to open
                                    with (one of DF_FORMAT_IDS) */
  const char *filter_library;    /* NULL: $DECKFILTER_LIBRARY, else the installed filter */
  const char *label;             /* names the document in warnings (NULL: the path, or
                                    "bytes") */
  deckfilter_warning_fn warning; /* NULL: warnings are dropped */
  void *warning_context;
  uint32_t keep; /* enum deckfilter_keep */
  /* A caller built with a structure that ends before these (its size)
   * opens as before. */
  deckfilter_identified_fn identified; /* NULL: nothing is told */
  void *identified_context;
} deckfilter_open_options;

/* What the open keeps of the slides (deckfilter_open_options.keep). Either
 * way every function works on the document; what was not kept is read
 * again from the bytes when it is asked for, a slide at a time. */
enum deckfilter_keep {
  DECKFILTER_KEEP_ALL = 0,  /* the slides' model, up to a size that grows with the file */
  DECKFILTER_KEEP_TEXT = 1, /* their plain text only (deckfilter_text): the quickest open
                               for that, and the smallest */
  DECKFILTER_KEEP_TEXT_FRAMES = 2, /* their text frames, paragraphs and runs, up to a size
                                      (deckfilter_text and deckfilter_text_json) */
};

/* clang-format off */
#define DECKFILTER_OPEN_OPTIONS_INIT \
  { sizeof(deckfilter_open_options), 0, NULL, NULL, NULL, NULL, DECKFILTER_KEEP_ALL, \
    NULL, NULL }
/* clang-format on */

/* Opens and reads the whole document. options may be NULL. On success
 * *document is a handle for deckfilter_close; on failure it is NULL. */
DECKFILTER_API int deckfilter_open_file(const char *path,
                                        const deckfilter_open_options *options,
                                        deckfilter_document **document,
                                        deckfilter_error *error);
/* The same for bytes in memory, which are copied: the caller may free them
 * as soon as the call returns. */
DECKFILTER_API int deckfilter_open_bytes(const void *data, size_t size,
                                         const deckfilter_open_options *options,
                                         deckfilter_document **document,
                                         deckfilter_error *error);
/* The same for bytes the caller lends: read where they are rather than
 * copied, they must stay in place and unchanged until deckfilter_close.
 * For a caller that holds the bytes anyway (batch hashes each file before
 * opening it), the copy is that much memory written and read again. */
DECKFILTER_API int deckfilter_open_lent_bytes(const void *data, size_t size,
                                              const deckfilter_open_options *options,
                                              deckfilter_document **document,
                                              deckfilter_error *error);
/* Releases everything the handle holds; NULL is allowed. */
DECKFILTER_API void deckfilter_close(deckfilter_document *document);

/* What the bytes are, as opening them would find, without reading the
 * presentation: the format id, container and byte order (each pointer may be
 * NULL). Bytes that hold no presentation, or a compound file without a
 * "PP40" stream, fail as deckfilter_open_file would; DECKFILTER_OK does not
 * promise that the presentation itself can be read. Cheap: it reads the
 * first bytes (and a compound file's directory) only. */
DECKFILTER_API int deckfilter_detect_file(const char *path, uint32_t *format, int *container,
                                          int *byte_order, deckfilter_error *error);
DECKFILTER_API int deckfilter_detect_bytes(const void *data, size_t size, uint32_t *format,
                                           int *container, int *byte_order,
                                           deckfilter_error *error);

/* What a file is, as an archive's report names it, from its headers alone:
 * the first bytes, and of a compound file its directory and the one stream
 * that tells (what `deckfilter identify` prints). Set size before the call;
 * the library fills what fits in the size given, so that a caller built
 * with an older, shorter structure keeps working. */
typedef struct deckfilter_identity {
  uint32_t size;           /* sizeof(deckfilter_identity) */
  uint32_t format;         /* the format id, when readable; else 0 */
  int32_t readable;        /* 1: a format the filter reads (reading it may still fail) */
  int32_t container;       /* enum deckfilter_container; UNKNOWN when no data was found */
  int32_t byte_order;      /* enum deckfilter_byte_order; UNKNOWN when no data was found */
  char mime_type[64];      /* "application/vnd.ms-powerpoint", "application/x-zerosize", ... */
  char name[64];           /* "PowerPoint 4.0 (Windows)", "PowerPoint 97-2003", "Word",
                              "empty file", "compound file", "unknown" */
  char container_name[64]; /* "plain file", "compound file, \"PP40\" stream", ... */
  /* The parts of name: */
  char format_name[32]; /* "PowerPoint", "Word", "Excel", "compound file", "empty file",
                           "unknown" */
  char version[32];     /* "4.0", "3.0", "97-2003", "generation 9", ... ("" when unknown) */
  char platform[16];    /* "Windows", "Mac" ("" when the data does not say) */
  uint32_t generation;  /* the data's header's generation (0 when it has none) */
} deckfilter_identity;

/* clang-format off */
#define DECKFILTER_IDENTITY_INIT \
  { sizeof(deckfilter_identity), 0, 0, DECKFILTER_CONTAINER_UNKNOWN, 0, "", "", "", \
    "", "", "", 0 }
/* clang-format on */

/* Identifies the file (or bytes). A presentation the filter reads answers
 * DECKFILTER_OK; other bytes answer what deckfilter_open_file would
 * (DECKFILTER_NOT_PRESENTATION, DECKFILTER_NO_STREAM) with the reason, and
 * still say what they are in *identity. A file that cannot be read answers
 * DECKFILTER_UNREADABLE and leaves *identity's names empty. */
DECKFILTER_API int deckfilter_identify_file(const char *path, deckfilter_identity *identity,
                                            deckfilter_error *error);
DECKFILTER_API int deckfilter_identify_bytes(const void *data, size_t size,
                                             deckfilter_identity *identity,
                                             deckfilter_error *error);
/* The identity of the bytes the document was opened from: what
 * deckfilter_identify_file or _bytes answer for them (status, error and
 * *identity), without reading them again, since the open identified them
 * already. A document opened with its format given may still answer
 * DECKFILTER_NOT_PRESENTATION or DECKFILTER_NO_STREAM with the reason, and
 * readable 0; a NULL handle answers DECKFILTER_USAGE. */
DECKFILTER_API int deckfilter_document_identity(const deckfilter_document *document,
                                                deckfilter_identity *identity,
                                                deckfilter_error *error);

/* ------------------------------------------------------------------------
 * What the document is. These cannot fail; a NULL handle answers 0, NULL
 * or the "unknown" value.
 * ------------------------------------------------------------------------ */

/* Where the presentation data was found (flags): */
enum deckfilter_container {
  DECKFILTER_CONTAINER_UNKNOWN = -1, /* the format was given and the bytes are not one */
  DECKFILTER_CONTAINER_PLAIN = 0,    /* the file itself */
  DECKFILTER_CONTAINER_COMPOUND = 1, /* the "PP40" stream of a compound file */
  DECKFILTER_CONTAINER_PREFIXED = 2  /* after a 128-byte prefix (with or without COMPOUND) */
};

enum deckfilter_byte_order {
  DECKFILTER_BYTE_ORDER_UNKNOWN = 0,
  DECKFILTER_BYTE_ORDER_LITTLE = 1, /* Windows */
  DECKFILTER_BYTE_ORDER_BIG = 2     /* Macintosh */
};

/* The format id the document was read with (one of DF_FORMAT_IDS). */
DECKFILTER_API uint32_t deckfilter_format(const deckfilter_document *document);
/* "PowerPoint", "Mac PowerPoint" or "unknown". */
DECKFILTER_API const char *deckfilter_format_name(const deckfilter_document *document);
DECKFILTER_API int deckfilter_container(const deckfilter_document *document);
DECKFILTER_API int deckfilter_byte_order(const deckfilter_document *document);
DECKFILTER_API uint32_t deckfilter_slide_count(const deckfilter_document *document);
/* 1 when the document passed the slide model's limits (1 Mi drawing items,
 * 4 Mi polygon points, 16 MiB of text, 64 Ki patterns or shadings): what the
 * handle holds, and so every output, ends where the first was reached.
 * 0 for a whole document. */
DECKFILTER_API int deckfilter_cut_short(const deckfilter_document *document);

/* The page of slide 1..count in inches (10 x 7.5 for a missing or absurd
 * page); DECKFILTER_USAGE for another number. */
DECKFILTER_API int deckfilter_page_size(const deckfilter_document *document, uint32_t slide,
                                        double *width, double *height, deckfilter_error *error);

/* The document properties (title, subject, comments, author, keywords,
 * lastSavedBy, revision: those the file has), in the file's order. Index
 * 0..count-1; NULL past the end. The strings live as long as the handle. */
DECKFILTER_API size_t deckfilter_property_count(const deckfilter_document *document);
DECKFILTER_API const char *deckfilter_property_name(const deckfilter_document *document,
                                                    size_t index);
DECKFILTER_API const char *deckfilter_property_value(const deckfilter_document *document,
                                                     size_t index);

/* ------------------------------------------------------------------------
 * Text. slide 0 is the whole document, 1..count one slide.
 * ------------------------------------------------------------------------ */

/* One paragraph per line, a blank line between text frames, a form feed
 * after each slide: what `deckfilter text` prints. */
DECKFILTER_API int deckfilter_text(const deckfilter_document *document, uint32_t slide,
                                   deckfilter_write_fn write, void *context,
                                   deckfilter_error *error);
/* JSON, indented, ending with a newline. Slide 0: what `deckfilter text
 * --json` prints ({"properties": {...}, "slides": [...]}); slide N: the
 * element of "slides" for slide N ({"number": N, "frames": [...]}). */
DECKFILTER_API int deckfilter_text_json(const deckfilter_document *document, uint32_t slide,
                                        deckfilter_write_fn write, void *context,
                                        deckfilter_error *error);

/* ------------------------------------------------------------------------
 * Pictures
 * ------------------------------------------------------------------------ */

enum deckfilter_picture_kind {
  DECKFILTER_PICTURE_UNKNOWN = 0,
  DECKFILTER_PICTURE_WMF = 1,           /* Windows metafile */
  DECKFILTER_PICTURE_PLACEABLE_WMF = 2, /* Windows metafile with the placeable header */
  DECKFILTER_PICTURE_PICT = 3,          /* Mac picture */
  DECKFILTER_PICTURE_DIB = 4,           /* device-independent bitmap */
  DECKFILTER_PICTURE_BMP = 5,           /* bitmap file */
  DECKFILTER_PICTURE_EPS = 6,
  DECKFILTER_PICTURE_DOS_EPS = 7 /* EPS with the binary header */
};

/* "WMF", "PICT", "DIB", "BMP", "EPS" or "unknown". */
DECKFILTER_API const char *deckfilter_picture_kind_name(int kind);
/* The file name extension: "wmf", "pct", "dib", "bmp", "eps" or "bin". */
DECKFILTER_API const char *deckfilter_picture_kind_extension(int kind);

DECKFILTER_API uint32_t deckfilter_picture_count(const deckfilter_document *document);
/* Picture index 0..count-1, in the order of their numbers: its number (from
 * 1, as `deckfilter pictures` names files), its kind, and its bytes as a
 * file of that kind holds them (bytes the block keeps before the picture's
 * signature are left out). number, kind and write may be NULL. A picture
 * whose bytes cannot be read answers DECKFILTER_NOT_PRESENTATION (kind
 * DAMAGED) with the reason. */
DECKFILTER_API int deckfilter_picture(const deckfilter_document *document, uint32_t index,
                                      uint32_t *number, int *kind, deckfilter_write_fn write,
                                      void *context, deckfilter_error *error);

/* ------------------------------------------------------------------------
 * Drawing
 * ------------------------------------------------------------------------ */

/*
 * Slide 1..count as a file of an output kind: "png" (at dpi dots per inch,
 * 1 to 2400), "svg", "pdf" or "pdfa" (a PDF that conforms to PDF/A-2b); dpi
 * is ignored but for png. Slide 0 is every slide, for the kinds that hold
 * several: "pdf" and "pdfa" (a page per slide, with the document's
 * properties, an outline entry and a page label per slide) and "html" (the
 * page `deckfilter render --to html` writes).
 */
DECKFILTER_API int deckfilter_render(const deckfilter_document *document, uint32_t slide,
                                     const char *kind, double dpi, deckfilter_write_fn write,
                                     void *context, deckfilter_error *error);
/* The same for the slides listed (each 1..count, in the order given), for
 * the kinds that hold several. */
DECKFILTER_API int deckfilter_render_slides(const deckfilter_document *document,
                                            const uint32_t *slides, size_t slide_count,
                                            const char *kind, double dpi,
                                            deckfilter_write_fn write, void *context,
                                            deckfilter_error *error);

/* The output kinds deckfilter_render takes, index 0..: NULL past the end. */
typedef struct deckfilter_output_kind {
  uint32_t size;         /* sizeof(deckfilter_output_kind) */
  const char *name;      /* "png", "svg", "pdf", "pdfa", "html" */
  const char *extension; /* of its files */
  int32_t per_slide;     /* 1: a file per slide; 0: one file of every slide asked for */
  int32_t pixels;        /* 1: drawn in pixels at the dpi given */
  const char *file_name; /* a name of its own whatever the input; NULL: named after it */
} deckfilter_output_kind;

DECKFILTER_API const deckfilter_output_kind *deckfilter_output_kind_at(size_t index);

/* The name `deckfilter render` gives the file of `kind` for slide 1..count
 * of a document of `count` slides, from the input's stem: "STEM-N.EXT"
 * (N zero-padded to the width of count) for the kinds of a file per
 * slide, "STEM.EXT" (slide ignored) or the kind's own name for the
 * others. Sent to write as one piece, without a NUL. */
DECKFILTER_API int deckfilter_output_file_name(const char *kind, const char *stem,
                                               uint32_t slide, uint32_t count,
                                               deckfilter_write_fn write, void *context,
                                               deckfilter_error *error);

/*
 * The zlib level of the document's PNG output from now on, 0 (stored) to 9
 * (smallest). The default, 1, is the fastest level that still compresses: a
 * slide's file is about a tenth larger than at 9 and written several times
 * as fast.
 */
DECKFILTER_API int deckfilter_set_png_compression(deckfilter_document *document, int level,
                                                  deckfilter_error *error);

/*
 * Draws slide 1..count onto the caller's cairo context: the page fills
 * (0, 0) to (width * units_per_inch, height * units_per_inch) of the current
 * user space (deckfilter_page_size gives width and height). The context's
 * state is saved and restored around the drawing.
 */
DECKFILTER_API int deckfilter_draw(const deckfilter_document *document, uint32_t slide,
                                   struct _cairo *cr, double units_per_inch,
                                   deckfilter_error *error);

#ifdef __cplusplus
}
#endif

#endif /* DECKFILTER_DOCUMENT_H */
