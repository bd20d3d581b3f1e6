#pragma once

namespace quillbox {

// The two-factor settings a code can be made with, wherever they come from (links, imports,
// stored rows): 6 to 10 digits, a period of one second to one day.
inline constexpr int kMinTotpDigits = 6;
inline constexpr int kMaxTotpDigits = 10;
inline constexpr int kMaxTotpPeriod = 24 * 60 * 60;

inline bool isUsableTotpDigits(int digits) {
    return digits >= kMinTotpDigits && digits <= kMaxTotpDigits;
}
inline bool isUsableTotpPeriod(int period) {
    return period > 0 && period <= kMaxTotpPeriod;
}

} // namespace quillbox
