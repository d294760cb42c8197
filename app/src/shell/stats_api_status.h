// What the Settings pages and the Stats API notice show of the game's
// DefaultStatsAPI.ini: the edit buffers of its three values, the ports in
// use, and whether PacketSendRate needs the user's attention.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk::desktop {
struct StatsApiIniValues;
}  // namespace vk::desktop

namespace vk::shell {

inline constexpr std::uint16_t kDefaultStatsPort = 49123;
inline constexpr std::uint16_t kDefaultStatsWebPort = 49124;

struct StatsApiFileState {
  std::uint16_t stats_port = kDefaultStatsPort;
  std::string packet_send_rate_text;
  std::string stats_port_text = "49123";
  std::string stats_web_port_text = "49124";
  std::optional<std::string> ini_packet_send_rate;
  std::optional<std::string> ini_port;
  std::optional<std::string> ini_web_port;
  std::optional<std::string> statsapi_notice;
  bool statsapi_notice_hard = false;  // shown even when the user hid the notice
  bool operator==(const StatsApiFileState&) const = default;
};

struct StatsApiNotice {
  std::optional<std::string> text;
  bool hard = false;
  bool operator==(const StatsApiNotice&) const = default;
};

// The notice for a PacketSendRate read from the file (none, or a signed
// decimal number; anything else counts as 0).
StatsApiNotice stats_api_notice(const std::optional<std::string>& packet_send_rate);

// The values as read, their edit buffers, the ports and the notice.
StatsApiFileState stats_api_file_state(const desktop::StatsApiIniValues& values);

// The WebSocket port: the file's WebPort when it is a 16-bit number, else 49124.
std::uint16_t stats_web_port(const std::optional<std::string>& ini_web_port);

}  // namespace vk::shell
