// Text helpers shared by every subsystem: UTF-8 checks and lossy decoding, Unicode
// White_Space trimming, and UTF-16 conversion for the texts Windows hands over.
#pragma once

#include <string>
#include <string_view>

namespace hfgate {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, putting one U+FFFD in place of each maximal ill-formed subsequence.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends of well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// Converts UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Converts well-formed UTF-8 to UTF-16.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace hfgate
