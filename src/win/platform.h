// The one header through which the program reaches the platform: the real Windows
// headers on Windows, the stand-in's declarations of the same names elsewhere.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2bth.h>
#include <windows.h>
#include <bluetoothapis.h>
#include <objbase.h>
#include <oleauto.h>
#include <inspectable.h>
#include <eventtoken.h>
#include <roapi.h>
#include <winstring.h>
#include "win/windows_runtime_gaps.h"
#else
#include "standin/win32.h"
#endif
