/*
 * Walks UTF-8 or UTF-16 text character by character to check, repair, trim or convert it.
 * read_utf8 decodes for all the UTF-8 readers and reports a length of at least 1 even for
 * ill-formed bytes, so a loop that adds this length always moves on. append_utf8 does the
 * encoding. Ill-formed input does not raise an error: the converters put U+FFFD in its place,
 * is_valid_utf8 returns false, and trim_white_space stops trimming there.
 */
#include "common/text.h"

#include <cstdint>

namespace hfgate {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Uses the shortest form that fits the code point. U+20AC takes three bytes: 0xE0 | 0x02 is E2,
// 0x80 | 0x02 is 82, and 0x80 | 0x2C is AC. Surrogates are not tested for, so callers must keep
// them out.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Result of reading one character: its code point, or none, and how many bytes the
// character (or the maximal ill-formed subsequence) covers. Follows the table of
// well-formed byte sequences of the Unicode Standard, so the second byte's range
// depends on the lead byte.
struct Step {
    bool valid;
    char32_t code;
    std::size_t length;
};

// The index i must lie inside s, since the lead byte is read without a test.
Step read_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80)
        return {true, b0, 1};
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t code;
    // C0 and C1 could only begin overlong forms of ASCII characters, so they end in the invalid
    // branch, together with stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        code = b0 & 0x0F;
        // E0 followed by a byte below A0 would be an overlong form of a code point under U+0800.
        if (b0 == 0xE0)
            low = 0xA0;
        // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        code = b0 & 0x07;
        // F0 followed by a byte below 90 would be an overlong form of a code point under U+10000.
        if (b0 == 0xF0)
            low = 0x90;
        // F4 followed by 90 or more would lie beyond U+10FFFF.
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return {false, 0, 1};
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // The text ends inside a character; the bytes read so far count as one ill-formed stretch.
        if (i + taken >= s.size())
            return {false, 0, taken};
        const auto b = static_cast<std::uint8_t>(s[i + taken]);
        const std::uint8_t lo = k == 0 ? low : 0x80;
        const std::uint8_t hi = k == 0 ? high : 0xBF;
        // The byte that does not fit is left out of the length, so it is read again as a possible
        // start. E2 82 41 gives an ill-formed stretch of 2, and the 41 survives as the letter A.
        if (b < lo || b > hi)
            return {false, 0, taken};
        code = (code << 6) | (b & 0x3F);
        ++taken;
    }
    return {true, code, taken};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Start of the character that ends at position end (exclusive) of well-formed UTF-8.
std::size_t previous_start(std::string_view s, std::size_t end) {
    // Needs end to be above 0, or the subtraction wraps. Continuation bytes have the form
    // 10xxxxxx, which the mask C0 singles out.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = read_utf8(bytes, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = read_utf8(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            append_utf8(out, kReplacement);
        }
        i += step.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Step step = read_utf8(text, begin);
        if (!step.valid || !is_white_space(step.code))
            break;
        begin += step.length;
    }
    std::size_t end = text.size();
    // Text of white space alone is used up by the loop above, so begin equals end and this loop
    // does not run.
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        const Step step = read_utf8(text, start);
        // In ill-formed text the character at start need not reach end: for 20 80 it has length 1
        // where 2 bytes were stepped over, and trimming stops.
        if (!step.valid || step.length != end - start || !is_white_space(step.code))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Each half carries ten bits. D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200,
                // plus 0x10000, which is U+1F600.
                const char32_t c =
                    0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
                append_utf8(out, c);
                ++i;
            } else {
                // Only the lone surrogate is used up; the unit after it is looked at by itself on
                // the next turn.
                append_utf8(out, kReplacement);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = read_utf8(text, i);
        const char32_t c = step.valid ? step.code : kReplacement;
        if (c >= 0x10000) {
            // The reverse of the pairing above: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += step.length;
    }
    return out;
}

}  // namespace hfgate
