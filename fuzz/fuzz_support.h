#pragma once

// Shared by the fuzz targets. Each target hands the input to one reader of outside data: the
// reader either succeeds or raises one of the project's named errors (quillbox::Error); any
// other exception escapes LLVMFuzzerTestOneInput and libFuzzer reports it as a crash, as it
// does a failed round-trip check.

#include "models/errors.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillbox::fuzz {

inline std::string_view bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Stops the run with a finding.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Runs `read`; a named error is an accepted answer to bad input.
template <typename Read> void readOrRefuse(Read&& read) {
    try {
        read();
    } catch (const quillbox::Error&) {
    }
}

} // namespace quillbox::fuzz
