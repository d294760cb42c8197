// A first look at a JSON reply from the maker's service before it is read:
// its nesting depth and, where a reply must name each key once, repeated keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::desktop {

inline constexpr int kReplyMaxDepth = 64;

// The reader's message when the text is not JSON, nests deeper than
// max_depth or (when asked) names a key twice in one object; none otherwise.
std::optional<std::string> json_reply_fault(std::string_view text, bool refuse_repeated_keys,
                                            int max_depth = kReplyMaxDepth);

}  // namespace vk::desktop
