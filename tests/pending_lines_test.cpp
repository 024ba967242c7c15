#include "hfp/pending_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

TEST(FindCrlf, FindsTheFirstCrImmediatelyFollowedByLf) {
    using namespace std::string_view_literals;
    EXPECT_EQ(find_crlf("OK\r\n"), 2u);
    EXPECT_EQ(find_crlf("\r\nOK"), 0u);
    EXPECT_EQ(find_crlf("OK\r"), std::nullopt);
    EXPECT_EQ(find_crlf("\n\r"), std::nullopt);
    EXPECT_EQ(find_crlf("\r"), std::nullopt);
    EXPECT_EQ(find_crlf(""), std::nullopt);
    EXPECT_EQ(find_crlf("a\rb\r\r\n"), 4u);
    EXPECT_EQ(find_crlf("\0\r\n"sv), 1u);
}

// Appends each chunk in turn and cuts every line that is complete after it.
Lines cut_all(const std::vector<std::string>& chunks, PendingLines& pending) {
    Lines lines;
    for (const std::string& chunk : chunks) {
        pending.append(chunk);
        while (std::optional<std::string> line = pending.cut_line()) lines.push_back(*line);
    }
    return lines;
}

TEST(PendingLines, CutsLinesAcrossAndWithinChunks) {
    PendingLines pending;
    EXPECT_THAT(cut_all({"O", "K\r", "\nA\r\nB\r\n", "\r\nrest"}, pending),
                ElementsAre("OK", "A", "B", ""));
    EXPECT_EQ(pending.size(), 4u);  // "rest" waits for its line end
    EXPECT_THAT(cut_all({"\r\n"}, pending), ElementsAre("rest"));
}

TEST(PendingLines, DropsLinesPastTheCapWholeAndGoesOn) {
    const std::string at_cap(PENDING_LINE_CAP, 'a');
    const std::string past_cap(PENDING_LINE_CAP + 1, 'b');
    PendingLines pending;

    // A line of exactly the cap is kept, also while its CR waits for the LF.
    EXPECT_THAT(cut_all({at_cap + "\r", "\nOK\r\n"}, pending), ElementsAre(at_cap, "OK"));

    // One byte more is dropped, whether its CR LF comes with it or split over two chunks.
    EXPECT_THAT(cut_all({past_cap + "\r\nOK\r\n"}, pending), ElementsAre("OK"));
    EXPECT_THAT(cut_all({past_cap, "\r", "\nOK\r\n"}, pending), ElementsAre("OK"));

    // A line that keeps growing holds no more than one chunk beyond the cap, and the
    // bytes after its CR LF are a line of their own.
    std::vector<std::string> chunks(200, std::string(1024, 'c'));
    EXPECT_THAT(cut_all(chunks, pending), IsEmpty());
    EXPECT_LE(pending.size(), PENDING_LINE_CAP + 1 + 1024);
    EXPECT_THAT(cut_all({"c\r", "\n\r\nnext\r\n"}, pending), ElementsAre("", "next"));
    EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace hfgate
