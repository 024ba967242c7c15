// The mishap world: the default world with three mishaps at fixed points of its course, for
// the black-box scenarios of what a parent meets only when something goes wrong. One
// definition for both programs, as the default world's: the Linux test program
// hfgate_test_world and the winsim DLLs under which hfgate.exe runs play these mishaps when
// the harness chooses this world (standin/test_world/world_choice.h). The product never
// does, so that the world users try stays the default one.
#pragma once

#include <cstddef>

namespace mishap_world {

// The radio is on at the program's first look at the radios (Radio.GetRadiosAsync) and goes
// off at the second, with a Radio.StateChanged notice; every later look finds it off. In a
// discovery the first look is the check before the watcher starts, the second the radio
// check of the fifth poll, about a second in.
inline constexpr std::size_t kRadioOffAtLook = 2;

// The links to the phones do not take these bytes: that send fails with WSAENOBUFS, and the
// link stays up for the next one.
inline constexpr char kRefusedSend[] = "ATA\r";
inline constexpr int kRefusedSendError = 10055;

// Each phone ends its link itself once it has answered this command.
inline constexpr char kLastCommand[] = "AT+CHUP";

}  // namespace mishap_world
