// One visitor out of several lambdas, for std::visit.
#pragma once

namespace vk {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang before 17 does not deduce an aggregate's arguments.
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace vk
