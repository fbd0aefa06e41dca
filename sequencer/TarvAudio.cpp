#include "sequencer/TarvAudio.h"

namespace
{
    // One source for the map and the real-time look-ups: 0 marks a key without an entry. The
    // lengths are kept exact (in double) so that a step grid made from them does not drift; the
    // float table is the same values rounded once.
    constexpr std::array<double, tarv_music::kNumBeatFractionKeys> kExactBeatsByKey {
        0.0,         // 0: no entry
        16.0,        // 1: four bars
        12.0,        // 2: three bars
        8.0,         // 3: two bars
        4.0,         // 4: one bar
        3.0,         // 5: dotted half note
        2.0,         // 6: half note
        1.5,         // 7: dotted quarter
        1.0,         // 8: quarter
        2.0 / 3.0,   // 9: quarter triplet
        0.75,        // 10: dotted eighth
        0.5,         // 11: eighth
        1.0 / 3.0,   // 12: eighth triplet
        0.375,       // 13: dotted sixteenth
        0.25,        // 14: sixteenth
        1.0 / 6.0,   // 15: sixteenth triplet
        0.1875,      // 16: dotted thirty-second
        0.125,       // 17: thirty-second
        0.0,         // 18: no entry
        4.0 / 3.0,   // 19: half-note triplet
        1.0 / 12.0,  // 20: thirty-second triplet
        32.0,        // 21: eight bars
        48.0,        // 22: twelve bars
        64.0,        // 23: sixteen bars
        128.0,       // 24: thirty-two bars
        256.0,       // 25: sixty-four bars
        0.0,         // 26: no entry
    };

    constexpr auto kBeatsByKey = []
    {
        std::array<float, tarv_music::kNumBeatFractionKeys> table {};
        for (std::size_t key = 0; key < table.size(); ++key)
            table[key] = (float) kExactBeatsByKey[key];
        return table;
    }();

    struct ScaleRow
    {
        int count;
        std::array<int, tarv_music::kMaxScaleNotes> notes;
    };

    constexpr std::array<ScaleRow, tarv_music::kNumScales> kScaleRows { {
        { 0, {} },                                   // 0: free
        { 6, { 0, 2, 4, 7, 9, 12 } },                // 1: major pentatonic
        { 6, { 0, 3, 5, 7, 10, 12 } },               // 2: minor pentatonic
        { 8, { 0, 2, 4, 5, 7, 8, 10, 12 } },         // 3: mixolydian flat 6
        { 8, { 0, 2, 3, 5, 7, 8, 10, 12 } },         // 4: aeolian
        { 8, { 0, 2, 4, 5, 7, 9, 11, 12 } },         // 5: ionian
        { 8, { 0, 2, 3, 5, 7, 8, 11, 12 } },         // 6: harmonic minor
        { 8, { 0, 2, 4, 6, 7, 9, 10, 12 } },         // 7: acoustic
        { 8, { 0, 2, 4, 6, 7, 9, 11, 12 } },         // 8: lydian
        { 8, { 0, 2, 3, 5, 7, 9, 10, 12 } },         // 9: dorian
        { 8, { 0, 1, 4, 5, 7, 8, 10, 12 } },         // 10: phrygian
        { 2, { 0, 12 } },                            // 11: user (taken from the user mask instead)
    } };

    constexpr int nearestIn (const int* notes, int count, int position)
    {
        if (count == 0)
            return position;
        int nearest = notes[0];
        for (int i = 1; i < count; ++i)
        {
            const int distance = notes[i] > position ? notes[i] - position : position - notes[i];
            const int best = nearest > position ? nearest - position : position - nearest;
            if (distance < best)
                nearest = notes[i];
        }
        return nearest;
    }

    // The nearest note of each fixed scale for every position in the octave, worked out once.
    constexpr auto kNearestNote = []
    {
        std::array<std::array<int, 12>, tarv_music::kUserScale> table {};
        for (int index = 1; index < tarv_music::kUserScale; ++index)
            for (int position = 0; position < 12; ++position)
                table[(size_t) index][(size_t) position] = nearestIn (kScaleRows[(size_t) index].notes.data(),
                                                                      kScaleRows[(size_t) index].count, position);
        return table;
    }();

    std::map<int, float> makeBeatFractions()
    {
        std::map<int, float> table;
        for (int key = 0; key < tarv_music::kNumBeatFractionKeys; ++key)
            if (kBeatsByKey[(size_t) key] > 0.0f)
                table.emplace (key, kBeatsByKey[(size_t) key]);
        return table;
    }

    std::map<int, std::vector<int>> makeScales()
    {
        std::map<int, std::vector<int>> table;
        for (int index = 1; index < tarv_music::kNumScales; ++index)
        {
            const auto& row = kScaleRows[(size_t) index];
            table.emplace (index, std::vector<int> (row.notes.begin(), row.notes.begin() + row.count));
        }
        return table;
    }
}

const std::map<int, float> sBeatFractions = makeBeatFractions();
const std::map<int, std::vector<int>> sPitchScaleIntervals = makeScales();

const std::array<float, 13> sJustIntervalRatios {
    1.0f, 16.0f / 15.0f, 9.0f / 8.0f, 6.0f / 5.0f, 5.0f / 4.0f, 4.0f / 3.0f, 45.0f / 32.0f,
    3.0f / 2.0f, 8.0f / 5.0f, 5.0f / 3.0f, 9.0f / 5.0f, 15.0f / 8.0f, 2.0f
};

const std::array<float, 13> sEqualTemperedIntervalRatios {
    1.0f, 1.0594631f, 1.1224620f, 1.1892071f, 1.2599210f, 1.3348398f, 1.4142135f,
    1.4983071f, 1.5874011f, 1.6817929f, 1.7817974f, 1.8877486f, 2.0f
};

const std::array<const char*, 13> sIntervalNames {
    "Unison", "Minor Second", "Major Second", "Minor Third", "Major Third", "Perfect Fourth",
    "Tritone", "Perfect Fifth", "Minor Sixth", "Major Sixth", "Minor Seventh", "Major Seventh",
    "Octave"
};

namespace tarv_music
{
    float beatsForKey (int key) noexcept
    {
        if (key < 0 || key >= kNumBeatFractionKeys)
            return 1.0f;
        const float beats = kBeatsByKey[(size_t) key];
        return beats > 0.0f ? beats : 1.0f;
    }

    double exactBeatsForKey (int key) noexcept
    {
        if (key < 0 || key >= kNumBeatFractionKeys)
            return 1.0;
        const double beats = kExactBeatsByKey[(size_t) key];
        return beats > 0.0 ? beats : 1.0;
    }

    ScaleNotes scaleNotes (int scaleIndex, int userMask) noexcept
    {
        ScaleNotes result;
        if (scaleIndex == kUserScale)
        {
            for (int semitone = 0; semitone <= 12; ++semitone)
                if ((userMask >> semitone) & 1)
                    result.notes[(size_t) result.count++] = semitone;
        }
        else if (scaleIndex >= 1 && scaleIndex < kUserScale)
        {
            const auto& row = kScaleRows[(size_t) scaleIndex];
            result.notes = row.notes;
            result.count = row.count;
        }
        return result;
    }
}

namespace tarv_music
{
    int nearestScaleNote (int scaleIndex, int userMask, int position) noexcept
    {
        if (scaleIndex >= 1 && scaleIndex < kUserScale && position >= 0 && position < 12)
            return kNearestNote[(size_t) scaleIndex][(size_t) position];
        const auto scale = scaleNotes (scaleIndex, userMask);
        return nearestIn (scale.notes.data(), scale.count, position);
    }
}

namespace audio_util
{
    std::string midi_note_to_text (int note)
    {
        if (note <= 11)
            return "-";
        static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F",
                                               "F#", "G", "G#", "A", "A#", "B" };
        const int fromC0 = note - 12;
        return std::string (names[fromC0 % 12]) + std::to_string (fromC0 / 12);
    }
}
