// The SHA-256 of a file's bytes, for the report, so that an archive can
// match each line to the exact file it describes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/io/host_file.h"

namespace dfhost::batch {

// Lower-case hex; empty when the bytes cannot be read to the end.
std::string Sha256Hex(const ByteSource& bytes);
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace dfhost::batch
