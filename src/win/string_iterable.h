// A fixed list of texts handed to Windows as an IIterable<String>.
#pragma once

#include <string>
#include <vector>

#include "win/com_ptr.h"
#include "win/winrt_error.h"
#include "win/winrt_foundation.h"

namespace hfgate::winrt {

// The texts (UTF-8) in order; the failure of making one of the strings.
WinrtResult<ComPtr<IIterable<HSTRING>>> make_string_iterable(const std::vector<std::string>& texts);

}  // namespace hfgate::winrt
