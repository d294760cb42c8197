// The suite's fixture: a real window and UI context with a bridge between
// them, on the suite's X server (see bridge_test.cpp); frames run the UI
// without drawing it.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window_bridge/bridge.h"

namespace vk::bridge {

// Events as SDL delivers them.
inline SDL_Event key_event(bool down, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

inline SDL_Event editing_event(const char* text, int start = 0, int length = 0) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

inline SDL_Event motion_event(int x, int y, int xrel = 0, int yrel = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = xrel;
  e.motion.yrel = yrel;
  return e;
}

inline SDL_Event finger_event(uint32_t type, SDL_FingerID finger, float x, float y, float pressure = 1.0f) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 3;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = pressure;
  return e;
}

// SDL's own mouse event for a touch.
inline SDL_Event touch_mouse(SDL_Event e) {
  if (e.type == SDL_MOUSEMOTION) e.motion.which = SDL_TOUCH_MOUSEID;
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) e.button.which = SDL_TOUCH_MOUSEID;
  return e;
}

inline SDL_Event button_event(bool down, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

inline SDL_Event wheel_event(float x, float y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = SDL_CreateWindow("bridge test", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    bridge_ = std::make_unique<WindowBridge>(window_, ctx_);
  }
  void TearDown() override {
    bridge_.reset();
    ImGui::DestroyContext(ctx_);
    SDL_DestroyWindow(window_);
  }

  void send(std::initializer_list<SDL_Event> events) {
    for (const auto& e : events) bridge_->handle_event(e);
  }
  void frame(const std::function<void()>& ui = [] {}) {
    bridge_->take_frame_input();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ui();
    ImGui::End();
    ImGui::Render();
    bridge_->apply_frame_output();
  }
  // A single-line field, clicked to the right of its text; the events come
  // once it is being edited, and frames run until they are all taken.
  std::string edit_field(std::string start, const std::vector<SDL_Event>& events) {
    char buf[128];
    std::strncpy(buf, start.c_str(), sizeof buf);
    for (int i = 0; i < 12; ++i) {
      // The window must exist for a frame before the pointer can reach it.
      if (i == 1) send({motion_event(200, 15), button_event(true), button_event(false)});
      if (i == 4) {
        for (const auto& e : events) bridge_->handle_event(e);
      }
      frame([&] { ImGui::InputText("##field", buf, sizeof buf); });
    }
    return buf;
  }

  SDL_Window* window_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<WindowBridge> bridge_;
};

}  // namespace vk::bridge
