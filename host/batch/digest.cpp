#include "digest.h"

#include <nettle/sha2.h>

#include <vector>

namespace dfhost::batch {

namespace {

// Nettle's, which uses the processor's SHA instructions where it has them:
// glib's checksum took a third of a small deck's conversion to text.
class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void Update(const uint8_t* data, size_t size) { sha256_update(&context_, size, data); }
  std::string Hex() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    return hex;
  }

 private:
  sha256_ctx context_;
};

}  // namespace

std::string Sha256Hex(const ByteSource& bytes) {
  Sha256 checksum;
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t offset = 0;
  while (offset < bytes.size()) {
    const int64_t n = bytes.ReadAt(offset, buffer.data(), buffer.size());
    if (n <= 0) return {};
    checksum.Update(buffer.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return checksum.Hex();
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  Sha256 checksum;
  checksum.Update(bytes.data(), bytes.size());
  return checksum.Hex();
}

}  // namespace dfhost::batch
