// JSON, base64, zlib, hashes and P-256 signatures for plugins that talk to
// web services. Each function works on the caller's thread, keeps nothing
// between calls and reports a bad key as nil rather than an error.
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <fmt/format.h>

#include "formats/base64.h"
#include "lua_api/json_lua.h"
#include "lua_api/registrars.h"
#include "secrets/p256.h"

namespace vk::lua_api {

namespace {

// The length is passed explicitly because binary data may hold zero bytes, which would end a C
// string early.
void push_bytes(lua_State* L, const void* data, size_t size) {
  lua_pushlstring(L, static_cast<const char*>(data), size);
}

void push_text(lua_State* L, std::string_view text) { lua_pushlstring(L, text.data(), text.size()); }

// Lua strings are read in place: the hashes never copy the message.
std::string_view arg_bytes_view(lua_State* L, int pos) {
  // Checked by type first because lua_tolstring returns null for anything but a string or number,
  // and a view must not be built from that.
  int type = lua_type(L, pos);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) {
    raise_conversion_error(L, pos, "string", "expected string or number");
  }
  size_t len = 0;
  const char* s = lua_tolstring(L, pos, &len);  // a number becomes its text in the argument slot
  // The view points into Lua's own string, which stays alive while it sits in the argument slot.
  // Callers must not replace or remove that slot while they use the view.
  return {s, len};
}

// push_json_text leaves the decoded value on top of the stack when it succeeds, and that value is
// the one result returned. Malformed JSON raises with the parser's message.
int json_decode(lua_State* L) {
  std::string text = arg_strict_text(L, 1);
  auto pushed = push_json_text(L, text);
  if (!pushed) raise_error(L, pushed.error().message);
  return 1;
}

int json_encode(lua_State* L) {
  auto value = lua_to_json(L, 1);
  if (!value) raise_error(L, value.error().message);
  push_text(L, write_json(*value));
  return 1;
}

int base64_encode(lua_State* L) {
  push_text(L, base64::encode(arg_bytes_view(L, 1)));
  return 1;
}

int zlib_compress(lua_State* L) {
  std::string_view data = arg_bytes_view(L, 1);
  // compressBound gives the worst-case output size, so the buffer cannot be too small. The
  // variable is both input and output: compress2 reads the capacity from it and writes back the
  // length used.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), 6);
  if (rc != Z_OK) raise_error(L, fmt::format("zlib compression failed: {}", zError(rc)));
  // Cuts off the unused tail, which would otherwise reach the plugin as extra zero bytes after the
  // stream.
  out.resize(size);
  push_text(L, out);
  return 1;
}

// Encodes the raw 32 digest bytes, not their hex text, so the result differs from base64 of a
// printed hash.
int crypto_sha256_base64(lua_State* L) {
  std::string_view data = arg_bytes_view(L, 1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  // Uses the array's size, since a digest may contain zero bytes.
  push_text(L, base64::encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)));
  return 1;
}

// The key must be valid UTF-8 and raises otherwise, while the message may be any bytes. The result
// is lowercase hex, 64 characters for the 32-byte code.
int crypto_hmac_sha256(lua_State* L) {
  std::string key = arg_strict_text(L, 1);
  std::string_view message = arg_bytes_view(L, 2);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len) == nullptr) {
    raise_error(L, "HMAC failed");
  }
  std::string hex;
  // Two padded digits per byte keep the length fixed: 0x0a becomes "0a", where an unpadded "a"
  // would shift everything after it.
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", mac[i]);
  push_text(L, hex);
  return 1;
}

// Both views stay valid through the call because the strings remain in argument slots 1 and 2. The
// signature is returned as a binary string, and a failure as nil.
int p256_sign(lua_State* L) {
  std::string_view key = arg_bytes_view(L, 1);
  std::string_view message = arg_bytes_view(L, 2);
  auto signature = secrets::p256_sign_sha256(key, message);
  if (!signature) {
    lua_pushnil(L);
  } else {
    push_bytes(L, signature->data(), signature->size());
  }
  return 1;
}

int p256_public(lua_State* L) {
  auto point = secrets::p256_public_key_sec1(arg_bytes_view(L, 1));
  if (!point) {
    lua_pushnil(L);
  } else {
    push_bytes(L, point->data(), point->size());
  }
  return 1;
}

// None of these has a context, so no upvalue is set and host_context must not be called from them.
// A function that comes to need the context must have its flag turned to true.
constexpr HostFunction kFunctions[] = {
    {"json_decode", guarded<json_decode>, false},
    {"json_encode", guarded<json_encode>, false},
    {"base64_encode", guarded<base64_encode>, false},
    {"zlib_compress", guarded<zlib_compress>, false},
    {"crypto_sha256_base64", guarded<crypto_sha256_base64>, false},
    {"crypto_hmac_sha256", guarded<crypto_hmac_sha256>, false},
    {"p256_sign", guarded<p256_sign>, false},
    {"p256_public", guarded<p256_public>, false},
};

}  // namespace

void register_codec(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
