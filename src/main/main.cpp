#include "main/actions.h"
#include "main/command_loop.h"
#include "win/platform.h"

#ifdef _WIN32
#include <io.h>
#include <fcntl.h>
#endif

int main() {
#ifdef _WIN32
    // Events and commands are UTF-8 bytes: no CR added, no 0x1A taken as end of input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Ending through ExitProcess leaves the detached threads and every shared record alone:
    // nothing is destroyed while a reader or scan thread may still use it.
    ExitProcess(static_cast<UINT>(hfgate::run_program(hfgate::program_actions())));
}
