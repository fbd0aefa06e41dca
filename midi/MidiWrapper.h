#pragma once

#include "midi/MidiCI.h"
#include "midi/PortListLog.h"
#include "midi/echo/OwnEcho.h"
#include "midi/faults/RateLimitedFault.h"
#include "platform/BuildInfo.h"
#include "platform/MidiServices.h"
#include "platform/Snapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

// The plug-in's MIDI transport: one client of the system's MIDI services with an input port, an
// output port, one virtual source and one virtual destination, all named after the product. It sends
// MIDI 1.0 and MIDI 2.0 by send mode, receives and parses MIDI 1.0 packet lists and Universal MIDI
// Packet event lists, and measures the tempo of incoming MIDI clock. MIDI-CI lives in MidiCI.cpp.
//
// Threads:
// - Senders (`send_*`) may run on any thread, the audio thread included: they read a snapshot of the
//   destinations and the send mode without a lock, build their list on the stack and hand it to the
//   services' lock-free queue. They never allocate, wait or log synchronously.
// - Every callback (receive, realtime, setup changed) runs on the one delivery thread of the
//   transport's client. Callbacks may be replaced at any time (`set_*_callback`); they must never
//   wait for the message thread or for a thread that may be destroying the transport.
// - Creation (`create_*`, `open_output`, `open_input`), `get_dest_endpoints`,
//   `setSendModeAndDestName`, `connect_source_endpoints` and `disconnect_sources` are for
//   non-real-time threads.
// - Destroying the transport clears its callbacks and disposes its client, which waits for a running
//   callback: afterwards nothing runs. Senders must be kept out first (see MidiWrapperHolder.h).
namespace MIDI_WRAPPER
{

using platform::midi::ClientRef;
using platform::midi::EndpointRef;
using platform::midi::PortRef;
using Status = platform::midi::Status;

// Every MIDI 1.0 message, and every UMP MIDI 1.0 channel voice message. For channel messages status
// is 0x80 to 0xE0 and channel 0 to 15; for system messages status is the whole byte (0xF0 to 0xFF)
// and channel its lower four bits.
using MidiV1ReceiveCallback = std::function<void (void* context, int status, int channel, int data1, int data2)>;
// UMP MIDI 2.0 channel voice messages, and the UMP system messages that are neither clock nor
// realtime. `value` is the 16- or 32-bit quantity of the message.
using MidiV2ReceiveCallback = std::function<void (void* context, std::uint64_t timestamp, int group, int status,
                                                  int channel, int index, std::uint32_t value, int attributeType,
                                                  int attributeData)>;
// Clock ticks (with the measured tempos) and the system messages 0xF1, 0xF2 and 0xF9 to 0xFF.
using MidiRealtimeCallback = std::function<void (std::uint64_t clockTickCount, int status, float shortTermBpm,
                                                 float longTermBpm)>;
// Every notification of the MIDI services.
using MidiSetupChangedCallback = std::function<void (int changeCount)>;

// Program change sent as MIDI 2.0 (status 0xC0): data2 carries program << 24 | bank (0 to 127). The
// bank is announced (Bank Valid) when it is not 0, or when this flag is set in data2 (bank 0 chosen
// on purpose).
inline constexpr int kProgramChangeBankValid = 0x00010000;

// Builds a one-packet MIDI 1.0 list of the message in `bytes`, sized by its status byte: one byte
// for real-time and tune request, two for program change, channel pressure, F1 and F3, three for the
// rest; SysEx up to its F7. Data bytes are taken to seven bits. Returns false, and builds nothing,
// for a first byte below 0x80 or too few bytes for the status.
bool midi_data_2_packetList (platform::midi::PacketList& out, std::span<const std::uint8_t> bytes,
                             std::uint64_t timestamp) noexcept;

// Packs one message given in MIDI 1.0 terms as a Universal MIDI Packet: system statuses as one
// type 1 word, channel voice as a two-word MIDI 2.0 (type 4) message with `value` (0 to 1) scaled
// to 16 or 32 bits. Returns the number of words (0: no UMP form, nothing to send).
int pack_midiv1_as_ump (std::array<std::uint32_t, 2>& words, int group, int status, int channel, int data1,
                        int data2, float value) noexcept;

// The MIDI 1.0 read procedure of the input port and the MIDI 1.0 virtual destination;
// `readProcContext` is the transport.
void myMidiInReadProc (const platform::midi::PacketList* list, void* readProcContext, void* connectionContext);
// The client's notification procedure; `context` is the transport.
void myMIDINotifyProc (const platform::midi::Notification* notification, void* context);

class midi_wrapper
{
public:
    midi_wrapper();
    ~midi_wrapper();
    midi_wrapper (const midi_wrapper&) = delete;
    midi_wrapper& operator= (const midi_wrapper&) = delete;

    // ---- creation of the MIDI objects (non-real-time threads) ----
    Status create_in_port();                     // MIDI 1.0 input port
    Status create_in_port_v2();                  // MIDI 2.0 input port
    Status create_out_port();
    Status create_source_endpoint (int uniqueId = 0, int = 0);   // 0 takes mUniqueID
    Status create_source_endpoint_v2 (int = 0, int = 0);
    Status create_dest_endpoint (int uniqueId = 0, int = 0);     // 0 takes mUniqueID
    Status create_dest_endpoint_v2 (int = 0, int = 0);

    // The output side, once per transport: output port, destination list and virtual source
    // (MIDI 2.0 or 1.0). A failed attempt is not repeated. Returns whether the output port exists.
    bool open_output (bool midiV2);
    // The input side: input port and virtual destination (MIDI 2.0 or 1.0; with MIDI 2.0 also the
    // output side), created while the input port does not exist; then the sources are (re)connected.
    // Returns whether the input port exists.
    bool open_input (bool midiV2);
    bool output_ready() const noexcept { return mOutPort.load (std::memory_order_acquire) != 0; }
    // Whether a message sent now would reach anybody under the send mode: a destination other than
    // our own, or, when sending from our source, an input port connected to it (real-time safe).
    bool can_reach_anyone() const noexcept;

    // ---- callbacks (any non-real-time thread) ----
    void set_v1_receive_callback (MidiV1ReceiveCallback callback, void* context);
    void set_v2_receive_callback (MidiV2ReceiveCallback callback, void* context);
    void set_realtime_callback (MidiRealtimeCallback callback);
    void set_setup_changed_callback (MidiSetupChangedCallback callback);
    void clear_callbacks();

    // ---- destinations and send mode (non-real-time threads) ----
    void setSendModeAndDestName (int mode, std::string destName);
    void get_dest_endpoints();
    // Takes a copy of mDestNames into mDestNamesForUI under mDestMutex.
    void copy_dest_names_for_ui();

    // ---- sending (any thread, the audio thread included) ----
    // A timestamp is host time (platform::hostTimeNanos) when the message is due; 0 means now. The
    // system's sequencer delivers a message due later at its time.
    void send_to_all_dest (std::span<const std::uint8_t> bytes, std::uint64_t timestamp) noexcept;
    void send_from_our_sourceEP (std::span<const std::uint8_t> bytes, std::uint64_t timestamp) noexcept;
    void send_midiv1_to_all_dest_v2 (int group, int status, int channel, int data1, int data2, float value,
                                     std::uint64_t timestamp) noexcept;
    void send_midiv1_from_our_sourceEP_v2 (int group, int status, int channel, int data1, int data2, float value,
                                           std::uint64_t timestamp) noexcept;
    // Any sequence of UMP words; timestamp 0 means now.
    void send_to_all_dest_v2 (std::span<const std::uint32_t> words, std::uint64_t timestamp) noexcept;
    void send_from_our_sourceEP_v2 (std::span<const std::uint32_t> words, std::uint64_t timestamp) noexcept;
    // A message (MIDI 1.0 bytes) that leaves now to one port by a road of the program's own beside the
    // services (the standalone program's MIDI output device): should that port hand it back, it is
    // known for our own as what the transport sends is.
    void note_sent_elsewhere (std::span<const std::uint8_t> bytes) noexcept;

    // ---- receiving ----
    void connect_source_endpoints();
    // Disconnects every connected source (MIDI goes back to the host); ports and callbacks stay.
    void disconnect_sources();
    std::vector<EndpointRef> connected_sources() const;
    void midi_receive_v2 (const platform::midi::EventList* list, void* connectionContext);

    // ---- MIDI clock tempo measurement ----
    void handle_midi_clock_cmd();
    void handle_midi_clock_at (std::int64_t nowMicros);
    // Replaces the steady clock of the measurement and of the MIDI-CI assembly time-out (tests); call
    // before any input arrives.
    void set_clock_source (std::function<std::int64_t()> nowMicros);

    // ---- faults of the senders, counted where they happen ----
    // Logs what the senders counted (refused sends), at most one line a second per kind with the
    // count. Non-real-time threads (the processor's timer); one caller at a time.
    void report_faults (std::uint32_t nowMs);
    // Messages of our own that came back and were ignored.
    std::uint64_t own_echoes_ignored() const noexcept { return mOwnEcho.echoes(); }

    // Clears the callbacks, says goodbye to a MIDI-CI peer, disconnects the sources and disposes the
    // client, waiting for a running callback. Idempotent; the destructor calls it.
    void shutdown();

    // ---- MIDI-CI responder ----
    // Every 7-bit SysEx packet (UMP type 3) of the MIDI 2.0 receive path, in arrival order, called
    // with mUmpReceiveMutex held on the delivery thread. Every byte is untrusted: assembly is bounded
    // and a malformed message is dropped with a log line.
    void handle_ci_sysex7_packet (std::uint32_t word0, std::uint32_t word1, std::uint64_t timestamp);
    // Called first by shutdown(), while the senders still work: a peer that talked to us is told to
    // forget our MUID (Invalidate MUID), and nothing is answered afterwards.
    void ci_announce_departure();

    // The processor's call after a state or preset was applied (message thread; any non-real-time
    // thread will do): the program that property exchange reports as current.
    //   title:   the preset's name, the part after its last '/' (kept to its first 255 bytes)
    //   number:  the preset index & 0x7F
    //   bank:    the preset index >> 7
    //   channel: midi_progr_change_channel, 0 to 15, negative for all channels (mCIChannel)
    void set_ci_current_program (std::string title, int number, int bank, int channel);
    // Observers of the responder (any non-real-time thread); they run on the delivery thread. Nothing
    // in the plug-in installs them.
    void set_ci_callbacks (MidiCIEventCallback event, MidiCIDiscoveryCallback discovery,
                           MidiCIPropertyCallback property);

    // Message building (delivery thread, or with mUmpReceiveMutex held). Group mMidiV2Group, version
    // mCIVersion, source MUID mMUID.
    // Unprompted: 0x70 Discovery and 0x7E Invalidate MUID (to the broadcast MUID); any other sub-ID
    // gives the header alone, to the source of the last message.
    std::vector<unsigned> create_message_sysex_7bits (unsigned subId2, unsigned = 0);
    // A reply to the message last received (to mMidiV2CI_MUID_src). For 0x35 the resource named in
    // mPEHeader, chunk `chunk` (from 0); `chunkCount`, when not null, receives the number of chunks.
    std::vector<unsigned> create_reply_sysex_7bits (unsigned subId2, int* chunkCount, int chunk);
    // Chunk `chunk` (from 0) of a GET reply whose whole resource text is `text`: 1800 bytes per
    // chunk; the first chunk carries `firstHeader`, the others an empty header.
    std::vector<unsigned> create_get_reply_sysex_7bits (const std::string& firstHeader, const std::string& text,
                                                        int chunk, int* chunkCount);
    // The JSON text of the resource a request header names ("{ }" for none); `totalCount`, when not
    // null, receives the length of the program list read with it. Takes mCIMutex.
    std::string ci_resource_text (const std::string& requestHeader, int requestVersion, int* totalCount = nullptr);
    // Rebuilds mCICtrlSorted: continuous controllers first, toggles after. With mCIMutex held.
    void sort_CI_Ctrls();

    // ---- data, in the order of the transport's design ----
    std::atomic<int> mSetupChangeCount { 0 };
    std::map<int, std::string> mDestNamesForUI; // copied under mDestMutex, then read without it

    // MIDI-CI controller map and program list, under mCIMutex. Nothing in this system fills them;
    // the controller lists and the program list are served from them.
    std::map<int, midiCI_CtrlListEntry> mCICtrlMap;
    std::vector<int> mCICtrlOrder;
    std::vector<int> mCICtrlSorted;
    std::vector<midiCI_ProgramListEntry> mCIProgramList;

    // MIDI-CI identity and current program. The manufacturer ID is read at construction from the
    // user default kCIManufacturerIdKey (see MidiCI.h); it is 0x7D 0x00 0x00 without it.
    std::vector<int> mManufacturerId { 0x7D, 0x00, 0x00 };
    int mDeviceFamily = 2;
    int mDeviceVersion = buildinfo::versionCode;
    std::string mDeviceVersionText = buildinfo::versionText();
    std::string mFamilyName = "Instruments";
    std::atomic<std::uint32_t> mMUID { 0 }; // written on the delivery thread (and at construction)
    std::atomic<int> mCIVersion { 2 };
    std::atomic<int> mMidiV2Group { 0 };
    std::atomic<int> mCIChannel { -1 };
    int mCIMpeZones = 0;
    std::string mCIProgramTitle;         // under mCIMutex
    int mCIProgramNumber = 0;            // under mCIMutex
    int mCIProgramBank = 0;              // under mCIMutex
    std::uint32_t mMidiV2CI_MUID_src = 0; // source MUID of the last MIDI-CI message (delivery thread)

    // Clock measurement (delivery thread, except mClockWatchdog).
    std::int64_t mLastClockTime = 0;
    // The times of the ticks measured, the newest `capacity` at most. Its room (31 KB) is taken
    // with the first tick received, so that an instance that never hears MIDI clock carries none
    // of it; without room a tick is not kept (size stays 0).
    class ClockHistory
    {
    public:
        static constexpr int capacity = 3984;
        void push_back (std::int64_t t) noexcept;
        void pop_front() noexcept;
        void clear() noexcept { first = count = 0; }
        void keep_newest (int n) noexcept;
        int size() const noexcept { return count; }
        std::int64_t operator[] (int i) const noexcept { return times[(std::size_t) ((first + i) % capacity)]; }

    private:
        std::unique_ptr<std::int64_t[]> times;
        int first = 0, count = 0;
    } mClockTimes;
    std::uint64_t mClockTickCount = 0;
    float mShortTermBpm = -1.0f;
    float mLongTermBpm = -1.0f;
    std::atomic<int> mClockWatchdog { 0 }; // counted up by the processor's timer, reset by every tick
    int mClockUpdateCount = 0;
    float mTrackedBpm = -1.0f;
    float mPrevTrackedBpm = -1.0f;
    int mClockStopSeen = 0;

    const std::string mClientName { "Tarvelo" };
    std::atomic<ClientRef> mClient { 0 };
    int mUniqueID = 0; // requested unique id of the virtual endpoints, drawn at construction
    std::atomic<PortRef> mInPort { 0 };
    std::vector<EndpointRef> mConnectedSources; // under mSourcesMutex
    NamedEndpoints mListedSources;              // as last logged, under mSourcesMutex
    std::atomic<PortRef> mOutPort { 0 };

    // Destinations, under mDestMutex.
    std::vector<EndpointRef> mDestEndpoints;
    std::vector<bool> mDestLoopback; // loopback ports: in the "TO" list, never in "All"
    std::vector<int> mDestUniqueIds;
    std::vector<std::string> mDestNameList;
    std::map<int, std::string> mDestNames;
    std::map<int, EndpointRef> mDestEndpointById;
    int mSendMode = 3;
    EndpointRef mSendDestEndpoint = 0;
    std::string mSendDestName;
    std::mutex mDestMutex;

    std::atomic<EndpointRef> mVirtualDest { 0 };
    std::atomic<int> mVirtualDestUniqueID { 0 };
    std::atomic<EndpointRef> mVirtualSource { 0 };
    std::atomic<int> mVirtualSourceUniqueID { 0 };

    // ---- MIDI-CI state of the delivery thread (under mUmpReceiveMutex) ----
    // The message being received: one at a time; a start packet begins the next one.
    int mCIGroup = 0;
    int mCIDeviceId = 0x7F;
    int mCISubId = 0;
    int mCIMsgVersion = 0;
    std::uint32_t mMidiV2CI_MUID_dest = 0;
    int mCIByteCount = 0;  // bytes of the message consumed
    int mCIPhase = -1;     // -1 none or dropped, 0 to 2 universal header, 3 body, 4 to 11 property data, 100 rest ignored
    std::array<std::uint8_t, 32> mCIMsgBytes {}; // the first bytes of the message (fixed-place fields)
    std::int64_t mCILastPacketMicros = 0;
    bool mCIDeparted = false;
    // The last peer's Discovery Reply, and the output path of the last Discovery (version 2 or later).
    MidiCIPeerInfo mPeerInfo;
    int mPeerCategory = 0;
    int mDiscoveryOutputPath = 0;
    // Property exchange: the message being received, and the data of a peer's replies by request ID.
    int mPERequestId = 0;
    int mPEHeaderRemaining = 0;
    std::string mPEHeader;
    int mPENumChunks = 0;
    int mPEThisChunk = 0;
    int mPEDataLength = 0;
    int mPEDataReceived = 0;
    std::map<int, std::string> mPEBodies;
    std::map<int, int> mPEChunkSeen;
    std::map<int, int> mPEPrevChunk;
    std::map<int, std::int64_t> mPERequestMicros; // last chunk of each request, for the time-out

    // Subscriptions, under mCIMutex. Bits: 0x1 X-ProgramEdit, 0x2 AllCtrlList, 0x4 ChannelList,
    // 0x8 ProgramList.
    int mSubscribedBits = 0;
    std::string mSubscribedResource;
    std::map<std::string, int> mSubscriptionCounts;
    std::set<unsigned> mSubscribers;

    // Guards the controller map, the program list, the current program and the subscriptions; taken
    // inside mUmpReceiveMutex, never the other way round.
    std::mutex mCIMutex;
    std::mutex mUmpReceiveMutex;

private:
    friend void myMidiInReadProc (const platform::midi::PacketList*, void*, void*);
    friend void myMIDINotifyProc (const platform::midi::Notification*, void*);

    struct Callbacks
    {
        MidiV1ReceiveCallback mRcvV1Callback;
        MidiV2ReceiveCallback mRcvV2Callback;
        MidiRealtimeCallback mRealtimeCallback;
        MidiSetupChangedCallback mSetupChangedCallback;
        void* mRcvCallbackContext = nullptr;
        MidiCIEventCallback mCIEventCallback;
        MidiCIDiscoveryCallback mCIDiscoveryCallback;
        MidiCIPropertyCallback mCIPropertyCallback;
    };

    // What the senders need, published to them without a lock.
    struct SendTargets
    {
        int mode = 3;
        EndpointRef chosen = 0;
        std::vector<EndpointRef> destinations;
    };

    std::shared_ptr<const Callbacks> callbacks() const;
    template <typename Change>
    void change_callbacks (Change&& change);
    void publish_send_targets(); // with mDestMutex held
    void resolve_send_dest();    // with mDestMutex held
    void realtime (std::uint64_t tickCount, int status, float shortBpm, float longBpm);
    // Clock ticks go to the measurement; 0xF1, 0xF2 and 0xF9 to 0xFF (0xFC also raising
    // mClockStopSeen) to the realtime callback. Returns false for any other status.
    bool handle_clock_and_realtime (int status);
    // Whether a received message, arrived by `road` (see MidiServices.h), is our own output come
    // back (counted; the first one by each road is logged).
    bool own_echo (std::span<const std::uint8_t> bytes, const platform::midi::ReturnRoad& road);
    bool own_echo_ump (std::span<const std::uint32_t> words, const platform::midi::ReturnRoad& road);
    void own_echo_seen (std::uint32_t returnRoute);
    // Fingerprints of what a sender is about to send `way`, stamped `timestamp` (host time), as
    // `copies` copies (one for each port it goes to).
    void note_sent (std::span<const std::uint8_t> bytes, std::uint64_t timestamp, int copies,
                    platform::midi::Way way) noexcept;
    void note_sent_ump (std::span<const std::uint32_t> words, std::uint64_t timestamp, int copies,
                        platform::midi::Way way) noexcept;
    // How many destinations a message goes to under `targets`: each may hand its copy back.
    static int copies_to_destinations (const SendTargets& targets, EndpointRef ownDest) noexcept;
    void receive_v1_bytes (const Callbacks& cb, std::span<const std::uint8_t> bytes, const platform::midi::ReturnRoad& road);
    void send_words_to (PortRef port, EndpointRef target, std::span<const std::uint32_t> words,
                        std::uint64_t timestamp, int index) noexcept;
    Status create_endpoint (bool source, bool midiV2, int uniqueId);
    void disconnect_sources_locked(); // with mSourcesMutex held

    // MIDI-CI (delivery thread, mUmpReceiveMutex held).
    std::uint32_t draw_muid (std::uint32_t avoid);
    void handle_sysex_7bits_cont (std::uint32_t word0, std::uint32_t word1, int byteCount, int endFlag);
    void ci_feed_packet_bytes (std::uint32_t word0, std::uint32_t word1, int byteCount);
    void ci_drop_message();
    void ci_next_byte (std::uint8_t byte);
    void ci_header_complete();
    void ci_end_of_message();
    bool ci_addressed() const;
    void send_ci_reply (const std::vector<unsigned>& words);
    void ci_discovery_reply_received();
    void ci_invalidate_muid();
    void ci_message_report();
    void ci_pe_byte (std::uint8_t byte);
    void ci_pe_chunk_number_read();
    void ci_pe_data_byte (std::uint8_t byte);
    bool ci_pe_open_body (int requestId);
    void ci_pe_forget_request (int requestId);
    void ci_pe_drop_chunk();
    void ci_serve_get();
    void ci_peer_get_reply_end();
    void ci_subscription_end();
    std::string ci_subscription_reply_header();

    std::mt19937 mIdRandom;
    mutable std::mutex mCallbackMutex; // guards the pointer below, never held during a callback
    std::shared_ptr<const Callbacks> mCallbacks;
    platform::Snapshot<SendTargets> mSendTargets;
    mutable std::mutex mSourcesMutex; // mConnectedSources and our virtual source while it is created
    std::mutex mCreateMutex;
    bool mOutputTried = false; // under mCreateMutex
    std::function<std::int64_t()> mClockNow;
    std::atomic<bool> mShutDown { false };
    OwnEcho mOwnEcho;
    std::mutex mEchoRoutesMutex;
    std::vector<std::uint32_t> mEchoRoutesLogged; // roads an echo came back by, said in the log (a few)
    RateLimitedFault mSendFaults;       // to a destination; detail: dest index << 16 | error
    RateLimitedFault mSourceSendFaults; // from our source; detail: the error
};

} // namespace MIDI_WRAPPER
