/*
 * Cuts a byte stream into lines. next_line searches the buffer and calls fill for another chunk
 * until a line feed turns up or input ends; bytes after the line feed wait for the next call.
 */
#include "main/line_reader.h"

#include "common/text.h"

namespace hfgate {
namespace {

constexpr DWORD kReadSize = 4096;

void remove_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
}

}  // namespace

bool LineReader::fill() {
    if (ended_)
        return false;
    char chunk[kReadSize];
    DWORD read = 0;
    if (!ReadFile(input_, chunk, kReadSize, &read, nullptr) || read == 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, read);
    return true;
}

std::optional<std::string> LineReader::next_line() {
    std::size_t feed;
    while ((feed = buffer_.find('\n', scanned_)) == std::string::npos) {
        // After "ab" without a line feed this is 2, so the next search starts at the new bytes.
        scanned_ = buffer_.size();
        if (!fill())
            break;
    }
    if (feed == std::string::npos && buffer_.empty())
        return std::nullopt;
    const std::size_t length = feed == std::string::npos ? buffer_.size() : feed + 1;
    std::string line = buffer_.substr(0, length);
    buffer_.erase(0, length);
    scanned_ = 0;
    // Checked on the whole line, since a read may split a multi-byte character.
    if (!is_valid_utf8(line)) {
        ended_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    remove_line_end(line);
    return line;
}

}  // namespace hfgate
