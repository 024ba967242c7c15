// Lines of standard input.
#pragma once

#include <optional>
#include <string>

#include "win/platform.h"

namespace hfgate {

class LineReader {
  public:
    explicit LineReader(HANDLE input) : input_(input) {}

    // The next line without its line feed and a carriage return before it. None at the
    // end of input, on a failed read and for a line that is not valid UTF-8.
    std::optional<std::string> next_line();

  private:
    bool fill();

    HANDLE input_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
    bool ended_ = false;
};

}  // namespace hfgate
