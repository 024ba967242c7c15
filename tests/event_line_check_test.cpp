// The judge of the stress tests and fuzzers must refuse every way a line can differ from the
// writer's form; a judge that lets faults through would make those tests pass for nothing.
#include "support/event_line_check.h"

#include <gtest/gtest.h>

namespace hfgate {
namespace {

using testing::event_line_fault;
using testing::event_stream_fault;

TEST(EventLineCheck, AcceptsTheWritersForm) {
    const char* const lines[] = {
        "{\"event\":\"ready\"}\n",
        "{\"event\":\"error\",\"message\":\"not_connected\",\"stage\":\"call\"}\n",
        "{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n",
        "{\"address\":\"a0-b1-c2-d3-e4-f5\",\"already\":true,\"event\":\"connected\"}\n",
        "{\"event\":\"indicator\",\"name\":\"call\",\"value\":-2147483648}\n",
        "{\"event\":\"log\",\"message\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f確立\"}\n",
        "{\"devices\":[{\"a\":1}],\"event\":\"list\"}\n",
    };
    for (const char* line : lines) EXPECT_EQ(event_line_fault(line), "") << line;
}

TEST(EventLineCheck, RefusesEveryOtherForm) {
    const char* const lines[] = {
        "{\"event\":\"ready\"}",                                      // no line feed
        "{\"event\":\"ready\"}\r\n",                                  // carriage return
        "{\"event\":\"ready\"}\n\n",                                  // two line feeds
        "{\"event\": \"ready\"}\n",                                   // white space
        "{\"message\":\"x\",\"event\":\"log\"}\n",                    // keys out of order
        "{\"event\":\"log\",\"message\":\"x\",\"message\":\"x\"}\n",  // key twice
        "{\"event\":\"log\",\"message\":\"\\/\"}\n",                 // escape the writer never uses
        "{\"event\":\"log\",\"message\":\"\\u001F\"}\n",             // upper-case hex digits
        "{\"event\":\"log\",\"message\":\"\\u3042\"}\n",             // non-ASCII escaped
        "{\"event\":\"log\",\"message\":\"\\u0009\"}\n",             // tab in the long form
        "{\"event\":\"log\",\"message\":\"\x01\"}\n",                // raw control character
        "{\"event\":\"log\",\"message\":\"\xff\"}\n",                // not UTF-8
        "\xef\xbb\xbf{\"event\":\"ready\"}\n",                       // byte order mark
        "{\"event\":\"indicator\",\"name\":\"c\",\"value\":1.0}\n",  // fraction
        "{\"event\":\"indicator\",\"name\":\"c\",\"value\":2147483648}\n",  // beyond 32 bits
        "{\"event\":\"indicator\",\"name\":\"c\",\"value\":-0}\n",          // minus zero
        "{\"event\":\"log\",\"message\":null}\n",                           // null
        "[{\"event\":\"ready\"}]\n",                                        // not an object
        "{\"event\":\"reddy\"}\n",                                          // unknown event
        "{\"event\":\"log\"}\n",                                            // member missing
        "{\"event\":\"ready\",\"x\":1}\n",                                  // member not listed
        "{\"event\":\"error\",\"message\":\"m\",\"stage\":\"other\"}\n",    // unknown stage
        "{\"address\":\"A0-B1-C2-D3-E4-F5\",\"event\":\"connecting\"}\n",   // not address text
        "{\"event\":\"phone_state\",\"state\":\"busy\"}\n",                 // unknown state
    };
    for (const char* line : lines) EXPECT_NE(event_line_fault(line), "") << line;
}

TEST(EventLineCheck, NamesTheFirstBadLineOfAStream) {
    EXPECT_EQ(event_stream_fault("{\"event\":\"ready\"}\n{\"event\":\"disconnected\"}\n"), "");
    EXPECT_EQ(event_stream_fault(""), "");
    const std::string fault = event_stream_fault("{\"event\":\"ready\"}\n{\"event\":\"rea");
    EXPECT_EQ(fault.rfind("line 2 ", 0), 0u) << fault;
}

}  // namespace
}  // namespace hfgate
