// The Windows Runtime side of the chosen world variant, set on top of the default world by a
// static initialiser: in the Linux test program hfgate_test_world and in winsim_winrt.dll.
// It only adds settings that the default world leaves alone, so the order of the two
// initialisers does not matter.
#include "standin/default_world/mishap_world.h"
#include "standin/test_world/world_choice.h"
#include "standin/winrt_world.h"

namespace {

standin::winrt::Completion order(test_world::Completion completion) {
    switch (completion) {
        case test_world::Completion::before_handler:
            return standin::winrt::Completion::before_handler;
        case test_world::Completion::at_once:
            return standin::winrt::Completion::at_once;
        case test_world::Completion::later:
            break;
    }
    return standin::winrt::Completion::later;
}

const bool installed = [] {
    const test_world::WorldChoice& choice = test_world::chosen_world();
    standin::winrt::set_completion(order(choice.completion));
    if (choice.mishaps)
        standin::winrt::switch_radio_off_at_look(mishap_world::kRadioOffAtLook);
    return true;
}();

}  // namespace
