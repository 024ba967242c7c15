// Declarations of the Windows API subset the program uses, for builds without Windows.
// Written from the documented behaviour of each call; the implementation in this folder
// runs them over a simulated world (world.h).
#pragma once

#include "standin/win32_base.h"
#include "standin/winrt_base.h"
#include "standin/winsock.h"
#include "standin/bluetooth_api.h"
#include "standin/bluetooth_winsock.h"
