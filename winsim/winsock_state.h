// What the Windows Sockets functions of the simulated world share: whether WSAStartup has
// run, and the calling thread's last error.
#pragma once

namespace winsim {

bool winsock_started();
// Records the code as the calling thread's last error and gives SOCKET_ERROR.
int fail_wsa(int code);

}  // namespace winsim
