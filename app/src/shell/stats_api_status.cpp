/*
 * Turns the optional texts read from the ini file into what the Settings pages show: raw texts are
 * kept beside parsed or defaulted ports, and PacketSendRate is graded into a hard notice, a soft
 * one or none.
 */
#include "shell/stats_api_status.h"

#include <fmt/format.h>

#include "desktop/stats_api_ini.h"
#include "utils/text.h"

namespace vk::shell {

StatsApiNotice stats_api_notice(const std::optional<std::string>& packet_send_rate) {
  std::int64_t rate = 0;
  if (packet_send_rate) rate = text::parse_decimal_i64(*packet_send_rate).value_or(0);
  if (rate == 0) return {"StatsAPI is not configured. PacketSendRate must be set to 20.", true};
  // Negative rates land here too, so -5 and 10 both give a hard notice, while 15 or 60 falls
  // through to the soft one on the last line.
  if (rate <= 10) return {fmt::format("PacketSendRate is {}, which is too low. Set it to 20.", rate), true};
  if (rate == 20) return {std::nullopt, false};
  return {fmt::format("PacketSendRate is {}. The recommended value is 20.", rate), false};
}

StatsApiFileState stats_api_file_state(const desktop::StatsApiIniValues& values) {
  StatsApiFileState state;
  state.packet_send_rate_text = values.packet_send_rate.value_or("");
  state.stats_port_text = values.port.value_or("49123");
  state.stats_web_port_text = values.web_port.value_or("49124");
  // A port that does not parse, such as 70000, stays in the edit buffer as typed while the port in
  // use falls back to 49123.
  if (values.port) state.stats_port = text::parse_decimal_u16(*values.port).value_or(kDefaultStatsPort);
  state.ini_packet_send_rate = values.packet_send_rate;
  state.ini_port = values.port;
  state.ini_web_port = values.web_port;
  StatsApiNotice notice = stats_api_notice(values.packet_send_rate);
  state.statsapi_notice = std::move(notice.text);
  state.statsapi_notice_hard = notice.hard;
  return state;
}

std::uint16_t stats_web_port(const std::optional<std::string>& ini_web_port) {
  if (!ini_web_port) return kDefaultStatsWebPort;
  return text::parse_decimal_u16(*ini_web_port).value_or(kDefaultStatsWebPort);
}

}  // namespace vk::shell
