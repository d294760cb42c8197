// The Epic connection repair's windows: the prompt that asks to close the
// game and the result window, drawn every frame from the repair's state.
#pragma once

#include <functional>

#include "desktop/epic_repair.h"

namespace vk::pages {

// Collects a finished result, then shows the prompt while it is open and the
// result while one is kept. `start` starts the repair (the prompt's Yes).
void epic_connection_window(desktop::EpicRepairState& state, const std::function<void()>& start);

// The prompt's text and its Yes and No buttons.
void epic_repair_prompt_ui(desktop::EpicRepairState& state, const std::function<void()>& start);
// The result's text and OK; true when OK was clicked.
bool epic_repair_result_ui(const desktop::EpicRepairResult& result);

}  // namespace vk::pages
