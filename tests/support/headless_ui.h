// A Dear ImGui context without a window or renderer: tests run frames of UI
// code in a page of known size and steer the pointer and the keyboard.
#pragma once

#include <functional>
#include <string_view>

struct ImGuiContext;

namespace vk::test {

class HeadlessUi {
 public:
  explicit HeadlessUi(float width = 600, float height = 400);
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // One frame: the body draws inside a window covering the display.
  void frame(const std::function<void()>& body);
  // Frames in which the pointer moves to (x, y), presses and releases.
  void click(float x, float y, const std::function<void()>& body);
  // One frame that types the text.
  void type(std::string_view text, const std::function<void()>& body);

  ImGuiContext* context() const { return ctx_; }

 private:
  ImGuiContext* ctx_;
  ImGuiContext* previous_;
};

}  // namespace vk::test
