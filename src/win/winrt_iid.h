// Interface identifiers of parameterized Windows Runtime interfaces, derived as Windows
// derives them: a version-5 UUID whose name is the type signature, in the namespace
// 11f47ad5-7b73-42c0-abae-878b1e16adee.
#pragma once

#include <string>
#include <string_view>

#include "win/platform.h"

namespace hfgate::winrt {

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case, as signatures spell a GUID.
std::string guid_signature(const GUID& guid);

// "pinterface({piid};arg1;arg2...)", the signature of an instance of a parameterized type.
std::string pinterface_signature(const GUID& piid, std::initializer_list<std::string> arguments);

// The identifier of the parameterized instance whose signature is given.
IID parameterized_iid(std::string_view signature);

}  // namespace hfgate::winrt
