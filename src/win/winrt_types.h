// How the binding layer names Windows Runtime types: each type's ABI form and its type
// signature (from which parameterized interface identifiers are derived), and the
// identifiers of the base COM interfaces.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>

#include "win/platform.h"
#include "win/winrt_iid.h"

namespace hfgate::winrt {

// IUnknown {00000000-0000-0000-C000-000000000046}
inline constexpr IID kIidIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IInspectable {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}
inline constexpr IID kIidIInspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// IAgileObject {94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}
inline constexpr IID kIidIAgileObject = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
// IMarshal {00000003-0000-0000-C000-000000000046}
inline constexpr IID kIidIMarshal = {
    0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// An interface with a fixed identifier carries it as kIid; a parameterized one computes it.
template <class I>
concept FixedInterface = requires {
    I::kIid;
};
template <class I>
concept ParameterizedInterface = requires {
    { I::signature() } -> std::convertible_to<std::string>;
};

template <class I>
const IID& iid_of() {
    if constexpr (std::is_same_v<I, IUnknown>) {
        return kIidIUnknown;
    } else if constexpr (std::is_same_v<I, IInspectable>) {
        return kIidIInspectable;
    } else if constexpr (FixedInterface<I>) {
        return I::kIid;
    } else {
        static const IID iid = parameterized_iid(I::signature());
        return iid;
    }
}

// A runtime class: a tag type naming the class and its default interface.
template <class T>
concept RuntimeClass = requires {
    T::kName;
    typename T::DefaultInterface;
};

// TypeTraits<T>::Abi is how T crosses the ABI; signature() its type signature.
template <class T>
struct TypeTraits;

template <>
struct TypeTraits<HSTRING> {
    using Abi = HSTRING;
    static std::string signature() { return "string"; }
};

template <>
struct TypeTraits<bool> {
    using Abi = boolean;
    static std::string signature() { return "b1"; }
};

template <>
struct TypeTraits<IInspectable> {
    using Abi = IInspectable*;
    static std::string signature() { return "cinterface(IInspectable)"; }
};

template <RuntimeClass T>
struct TypeTraits<T> {
    using Abi = typename T::DefaultInterface*;
    static std::string signature() {
        return std::string("rc(") + T::kName + ";" +
               guid_signature(iid_of<typename T::DefaultInterface>()) + ")";
    }
};

template <ParameterizedInterface I>
struct TypeTraits<I> {
    using Abi = I*;
    static std::string signature() { return I::signature(); }
};

template <class T>
using abi_t = typename TypeTraits<T>::Abi;

template <class T>
std::string signature_of() {
    return TypeTraits<T>::signature();
}

}  // namespace hfgate::winrt
