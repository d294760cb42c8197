// ECDSA over NIST P-256 for plugins that sign requests: keys come as PKCS#8
// (DER, or PEM labelled "PRIVATE KEY"), nonces are deterministic (RFC 6979
// with HMAC-SHA-256), so one key and one message always give one signature.
// Key material read for a call is wiped before the call returns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vk::secrets {

// r and s, 32 bytes each, big-endian; s is left as computed (not folded to
// the lower half of the group order).
std::optional<std::array<uint8_t, 64>> p256_sign_sha256(std::string_view key, std::string_view message);

// The public point d·G in uncompressed form: 0x04, X, Y.
std::optional<std::array<uint8_t, 65>> p256_public_key_sec1(std::string_view key);

}  // namespace vk::secrets
