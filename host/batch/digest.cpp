#include "digest.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace dfhost::batch {

namespace {

using Checksum = std::unique_ptr<GChecksum, decltype(&g_checksum_free)>;

Checksum NewSha256() {
  return Checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
}

}  // namespace

std::string Sha256Hex(const ByteSource& bytes) {
  const Checksum checksum = NewSha256();
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t offset = 0;
  while (offset < bytes.size()) {
    const int64_t n = bytes.ReadAt(offset, buffer.data(), buffer.size());
    if (n <= 0) return {};
    g_checksum_update(checksum.get(), buffer.data(), static_cast<gssize>(n));
    offset += static_cast<uint64_t>(n);
  }
  return g_checksum_get_string(checksum.get());
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  const Checksum checksum = NewSha256();
  g_checksum_update(checksum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  return g_checksum_get_string(checksum.get());
}

}  // namespace dfhost::batch
