/*
 * Holds the preference keys as string constants, each spelled the same as its own name; since the
 * string is what gets stored, changing one leaves values saved under the old key unread.
 */
#pragma once

// The user-defaults keys of the plug-in (platform::userDefaults), in one place.
namespace prefkeys
{
inline constexpr const char* kAppPrefMidiProgChangeMode = "kAppPrefMidiProgChangeMode";
inline constexpr const char* kAppPrefMidiCCReceiveMode = "kAppPrefMidiCCReceiveMode";
inline constexpr const char* kAppPrefMidiV2On = "kAppPrefMidiV2On";
inline constexpr const char* kAppPrefMidiChannel = "kAppPrefMidiChannel";
inline constexpr const char* kAppPrefMidiV2Grp = "kAppPrefMidiV2Grp";
inline constexpr const char* kAppPrefRelRowHeight = "kAppPrefRelRowHeight";
inline constexpr const char* kAppPrefMidiCIManufacturerId = "kAppPrefMidiCIManufacturerId";
}
