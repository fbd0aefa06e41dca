/*
 * Checks the beat-length and scale tables and the tarv_music and audio_util helpers that read
 * them. It covers the fallback in beatsForKey, scaleNotes building rows from the tables or from a
 * bit mask, the rounding in nearestScaleNote, and note naming.
 */
#include "sequencer/TarvAudio.h"

#include <gtest/gtest.h>

TEST (MusicTables, BeatFractionsHoldTheStepLengths)
{
    // The keys run from 1 to 25 with 18 missing, which makes 24 entries.
    EXPECT_EQ (sBeatFractions.size(), 24u);
    EXPECT_EQ (sBeatFractions.count (0), 0u);
    EXPECT_EQ (sBeatFractions.count (18), 0u);
    EXPECT_EQ (sBeatFractions.count (26), 0u);

    const std::pair<int, float> expected[] = {
        { 1, 16.0f }, { 4, 4.0f }, { 8, 1.0f }, { 9, 2.0f / 3.0f }, { 11, 0.5f }, { 12, 1.0f / 3.0f },
        { 14, 0.25f }, { 15, 1.0f / 6.0f }, { 16, 0.1875f }, { 19, 1.3333334f }, { 20, 1.0f / 12.0f },
        { 25, 256.0f },
    };
    for (const auto& [key, beats] : expected)
    {
        SCOPED_TRACE (key);
        EXPECT_FLOAT_EQ (sBeatFractions.at (key), beats);
        // beatsForKey is compared exactly, so it must return the stored float unchanged.
        EXPECT_EQ (tarv_music::beatsForKey (key), beats);
    }
}

TEST (MusicTables, KeysWithoutEntryCountAsOneBeat)
{
    for (int key : { -5, 0, 18, 26, 27, 1000 })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (tarv_music::beatsForKey (key), 1.0f);
    }
    // The fallback must not insert the missing key into the table.
    EXPECT_EQ (sBeatFractions.count (18), 0u); // the look-up added nothing
}

TEST (MusicTables, ScaleRows)
{
    EXPECT_EQ (sPitchScaleIntervals.at (1), (std::vector<int> { 0, 2, 4, 7, 9, 12 }));
    EXPECT_EQ (sPitchScaleIntervals.at (10), (std::vector<int> { 0, 1, 4, 5, 7, 8, 10, 12 }));
    EXPECT_EQ (sPitchScaleIntervals.count (0), 0u);
    for (const auto& [index, notes] : sPitchScaleIntervals)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (notes.front(), 0);
        EXPECT_EQ (notes.back(), 12);
        EXPECT_TRUE (std::is_sorted (notes.begin(), notes.end()));
        if (index <= 10)
        {
            const auto fixed = tarv_music::scaleNotes (index, 0);
            EXPECT_EQ (std::vector<int> (fixed.notes.begin(), fixed.notes.begin() + fixed.count), notes);
        }
    }
}

TEST (MusicTables, UserScaleComesFromTheMask)
{
    // Bits 0 to 12 pick semitones, so bits 0, 3, 7 and 12 give 0, 3, 7 and 12, and bit 13 is
    // dropped. An empty mask, or an index outside the tables, gives no notes.
    const auto scale = tarv_music::scaleNotes (11, (1 << 0) | (1 << 3) | (1 << 7) | (1 << 12) | (1 << 13));
    EXPECT_EQ (std::vector<int> (scale.notes.begin(), scale.notes.begin() + scale.count), (std::vector<int> { 0, 3, 7, 12 }));
    EXPECT_EQ (tarv_music::scaleNotes (11, 0).count, 0);
    EXPECT_EQ (tarv_music::scaleNotes (0, -1).count, 0);
    EXPECT_EQ (tarv_music::scaleNotes (12, -1).count, 0);
}

TEST (MusicTables, NoteNames)
{
    // Names start at 12 as C0, so the octave is note / 12 - 1. Anything below 12 gives "-", and
    // there is no upper limit: 140 is G#10.
    const std::pair<int, const char*> cases[] = {
        { -20, "-" }, { 0, "-" }, { 11, "-" }, { 12, "C0" }, { 23, "B0" }, { 24, "C1" }, { 48, "C3" },
        { 60, "C4" }, { 61, "C#4" }, { 127, "G9" }, { 140, "G#10" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (audio_util::midi_note_to_text (note), name) << note;
}

TEST (MusicTables, NearestScaleNoteTakesTheLowerOnATie)
{
    for (const auto& [index, notes] : sPitchScaleIntervals)
    {
        if (index == tarv_music::kUserScale)
            continue;
        for (int position = 0; position < 12; ++position)
        {
            // The reference starts at the lowest note and replaces it only when the distance is
            // strictly smaller, so a tie keeps the lower note.
            int nearest = notes.front();
            for (int note : notes)
                if (std::abs (position - note) < std::abs (position - nearest))
                    nearest = note;
            EXPECT_EQ (tarv_music::nearestScaleNote (index, 0, position), nearest) << index << " " << position;
        }
    }
    EXPECT_EQ (tarv_music::nearestScaleNote (1, 0, 1), 0);  // 0 and 2 are as near: the lower wins
    EXPECT_EQ (tarv_music::nearestScaleNote (1, 0, 11), 12);
    // With the mask notes 4 and 9, position 6 is 2 from 4 and 3 from 9, so 4 wins. With no mask
    // bits the position comes back unchanged.
    EXPECT_EQ (tarv_music::nearestScaleNote (11, (1 << 4) | (1 << 9), 6), 4);
    EXPECT_EQ (tarv_music::nearestScaleNote (11, 0, 6), 6);
}
