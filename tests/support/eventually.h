// Waits, in real time and bounded, for what another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace hfgate::testing {

// Polls the condition every millisecond; false if it still does not hold after the limit.
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace hfgate::testing
