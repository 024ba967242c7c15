/*
 * Recognises one JSON value and records its shape. recognise_json first checks the UTF-8 and then
 * lets a Recogniser walk the bytes once from left to right. Its main loop reads one value or
 * opening bracket per turn, while close_containers handles the commas and closing brackets after a
 * value and reads the next key. The helpers share pos_, which moves past what they accept; a
 * refusal anywhere ends the whole walk with no shape.
 */
#include "support/json_recogniser.h"

#include <algorithm>
#include <vector>

#include "support/event_line_check.h"

namespace hfgate::testing {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_digit(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Written apart from the program's own encoder, as the whole judge is.
void append_utf8(std::string& out, char32_t code) {
    // The size of the code decides the number of bytes. 0xE9 takes two: 0xC0 | 3 gives C3 and 0x80
    // | 0x29 gives A9.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks the grammar with a stack of its own instead of recursion, so that no nesting depth
// of a fuzzer's input can exhaust the thread's stack.
class Recogniser {
  public:
    explicit Recogniser(std::string_view bytes) : bytes_(bytes) {}

    // Can be run once per object, since it starts from pos_ and does not reset it.
    std::optional<JsonShape> shape() {
        JsonShape shape;
        std::vector<char> closers;  // the closing bracket of every container entered
        std::string key;            // the key of the outermost object's current member
        skip_white_space();
        shape.object = at('{');
        for (;;) {
            skip_white_space();
            // Taken before a bracket is pushed, so it describes the container the coming value
            // belongs to, not the one it may open.
            const bool outermost_member = closers.size() == 1 && closers.back() == '}';
            if (at('{') || at('[')) {
                // Recorded before going in, because keys of nested objects are read into the same
                // variable and overwrite it. Assignment also lets the last of repeated keys win.
                if (outermost_member)
                    shape.members[key] = std::nullopt;
                closers.push_back(at('{') ? '}' : ']');
                ++pos_;
                shape.depth = std::max(shape.depth, closers.size());
                skip_white_space();
                // An empty container closes on the spot and then counts as a finished value.
                // Otherwise an object must begin with a key, while an array goes straight to its
                // first element.
                if (!take(closers.back())) {
                    if (closers.back() == '}' && !member_name(key))
                        return std::nullopt;
                    continue;
                }
                closers.pop_back();
            } else if (at('"')) {
                std::string decoded;
                if (!text(decoded))
                    return std::nullopt;
                if (outermost_member)
                    shape.members[key] = std::move(decoded);
            } else {
                if (!scalar())
                    return std::nullopt;
                if (outermost_member)
                    shape.members[key] = std::nullopt;
            }
            if (!close_containers(closers, key))
                return std::nullopt;
            // Nothing may follow the outermost value: "1 2" stops at position 2 of 3 and is
            // refused.
            if (closers.empty())
                return pos_ == bytes_.size() ? std::optional(shape) : std::nullopt;
        }
    }

  private:
    bool at(char c) const { return pos_ < bytes_.size() && bytes_[pos_] == c; }

    bool take(char c) {
        if (!at(c))
            return false;
        ++pos_;
        return true;
    }

    void skip_white_space() {
        while (at(' ') || at('\t') || at('\n') || at('\r')) ++pos_;
    }

    // After a value: closes the containers that end here, up to the next element due (its
    // key read for an object) or the end of the outermost value.
    bool close_containers(std::vector<char>& closers, std::string& key) {
        // One value can end several containers: after the 1 in [[1]] two turns pop both brackets.
        // For a scalar at the outermost level the stack is empty and only white space is skipped.
        while (!closers.empty()) {
            skip_white_space();
            if (take(',')) {
                // No element is checked for here. In [1,] the main loop then finds the bracket
                // where a value is due and refuses it.
                if (closers.back() == ']')
                    return true;
                skip_white_space();
                return member_name(key);
            }
            // The bracket must match the innermost open container, so [1} fails here.
            if (!take(closers.back()))
                return false;
            closers.pop_back();
        }
        skip_white_space();
        return true;
    }

    // Stops just behind the colon; the main loop skips the white space before the value.
    bool member_name(std::string& name) {
        name.clear();
        if (!at('"') || !text(name))
            return false;
        skip_white_space();
        return take(':');
    }

    bool scalar() {
        if (at('-') || (pos_ < bytes_.size() && is_digit(bytes_[pos_])))
            return number();
        return take_bytes("true") || take_bytes("false") || take_bytes("null");
    }

    bool take_bytes(std::string_view word) {
        if (bytes_.substr(pos_, word.size()) != word)
            return false;
        // Does not look at what follows the word. In "true1" the 1 is left over, and the check
        // after the value refuses it.
        pos_ += word.size();
        return true;
    }

    bool digits() {
        const std::size_t first = pos_;
        while (pos_ < bytes_.size() && is_digit(bytes_[pos_])) ++pos_;
        // At least one digit is required, which rules out "1." and "1e".
        return pos_ > first;
    }

    bool number() {
        take('-');
        // A leading zero stands alone: in "01" the number ends after the 0, and the 1 left behind
        // is refused by the caller.
        if (!take('0') && !digits())
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            // One sign at most; in "1e+-5" the minus is left for digits(), which fails.
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

    // A text from its opening quotation mark, decoded.
    bool text(std::string& decoded) {
        // Skips the quotation mark without checking it, so callers must have seen it. decoded is
        // only appended to and must come in empty.
        ++pos_;
        while (pos_ < bytes_.size()) {
            const char c = bytes_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
                decoded.push_back(c);
            else if (!escape(decoded))
                return false;
        }
        return false;
    }

    bool escape(std::string& decoded) {
        if (pos_ >= bytes_.size())
            return false;
        const char c = bytes_[pos_++];
        static const std::string_view kShort = "\"\\/bfnrt";
        static const std::string_view kMeaning = "\"\\/\b\f\n\r\t";
        // The two strings run in parallel: n is found at index 5, where kMeaning holds the line
        // feed.
        if (const std::size_t i = kShort.find(c); i != std::string_view::npos) {
            decoded.push_back(kMeaning[i]);
            return true;
        }
        char32_t unit = 0;
        // A low surrogate is valid only as the second half of a pair, so it is refused when it
        // comes first.
        if (c != 'u' || !hex_unit(unit) || is_low_surrogate(unit))
            return false;
        if (is_high_surrogate(unit)) {
            char32_t low = 0;
            if (!take_bytes("\\u") || !hex_unit(low) || !is_low_surrogate(low))
                return false;
            // Joins the two halves of ten bits each: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(decoded, unit);
        return true;
    }

    bool hex_unit(char32_t& unit) {
        // pos_ never exceeds the size, so the subtraction cannot wrap.
        if (bytes_.size() - pos_ < 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(bytes_[pos_++]);
            if (digit < 0)
                return false;
            // Earlier digits move up four bits each time, so unit must be 0 on entry.
            unit = (unit << 4) | static_cast<char32_t>(digit);
        }
        return true;
    }

    // A view, so the caller's bytes must outlive the walk.
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonShape> recognise_json(std::string_view bytes) {
    // Must come first: the walk copies bytes from 0x80 up into decoded texts without examining
    // them.
    if (!is_well_formed_utf8(bytes))
        return std::nullopt;
    return Recogniser(bytes).shape();
}

}  // namespace hfgate::testing
