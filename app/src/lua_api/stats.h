// What the profile functions of the `vostel` table share with tests: the
// clock behind the 15-second refetch rule of the profile jobs.
#pragma once

#include <chrono>
#include <functional>

namespace vk::lua_api {

// Replaces the clock the rule reads (the steady clock until then).
void set_profile_job_clock(std::function<std::chrono::steady_clock::time_point()> clock);

}  // namespace vk::lua_api
