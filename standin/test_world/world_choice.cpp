#include "standin/test_world/world_choice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_world {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

[[noreturn]] void refuse(const char* name, const std::string& value) {
    std::fprintf(stderr, "%s=%s: no such world variant\n", name, value.c_str());
    std::fflush(stderr);
    std::abort();
}

WorldChoice read_choice() {
    WorldChoice choice;
    const std::string world = variable("HFGATE_TEST_WORLD");
    if (world == "mishaps")
        choice.mishaps = true;
    else if (!world.empty())
        refuse("HFGATE_TEST_WORLD", world);
    const std::string completion = variable("HFGATE_TEST_COMPLETION");
    if (completion == "before_handler")
        choice.completion = Completion::before_handler;
    else if (completion == "at_once")
        choice.completion = Completion::at_once;
    else if (!completion.empty() && completion != "later")
        refuse("HFGATE_TEST_COMPLETION", completion);
    return choice;
}

}  // namespace

const WorldChoice& chosen_world() {
    static const WorldChoice choice = read_choice();
    return choice;
}

}  // namespace test_world
