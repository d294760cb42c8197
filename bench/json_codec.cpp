// The plugins' JSON bridge on a generated 1 MB document: decoding straight
// into a Lua state and encoding back, each beside the JSON library's own parse
// of the same text (bytes per second are the figures to compare).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <nlohmann/json.hpp>
#include <string>

#include "lua_api/json_lua.h"
#include "lua_api/lua_state.h"

namespace {

// Records of mixed members (texts with escapes, integers, floats, flags,
// nulls and short arrays) until the text reaches about `bytes`.
std::string document(size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"player \\\"" + std::to_string(i * 7) +
            "\\\" caf\\u00e9\",\"score\":" + std::to_string(i * 0.25 + 0.1) +
            ",\"ok\":true,\"team\":null,\"tags\":[1,2,3,\"x\"],\"nested\":{\"a\":[{\"b\":-12345678901}]}}";
  }
  return text + "]";
}

const std::string& one_megabyte() {
  static const std::string text = document(1 << 20);
  return text;
}

void BM_DecodeToLua(benchmark::State& state) {
  const std::string& text = one_megabyte();
  vk::lua_api::LuaState lua = vk::lua_api::LuaState::create();
  lua_State* L = lua.get();
  for (auto _ : state) {
    if (!vk::lua_api::push_json_text(L, text)) state.SkipWithError("did not decode");
    lua_settop(L, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeToLua)->Unit(benchmark::kMillisecond);

void BM_EncodeFromLua(benchmark::State& state) {
  const std::string& text = one_megabyte();
  vk::lua_api::LuaState lua = vk::lua_api::LuaState::create();
  lua_State* L = lua.get();
  if (!vk::lua_api::push_json_text(L, text)) state.SkipWithError("did not decode");
  size_t written = 0;
  for (auto _ : state) {
    auto value = vk::lua_api::lua_to_json(L, 1);
    if (!value) state.SkipWithError("did not encode");
    written = vk::lua_api::write_json(*value).size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_EncodeFromLua)->Unit(benchmark::kMillisecond);

void BM_LibraryParse(benchmark::State& state) {
  const std::string& text = one_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMillisecond);

}  // namespace
