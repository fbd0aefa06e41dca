#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

// Music tables shared by the sequencer, the processor and the settings panels, and the note-name
// function of the step grid. The tables are constant: filled once, read from any thread.

// Step lengths in beats (a beat is a quarter note) by step-length key, the value of a sequence's
// `beatFracIdx`. Keys 0, 18 and 26 have no entry.
extern const std::map<int, float> sBeatFractions;

// Scales that limit random notes, by scale index 1 to 11 (`scaleIdx`): ascending semitones within
// the octave, 0 and 12 included. Index 11 is the user scale, whose notes come from the user-scale
// bit mask; its row here is never used.
extern const std::map<int, std::vector<int>> sPitchScaleIntervals;

// Interval tables of the chromatic octave (unison to octave, 13 entries). Nothing plays from them.
extern const std::array<float, 13> sJustIntervalRatios;
extern const std::array<float, 13> sEqualTemperedIntervalRatios;
extern const std::array<const char*, 13> sIntervalNames;
constexpr double kEqualTemperedSemitoneRatio = 1.0594630943592953; // 2^(1/12)

namespace tarv_music
{
    constexpr int kNumBeatFractionKeys = 27; // keys 0..26, the range of the step-length parameter
    constexpr int kNumScales = 12;           // scale indexes 0..11, 0 being "no limit"
    constexpr int kUserScale = 11;
    constexpr int kMaxScaleNotes = 13;

    // Length in beats of a step-length key. A key without an entry, or an entry not above 0,
    // counts as one beat. Real-time safe.
    float beatsForKey (int key) noexcept;
    // The same length exactly (thirds, sixths and twelfths in double precision), for the step
    // grid. Real-time safe.
    double exactBeatsForKey (int key) noexcept;

    // A scale as a fixed list: `notes[0..count-1]`, ascending.
    struct ScaleNotes
    {
        std::array<int, kMaxScaleNotes> notes {};
        int count = 0;
    };

    // The notes allowed by a scale index: rows 1..10 of the table, or for index 11 every semitone
    // 0..12 whose bit is set in userMask. Any other index gives an empty list. Real-time safe.
    ScaleNotes scaleNotes (int scaleIndex, int userMask) noexcept;

    // The note of scaleNotes(scaleIndex, userMask) nearest to position (0..11), the lower one on a
    // tie; position itself when the list is empty. Real-time safe.
    int nearestScaleNote (int scaleIndex, int userMask, int position) noexcept;
}

namespace audio_util
{
    // Name of a MIDI note for the step grid: "-" for 11 and below, else the pitch class and the
    // octave counted from note 12 ("C0"); 60 is "C4", 127 "G9", and higher numbers continue.
    std::string midi_note_to_text (int note);
}
