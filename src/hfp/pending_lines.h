// Cutting the byte stream from the phone into raw lines at CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hfgate {

// The longest line kept: a phone that sends more than this without CR LF would otherwise
// make the buffer grow without end. Such a line is dropped whole, up to and including its
// CR LF whenever that arrives, and the lines behind it are cut as usual.
inline constexpr std::size_t PENDING_LINE_CAP = 64 * 1024;

// Index of the first CR that is immediately followed by LF; none for fewer than two bytes.
std::optional<std::size_t> find_crlf(std::string_view bytes);

// The bytes received but not yet cut off as part of a line.
class PendingLines {
  public:
    void append(std::string_view bytes);

    // The bytes in front of the first CR LF, cut off together with it; none while no
    // complete line waits. A line longer than PENDING_LINE_CAP is never given out.
    std::optional<std::string> cut_line();

    std::size_t size() const { return bytes_.size(); }

  private:
    void keep_only_trailing_cr();

    std::string bytes_;
    bool dropping_ = false;  // the line at the front has grown past the cap
};

}  // namespace hfgate
