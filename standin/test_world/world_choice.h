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

namespace test_world {

enum class Completion { later, before_handler, at_once };

struct WorldChoice {
    bool mishaps = false;
    Completion completion = Completion::later;
};

// The choice of this process. A value it does not know ends the process with a message on
// standard error, so that a mistyped choice fails its run instead of playing another world.
const WorldChoice& chosen_world();

}  // namespace test_world
