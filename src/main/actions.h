// The program's own command actions, wired to the subsystems.
#pragma once

#include "main/command_loop.h"

namespace hfgate {

CommandActions program_actions();

}  // namespace hfgate
