/*
 * Looks choices up in the process environment: chosen reads its variable anew at each call, while
 * mishaps_chosen keeps its first answer for the rest of the process.
 */
#include "standin/test_world/world_choice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace test_world {

std::string chosen(const char* variable, std::initializer_list<std::string_view> known) {
    const char* value = std::getenv(variable);
    const std::string text = value == nullptr ? std::string() : std::string(value);
    if (!text.empty() && std::find(known.begin(), known.end(), text) == known.end()) {
        std::fprintf(stderr, "%s=%s: no such world variant\n", variable, text.c_str());
        // abort need not flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
    return text;
}

bool mishaps_chosen() {
    static const bool mishaps = chosen("HFGATE_TEST_WORLD", {"mishaps"}) == "mishaps";
    return mishaps;
}

}  // namespace test_world
