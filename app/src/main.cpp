// Start-up only: everything else lives in vk_app.
#include "shell/start_up.h"

int main(int argc, char** argv) { return vk::shell::kova_main(vk::shell::arguments_of(argc, argv)); }
