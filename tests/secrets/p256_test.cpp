// P-256 signatures against RFC 6979's own example (A.2.5: its key, SHA-256,
// the message "sample"), and the key forms that are refused.
#include "secrets/p256.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/base64.h"

namespace vk::secrets {
namespace {

// Turns each pair of digits into one byte, so "0201" gives the bytes 2 and 1. A last odd digit is
// dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Writes the high half of each byte first, in capitals to match the expected literals: 0xEF
// becomes "EF".
template <size_t N>
std::string hex(const std::array<uint8_t, N>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

constexpr std::string_view kScalar = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
// The order n of the curve's group. A private scalar must lie between 1 and n - 1, so n itself is
// the first value too large.
constexpr std::string_view kOrder = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
// Both curve ids are whole DER elements, tag and length included: 06, then 08, then eight bytes.
constexpr std::string_view kP256 = "06082A8648CE3D030107";
constexpr std::string_view kP384 = "06052B81040022";

// PrivateKeyInfo { version 0, { id-ecPublicKey, curve }, OCTET STRING { ECPrivateKey { 1, scalar } } }.
std::string pkcs8(std::string_view curve_oid, std::string_view scalar_hex) {
  std::string scalar = unhex(scalar_hex);
  // Each length is written as a single byte, which DER allows only below 128. A 32-byte scalar
  // gives 37 bytes of content here and 65 in the outer body, so a much longer scalar would need
  // another length form.
  std::string ec_private = unhex("020101") + "\x04" + char(scalar.size()) + scalar;
  ec_private = "\x30" + std::string(1, char(ec_private.size())) + ec_private;
  std::string algorithm = unhex("06072A8648CE3D0201") + unhex(curve_oid);
  algorithm = "\x30" + std::string(1, char(algorithm.size())) + algorithm;
  std::string body = unhex("020100") + algorithm + "\x04" + char(ec_private.size()) + ec_private;
  return "\x30" + std::string(1, char(body.size())) + body;
}

// Breaks the base64 text into lines of 64 characters. A P-256 key from pkcs8 is 67 bytes, so its
// 92 characters make one line of 64 and one of 28.
std::string pem(std::string_view label, std::string_view der) {
  std::string b64 = base64::encode(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + std::string(label) + "-----\n";
}

TEST(P256, DeterministicSignatureOfTheRfcExample) {
  const std::string der = pkcs8(kP256, kScalar);
  // The same key as bare DER, as PEM and as PEM after other text must give the same signature and
  // point.
  for (const std::string& key : {der, pem("PRIVATE KEY", der), "some words first\n" + pem("PRIVATE KEY", der)}) {
    auto signature = p256_sign_sha256(key, "sample");
    ASSERT_TRUE(signature);
    // The RFC's s lies in the upper half of the order and is kept there.
    EXPECT_EQ(hex(*signature),
              "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
              "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
    // The point is uncompressed: the byte 04, then 32 bytes each of X and Y.
    auto point = p256_public_key_sec1(key);
    ASSERT_TRUE(point);
    EXPECT_EQ(hex(*point),
              "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
              "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  }
  auto test = p256_sign_sha256(der, "test");
  ASSERT_TRUE(test);
  EXPECT_EQ(hex(*test),
            "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
            "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
}

TEST(P256, KeysThatAreNotPkcs8P256AreRefused) {
  // The same good scalar and curve in the SEC1 layout, where the curve id sits in an optional
  // field tagged A0. It is refused for its form alone, since the pkcs8 wrapping of this scalar is
  // accepted.
  std::string sec1 = unhex("020101") + "\x04\x20" + unhex(kScalar) + "\xA0\x0A" + unhex(kP256);
  sec1 = "\x30" + std::string(1, char(sec1.size())) + sec1;
  struct Case {
    const char* what;
    std::string key;
  } cases[] = {
      {"an EC PRIVATE KEY block", pem("EC PRIVATE KEY", sec1)},
      {"bare SEC1 DER", sec1},
      {"a P-384 key", pkcs8(kP384, std::string(96, '1'))},
      {"a bare scalar", unhex(kScalar)},
      {"the scalar n", pkcs8(kP256, kOrder)},
      {"the scalar 0", pkcs8(kP256, std::string(64, '0'))},
      {"a PRIVATE KEY block of garbage", pem("PRIVATE KEY", "garbage")},
      {"nothing", ""},
  };
  // Signing and deriving the public key must refuse the same inputs, so each case goes through
  // both.
  for (const auto& c : cases) {
    EXPECT_FALSE(p256_sign_sha256(c.key, "sample")) << c.what;
    EXPECT_FALSE(p256_public_key_sec1(c.key)) << c.what;
  }
}

}  // namespace
}  // namespace vk::secrets
