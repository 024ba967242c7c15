// The sockets side of the mishap world in the Linux test program hfgate_test_world, set on
// top of the default world by a static initialiser. It only adds settings that the default
// world leaves alone, so the order of the two initialisers does not matter. (Under Wine,
// winsim's ws2_32.dll plays the same mishaps itself.)
#include "standin/default_world/mishap_world.h"
#include "standin/simulated_phone.h"
#include "standin/test_world/world_choice.h"
#include "standin/world.h"

namespace {

const bool installed = [] {
    if (test_world::mishaps_chosen()) {
        standin::refuse_sends_of(mishap_world::kRefusedSend, mishap_world::kRefusedSendError);
        standin::end_typical_links_after(mishap_world::kLastCommand);
    }
    return true;
}();

}  // namespace
