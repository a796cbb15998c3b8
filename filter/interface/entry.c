/*
 * The exported entry points that do not read the document: the entry
 * table, the instance record, output routine installation, information
 * queries, and the save and restore of the reading position.
 */
#include <string.h>

#include "input/document.h"
#include "interface/instance.h"
#include "interface/routines.h"

#ifndef DF_BUILD_DATE
/* The #ifndef lets a build supply its own text. CopyText cuts whatever stands here to its field,
   so a longer date cannot run past the 12 bytes. */
#define DF_BUILD_DATE __DATE__
#endif
#ifndef DF_BUILD_TIME
#define DF_BUILD_TIME __TIME__
#endif

/* Stands in every slot the host has not filled. The call helpers never
 * call it: they see its address and use its answer, 0. */
void DefaultRoutine(void) {}

static const uint16_t FormatIds[DF_FORMAT_COUNT] = {DF_FORMAT_IDS};

/* The version guards the tail of the table: a write to a slot the host's table lacks would land in
   memory behind it. A new slot therefore needs its own version test. */
void VwGetRtns(FilterEntryTable *table, uint16_t version) {
  if (!table) return;
  table->StreamOpen = VwStreamOpen;
  table->StreamSection = VwStreamSection;
  table->StreamRead = VwStreamRead;
  table->StreamTell = VwStreamTell;
  table->StreamSeek = VwStreamSeek;
  table->GetInfo = VwGetInfo;
  table->GetData = VwGetData;
  table->SetData = VwSetData;
  table->LocalUp = VwLocalUp;
  table->LocalDown = VwLocalDown;
  table->AllocProc = VwAllocProc;
  table->FreeProc = VwFreeProc;
  table->SetUser = VwSetUser;
  table->SetSoRtn = VwSetSoRtn;
  table->StreamClose = VwStreamClose;
  table->Empty15 = NULL;
  table->Empty16 = NULL;
  table->StreamReadRecord = VwStreamReadRecord;
  /* Older hosts have shorter tables: slots they do not know are theirs. */
  if (version >= DF_TABLE_VERSION_DO_SPECIAL) table->DoSpecial = VwDoSpecial;
  if (version >= DF_TABLE_VERSION) {
    table->Empty19 = NULL;
    table->Empty20 = NULL;
    table->Empty21 = NULL;
  }
}

/* The block stays locked until VwFreeProc, since the host holds the plain pointer. Zeroing leaves
   the routine slots null, which DF_HAS_ROUTINE takes for an installed routine, so VwLocalUp must
   run before any output call. */
FilterProc *VwAllocProc(void) {
  DfHandle h = DfGlobalAlloc(DF_GMEM_MOVEABLE | DF_GMEM_ZEROINIT, sizeof(FilterProc));
  if (!h) return NULL;
  FilterProc *proc = (FilterProc *)DfGlobalLock(h);
  if (!proc) {
    DfGlobalFree(h);
    return NULL;
  }
  proc->Handle = h;
  return proc;
}

/* Frees the record's own block only. What Data owns is released through VwStreamClose, which must
   come first, while the record can still be reached. */
void VwFreeProc(FilterProc *proc) {
  if (!proc || !proc->Handle) return;
  /* Copied out because the record lies inside the block being unlocked and freed. */
  DfHandle h = proc->Handle;
  DfGlobalUnlock(h);
  DfGlobalFree(h);
}

/* Resets every slot, so routines installed through VwSetSoRtn before this call are lost. */
void VwLocalUp(uint32_t value, uint32_t *result, FilterProc *proc) {
  if (result) *result = value;
  if (!proc) return;
  for (int i = 0; i < DF_RTN_COUNT; i++) proc->Routines[i] = (DfRoutine)DefaultRoutine;
}

void VwLocalDown(uint32_t value, uint32_t *result) {
  if (result) *result = value;
}

/* A null routine uninstalls: the slot goes back to DefaultRoutine. Slots are not simply id - 1: id
   35 goes to slot 34, id 104 to slot 35 and id 36 to slot 36. */
void VwSetSoRtn(int16_t id, DfRoutine routine, FilterProc *proc) {
  int slot = RoutineSlot(id);
  if (!proc || slot < 0) return;
  proc->Routines[slot] = routine ? routine : (DfRoutine)DefaultRoutine;
}

void VwSetUser(uint32_t user1, uint32_t user2, FilterProc *proc) {
  if (!proc) return;
  proc->User1 = user1;
  proc->User2 = user2;
}

/* memcpy, because the host's buffer need not be aligned for the value. */
static void PutU16(uint8_t *b, uint16_t v) {
  memcpy(b, &v, 2);
}
static void PutU32(uint8_t *b, uint32_t v) {
  memcpy(b, &v, 4);
}

/* Exactly size bytes: the text, cut or NUL-padded, always NUL-terminated. */
static void CopyText(uint8_t *b, const char *text, size_t size) {
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memset(b, 0, size);
  memcpy(b, text, n);
}

/* Answers 0 with the buffer untouched for a null buffer or an id out of range. The length written
   depends on the id, and the caller must provide the room. */
int32_t VwGetInfo(void *buffer, uint16_t id) {
  uint8_t *b = (uint8_t *)buffer;
  if (id < 1 || id > DF_INFO_LAST || !b) return 0;
  switch (id) {
    case DF_INFO_SAVE_SIZE:
      PutU16(b, (uint16_t)sizeof(FilterSaveData));
      break;
    case DF_INFO_DATA_SIZE:
      PutU16(b, 2368);
      break;
    case 3:
      PutU16(b, 624);
      break;
    case 4:
      PutU16(b, 400);
      break;
    case 5:
      PutU16(b, 440);
      break;
    case DF_INFO_FORMAT_COUNT:
      PutU16(b, DF_FORMAT_COUNT);
      break;
    case DF_INFO_FORMATS:
      for (int i = 0; i < DF_FORMAT_COUNT; i++) PutU16(b + 2 * i, FormatIds[i]);
      break;
    case DF_INFO_BUILD_DATE:
      CopyText(b, DF_BUILD_DATE, 12);
      break; /* "Nov 15 1997" and its NUL */
    case DF_INFO_BUILD_TIME:
      CopyText(b, DF_BUILD_TIME, 9);
      break; /* "17:04:21" and its NUL */
    case 10:
    case 11:
      PutU16(b, 0);
      break;
    case 12:
      PutU32(b, 0x12345678u);
      break;
    case 13:
      PutU32(b, 0);
      break;
  }
  return 1;
}

/* The position in the copy is the one the last VwStreamTell stored, so a host calls that first. */
void VwGetData(void *destination, FilterProc *proc) {
  if (!destination || !proc) return;
  memcpy(destination, &proc->Data.Save, sizeof(FilterSaveData));
}

/* Restores the record but does not move the reader; VwStreamSeek does that afterwards from
   SavedPosition. */
void VwSetData(const void *source, FilterProc *proc) {
  if (!source || !proc) return;
  memcpy(&proc->Data.Save, source, sizeof(FilterSaveData));
  /* Lets DfStartSectionWork begin a new work budget when the host went back: with slide 5 started
     last, restoring slide 3 resets WorkDone, restoring slide 6 does not. */
  proc->Data.WorkRestored = 1;
}

/* The position goes into the save record, not the return value, which is 0 even without a reader. */
int16_t VwStreamTell(HostFile *file, FilterProc *proc) {
  (void)file;
  if (proc && proc->Data.Reader) proc->Data.Save.SavedPosition = Pp2Tell(proc->Data.Reader);
  return 0;
}

int16_t VwStreamSeek(HostFile *file, FilterProc *proc) {
  (void)file;
  if (!proc || !proc->Data.Reader) return -1;
  return Pp2Seek(proc->Data.Reader, proc->Data.Save.SavedPosition, PP2_SEEK_SET);
}

void VwStreamClose(HostFile *file, FilterProc *proc) {
  (void)file;
  if (proc) CloseDocument(proc);
}

void VwStreamReadRecord(void) {}
void VwDoSpecial(void) {}
void VwGetSectionData(void) {}
void VwSetSectionData(void) {}
