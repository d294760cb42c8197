#include <openssl/crypto.h>

#include "lua_api/jobs.h"

namespace vk::lua_api {

void release_thread_crypto_state() { OPENSSL_thread_stop(); }

}  // namespace vk::lua_api
