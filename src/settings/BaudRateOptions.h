#pragma once

#include <array>

namespace orbix {

// The baud-rate codes a user can choose in the download settings, slowest first, beside
// "Fastest Available" (-1). "Fastest Available" asks a bootloader for the last of them first.
inline constexpr std::array<int, 3> OfferedBaudRateCodes = {1, 2, 3}; // 9,600, 57,600, 115,200
inline constexpr int FastestOfferedBaudRateCode = OfferedBaudRateCodes.back();

} // namespace orbix
