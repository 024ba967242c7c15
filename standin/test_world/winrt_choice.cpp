// The Windows Runtime side of the chosen world variant, set on top of the default world by a
// static initialiser: in the Linux test program hfgate_test_world and in winsim_winrt.dll.
// It only adds settings that the default world leaves alone, so the order of the two
// initialisers does not matter.
#include "standin/default_world/mishap_world.h"
#include "standin/test_world/world_choice.h"
#include "standin/winrt_world.h"

namespace {

standin::winrt::Completion chosen_completion() {
    using standin::winrt::Completion;
    const std::string order =
        test_world::chosen("HFGATE_TEST_COMPLETION", {"later", "before_handler", "at_once"});
    if (order == "before_handler")
        return Completion::before_handler;
    if (order == "at_once")
        return Completion::at_once;
    return Completion::later;
}

const bool installed = [] {
    standin::winrt::set_completion(chosen_completion());
    if (test_world::mishaps_chosen())
        standin::winrt::switch_radio_off_at_look(mishap_world::kRadioOffAtLook);
    return true;
}();

}  // namespace
