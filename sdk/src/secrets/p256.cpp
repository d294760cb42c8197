// OpenSSL 3 has no deterministic-nonce mode: the nonce is computed here as
// RFC 6979 says (with OpenSSL's HMAC) and handed to ECDSA_do_sign_ex, which
// lives only in the deprecated EC_KEY interface.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "secrets/p256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "utils/text.h"

namespace vk::secrets {

namespace {

// Puts the OpenSSL free function into the type, so the pointers below need no deleter argument.
// unique_ptr does not call it for null, which lets a failed allocation be tested like any other
// null pointer.
template <auto F>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    F(p);
  }
};
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_clear_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using EcKey = std::unique_ptr<EC_KEY, Deleter<EC_KEY_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

// One size serves the scalar, the SHA-256 digest, a coordinate and the HMAC key and output,
// because all of them are 256 bits here.
constexpr size_t kSize = 32;

// Bytes wiped when they go out of scope.
class Secret {
 public:
  explicit Secret(size_t n = 0) : bytes_(n) {}
  // OPENSSL_cleanse is used because a plain fill just before the memory is freed may be optimised
  // away. The vector never grows after construction, so no earlier buffer is left behind unwiped.
  ~Secret() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  // Without copies there is one buffer to wipe for each Secret.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// The scalar of a DER PrivateKeyInfo for an id-ecPublicKey on prime256v1
// whose scalar lies in [1, n-1].
Bn scalar_from_pkcs8(const uint8_t* der, size_t len, const EC_GROUP& group) {
  const unsigned char* p = der;
  // The parser advances the pointer it is given, so it gets p and der stays at the start.
  Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(len)));
  if (!info) return nullptr;
  const ASN1_OBJECT* algorithm = nullptr;
  const X509_ALGOR* algor = nullptr;
  if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, &algor, info.get()) != 1) return nullptr;
  if (OBJ_obj2nid(algorithm) != NID_X9_62_id_ecPublicKey) return nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(nullptr, &parameter_type, &parameter, algor);
  // The curve must be given by its object identifier. A key that spells out the curve parameters
  // instead is refused, even if they describe the same curve.
  if (parameter_type != V_ASN1_OBJECT ||
      OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter)) != NID_X9_62_prime256v1) {
    return nullptr;
  }
  Pkey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return nullptr;
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return nullptr;
  Bn d(raw);
  // Asks OpenSSL to use its constant-time paths where this number takes part, so that timing tells
  // less about the scalar.
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  if (BN_is_zero(d.get()) || BN_is_negative(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(&group)) >= 0) {
    return nullptr;
  }
  return d;
}

Bn read_p256_secret_key(std::string_view key, const EC_GROUP& group) {
  // Only text that contains "BEGIN" is tried as PEM. If that yields no key, the same bytes are
  // still tried as DER below, so the guess cannot turn a valid DER key away.
  if (text::is_valid_utf8(key) && key.find("BEGIN") != std::string_view::npos) {
    // A negative length would make OpenSSL search for a terminating NUL, which a string_view need
    // not have, so the size is capped to what an int holds.
    Bio bio(BIO_new_mem_buf(key.data(), static_cast<int>(std::min<size_t>(key.size(), INT32_MAX))));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (bio && PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1) {
      Bn d;
      // Only the first PEM block is looked at; under another label, such as "EC PRIVATE KEY", d
      // stays null.
      if (std::string_view(name) == "PRIVATE KEY") d = scalar_from_pkcs8(data, static_cast<size_t>(len), group);
      // The decoded block holds the private scalar, so it is wiped as it is freed; the label and
      // header are not secret.
      OPENSSL_clear_free(data, static_cast<size_t>(len));
      OPENSSL_free(name);
      OPENSSL_free(header);
      if (d) return d;
    }
  }
  return scalar_from_pkcs8(reinterpret_cast<const uint8_t*>(key.data()), key.size(), group);
}

// Computes HMAC-SHA-256 over the parts as if they were joined. The result is written only in the
// final step, after key and parts have been taken in, so out may be the buffer of the key or of a
// part, as the nonce code relies on.
bool hmac(const uint8_t* key, const std::vector<const Secret*>& parts, uint8_t* out) {
  std::unique_ptr<EVP_MAC, Deleter<EVP_MAC_free>> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return false;
  std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>> ctx(EVP_MAC_CTX_new(mac.get()));
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  if (!ctx || EVP_MAC_init(ctx.get(), key, kSize, params) != 1) return false;
  for (const Secret* part : parts) {
    if (EVP_MAC_update(ctx.get(), const_cast<Secret*>(part)->data(), part->size()) != 1) return false;
  }
  size_t written = 0;
  return EVP_MAC_final(ctx.get(), out, &written, kSize) == 1 && written == kSize;
}

// The RFC 6979 nonce for the scalar d and the message digest, for a curve
// whose order and hash are both 256 bits.
Bn rfc6979_nonce(const BIGNUM& d, const uint8_t* digest, const BIGNUM& order, BN_CTX& ctx) {
  Secret x(kSize);
  Secret h(kSize);
  // Padding keeps the width fixed: a scalar of 1 becomes 31 zero bytes and then 01. Without it, a
  // short number would change the HMAC input and so the nonce.
  if (BN_bn2binpad(&d, x.data(), kSize) != static_cast<int>(kSize)) return nullptr;
  // bits2octets: the digest as an integer, reduced modulo the order.
  Bn e(BN_bin2bn(digest, kSize, nullptr));
  if (!e || BN_nnmod(e.get(), e.get(), &order, &ctx) != 1 ||
      BN_bn2binpad(e.get(), h.data(), kSize) != static_cast<int>(kSize)) {
    return nullptr;
  }
  Secret v(kSize);
  Secret k(kSize);
  // The start state is V all 0x01 and K all zero; K needs no fill because a new Secret is zeroed.
  std::fill(v.data(), v.data() + kSize, 0x01);
  Secret zero(1);
  Secret one(1);
  one.data()[0] = 0x01;
  // The order is part of the algorithm: each call uses the K or V that the one before has just
  // written, and || runs them left to right and stops at the first failure. The single byte 0x00
  // or 0x01 keeps the two rounds apart.
  if (!hmac(k.data(), {&v, &zero, &x, &h}, k.data()) || !hmac(k.data(), {&v}, v.data()) ||
      !hmac(k.data(), {&v, &one, &x, &h}, k.data()) || !hmac(k.data(), {&v}, v.data())) {
    return nullptr;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!hmac(k.data(), {&v}, v.data())) return nullptr;
    Bn candidate(BN_bin2bn(v.data(), kSize, nullptr));
    if (!candidate) return nullptr;
    // A candidate outside [1, n-1] is thrown away, not reduced, because reduction would make some
    // nonces likelier than others. One HMAC output is already 256 bits, so no joining or shifting
    // is needed.
    if (!BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), &order) < 0) {
      BN_set_flags(candidate.get(), BN_FLG_CONSTTIME);
      return candidate;
    }
    // K and V must move on after a rejected candidate, in the way the standard sets out, so that
    // other implementations reach the same next one.
    if (!hmac(k.data(), {&v, &zero}, k.data()) || !hmac(k.data(), {&v}, v.data())) return nullptr;
  }
  return nullptr;  // unreachable in practice: each try fails with chance below 2^-32
}

}  // namespace

// Signs in four steps: read the scalar, hash the message, derive the nonce from both, then compute
// r here and leave s to OpenSSL. Any failure gives none, with no hint whether the key or the
// calculation was at fault.
std::optional<std::array<uint8_t, 64>> p256_sign_sha256(std::string_view key, std::string_view message) {
  Group group = p256();
  BnCtx ctx(BN_CTX_new());
  if (!group || !ctx) return std::nullopt;
  Bn d = read_p256_secret_key(key, *group);
  if (!d) return std::nullopt;
  const BIGNUM* order = EC_GROUP_get0_order(group.get());

  uint8_t digest[kSize];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  // The nonce is as secret as the key: whoever knows k for one signature can work out d from it.
  Bn k = rfc6979_nonce(*d, digest, *order, *ctx);
  if (!k) return std::nullopt;

  // r = (k·G).x mod n and 1/k, then OpenSSL computes s from them.
  Point point(EC_POINT_new(group.get()));
  Bn x(BN_new());
  Bn r(BN_new());
  if (!point || !x || !r || EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), nullptr, ctx.get()) != 1 ||
      BN_nnmod(r.get(), x.get(), order, ctx.get()) != 1 || BN_is_zero(r.get())) {
    return std::nullopt;
  }
  // The inverse exists because the order is prime and k lies in [1, n-1].
  Bn k_inverse(BN_mod_inverse(nullptr, k.get(), order, ctx.get()));
  EcKey ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  if (!k_inverse || !ec || EC_KEY_set_private_key(ec.get(), d.get()) != 1) return std::nullopt;
  // Given 1/k and r, OpenSSL draws no nonce of its own, which is what keeps the signature
  // deterministic.
  Sig sig(ECDSA_do_sign_ex(digest, kSize, k_inverse.get(), r.get(), ec.get()));
  if (!sig) return std::nullopt;
  // Both numbers still belong to sig, so sig must live until they are copied out.
  const BIGNUM* sig_r = nullptr;
  const BIGNUM* sig_s = nullptr;
  ECDSA_SIG_get0(sig.get(), &sig_r, &sig_s);
  std::array<uint8_t, 64> out{};
  // Each half is padded to 32 bytes, so s starts at offset 32 even when r has leading zero bytes.
  if (BN_bn2binpad(sig_r, out.data(), kSize) != static_cast<int>(kSize) ||
      BN_bn2binpad(sig_s, out.data() + kSize, kSize) != static_cast<int>(kSize)) {
    return std::nullopt;
  }
  return out;
}

// The point is computed from the scalar, so a public key stored alongside it in the input plays no
// part in the result.
std::optional<std::array<uint8_t, 65>> p256_public_key_sec1(std::string_view key) {
  Group group = p256();
  BnCtx ctx(BN_CTX_new());
  if (!group || !ctx) return std::nullopt;
  Bn d = read_p256_secret_key(key, *group);
  if (!d) return std::nullopt;
  Point point(EC_POINT_new(group.get()));
  std::array<uint8_t, 65> out{};
  // The encoding takes 1 + 32 + 32 = 65 bytes. The call returns 0 on failure, so comparing with
  // the full size catches that as well.
  if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get()) !=
          out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace vk::secrets
