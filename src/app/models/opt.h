#pragma once

#include <optional>

namespace quillbox {

// An argument of a copyWith that distinguishes "not given" (keep the old value) from "given
// as absent" (clear it):
//
//     meta.copyWith({.expires = givenAbsent<QString>()});   // clears the date
//     meta.copyWith({.expires = QStringLiteral("2030-01-01")});
//     meta.copyWith({});                                       // keeps it
template <class T> using Opt = std::optional<std::optional<T>>;

template <class T> constexpr Opt<T> givenAbsent() {
    return Opt<T>(std::in_place, std::nullopt);
}

// The value an Opt argument leaves: the given one (possibly absent), else the old one.
template <class T> std::optional<T> applyOpt(const Opt<T>& given, const std::optional<T>& old) {
    return given.has_value() ? *given : old;
}

} // namespace quillbox
