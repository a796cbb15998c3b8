/*
 * Movable memory on Windows: the kernel's own global heap. The wrappers
 * only translate types, so a block the filter holds is a block any Windows
 * tool sees as the host's global memory.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/gmem.h"

void *DfModuleInstance;

DfHandle DfGlobalAlloc(uint32_t flags, size_t size) {
  return (DfHandle)GlobalAlloc(flags, size);
}

DfHandle DfGlobalReAlloc(DfHandle handle, size_t size, uint32_t flags) {
  if (!handle) return NULL;
  return (DfHandle)GlobalReAlloc((HGLOBAL)handle, size, flags);
}

void *DfGlobalLock(DfHandle handle) {
  return handle ? GlobalLock((HGLOBAL)handle) : NULL;
}

int DfGlobalUnlock(DfHandle handle) {
  return handle ? GlobalUnlock((HGLOBAL)handle) != 0 : 0;
}

DfHandle DfGlobalFree(DfHandle handle) {
  if (handle) GlobalFree((HGLOBAL)handle);
  return NULL;
}

size_t DfGlobalSize(DfHandle handle) {
  return handle ? GlobalSize((HGLOBAL)handle) : 0;
}

/* The filter keeps no per-process or per-thread state besides this handle,
 * so every notification is accepted and nothing is set up or torn down. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) DfModuleInstance = instance;
  return TRUE;
}
