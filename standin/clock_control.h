// Virtual time for tests. The program's clock (win/clock.h) runs on real time until a test
// switches it; on virtual time it only moves when told, and sleeping threads wake at exact
// instants.
#pragma once

#include <chrono>
#include <cstddef>

#include "win/clock.h"

namespace standin {

void use_virtual_time();
void use_real_time();

// Moves virtual time forward and wakes every sleeper whose instant has come.
void advance_time(hfgate::Duration duration);

// Sleeps on the calling thread move virtual time forward by their own length instead of
// waiting, as if the thread were the only one with something to wait for.
void set_time_moves_with_this_thread(bool on);

// Simulates a platform call that takes the duration: on virtual time it moves the clock.
void spend_time(hfgate::Duration duration);

// Sleeps until the program's clock (hfgate::monotonic_now) reads the instant. A wait fixed
// before the thread gets to sleep, as a delayed call's is, so ends when its time has come,
// even if the clock moved on in between.
void sleep_until(hfgate::Duration instant);

// Number of threads waiting in sleep_for or sleep_until on virtual time.
std::size_t sleeping_threads();

// Number of those whose instant lies ahead. Unlike the count above, a sleeper whose instant
// has come counts no more at once, whether or not it has woken yet.
std::size_t sleepers_not_yet_due();

// Number of sleeps begun on virtual time so far: a thread that polls has gone round its
// loop once more when this grows.
std::size_t sleeps_started();

// Waits (in real time, at most the limit) until at least count threads sleep on virtual time.
bool wait_for_sleeping_threads(std::size_t count, std::chrono::milliseconds limit);

}  // namespace standin
