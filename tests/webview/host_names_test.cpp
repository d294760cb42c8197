// Host names of plugin pages: one origin per plugin, even when labels collide.
#include "webview/host_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vk::webview {
namespace {

TEST(PluginHostNames, OneSlugAlone) {
  struct Case {
    std::string slug;
    std::string host;
  };
  const Case cases[] = {
      {"My Plugin!", "my-plugin.plugin.vostel"}, {"--", "plugin.vostel"},
      {"\xC3\xA9\xC3\xA8", "plugin.vostel"},     // two non-ASCII letters: "--", trimmed away
      {"\xC3\xA9n\xC3\xA8", "n.plugin.vostel"},  // non-ASCII, n, non-ASCII
      {"a__b9", "a--b9.plugin.vostel"},          // runs of "-" stay
      {"\xF0\x9F\x98\x80x", "x.plugin.vostel"},  // a four-byte character is one "-"
  };
  for (const Case& c : cases) EXPECT_EQ(plugin_virtual_host_name(c.slug), c.host) << c.slug;
}

TEST(PluginHostNames, CollidingLabelsGetNamesOfTheirOwnWhateverTheOrder) {
  // "My-Plugin", "my plugin" and "my_plugin" share the label "my-plugin";
  // "--" and "!" share the empty label. "My-Plugin" is first in byte order.
  const std::vector<std::string> slugs{"my_plugin", "--", "other", "my plugin", "!", "My-Plugin"};
  const std::vector<std::string> hosts = plugin_virtual_host_names(slugs);
  ASSERT_EQ(hosts.size(), slugs.size());
  EXPECT_EQ(hosts[5], "my-plugin.plugin.vostel");
  EXPECT_EQ(hosts[4], "plugin.vostel");
  EXPECT_EQ(hosts[2], "other.plugin.vostel");
  // The others: label, "-", the first 8 hex digits of SHA-256 of the slug
  // (digests from sha256sum); an empty label gives the digits alone.
  EXPECT_EQ(hosts[0], "my-plugin-de45846c.plugin.vostel");
  EXPECT_EQ(hosts[3], "my-plugin-a2c97e8b.plugin.vostel");
  EXPECT_EQ(hosts[1], "d8156bae.plugin.vostel");
  EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()).size(), hosts.size());

  // The same slugs in another order, and a list of one of them, give the same names.
  std::vector<std::string> reversed(slugs.rbegin(), slugs.rend());
  std::vector<std::string> hosts_reversed = plugin_virtual_host_names(reversed);
  std::reverse(hosts_reversed.begin(), hosts_reversed.end());
  EXPECT_EQ(hosts_reversed, hosts);
  EXPECT_EQ(plugin_virtual_host_names({"my_plugin"}), std::vector<std::string>{"my-plugin.plugin.vostel"});
}

}  // namespace
}  // namespace vk::webview
