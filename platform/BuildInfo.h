#pragma once

#include <string>

// What the build says about the product: its version, taken from the project's version in the
// build (TARVELO_VERSION_MAJOR, _MINOR, _PATCH), and when it was built, from the stamp the build
// writes (never __DATE__ and __TIME__, which a compiler cache can leave stale).
namespace buildinfo
{
inline constexpr int versionMajor = TARVELO_VERSION_MAJOR;
inline constexpr int versionMinor = TARVELO_VERSION_MINOR;
inline constexpr int versionPatch = TARVELO_VERSION_PATCH;

// One byte each, major highest: 1.0.4 is 0x010004.
inline constexpr int versionCode = (versionMajor << 16) | (versionMinor << 8) | versionPatch;

// "1.0.4".
inline std::string versionText()
{
    return std::to_string (versionMajor) + "." + std::to_string (versionMinor) + "." + std::to_string (versionPatch);
}

// The build's date as the three-letter English month, the day padded to two characters with a
// space and the year ("Nov  2 2025"), and its time ("10:46:13").
const char* buildDate() noexcept;
const char* buildTime() noexcept;
}
