/*
 * Collects members in a JSON value of the nlohmann library, owned through a pointer, and writes it
 * out as text. A moved-from object no longer has that value, so it may only be assigned to or
 * destroyed.
 */
#include "events/json_object.h"

#include <nlohmann/json.hpp>

namespace hfgate {

struct JsonObject::Impl {
    // The library's default value is null; starting from an object makes one without members
    // serialise as {}.
    nlohmann::json value = nlohmann::json::object();
};

JsonObject::JsonObject() : impl_(std::make_unique<Impl>()) {}
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
// Defined here because unique_ptr needs the complete Impl to delete it.
JsonObject::~JsonObject() = default;

JsonObject& JsonObject::text(std::string_view key, std::string_view value) & {
    impl_->value[std::string(key)] = std::string(value);
    return *this;
}

JsonObject& JsonObject::integer(std::string_view key, std::int32_t value) & {
    impl_->value[std::string(key)] = value;
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) & {
    impl_->value[std::string(key)] = value;
    return *this;
}

JsonObject& JsonObject::objects(std::string_view key, std::vector<JsonObject> values) & {
    nlohmann::json array = nlohmann::json::array();
    for (JsonObject& object : values) array.push_back(std::move(object.impl_->value));
    impl_->value[std::string(key)] = std::move(array);
    return *this;
}

std::string JsonObject::serialize() const {
    try {
        // Strict handling throws on text that is not valid UTF-8.
        return impl_->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

}  // namespace hfgate
