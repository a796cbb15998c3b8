// A host that allocates, uses and frees instances in a loop, and checks that
// the process holds no more memory afterwards than after a warm-up: the
// bytes busy in every heap of the process (where GlobalAlloc and the C
// runtime take their memory) and the private bytes of the process.
//
//   leak_check DLL FILE FORMAT-ID [ITERATIONS] [--leak-on-purpose]
//
// Each iteration opens FILE with a fresh instance, reads every section,
// closes and frees it; a second loop only allocates and frees instances.
// --leak-on-purpose keeps one small global block per iteration, to show
// that the check sees a leak of that size.
#include <deckfilter/deckfilter.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/drive/drive.h"
#include "host/io/host_file.h"

namespace {

// Drives one document like a viewing host, with no output kept. A session
// per document: it keeps the objects of the sub-files that the filter
// opened until it ends. Answers false when the document could not be
// opened (nothing was read then).
bool ReadDocument(const FilterEntryTable &t,
                  const std::shared_ptr<const dfhost::ByteSource> &bytes, uint16_t formatId) {
  dfhost::FileSession session;
  HostFile *file = session.OpenRoot(bytes).c_file();
  dfhost::OutputSink nothingKept;
  dfhost::DriveOptions options;
  options.formatId = formatId;
  const dfhost::DocumentEnd end = dfhost::Drive(t, file, nothingKept, options).end;
  return end != dfhost::DocumentEnd::OpenFailed && end != dfhost::DocumentEnd::NoInstance &&
         end != dfhost::DocumentEnd::MissingEntry;
}

struct Usage {
  SIZE_T heapBytes = 0;
  SIZE_T heapBlocks = 0;
  SIZE_T privateBytes = 0;
};

Usage Measure() {
  Usage u;
  std::vector<HANDLE> heaps(64);
  DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(n, heaps.data());
  }
  for (DWORD i = 0; i < n && i < heaps.size(); i++) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        u.heapBytes += e.cbData;
        u.heapBlocks++;
      }
    HeapUnlock(heaps[i]);
  }
  // Committed private pages, counted region by region: Wine does not fill
  // the private-bytes counter of GetProcessMemoryInfo, VirtualQuery works
  // the same on both.
  MEMORY_BASIC_INFORMATION region;
  for (const char *at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region && at + region.RegionSize > at;
       at = static_cast<const char *>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      u.privateBytes += region.RegionSize;
  }
  return u;
}

// Growth that a loop of this many iterations may show without a leak:
// heaps keep some slack after a free, and the loader and Wine allocate a
// little on their own. A leak of one small block per iteration exceeds it.
bool Compare(const char *what, const Usage &before, const Usage &after, int iterations) {
  const long long heapGrowth =
      static_cast<long long>(after.heapBytes) - static_cast<long long>(before.heapBytes);
  const long long blockGrowth =
      static_cast<long long>(after.heapBlocks) - static_cast<long long>(before.heapBlocks);
  const long long privateGrowth =
      static_cast<long long>(after.privateBytes) - static_cast<long long>(before.privateBytes);
  const bool ok = heapGrowth < 4096 && blockGrowth < iterations / 4 && privateGrowth < 1 << 20;
  std::printf(
      "%s: %d iterations, heap %+lld bytes in %+lld blocks (of %lu in %lu), private %+lld "
      "bytes (of %lu): %s\n",
      what, iterations, heapGrowth, blockGrowth, static_cast<unsigned long>(after.heapBytes),
      static_cast<unsigned long>(after.heapBlocks), privateGrowth,
      static_cast<unsigned long>(after.privateBytes), ok ? "ok" : "LEAK");
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: leak_check DLL FILE FORMAT-ID [ITERATIONS]\n");
    return 2;
  }
  const uint16_t formatId = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
  const int iterations = argc > 4 ? std::atoi(argv[4]) : 400;
  const bool leakOnPurpose = argc > 5 && std::string(argv[5]) == "--leak-on-purpose";

  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    std::fprintf(stderr, "leak_check: cannot load %s\n", argv[1]);
    return 1;
  }
  // Through the generic routine type: GetProcAddress knows no signatures.
  auto getRtns = reinterpret_cast<VwGetRtnsFn>(
      reinterpret_cast<DfRoutine>(GetProcAddress(dll, "VwGetRtns")));
  if (!getRtns) {
    std::fprintf(stderr, "leak_check: no VwGetRtns in %s\n", argv[1]);
    return 1;
  }
  FilterEntryTable table{};
  getRtns(&table, DF_TABLE_VERSION);

  std::shared_ptr<const dfhost::ByteSource> bytes;
  try {
    bytes = std::make_shared<dfhost::PlainFileSource>(argv[2]);
  } catch (const dfhost::FileError &error) {
    std::fprintf(stderr, "leak_check: %s: %s\n", argv[2], error.what());
    return 1;
  }

  // Warm-up: the first rounds fill caches of the runtime and of COM that
  // stay for the life of the process.
  for (int i = 0; i < 20; i++)
    if (!ReadDocument(table, bytes, formatId)) {
      std::fprintf(stderr, "leak_check: the filter does not open %s\n", argv[2]);
      return 1;
    }

  bool ok = true;
  Usage before = Measure();
  for (int i = 0; i < iterations; i++) {
    ReadDocument(table, bytes, formatId);
    if (leakOnPurpose) GlobalAlloc(GMEM_MOVEABLE, 16);
  }
  ok &= Compare("documents", before, Measure(), iterations);

  const int instances = iterations * 50;
  before = Measure();
  for (int i = 0; i < instances; i++) {
    table.FreeProc(table.AllocProc());
    if (leakOnPurpose) GlobalAlloc(GMEM_MOVEABLE, 16);
  }
  ok &= Compare("instances", before, Measure(), instances);

  FreeLibrary(dll);
  return ok ? 0 : 1;
}
