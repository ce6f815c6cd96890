/*
 * Hashes bytes with SHA-256 through OpenSSL's one-shot EVP_Digest, then writes each digest byte as
 * two lower-case hex digits, high nibble first.
 */
#include "baseworks/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace baseworks {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest reports success with 1; anything else is thrown.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char hex[] = "0123456789abcdef";
  // length is 32 for SHA-256, so the text is 64 characters.
  std::string out(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace baseworks
