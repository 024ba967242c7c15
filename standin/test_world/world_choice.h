// The variant of the default world that a test harness chooses for one run of a program,
// through the process's environment:
//   HFGATE_TEST_WORLD       "mishaps" for the mishap world (default_world/mishap_world.h);
//                           unset or empty for the default world;
//   HFGATE_TEST_COMPLETION  "later", "before_handler" or "at_once": the order in which the
//                           Windows Runtime's asynchronous operations end, as
//                           standin::winrt::Completion describes them; unset or empty for
//                           "later".
// Only the winsim DLLs and the Linux test program hfgate_test_world read it: the product
// hfgate reads no environment.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace test_world {

// The value of the variable, empty when it is unset. A value not among the known ones ends
// the process with a message on standard error, so that a mistyped choice fails its run
// instead of playing another world.
std::string chosen(const char* variable, std::initializer_list<std::string_view> known);

// Whether the mishap world is chosen.
bool mishaps_chosen();

}  // namespace test_world
