// A console variable's value and its text form in the console.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vk::plugin_host {

// A string, an integer, or a number. A number is always finite: whoever
// builds one from outside input checks that first.
using CvarValue = std::variant<std::string, int64_t, double>;

// Strings quoted with escapes, integers in decimal, numbers as the shortest
// decimal that reads back the same, without exponent or a trailing ".0".
std::string cvar_value_display(const CvarValue& value);

}  // namespace vk::plugin_host
