// Media players on the session bus: the players that own an
// "org.mpris.MediaPlayer2.*" name, read over sd-bus. The one read is the
// first playing, else the first paused, else the first by name. One thread
// uses a source.
#pragma once

#include <optional>
#include <string>

#include "lua_api/media_session.h"

struct sd_bus;

namespace vk::lua_api {

class MprisSource final : public MediaSource {
 public:
  // The session bus of the environment, or the bus at `address`.
  explicit MprisSource(std::optional<std::string> address = std::nullopt);
  ~MprisSource() override;
  MprisSource(const MprisSource&) = delete;
  MprisSource& operator=(const MprisSource&) = delete;

  Result<void> connect() override;
  std::optional<MediaReading> current() override;

 private:
  void close();

  std::optional<std::string> address_;
  sd_bus* bus_ = nullptr;
};

}  // namespace vk::lua_api
