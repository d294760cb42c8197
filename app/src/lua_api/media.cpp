// vostel.media_session and vostel.media_thumbnail: copies of what the media
// session worker last published. The first call starts the worker.
#include "lua_api/media_session.h"
#include "lua_api/registrars.h"

namespace vk::lua_api {

namespace {

// Expects the target table on top of the stack. The pushed value moves it to -2 and lua_setfield
// pops that value again, so calls can follow one another.
void set_text(lua_State* L, const char* key, const std::string& value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, key);
}

void set_integer(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// Returns nil while there is no snapshot, otherwise a fresh table that later changes do not touch.
int media_session(lua_State* L) {
  std::optional<MediaSnapshot> snapshot = media_session_snapshot();
  if (!snapshot) {
    lua_pushnil(L);
    return 1;
  }
  // Room for six texts, four integers and one boolean; adding a field should raise this hint.
  lua_createtable(L, 0, 11);
  set_text(L, "title", snapshot->title);
  set_text(L, "artist", snapshot->artist);
  set_text(L, "album", snapshot->album);
  set_text(L, "album_artist", snapshot->album_artist);
  set_text(L, "app", snapshot->app);
  set_text(L, "status", snapshot->status);
  set_integer(L, "position_ms", snapshot->position_ms);
  set_integer(L, "duration_ms", snapshot->duration_ms);
  set_integer(L, "updated_unix_ms", snapshot->updated_unix_ms);
  // A revision count never comes near the signed limit.
  set_integer(L, "thumb_rev", static_cast<lua_Integer>(snapshot->thumb_rev));
  // Derived from the status text by exact match, so any other status gives false.
  lua_pushboolean(L, snapshot->status == "playing");
  lua_setfield(L, -2, "is_playing");
  return 1;
}

int media_thumbnail(lua_State* L) {
  // The shared pointer keeps the bytes alive until Lua has made its own copy.
  std::shared_ptr<const std::string> thumbnail = media_session_thumbnail();
  if (!thumbnail) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, thumbnail->data(), thumbnail->size());
  }
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"media_session", guarded<media_session>, false},
    {"media_thumbnail", guarded<media_thumbnail>, false},
};

}  // namespace

void register_media(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
