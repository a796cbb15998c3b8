/*
 * Loads the filter library the way a host does (by path, then its exported
 * names) and prints what the entry table and the information queries give,
 * one fact a line. The same source runs against the Linux shared library
 * and, under Wine, against the Windows DLL, so the two reports can be
 * compared byte for byte and against the expected report.
 *
 *   entry_probe LIBRARY
 */
#include <deckfilter/deckfilter.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
/* Lines end in a bare newline on both systems, so the reports compare. */
static void BinaryOutput(void) {
  _setmode(_fileno(stdout), _O_BINARY);
}
typedef HMODULE Library;
static Library OpenLibrary(const char *path) {
  return LoadLibraryA(path);
}
static DfRoutine Symbol(Library lib, const char *name) {
  return (DfRoutine)GetProcAddress(lib, name);
}
static void CloseLibrary(Library lib) {
  FreeLibrary(lib);
}
#else
#include <dlfcn.h>
typedef void *Library;
static Library OpenLibrary(const char *path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static DfRoutine Symbol(Library lib, const char *name) {
  DfRoutine r;
  void *p = dlsym(lib, name);
  memcpy(&r, &p, sizeof r);
  return r;
}
static void CloseLibrary(Library lib) {
  dlclose(lib);
}
static void BinaryOutput(void) {}
#endif

enum { kSlots = sizeof(FilterEntryTable) / sizeof(DfRoutine) };

static const char *const kExports[] = {
    "VwGetRtns",          "VwStreamOpen", "VwStreamSection",  "VwStreamRead",
    "VwStreamTell",       "VwStreamSeek", "VwGetInfo",        "VwGetData",
    "VwSetData",          "VwLocalUp",    "VwLocalDown",      "VwAllocProc",
    "VwFreeProc",         "VwSetUser",    "VwSetSoRtn",       "VwStreamClose",
    "VwStreamReadRecord", "VwDoSpecial",  "VwGetSectionData", "VwSetSectionData"};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

static DfRoutine Exported[kExportCount];

/* What the host leaves in a slot before the call, to see which ones the
 * filter writes. */
static void HostMark(void) {}

static const char *SlotName(DfRoutine r) {
  if (!r) return "null";
  if (r == HostMark) return "host";
  for (int i = 0; i < kExportCount; i++)
    if (r == Exported[i]) return kExports[i];
  return "unknown";
}

static void ProbeTable(VwGetRtnsFn getRtns, uint16_t version) {
  union {
    FilterEntryTable table;
    DfRoutine slots[kSlots];
  } t;
  for (int i = 0; i < kSlots; i++) t.slots[i] = HostMark;
  getRtns(&t.table, version);
  for (int i = 0; i < kSlots; i++)
    printf("table %u slot %d %s\n", version, i, SlotName(t.slots[i]));
}

/* Form of the build date ("Nov 15 1997") and time ("17:04:21"); their
 * values are the build's own. */
static int IsDate(const unsigned char *b) {
  static const char *const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; m++)
    if (memcmp(b, months + 3 * m, 3) == 0) month = 1;
  return month && b[3] == ' ' && (b[4] == ' ' || (b[4] >= '0' && b[4] <= '3')) && b[5] >= '0' &&
         b[5] <= '9' && b[6] == ' ' && b[7] >= '0' && b[7] <= '9' && b[8] >= '0' &&
         b[8] <= '9' && b[9] >= '0' && b[9] <= '9' && b[10] >= '0' && b[10] <= '9' &&
         b[11] == 0;
}

static int IsTime(const unsigned char *b) {
  for (int i = 0; i < 8; i++) {
    int colon = (i == 2 || i == 5);
    if (colon ? b[i] != ':' : (b[i] < '0' || b[i] > '9')) return 0;
  }
  return b[8] == 0;
}

static void ProbeInfo(VwGetInfoFn getInfo, uint16_t id) {
  unsigned char buffer[64];
  memset(buffer, 0xA5, sizeof buffer);
  int32_t r = getInfo(buffer, id);
  int written = 0;
  for (int i = 0; i < (int)sizeof buffer; i++)
    if (buffer[i] != 0xA5) written = i + 1;
  printf("info %u -> %d, %d bytes", id, (int)r, written);
  if (id == DF_INFO_BUILD_DATE)
    printf(" %s", IsDate(buffer) ? "date" : "not-a-date");
  else if (id == DF_INFO_BUILD_TIME)
    printf(" %s", IsTime(buffer) ? "time" : "not-a-time");
  else
    for (int i = 0; i < written; i++) printf(" %02X", buffer[i]);
  printf("\n");
}

static void ProbeSaveData(Library lib) {
  VwAllocProcFn alloc = (VwAllocProcFn)Symbol(lib, "VwAllocProc");
  VwFreeProcFn freeProc = (VwFreeProcFn)Symbol(lib, "VwFreeProc");
  VwGetDataFn getData = (VwGetDataFn)Symbol(lib, "VwGetData");
  VwSetDataFn setData = (VwSetDataFn)Symbol(lib, "VwSetData");
  FilterProc *proc = alloc();
  if (!proc) {
    printf("alloc null\n");
    return;
  }
  unsigned char out[sizeof(FilterSaveData) + 4], in[sizeof(FilterSaveData)];
  memset(out, 0xA5, sizeof out);
  getData(out, proc);
  int zero = 1;
  for (size_t i = 0; i < sizeof(FilterSaveData); i++) zero &= out[i] == 0;
  printf("savedata fresh %s, beyond %s\n", zero ? "zero" : "not-zero",
         out[sizeof(FilterSaveData)] == 0xA5 ? "untouched" : "written");
  for (size_t i = 0; i < sizeof in; i++) in[i] = (unsigned char)(i * 7 + 1);
  setData(in, proc);
  memset(out, 0, sizeof out);
  getData(out, proc);
  printf("savedata round trip %s\n", memcmp(in, out, sizeof in) == 0 ? "same" : "differs");
  freeProc(proc);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: entry_probe LIBRARY\n");
    return 2;
  }
  BinaryOutput();
  Library lib = OpenLibrary(argv[1]);
  if (!lib) {
    fprintf(stderr, "entry_probe: cannot load %s\n", argv[1]);
    return 1;
  }
  int missing = 0;
  for (int i = 0; i < kExportCount; i++) {
    Exported[i] = Symbol(lib, kExports[i]);
    printf("export %s %s\n", kExports[i], Exported[i] ? "found" : "missing");
    missing |= !Exported[i];
  }
  if (missing) return 1;

  VwGetRtnsFn getRtns = (VwGetRtnsFn)Exported[0];
  static const uint16_t versions[] = {18, 19, 21, 22};
  for (size_t v = 0; v < sizeof versions / sizeof versions[0]; v++)
    ProbeTable(getRtns, versions[v]);

  VwGetInfoFn getInfo = (VwGetInfoFn)Exported[6];
  for (uint16_t id = 0; id <= 14; id++) ProbeInfo(getInfo, id);
  ProbeInfo(getInfo, 0xFFFF);

  ProbeSaveData(lib);
  CloseLibrary(lib);
  return 0;
}
