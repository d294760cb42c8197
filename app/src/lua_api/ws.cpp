#include "lua_api/ws.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "net/ws_client.h"
#include "utils/threads.h"

namespace vk::lua_api {

namespace {

using namespace std::chrono_literals;

// How long a read waits before the worker looks at its queue again.
constexpr auto kReadStep = 200ms;
// Resolving, connecting, TLS and the opening handshake, all together.
constexpr auto kConnectLimit = 10s;

// One connection's outgoing queue. The registry holds the sending side; when
// a newer connection replaces the entry, the queue is closed for sending and
// the worker ends once it has sent what was already there.
struct Outgoing {
  std::mutex mutex;
  std::deque<PluginWsOutgoing> queue;
  bool sender_dropped = false;
  bool receiver_gone = false;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Outgoing>, std::less<>> entries;
};

// PluginWsRegistry: made once, alive until exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::string registry_key(std::string_view slug, std::string_view id) {
  std::string key(slug);
  key.push_back('\0');
  key += id;
  return key;
}

struct Worker {
  events::Sender<events::AppEvent> events;
  std::string slug;
  std::string id;
  std::string url;
  std::string key;
  std::shared_ptr<Outgoing> queue;
};

// Runs the connection; the reason it ended.
std::string serve(const Worker& w) {
  auto connected = net::ws_connect(w.url, kConnectLimit);
  if (!connected) return "connect failed: " + connected.error().message;
  net::WsConnection& ws = **connected;
  w.events.send(ev::PluginWsOpen{w.slug, w.id});
  for (;;) {
    // Everything queued goes out before the next read.
    std::optional<PluginWsOutgoing> message;
    bool dropped = false;
    {
      std::lock_guard lock(w.queue->mutex);
      if (!w.queue->queue.empty()) {
        message = std::move(w.queue->queue.front());
        w.queue->queue.pop_front();
      } else {
        dropped = w.queue->sender_dropped;
      }
    }
    if (message) {
      if (auto* text = std::get_if<WsText>(&*message)) {
        (void)ws.send_text(text->text);  // a broken connection shows in the next read
        continue;
      }
      ws.send_close();
      return "closed by plugin";
    }
    if (dropped) return "handle dropped";
    auto read = ws.read(kReadStep);
    switch (read.kind) {
      case net::WsConnection::ReadKind::Timeout: break;
      case net::WsConnection::ReadKind::Message:
        w.events.send(ev::PluginWsMessage{w.slug, w.id, std::move(read.data)});
        break;
      case net::WsConnection::ReadKind::Closed: return "server closed";
      case net::WsConnection::ReadKind::Error: return "error: " + read.error;
    }
  }
}

void plugin_ws_client_body(const Worker& w) {
  std::string reason = serve(w);
  {
    // Out of the registry before the close is posted, so that on_ws_close
    // may connect again under the same id.
    std::lock_guard lock(registry().mutex);
    auto it = registry().entries.find(w.key);
    if (it != registry().entries.end() && it->second == w.queue) registry().entries.erase(it);
  }
  {
    std::lock_guard lock(w.queue->mutex);
    w.queue->receiver_gone = true;
    w.queue->queue.clear();
  }
  w.events.send(ev::PluginWsClose{w.slug, w.id, std::move(reason)});
}

void drop_sender(const std::shared_ptr<Outgoing>& queue) {
  std::lock_guard lock(queue->mutex);
  queue->sender_dropped = true;
}

int ws_connect_async(lua_State* L) {
  std::string id = arg_strict_text(L, 1);
  std::string url = arg_strict_text(L, 2);
  PluginHostContext& context = host_context(L);
  auto worker = std::make_shared<Worker>(Worker{context.ui_events, context.slug, id, std::move(url),
                                                registry_key(context.slug, id), std::make_shared<Outgoing>()});
  {
    std::lock_guard lock(registry().mutex);
    auto [it, inserted] = registry().entries.try_emplace(worker->key, worker->queue);
    if (!inserted) {
      drop_sender(it->second);  // the older connection ends with "handle dropped"
      it->second = worker->queue;
    }
  }
  auto thread = threads::spawn("", [worker] { plugin_ws_client_body(*worker); });
  if (!thread) {
    // No worker, no entry: nothing would ever end it.
    {
      std::lock_guard lock(registry().mutex);
      auto it = registry().entries.find(worker->key);
      if (it != registry().entries.end() && it->second == worker->queue) registry().entries.erase(it);
    }
    raise_error(L, thread.error().message);
  }
  thread->detach();
  return 0;
}

int ws_send(lua_State* L) {
  std::string id = arg_strict_text(L, 1);
  std::string text = arg_strict_text(L, 2);
  lua_pushboolean(L, plugin_ws_post(host_context(L).slug, id, WsText{std::move(text)}));
  return 1;
}

int ws_close(lua_State* L) {
  std::string id = arg_strict_text(L, 1);
  plugin_ws_post(host_context(L).slug, id, WsCloseRequest{});
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"ws_connect_async", guarded<ws_connect_async>, true},
    {"ws_send", guarded<ws_send>, true},
    {"ws_close", guarded<ws_close>, true},
};

}  // namespace

bool plugin_ws_post(std::string_view slug, std::string_view id, PluginWsOutgoing message) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().entries.find(registry_key(slug, id));
  if (it == registry().entries.end()) return false;
  std::lock_guard queue_lock(it->second->mutex);
  if (it->second->receiver_gone) return false;
  it->second->queue.push_back(std::move(message));
  return true;
}

void register_ws(lua_State* L, const HostTable& vostel) {
  set_functions(L, vostel, kFunctions);
  // The same function value under its second name.
  lua_getfield(L, vostel.table, "ws_send");
  lua_setfield(L, vostel.table, "ws_send_socket");
}

}  // namespace vk::lua_api
