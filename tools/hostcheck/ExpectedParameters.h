#pragma once

// What a host must see of the plug-in's parameters, written down independently of the plug-in's own
// tables: id, plain range, default and whether the host may automate it. The host order is the
// 11 global parameters, then the 20 of each sequence with "_S" and the sequence digit appended.

namespace expected_parameters
{
struct Row
{
    const char* id;
    float min, max, def;
    bool automatable;
};

inline constexpr Row global[] = {
    { "OutGain", -100, 20, 0, true },          { "SelCurLayer", 0, 4, 0, false },
    { "Seq_MasterOn", 0, 1, 0, false },        { "Seq_BPM", 10, 900, 120, true },
    { "SeqStartMode", 0, 10, 0, false },       { "SeqModeDispAbs", 0, 1, 0, false },
    { "userscale", 0, 65536, 0, false },       { "GlobMidiOutChan", 0, 15, 0, false },
    { "EnableSendMidiRTPlay", 0, 1, 0, false }, { "EnableSendMidiRTClock", 0, 10, 0, false },
    { "common_var_switching", 0, 1, 0, false },
};

inline constexpr Row perSequence[] = {
    { "SEQ_on", 0, 1, 0, true },         { "SEQ_nrnotes", 1, 64, 16, true }, { "StartMode", 0, 15, 0, false },
    { "StopMode", 0, 15, 0, false },     { "SeqModeAbs", 0, 1, 0, false },   { "SeqVari", 0, 3, 0, true },
    { "SkipOrMute", 0, 1, 0, false },    { "MidiChan", -1, 15, 0, false },   { "MidiV2Grp", -1, 15, 0, false },
    { "SEQ_barfrac", 0, 26, 11, true },  { "LimitScale", 0, 15, 0, false },  { "RandomStep", 0, 100, 0, true },
    { "Feel", -100, 100, 0, true },      { "Resync", 0, 128, 0, false },     { "NoteOnMode", 0, 2, 0, false },
    { "AudioThreshStart", -100, 0, -20, true }, { "AudioHystStop", 0, 60, 20, true },
    { "StopGotoStep1", 0, 1, 0, true },  { "KeepDeltaTotalTime", 0, 1, 0, false }, { "SeqRecOn", 0, 1, 0, true },
};
} // namespace expected_parameters
