/*
 * Looks indicators up by name in two parallel lists and derives the phone state from "call" first,
 * then "callsetup".
 */
#include "hfp/phone_state.h"

#include <algorithm>

namespace hfgate {

std::optional<std::int32_t> first_indicator_value(const LinkState& link, std::string_view name) {
    const auto& names = link.indicator_names;
    const auto found = std::find(names.begin(), names.end(), name);
    const auto position = static_cast<std::size_t>(found - names.begin());
    if (found == names.end() || position >= link.indicator_values.size())
        return std::nullopt;
    return link.indicator_values[position];
}

std::optional<std::string> derive_phone_state(const LinkState& link) {
    // A missing value compares unequal to 1.
    if (first_indicator_value(link, "call") == 1)
        return "incall";
    const std::optional<std::int32_t> setup = first_indicator_value(link, "callsetup");
    // With "call" 0 and "callsetup" 2 there is no state; a missing "callsetup" counts as idle.
    if (setup && *setup != 0)
        return std::nullopt;
    return "idle";
}

}  // namespace hfgate
