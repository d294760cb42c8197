// Start-up only: everything else lives in vk_app.
#include "shell/start_up.h"

int main() { return vk::shell::kova_main(); }
