// Texts the user sees, looked up by message id in the active language, then
// in English, else the id itself; and the labels of the language picker.
// Any thread may call these.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/catalogue.h"
#include "i18n/fluent_bundle.h"
#include "i18n/localisation.h"

namespace vk::i18n {

// The text of a message ("tab-console") or of a message's attribute
// ("msg.attr"). Never fails: a missing id comes back as the id (warned once).
std::string i18n_text(std::string_view id, const fluent::Args* args = nullptr);

// The same with text arguments: i18n_text_with_args("settings-set-value", {{"value", "20"}}).
std::string i18n_text_with_args(std::string_view id,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> args);

// The code of the active language, such as "de" or "en".
std::string i18n_current_language();

// The picker's label of a language: its name, with the draft suffix in
// parentheses unless it is reviewed or English ("Deutsch (draft)").
std::string language_picker_labels(const LocaleMeta& row);

// The message or attribute from one bundle; none when the bundle lacks it.
std::optional<std::string> format_in_bundle(const LocaleBundle& bundle, std::string_view id,
                                            const fluent::Args* args = nullptr);

}  // namespace vk::i18n
