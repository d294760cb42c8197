// vostel.rlapi: requests to the game's online service through the shared game
// session, start-or-poll: the first call starts a "plugin-rlapi" thread and
// answers "pending"; a later call of the same function hands the reply over
// once. Each plugin gets its own table and call states; `enabled` is read
// live and cannot be assigned.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/json_node.h"
#include "launch_log/snapshot.h"
#include "lua_api/host_context.h"
#include "lua_api/json_lua.h"
#include "lua_api/registrars.h"
#include "rlapi/session.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::lua_api {

namespace {

using rlapi::Reply;
using rlapi::SharedGameSession;

struct CallDescriptor {
  const char* lua_name;
  const char* display_name;  // empty for the match history
  const char* service;
  const char* result_path;  // empty: no party id is looked for
};

constexpr CallDescriptor kCalls[] = {
    {"matchhistory", "", "Matches/GetMatchHistory v1", ""},
    {"createparty", "CreateParty", "Party/CreateParty v1", "/Info/PartyID"},
    {"getparty", "GetParty", "Party/GetPlayerPartyInfo v1", "/Member/PartyID"},
    {"sendpartyinvite", "SendPartyInvite", "Party/SendPartyInvite v2", ""},
    {"leaveparty", "LeaveParty", "Party/LeaveParty v1", ""},
};

// One per function value: idle, or waiting for the reply of a running request.
struct CallState {
  std::shared_ptr<rlapi::ReplySlot> running;
  std::uint64_t generation = 0;
};

struct SessionRef {
  std::shared_ptr<SharedGameSession> session;
};

template <class T>
T& upvalue(lua_State* L, int index) {
  return **static_cast<T**>(lua_touserdata(L, lua_upvalueindex(index)));
}

// A C++ object owned by a full userdata, freed by its __gc.
template <class T>
void push_owned(lua_State* L, T* object, const char* metatable) {
  *static_cast<T**>(lua_newuserdatauv(L, sizeof(T*), 0)) = object;
  if (luaL_newmetatable(L, metatable)) {
    lua_pushcfunction(L, [](lua_State* L) {
      T** slot = static_cast<T**>(lua_touserdata(L, 1));
      delete *slot;
      *slot = nullptr;
      return 0;
    });
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
}

int fail(lua_State* L, std::string_view message) {
  lua_pushnil(L);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

bool has_non_space(std::string_view s) { return !text::trim(s).empty(); }

Reply party_request(SharedGameSession& session, std::uint64_t generation, const CallDescriptor& call,
                    const std::optional<std::string>& first, const std::optional<std::string>& second) {
  json::Json payload = json::Json::object();
  std::string_view name = call.lua_name;
  if (name == "createparty") {
    payload["bForceParty"] = true;
  } else if (name == "sendpartyinvite") {
    if (!second || !has_non_space(*second)) return std::unexpected("Platform ID (InviteeID) is required.");
    if (!first || !has_non_space(*first)) return std::unexpected("PartyID is required.");
    payload["InviteeID"] = *second;
    payload["PartyID"] = *first;
  }
  return rlapi::rlapi_shared_session_request(session, generation, call.service, json::make_value(std::move(payload)));
}

Reply match_history_request(SharedGameSession& session, std::uint64_t generation) {
  auto player = launch_log::read_launch_log_session();
  if (!player || !has_non_space(*player)) return std::unexpected("The local PlayerID was not found in Launch.log.");
  json::Json payload = {{"PlayerID", *player}};
  return rlapi::rlapi_shared_session_request(session, generation, "Matches/GetMatchHistory v1",
                                             json::make_value(std::move(payload)));
}

// The party id found at the call's path, or the refusal.
int party_reply(lua_State* L, const CallDescriptor& call, const json::Json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && !ok->get<bool>()) {
      return fail(L, std::string(call.display_name) + " failed: " + json::make_value(reply).dump());
    }
  }
  if (*call.result_path == '\0') {
    lua_pushboolean(L, true);
    lua_pushnil(L);
    return 2;
  }
  const json::Json* base = &reply;
  if (reply.is_object()) {
    if (auto result = reply.find("result"); result != reply.end()) base = &*result;
  }
  const json::Json* id = nullptr;
  try {
    json::Json::json_pointer pointer(call.result_path);
    if (base->contains(pointer)) id = &base->at(pointer);
  } catch (const nlohmann::json::exception&) {
    // A path through something that is not an object holds no id.
  }
  if (id && id->is_string() && has_non_space(id->get_ref<const std::string&>())) {
    const std::string& s = id->get_ref<const std::string&>();
    lua_pushlstring(L, s.data(), s.size());
    lua_pushnil(L);
    return 2;
  }
  return fail(L, std::string(call.display_name) + " response contains no PartyID; the player may not be in a party.");
}

// Upvalues: 1 the session, 2 the call state, 3 the call's index.
int start_or_poll(lua_State* L) {
  const CallDescriptor& call = kCalls[lua_tointeger(L, lua_upvalueindex(3))];
  std::optional<std::string> first, second;
  if (std::string_view(call.lua_name) != "matchhistory") {
    first = opt_text(L, 1);
    second = opt_text(L, 2);
  }
  std::shared_ptr<SharedGameSession> session = upvalue<SessionRef>(L, 1).session;
  CallState& state = upvalue<CallState>(L, 2);

  if (!rlapi::rlapi_session_available(*session)) {
    state.running.reset();
    return fail(L, "WebSocket proxy features are unavailable.");
  }
  auto snapshot = rlapi::rlapi_session_snapshot(*session);
  if (!snapshot.connected) {
    state.running.reset();
    return fail(L, "Rocket League's session disconnected.");
  }

  if (!state.running) {
    auto slot = std::make_shared<rlapi::ReplySlot>();
    std::uint64_t generation = snapshot.connection_id;
    auto thread = threads::spawn("plugin-rlapi", [sender = std::make_shared<rlapi::ReplySender>(slot), session,
                                                  generation, &call, first, second] {
      Reply reply = &call == &kCalls[0] ? match_history_request(*session, generation)
                                        : party_request(*session, generation, call, first, second);
      sender->send(std::move(reply));
    });
    if (!thread) return fail(L, "Could not start RLAPI request: " + thread.error().message);
    thread->detach();
    state.running = std::move(slot);
    state.generation = generation;
    return fail(L, "pending");
  }

  if (snapshot.connection_id != state.generation) {
    state.running.reset();
    return fail(L, "Rocket League's session changed; request again on the new session.");
  }
  bool closed = false;
  std::optional<Reply> reply = state.running->try_take(closed);
  if (!reply && !closed) return fail(L, "pending");
  state.running.reset();
  if (!reply) return fail(L, "RLAPI worker disconnected.");
  if (!*reply) return fail(L, reply->error());
  const json::Json& value = json::get(**reply);
  if (&call == &kCalls[0]) {
    push_json(L, value);
    lua_pushnil(L);
    return 2;
  }
  return party_reply(L, call, value);
}

// __index: `enabled` is the session's availability, read now; other keys nil.
int rlapi_index(lua_State* L) {
  std::string key = arg_text(L, 2);
  if (key == "enabled") {
    lua_pushboolean(L, rlapi::rlapi_session_available(*upvalue<SessionRef>(L, 1).session));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int rlapi_newindex(lua_State* L) {
  std::string key = arg_text(L, 2);
  raise_error(L, "vostel.rlapi." + key + " is read-only");
}

void push_session(lua_State* L, const std::shared_ptr<SharedGameSession>& session) {
  push_owned(L, new SessionRef{session}, "vostel.rlapi.session");
}

}  // namespace

void register_rlapi(lua_State* L, const HostTable& vostel) {
  auto session = rlapi::rlapi_shared_session();
  lua_createtable(L, 0, 9);
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    push_session(L, session);
    push_owned(L, new CallState{}, "vostel.rlapi.call");
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_pushcclosure(L, guarded<start_or_poll>, 3);
    // The two names of a party call share one function and so one call state.
    if (*kCalls[i].display_name != '\0') {
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, kCalls[i].display_name);
    }
    lua_setfield(L, -2, kCalls[i].lua_name);
  }
  lua_createtable(L, 0, 2);
  push_session(L, session);
  lua_pushcclosure(L, guarded<rlapi_index>, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, guarded<rlapi_newindex>);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_setfield(L, vostel.table, "rlapi");
}

}  // namespace vk::lua_api
