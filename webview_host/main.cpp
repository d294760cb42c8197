// vostel-webview-host [--data-dir DIR]: the page host process. It talks to
// the program over the socket it finds as descriptor 3 and ends when that
// socket closes.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "page_host.h"

namespace {

constexpr int kSocketFd = 3;

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0) data_dir = argv[++i];
  }
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(kSocketFd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return 2;  // not started by the program
  // The web engine's own processes must not hold the program's socket open.
  ::fcntl(kSocketFd, F_SETFD, FD_CLOEXEC);

  if (!gtk_init_check(&argc, &argv)) {
    const char line[] = "{\"kind\":\"failed\",\"message\":\"cannot open the display\"}\n";
    (void)::send(kSocketFd, line, sizeof line - 1, MSG_NOSIGNAL);
    return 1;
  }
  vk::webview_host::PageHost host(kSocketFd, data_dir);
  if (!host.start()) return 1;
  gtk_main();
  return 0;
}
