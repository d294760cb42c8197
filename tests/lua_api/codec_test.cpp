// JSON, base64, zlib and hashes as a plugin sees them: each case is a Lua
// expression and what it gives, or the error it raises.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "lua_api/args.h"
#include "lua_api/json_lua.h"
#include "lua_api/lua_eval.h"
#include "lua_api/lua_state.h"

namespace vk::lua_api {
namespace {

using test::expect_cases;

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDecode, ValuesAndHoles) {
  expect_cases(
      {
          {"type(D('null'))", "nil"},
          {"(function() local t = D('[1,null,3]') return tostring(t[1])..' '..tostring(t[2])..' '..tostring(t[3])..' '"
           "..tostring(getmetatable(t) ~= nil) end)()",
           "1 nil 3 true"},
          {"(function() local t = D('{\"a\":null,\"b\":1}') local n = 0 for _ in pairs(t) do n = n + 1 end "
           "return tostring(t.a)..' '..n..' '..tostring(getmetatable(t)) end)()",
           "nil 1 nil"},
          {"math.type(D('1'))", "integer"},
          {"math.type(D('1.0'))", "float"},
          {"math.type(D('1e2'))", "float"},
          {"math.type(D('-9223372036854775808'))", "integer"},
          {"(function() local x = D('18446744073709551615') return math.type(x)..' '..tostring(x == 2^64) end)()",
           "float true"},
          {"D('\"a\\\\u00e9\\\\n\"') == 'a\\u{e9}\\n'", "true"},
          {"E(D(' [ ] '))", "[]"},
          {"E(D('{}'))", "{}"},
      },
      "local D, E = vostel.json_decode, vostel.json_encode\n");
}

TEST(JsonDecode, ErrorsNameTheParserMessageAndPlace) {
  std::string deep_ok = nested_arrays(127);
  std::string deep_bad = nested_arrays(128);
  expect_cases(
      {
          {"D('')",
           "error: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
           "at line 1 column 0"},
          {"D('[] x')",
           "error: syntax error while parsing value - invalid literal; last read: '[] x'; expected end of "
           "input at line 1 column 4"},
          {"D('[1,\\n  x]')",
           "error: syntax error while parsing value - invalid literal; last read: '1,<U+000A>  x' "
           "at line 2 column 3"},
          {"D('{1:2}')",
           "error: syntax error while parsing object key - unexpected number literal; expected string "
           "literal at line 1 column 2"},
          {"D('\"\\\\ud800\"')",
           "error: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF "
           "must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"' at line 1 column 8"},
          {"D('1e400')", "error: number overflow parsing '1e400' at line 1 column 5"},
          {"select(2, pcall(D, '" + deep_bad + "'))", "recursion limit exceeded at line 1 column 128"},
          {"#E(D('" + deep_ok + "'))", "254"},
          {"D('\\xff')", "error: bad argument #1: error converting Lua string to string (invalid UTF-8)"},
          {"D({})", "error: bad argument #1: error converting Lua table to string (expected string or number)"},
      },
      "local D, E = vostel.json_decode, vostel.json_encode\n");
}

TEST(JsonEncode, TablesNumbersAndStrings) {
  expect_cases(
      {
          {"E({})", "{}"},
          {"E({1, 2, x = 'y'})", "[1,2]"},
          {"E(setmetatable({}, getmetatable(vostel.json_decode('[]'))))", "[]"},
          {"E({a = {b = {true, false}}})", "{\"a\":{\"b\":[true,false]}}"},
          {"E({[2] = true})", "error: invalid type: integer `2`, expected a string key"},
          {"E({[1.5] = true})", "error: invalid type: floating point `1.5`, expected a string key"},
          {"E(nil)", "null"},
          {"vostel.json_encode()", "null"},
          {"E(0/0)..E(math.huge)..E(-math.huge)", "nullnullnull"},
          {"E({1, nil, 3})", "[1,null,3]"},
          {"E(2.0)", "2.0"},
          {"E(2)", "2"},
          {"E(-5)", "-5"},
          {"E(math.mininteger)", "-9223372036854775808"},
          {"E(0.1)", "0.1"},
          {"E(-0.0)", "-0.0"},
          {"E(1e-5)", "0.00001"},
          {"E(1.5e-7)", "1.5e-7"},
          {"E(123456.75)", "123456.75"},
          {"E(1e15)", "1000000000000000.0"},
          {"E(1e16)", "1e16"},
          {"E(1e21)", "1e21"},
          {"E(-1.25e300)", "-1.25e300"},
          {"E('a\"\\\\\\n\\1\\31/\\u{e9}')", "\"a\\\"\\\\\\n\\u0001\\u001f/\xc3\xa9\""},
          {"E('\\xff')", "error: invalid type: byte array, expected any valid JSON value"},
          {"E({['\\xff'] = 1})", "error: invalid type: byte array, expected a string key"},
          {"(function() local t = {} t.me = t return E(t) end)()", "error: recursive table detected"},
          {"(function() local t = {} local u = {t} t[1] = u return E({u}) end)()", "error: recursive table detected"},
          {"(function() local s = {1} return E({s, s}) end)()", "[[1],[1]]"},
          {"E({f = print})", "error: unsupported value type `function`"},
          {"E(coroutine.create(print))", "error: unsupported value type `thread`"},
      },
      "local E = vostel.json_encode\n");
}

TEST(JsonEncode, NestingPastTheLimitFails) {
  const char* nest = "local function nest(n) local t = {} for _ = 2, n do t = {t} end return t end\n";
  expect_cases(
      {
          {"#vostel.json_encode(nest(128))", "256"},
          {"vostel.json_encode(nest(129))", "error: recursion limit exceeded"},
      },
      nest);
}

// The same rules with the defaults of a sender that always wants a value.
TEST(LuaValueToJson, EmptyOrFailingValuesBecomeTheEmptyObject) {
  LuaState state = LuaState::create();
  lua_State* L = state.get();
  luaL_openlibs(L);
  struct Case {
    const char* lua;  // pushes one value
    const char* json;
  } cases[] = {
      {"return nil", "{}"},
      {"return {}", "{}"},
      {"return {f = print}", "{}"},
      {"return {1}", "[1]"},
      {"return 's'", "\"s\""},
      {"return 0/0", "null"},
      {"return {a = 1.0}", "{\"a\":1.0}"},
      {"local t = {} for _ = 1, 200 do t = {t} end return t", "{}"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.lua), LUA_OK) << c.lua;
    EXPECT_EQ(write_json(lua_value_to_json(L, -1)), c.json) << c.lua;
    lua_settop(L, 0);
  }
  EXPECT_EQ(write_json(lua_value_to_json(L, 1)), "{}") << "a missing value";
  lua_createtable(L, 0, 0);
  set_array_marker(L, -1);
  EXPECT_EQ(write_json(lua_value_to_json(L, -1)), "{}") << "an empty marked array";
}

TEST(Encodings, Base64ZlibAndHashes) {
  expect_cases({
      {"vostel.base64_encode('')", ""},
      {"vostel.base64_encode('abc')", "YWJj"},
      {"vostel.base64_encode(12)", "MTI="},
      {"vostel.base64_encode('\\0\\255')", "AP8="},
      {"hex(vostel.zlib_compress(''))", "789c030000000001"},
      {"(function() local z = vostel.zlib_compress(string.rep('ab', 1000)) return hex(z:sub(1, 2))..' '..tostring(#z < "
       "100) end)()",
       "789c true"},
      {"vostel.crypto_sha256_base64('abc')", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"vostel.crypto_hmac_sha256('Jefe', 'what do ya want for nothing?')",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than a block is hashed first; the digest as a key gives the same MAC.
      {"vostel.crypto_hmac_sha256(string.rep('\\u{7f}', 131), 'Test Using Larger Than Block-Size Key - Hash Key "
       "First')",
       "2f72050a8d0c0bc88f7d25bbb3105bffd1e3278a8874dd0597b823a7f765adb1"},
      {"vostel.crypto_hmac_sha256('\\xff', 'm')",
       "error: bad argument #1: error converting Lua string to string (invalid UTF-8)"},
      {"vostel.crypto_hmac_sha256('k', '\\xff\\0') ~= nil", "true"},
      {"vostel.base64_encode()",
       "error: bad argument #1: error converting Lua nil to string (expected string or number)"},
  });
}

// The RFC 6979 A.2.5 key as a plugin would hold it; the vectors themselves
// are checked in the secrets suite.
TEST(Signatures, P256FromLua) {
  const std::string prelude =
      "local key = '-----BEGIN PRIVATE KEY-----\\n"
      "MEECAQAwEwYHKoZIzj0CAQYIKoZIzj0DAQcEJzAlAgEBBCDJr6nYRbp1FmtcIVdnsdaTTlDD2zbomxJ7imIrEg9nIQ==\\n"
      "-----END PRIVATE KEY-----\\n'\n";
  expect_cases(
      {
          {"hex(vostel.p256_sign(key, 'sample'))",
           "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
           "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
          {"vostel.p256_sign(key, 'm') == vostel.p256_sign(key, 'm')", "true"},
          {"hex(vostel.p256_public(key)):sub(1, 10)", "0460fed4ba"},
          {"#vostel.p256_public(key)", "65"},
          {"vostel.p256_sign('not a key', 'm')", "nil"},
          {"vostel.p256_public(12)", "nil"},
          {"vostel.p256_sign(key)",
           "error: bad argument #2: error converting Lua nil to string (expected string or number)"},
      },
      prelude);
}

// Non-negative integers as host functions read them.
int read_unsigned(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(arg_unsigned(L, 1)));
  return 1;
}

TEST(Arguments, NonNegativeIntegers) {
  LuaState state = LuaState::create();
  lua_State* L = state.get();
  luaL_openlibs(L);
  lua_pushcfunction(L, read_unsigned);
  lua_setglobal(L, "u");
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"u(0)", "0"},
      {"u(7)", "7"},
      {"u(2.9)", "2"},
      {"u(-0.5)", "0"},
      {"u('12')", "12"},
      {"u(' 0x10 ')", "16"},
      {"u(-1)", "bad argument #1: error converting Lua number to integer (out of range)"},
      {"u(-1.0)", "bad argument #1: error converting Lua number to integer (out of range)"},
      {"u(2^64)", "bad argument #1: error converting Lua number to integer (out of range)"},
      {"u('-3')", "bad argument #1: error converting Lua string to integer (out of range)"},
      {"u('x')",
       "bad argument #1: error converting Lua string to integer (expected number or string coercible to number)"},
      {"u({})",
       "bad argument #1: error converting Lua table to integer (expected number or string coercible to number)"},
      {"u()", "bad argument #1: error converting Lua nil to integer (expected number or string coercible to number)"},
  };
  for (const auto& c : cases) {
    std::string chunk = std::string("local ok, v = pcall(function() return ") + c.call + " end) return tostring(v)";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << c.call;
    EXPECT_STREQ(lua_tostring(L, -1), c.result) << c.call;
    lua_settop(L, 0);
  }
}

}  // namespace
}  // namespace vk::lua_api
