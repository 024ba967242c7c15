// A broken property found by a fuzzer: reported on standard error, then abort() so that
// libFuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/event_line_check.h"

namespace hfgate::fuzzing {

[[noreturn]] inline void fuzz_fault(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %.*s\n%.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Every line of the output is an event line as the writer makes it.
inline void require_event_stream(std::string_view bytes) {
    const std::string fault = testing::event_stream_fault(bytes);
    if (!fault.empty())
        fuzz_fault("an output line is not an event line", fault);
}

}  // namespace hfgate::fuzzing
