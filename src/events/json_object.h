// A JSON object as events carry it: members kept in ascending byte order of their keys,
// values that are texts, 32-bit integers, Booleans or arrays of objects. Serialises to the
// compact form of an event line. The JSON library stays behind this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hfgate {

class JsonObject {
  public:
    JsonObject();
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(JsonObject&&) noexcept;
    ~JsonObject();

    // Each setter replaces a member of the same key. On a temporary, the setters hand the
    // object on, so that a builder chain can be given to emit as it stands.
    JsonObject& text(std::string_view key, std::string_view value) &;
    JsonObject& integer(std::string_view key, std::int32_t value) &;
    JsonObject& boolean(std::string_view key, bool value) &;
    JsonObject& objects(std::string_view key, std::vector<JsonObject> values) &;

    JsonObject&& text(std::string_view key, std::string_view value) && {
        return std::move(text(key, value));
    }
    JsonObject&& integer(std::string_view key, std::int32_t value) && {
        return std::move(integer(key, value));
    }
    JsonObject&& boolean(std::string_view key, bool value) && {
        return std::move(boolean(key, value));
    }
    JsonObject&& objects(std::string_view key, std::vector<JsonObject> values) && {
        return std::move(objects(key, std::move(values)));
    }

    // Compact form: no white space outside texts, only the escapes that JSON requires,
    // every other character as its own UTF-8 bytes. Empty when the writer fails.
    std::string serialize() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hfgate
