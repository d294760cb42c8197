// Start-up only: everything else lives in vk_app.
#include "utils/data_dir.h"

int main() {
  // Resolving the data directory also creates it, which is the first start-up step.
  vk::data_dir::data_base_dir();
  return 0;
}
