/*
 * Derives the interface identifier of a parameterized Windows Runtime type from its signature
 * text. The two signature functions spell that text, and a nested argument must already be a
 * finished signature when it is passed in. The last step hashes the namespace bytes followed by
 * the text and folds the first 16 hash bytes into an IID, so a single changed character or letter
 * case gives an unrelated identifier.
 */
#include "win/winrt_iid.h"

#include <cstdio>

#include "win/sha1.h"

namespace hfgate::winrt {
namespace {

// The namespace identifier Windows uses for parameterized type signatures, in byte order.
constexpr std::uint8_t kSignatureNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                  0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

}  // namespace

std::string guid_signature(const GUID& guid) {
    // 38 characters and the terminator need 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string pinterface_signature(const GUID& piid, std::initializer_list<std::string> arguments) {
    std::string signature = "pinterface(" + guid_signature(piid);
    for (const std::string& argument : arguments) signature += ";" + argument;
    return signature + ")";
}

IID parameterized_iid(std::string_view signature) {
    // The length is explicit because the byte array has no terminator.
    std::string name(reinterpret_cast<const char*>(kSignatureNamespace), 16);
    name.append(signature);
    const Sha1Digest hash = sha1(name);
    IID iid;
    // Hash bytes are read most significant first whatever the machine's byte order.
    iid.Data1 = (std::uint32_t{hash[0]} << 24) | (std::uint32_t{hash[1]} << 16) |
                (std::uint32_t{hash[2]} << 8) | hash[3];
    iid.Data2 = static_cast<std::uint16_t>((hash[4] << 8) | hash[5]);
    // Version 5 in the top four bits of the third group, the RFC 4122 variant in Data4[0].
    iid.Data3 = static_cast<std::uint16_t>((((hash[6] << 8) | hash[7]) & 0x0FFF) | 0x5000);
    // A hash byte of 0xFF becomes 0xBF.
    iid.Data4[0] = static_cast<std::uint8_t>((hash[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i) iid.Data4[i] = hash[8 + i];
    return iid;
}

}  // namespace hfgate::winrt
