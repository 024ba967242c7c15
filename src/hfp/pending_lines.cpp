#include "hfp/pending_lines.h"

namespace hfgate {

std::optional<std::size_t> find_crlf(std::string_view bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const std::size_t at = bytes.find("\r\n");
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

void PendingLines::append(std::string_view bytes) {
    bytes_.append(bytes);
}

std::optional<std::string> PendingLines::cut_line() {
    while (true) {
        const std::optional<std::size_t> at = find_crlf(bytes_);
        if (!at) {
            // Beyond cap + 1 bytes without CR LF the line is too long even if the last byte
            // turns out to be the CR of its line end.
            if (bytes_.size() > PENDING_LINE_CAP + 1)
                dropping_ = true;
            if (dropping_)
                keep_only_trailing_cr();
            return std::nullopt;
        }
        const bool too_long = dropping_ || *at > PENDING_LINE_CAP;
        std::string line = too_long ? std::string() : bytes_.substr(0, *at);
        bytes_.erase(0, *at + 2);
        dropping_ = false;
        if (!too_long)
            return line;
    }
}

// While a too long line is dropped only a CR at the end can matter: it may be the start of
// the CR LF that ends the line.
void PendingLines::keep_only_trailing_cr() {
    const bool cr_at_end = !bytes_.empty() && bytes_.back() == '\r';
    bytes_.assign(cr_at_end ? "\r" : "");
}

}  // namespace hfgate
