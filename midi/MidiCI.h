#pragma once

#include "platform/AppPrefKeys.h"

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// MIDI Capability Inquiry: the types of the transport's responder, the builder of the 7-bit SysEx
// Universal MIDI Packets every MIDI-CI message leaves in, and the small JSON writer of the
// property-exchange resources. The responder itself is part of midi_wrapper (MidiCI.cpp,
// MidiCIPropertyExchange.cpp, MidiCIResources.cpp).
namespace MIDI_WRAPPER
{

// The user default that holds the manufacturer ID of Discovery and DeviceInfo: the three SysEx ID
// bytes as one integer, the first byte on top (0x7D0000 is 0x7D 0x00 0x00, a one-byte ID 0x41 is
// 0x410000, an extended ID 0x00 0x21 0x09 is 0x002109). Without it, or with a value that is not three
// 7-bit bytes, the non-commercial ID 0x7D 0x00 0x00 is used.
inline constexpr const char* kCIManufacturerIdKey = prefkeys::kAppPrefMidiCIManufacturerId;
std::vector<int> ci_manufacturer_id_setting();

// Limits of what a peer can make the responder hold.
inline constexpr int kCIChunkBytes = 1800;                       // property data per reply chunk
inline constexpr int kCIMaxMessageBytes = 65536;                 // longer messages are dropped
inline constexpr std::size_t kCIMaxPropertyBytes = 65536;        // property data of one request
inline constexpr std::size_t kCIMaxPendingRequests = 8;          // peers' replies in assembly at once
inline constexpr std::int64_t kCITimeoutMicros = 3000000;        // a message or request left idle this long is dropped
inline constexpr std::size_t kCIMaxTitleBytes = 255;             // current-program title kept

// Builds one MIDI-CI message as 7-bit SysEx packets (UMP message type 3, six data bytes per
// two-word packet): `addHeader`, then the body byte by byte, then `getMessageWords` once.
// Multi-byte numbers go least significant part first.
class midiv2_CI_reply
{
public:
    // `group` is taken to its four bits.
    explicit midiv2_CI_reply (int groupNumber) noexcept : group (groupNumber & 0x0F) {}

    // The universal header: 0x7E, device ID 0x7F, 0x0D, sub-ID#2, version, source and destination
    // MUID (13 bytes), opening the first packet.
    void addHeader (int subId2, unsigned sourceMuid, unsigned destinationMuid, int version);
    // One byte, its low eight bits.
    void add_1byte (unsigned byte);
    // A 14-bit number as two 7-bit bytes, low first.
    void add_14bit (int value);
    // Four bytes, least significant first.
    void add_muid (unsigned muid);
    void add_text (std::string_view text);
    // Closes the message: its last packet gets status 3 (end) and its byte count. Returns the words.
    std::vector<unsigned> getMessageWords();

private:
    std::vector<unsigned> words;
    int messageType = 3;
    int deviceId = 0x7F;
    int group = 0;
    int bytesLeft = 0;
    unsigned currentWord = 0;
    int inSecondWord = 0;
};

// One controller of the MIDI-CI controller lists.
struct midiCI_CtrlListEntry
{
    int ctrlIndex = -1;
    std::string title;
    int channel = 0; // 1 to 16
    float defaultValue = 0.0f;
    float minValue = 0.0f;
    float maxValue = 100.0f;
    float skew = 1.0f;
    int isToggle = 0;
    int priority = 1;
    std::string unit;
    float currentValue = 0.0f;

    // One entry of AllCtrlList, X-ParameterList and X-ProgramEdit.
    void toJsonDict (std::stringstream& out) const;
    void toKorgParameterDict (std::stringstream& out) const;
    void toKorgProgramEditDict (std::stringstream& out) const;
};

// One program of the program list.
struct midiCI_ProgramListEntry
{
    std::string title;
    int programNumber = 0;
    int bankMSB = 0;
    int bankLSB = 0;
    std::vector<std::string> categories;
};

enum MIDI_CTRLR_TYPES
{
    kCtrlTypeCC = 0,
    kCtrlTypeChPress,
    kCtrlTypePPress,
    kCtrlTypeRPN,
    kCtrlTypeNRPN,
    kCtrlTypePBend,
    kCtrlTypePNRC,
    kCtrlTypePNAC,
    kCtrlTypePNP
};

extern const std::map<int, std::string> sMIDI_CTRLR_TYPE_NAMES;

// What a peer's Discovery Reply told about it; each multi-byte field has its first byte in bits 0 to 7.
struct MidiCIPeerInfo
{
    int muid = 0;
    int ciVersion = 0;
    int category = 0;
    int outputPathId = 0;
    int manufacturer = 0;
    int family = 0;
    int model = 0;
    int softwareRevision = 0;
};

// sub-ID#2, source MUID, group, request ID (-1 when none), text.
using MidiCIEventCallback = std::function<void (int subId, unsigned sourceMuid, int group, int requestId, std::string text)>;
using MidiCIDiscoveryCallback = std::function<void (const MidiCIPeerInfo* peer)>;
// source MUID, group, request ID (-1 when none), header, data.
using MidiCIPropertyCallback = std::function<void (unsigned sourceMuid, int group, int requestId, std::string header,
                                                   std::string data)>;

// The first reply header of a GET: status 200, with the program list's totalCount when the request
// names "ProgramList".
std::string ci_get_reply_header (const std::string& requestHeader, int totalCount);
// Peer text made fit for a log line: its first 200 bytes, escaped as every outside text in the log.
std::string ci_printable (const std::string& text);

// ((value - minValue) / (maxValue - minValue)) raised to `skew`, kept to [0, 1] (0 for NaN).
double ci_range_fraction (float value, float minValue, float maxValue, float skew) noexcept;

// ---- JSON writer of the property resources ----
// String values are escaped: '"', '\\' and control characters, and every character outside ASCII as
// \uXXXX (UTF-16, invalid UTF-8 as U+FFFD), so every byte of the text is below 0x80.
std::string json_escape (std::string_view text);
// At most `maxBytes` bytes of `text`, never cutting a UTF-8 character.
std::string utf8_prefix (std::string_view text, std::size_t maxBytes);

// ` { "key":"value" }  , `
void kvToJsonDict (std::stringstream& out, const char* key, const char* value, bool = false);
// `"key":"value" , `
void kvToJson (std::stringstream& out, const char* key, const char* value, bool = false);
// `"key":"value"`, then ` , ` unless last.
void kvToJson (std::stringstream& out, const char* key, const std::string& value, bool last, bool = false);
// `"key": [ 1 , 2 ] `, then ` , ` unless last; no key part when the key is empty.
void arrayToJson (std::stringstream& out, const char* key, const std::vector<int>& values, bool last);
// The same, always followed by ` , `.
void arrayToJson (std::stringstream& out, const char* key, const std::vector<unsigned>& values);

} // namespace MIDI_WRAPPER
