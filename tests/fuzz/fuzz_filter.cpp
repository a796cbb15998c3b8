// libFuzzer target: the filter through its entry table, with a host that
// answers from the input (format id, container, stop answers, reading
// positions, AbortRead leaving or returning).
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dffuzz::DriveFilter(dffuzz::ParseInput(data, size), dffuzz::DriveLimits{});
  return 0;
}
