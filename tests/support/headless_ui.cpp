/*
 * Runs complete ImGui frames whose draw data nobody draws. The constructor supplies what a window
 * and renderer would: display size, time step and a built font atlas. Input is set before a frame
 * and seen by the body during it.
 */
#include "support/headless_ui.h"

#include <imgui.h>

#include <string>

namespace vk::test {

HeadlessUi::HeadlessUi(float width, float height) : previous_(ImGui::GetCurrentContext()) {
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  // As the program's OpenGL 3 renderer does: draw lists may start new vertex runs.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->AddFontDefault();
  io.Fonts->Build();
}

HeadlessUi::~HeadlessUi() {
  ImGui::DestroyContext(ctx_);
  ImGui::SetCurrentContext(previous_);
}

void HeadlessUi::frame(const std::function<void()>& body) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::Render();
}

// The body runs three times: with the pointer over the spot, pressed, and released. An ordinary
// button reports its click in the third run.
void HeadlessUi::click(float x, float y, const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  frame(body);
  io.MouseDown[0] = true;
  frame(body);
  io.MouseDown[0] = false;
  frame(body);
}

// The text goes to the widget with keyboard focus, so an earlier frame must have focused one.
void HeadlessUi::type(std::string_view text, const std::function<void()>& body) {
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  frame(body);
}

}  // namespace vk::test
