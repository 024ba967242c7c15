// A judge of JSON texts for the fuzzers that does not share the program's JSON library: a
// small recogniser of RFC 8259 written here, so that a fault of the library shows up as a
// disagreement between the two.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hfgate::testing {

// What the recogniser saw in one JSON text.
struct JsonShape {
    bool object = false;  // the value is an object
    // Deepest nesting of arrays and objects, the outermost counting as 1; 0 for a scalar.
    std::size_t depth = 0;
    // The members of an outermost object, each with its decoded text when its value is a
    // JSON text and none otherwise; of a repeated key the last value counts.
    std::map<std::string, std::optional<std::string>> members;
};

// The shape of the bytes when they are exactly one JSON value by RFC 8259, white space (space,
// tab, line feed, carriage return) around it allowed: well-formed UTF-8, no control character
// unescaped in a text, and no \u escape that leaves a surrogate unpaired. None otherwise.
std::optional<JsonShape> recognise_json(std::string_view bytes);

}  // namespace hfgate::testing
