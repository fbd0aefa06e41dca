// factorygen: builds the factory presets with the plug-in's own processor and state writer, so that
// every file is exactly the state the plug-in itself writes for it and reads back unchanged.
//
//   factorygen --out DIR     writes every preset as DIR/<category>/<name>.json and removes any
//                            other .json file below DIR
//   factorygen --check DIR   builds every preset again and compares it with the file in DIR;
//                            exits 1 when a file is missing or differs, or when DIR holds a .json
//                            file that the generator does not make
//
// Each preset starts from a fresh processor (parameters at their defaults, the first sequence on)
// whose steps are first cleared to plain steps at the root note, then shapes what it shows.

#include "platform/UserDefaults.h"
#include "presets/PresetFolders.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <vector>

using namespace tarvelo_params;

namespace
{
// The made-by text that build() writes into every preset after shaping.
constexpr const char* author = "Brisvane";

// Shaping one preset: parameters by id or by sequence and row, and the sequences' records.
struct Shaper
{
    // The processor being shaped; a Shaper holds only this reference and lives inside build(),
    // next to that processor.
    TarveloAudioProcessor& p;

    // Global parameters go through assignParameter with the key that keyForId gives for the id, so
    // they end up as the processor's own parameters rather than raw fields.
    void param (const char* id, float value) { p.assignParameter (keyForId (id), value); }
    void seqParam (int seq, SEQ_PARAMS row, float value) { p.assignParameter (seqKey (seq, row), value); }
    // Direct access to a sequencer, for the fields that are set without a parameter: the root
    // note, the controller rows and the steps.
    MidiSequencer& seq (int s) { return p.sequencers[(size_t) s]; }

    // Switches sequence `s` on with `steps` steps of step-length index `lengthIndex` (8 quarters,
    // 10 dotted eighths, 11 eighths, 12 eighth triplets, 14 sixteenths), on MIDI channel `channel`
    // (0-based) and with root note `root`.
    void sequence (int s, int steps, int lengthIndex, int channel, int root)
    {
        // Switching the sequence on comes first, so a preset that wants a sequence off must call
        // seqParam (s, SEQ_on, 0.0f) after sequence(), as Sequence Switcher does.
        seqParam (s, SEQ_on, 1.0f);
        seqParam (s, SEQ_nrnotes, (float) steps);
        seqParam (s, SEQ_barfrac, (float) lengthIndex);
        seqParam (s, MidiChan, (float) channel);
        // The root is written straight into the sequencer rather than through a parameter.
        seq (s).AbsSemitNote0 = root;
    }

    // The note offsets of the first steps of every variation of sequence `s` (or of one variation).
    void notes (int s, std::initializer_list<int> offsets, int variation = -1)
    {
        // Offset i goes to step i. Steps past the end of the list keep the values that build()
        // cleared them to, and offsets past kMaxSteps are dropped by forSteps.
        forSteps (s, variation, offsets.size(), [&offsets] (sequencer_step& step, std::size_t i)
                  { step.semit = offsets.begin()[i]; });
    }

    // Works like notes() for each step's level in decibels: { 0, -6 } sets step 0 to 0 dB and step
    // 1 to -6 dB in every variation.
    void volumes (int s, std::initializer_list<float> decibels, int variation = -1)
    {
        forSteps (s, variation, decibels.size(), [&decibels] (sequencer_step& step, std::size_t i)
                  { step.vol_db = decibels.begin()[i]; });
    }

    // Any field of the first steps of every variation of sequence `s` (or of one variation).
    template <typename Set>
    void steps (int s, std::size_t count, Set&& set, int variation = -1)
    {
        // The index is passed on as int, so the presets' lambdas can do arithmetic with it and
        // index their local arrays directly.
        forSteps (s, variation, count, [&set] (sequencer_step& step, std::size_t i) { set (step, (int) i); });
    }

    // Controller row `row` of sequence `s`: its command and data 1 (controller number or bank).
    void row (int s, int row, int command, int data1)
    {
        // `row` must be a valid index of cmd_ and data1_; the presets use rows 0 to 3.
        seq (s).cmd_[row] = command;
        seq (s).data1_[row] = data1;
    }

    // Sets the data 2 value of row `row` on the first steps, one value per step, in every
    // variation unless one is named.
    void rowValues (int s, int row, std::initializer_list<float> values, int variation = -1)
    {
        forSteps (s, variation, values.size(), [&values, row] (sequencer_step& step, std::size_t i)
                  { step.data2_[row] = values.begin()[i]; });
    }

private:
    template <typename Set>
    void forSteps (int s, int variation, std::size_t count, Set&& set)
    {
        // Any negative variation reaches all kNumVariations variations, and a count larger than
        // kMaxSteps is cut off at kMaxSteps.
        for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
            if (variation < 0 || v == variation)
                for (std::size_t i = 0; i < count && i < (std::size_t) MidiSequencer::kMaxSteps; ++i)
                    set (seq (s).steps[v][i], i);
    }
};

// One factory preset: its folder, its file name, the comment stored with it and the function that
// shapes a fresh processor.
struct Preset
{
    juce::String category, name, comment;
    // Called once per build(), after the steps have been cleared and before the comment and author
    // are set.
    std::function<void (Shaper&)> shape;
};

// Builds the list anew on each call; its order is the order in which run() writes or checks the
// files.
std::vector<Preset> factoryPresets()
{
    std::vector<Preset> presets;

    //----------------------------------------------------------------------------------------------
    // Bass

    presets.push_back ({ "Bass", "Ratchet Drive",
        "A sixteenth-note bassline whose steps fire again inside themselves: two, three, four and five "
        "hits. The five-hit fill at the end of the bar plays half of the time.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 124.0f);
            // Sixteen steps of index 14 (sixteenths) on channel index 0 with root 36. Most presets
            // open with this same call.
            s.sequence (0, 16, 14, 0, 36);
            s.notes (0, { 0, 0, 12, 0, 0, 7, 0, 10, 0, 0, 12, 0, 3, 0, 7, 5 });
            s.volumes (0, { 0, -6, -3, -6, 0, -6, -3, -6, 0, -6, -3, -6, 0, -6, -3, -6 });
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                // Non-zero modes sit only on every fourth step (3, 7, 11, 15); the other twelve
                // steps stay at 0.
                const int pattern[16] = { 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4 };
                step.ratchet_mode = pattern[i];
                // Only the last step gets 50; every other step gets 100.
                step.ratchet_rand_prob = i == 15 ? 50.0f : 100.0f;
            });
        } });

    presets.push_back ({ "Bass", "Stretched Groove",
        "Step-length factors (half, a third, one and a half, double) bend a straight eighth-note line "
        "into a syncopated groove that still loops in time.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 100.0f);
            // Twelve steps of index 11 (eighths), root 38.
            s.sequence (0, 12, 11, 0, 38);
            s.notes (0, { 0, 12, 7, 0, 0, 3, 5, 7, -2, 0, 12, 10 });
            s.steps (0, 12, [] (sequencer_step& step, int i)
            {
                const int factors[12] = { RM_ThreeHalves, RM_Half, RM_Half, RM_None, RM_ThreeHalves, RM_Third,
                                          RM_Third, RM_Third, RM_Double, RM_None, RM_Half, RM_Half };
                step.ratchet_mode = factors[i];
            });
            s.volumes (0, { 0, -8, -4, -2, 0, -9, -9, -6, 0, -3, -8, -5 });
        } });

    presets.push_back ({ "Bass", "Key Transpose",
        "Play a key on the MIDI input: it becomes the bass root. The second sequence moves its own root "
        "along with the first, an octave and a half above, so both follow your hand.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 118.0f);
            s.sequence (0, 16, 14, 0, 36);
            s.seqParam (0, NoteOnMode, 1.0f);
            s.notes (0, { 0, 0, 12, 0, 7, 0, 12, 0, 0, 0, 12, 0, 10, 0, 7, 3 });
            s.volumes (0, { 0, -9, -4, -9, -2, -9, -4, -9, 0, -9, -4, -9, -2, -9, -4, -6 });
            // The second sequence: eight eighth steps on channel index 1 with root 55, given a
            // different NoteOnMode value from the first.
            s.sequence (1, 8, 11, 1, 55);
            s.seqParam (1, NoteOnMode, 2.0f);
            // The last step holds kRest in place of an offset.
            s.notes (1, { 0, 4, 7, 12, 7, 4, 0, sequencer_step::kRest });
            s.volumes (1, { -6, -10, -8, -6, -10, -8, -12, -12 });
        } });

    //----------------------------------------------------------------------------------------------
    // Leads

    presets.push_back ({ "Leads", "Pentatonic Wander",
        "A melody whose every step may turn into a random note within two octaves, always kept in the "
        "major pentatonic scale; now and then the sequence jumps to a random step.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 110.0f);
            s.sequence (0, 16, 14, 0, 60);
            s.seqParam (0, LimitScale, 1.0f);
            s.seqParam (0, RandomStep, 10.0f);
            s.notes (0, { 0, 2, 4, 7, 9, 12, 9, 7, 4, 2, 0, -3, 0, 4, 7, 12 });
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                // Steps 0, 4, 8 and 12 keep a random chance of 0 and play at 0 dB; the other
                // twelve get 40 and -5 dB.
                step.note_rand_prob = i % 4 == 0 ? 0.0f : 40.0f;
                step.note_rand_range = 24;
                step.vol_db = i % 4 == 0 ? 0.0f : -5.0f;
            });
        } });

    presets.push_back ({ "Leads", "Swing Arp",
        "A swung sixteenth arpeggio: Feel at -35 % lengthens every first sixteenth, and single steps are "
        "pushed late or pulled early while the bar keeps its length.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 96.0f);
            s.sequence (0, 16, 14, 0, 64);
            // Below zero the first step of each pair is the longer one: swing.
            s.seqParam (0, Feel, -35.0f);
            // Set together with the per-step time deltas below.
            s.seqParam (0, KeepDeltaTotalTime, 1.0f);
            s.notes (0, { 0, 4, 7, 12, 0, 4, 7, 11, -3, 0, 4, 9, -5, -1, 2, 7 });
            s.volumes (0, { 0, -7, -4, -7, -1, -7, -4, -7, 0, -7, -4, -7, -1, -7, -4, -3 });
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                // Steps 3, 7, 11 and 15 get +25, steps 6 and 14 get -20, and all the others 0.
                step.steptimedelta = i % 4 == 3 ? 25.0f : (i == 6 || i == 14 ? -20.0f : 0.0f);
            });
        } });

    presets.push_back ({ "Leads", "Chance Melody",
        "Each step has its own chance to play (100, 75, 50 or 25 %); two steps are skipped and one is "
        "muted, so the phrase plays thirteen notes in fourteen steps and is never quite the same.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 104.0f);
            s.sequence (0, 16, 14, 0, 67);
            s.notes (0, { 0, 3, 5, 7, 10, 7, 5, 3, 0, -2, 0, 3, 5, 3, 0, -5 });
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                const float chance[4] = { 100.0f, 75.0f, 50.0f, 25.0f };
                // (i * 3) % 4 walks the table as 100, 25, 50, 75: i = 1 gives 3, so 25; i = 2
                // gives 6 % 4 = 2, so 50; i = 3 gives 9 % 4 = 1, so 75.
                step.step_on_prob = chance[(i * 3) % 4];
                // Steps 5 and 13 are skipped and step 10 is muted; the other thirteen stay on.
                step.skipval = i == 5 || i == 13 ? STEP_Skip : (i == 10 ? STEP_Mute : STEP_On);
                if (step.skipval == STEP_Skip)
                    step.step_on_prob = 100.0f; // always skipped
                // Even steps play at -2 dB, odd ones at -7 dB.
                step.vol_db = i % 2 == 0 ? -2.0f : -7.0f;
            });
        } });

    presets.push_back ({ "Leads", "Dorian Drift",
        "Every note is drawn at random within an octave and a half and kept in D Dorian; eighth-note "
        "triplets and random step jumps keep it drifting.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 90.0f);
            // Twelve steps of index 12 (eighth triplets), root 62.
            s.sequence (0, 12, 12, 0, 62);
            s.seqParam (0, LimitScale, 9.0f);
            s.seqParam (0, RandomStep, 20.0f);
            s.notes (0, { 0, 0, 0, 7, 7, 7, 3, 3, 3, 10, 10, 10 });
            s.steps (0, 12, [] (sequencer_step& step, int i)
            {
                // All twelve steps get a random chance of 100 and a range of 18; the volume
                // accents fall on steps 0, 3, 6 and 9.
                step.note_rand_prob = 100.0f;
                step.note_rand_range = 18;
                step.vol_db = i % 3 == 0 ? 0.0f : -8.0f;
            });
        } });

    //----------------------------------------------------------------------------------------------
    // Controllers

    presets.push_back ({ "Controllers", "Filter Sweep",
        "A bassline with three controller rows: CC 74 (cutoff) sweeps up over the bar, CC 71 "
        "(resonance) alternates low and high, CC 1 (modulation) rises and falls.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 126.0f);
            s.sequence (0, 16, 14, 0, 36);
            s.notes (0, { 0, 12, 0, 12, 0, 12, 3, 15, 0, 12, 0, 12, 5, 17, 7, 19 });
            // Three rows of control changes, with controller numbers 74, 71 and 1 as data 1; the
            // step lambda below gives each row its data 2.
            s.row (0, 0, PRC_ControlChange, 74);
            s.row (0, 1, PRC_ControlChange, 71);
            s.row (0, 2, PRC_ControlChange, 1);
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                // The division is done on integers before the cast: i = 1 gives 100 / 15 = 6, i =
                // 8 gives 800 / 15 = 53, and i = 15 gives 100.
                step.data2_[0] = (float) (i * 100 / 15);
                step.data2_[1] = i % 2 == 0 ? 20.0f : 80.0f;
                // Rises in steps of 12 to 84 at step 7; from there (15 - i) * 12 gives 84 again at
                // step 8 and falls to 0 at step 15.
                step.data2_[2] = (float) (i < 8 ? i * 12 : (15 - i) * 12);
            });
        } });

    presets.push_back ({ "Controllers", "Bend Phrases",
        "Long notes that bend: the pitch-bend row slides into the first note from below and out of the "
        "last, and channel pressure swells under each note.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 84.0f);
            s.sequence (0, 8, 11, 0, 60);
            s.notes (0, { 0, 0, 7, 7, 5, 5, 3, 2 });
            // The pitch and pressure rows get -1 as data 1; rowValues then fills in their data 2
            // for the eight steps.
            s.row (0, 0, PRC_Pitch, -1);
            s.row (0, 1, PRC_Pressure, -1);
            s.rowValues (0, 0, { -60, 0, 0, 0, 0, 0, 25, -40 });
            s.rowValues (0, 1, { 20, 60, 30, 80, 40, 90, 50, 100 });
            s.volumes (0, { 0, -12, -2, -12, -3, -12, -4, -6 });
        } });

    presets.push_back ({ "Controllers", "Program Hopper",
        "A program change on the first step of each half bar makes the receiving instrument switch "
        "between programs 1, 5, 9 and 13 (bank 0), one pair per variation.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 112.0f);
            s.sequence (0, 16, 14, 0, 48);
            s.notes (0, { 0, 7, 12, 7, 0, 7, 12, 14, 0, 7, 12, 7, 3, 7, 10, 12 });
            // A single row carrying program changes, with 0 as data 1 (the bank, per the row()
            // comment).
            s.row (0, 0, PRC_ProgramChange, 0);
            // Row values are entries of the program list: 1 is program 1 (the first), 0 sends nothing.
            for (int v = 0; v < 4; ++v)
                s.steps (0, 16, [v] (sequencer_step& step, int i)
                {
                    // In variation v, step 0 gets 1 + 4 * v, step 8 gets 5 + 4 * ((v + 1) % 4),
                    // and every other step gets 0: v = 0 gives 1 and 9, v = 3 gives 13 and 5. The
                    // lambda captures v by value, and the trailing v limits each call to that one
                    // variation.
                    step.data2_[0] = i == 0 ? (float) (1 + 4 * v) : (i == 8 ? (float) (5 + 4 * ((v + 1) % 4)) : 0.0f);
                }, v);
            s.volumes (0, { 0, -6, -3, -6, -1, -6, -3, -6, 0, -6, -3, -6, -1, -6, -3, -6 });
        } });

    presets.push_back ({ "Controllers", "Aftertouch Swells",
        "Polyphonic aftertouch rises on each chord tone while channel pressure breathes over the bar, for "
        "instruments that shape their sound from pressure.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 92.0f);
            // Eight steps of index 10 (dotted eighths), root 57.
            s.sequence (0, 8, 10, 0, 57);
            s.notes (0, { 0, 3, 7, 12, 10, 7, 3, 5 });
            s.row (0, 0, PRC_AfterTouch, -1);
            s.row (0, 1, PRC_Pressure, -1);
            // Row 0 (aftertouch) rises by 20 to 90 at step 4 and then falls back; row 1 (pressure)
            // goes from 0 to 100 and back in steps of 25.
            s.rowValues (0, 0, { 10, 30, 50, 70, 90, 70, 50, 30 });
            s.rowValues (0, 1, { 0, 25, 50, 75, 100, 75, 50, 25 });
            s.volumes (0, { -2, -6, -4, 0, -3, -6, -4, -8 });
        } });

    //----------------------------------------------------------------------------------------------
    // Multi

    presets.push_back ({ "Multi", "Polymeter Four",
        "All four sequences play on MIDI channels 1 to 4 with 16, 12, 10 and 7 steps, so their accents "
        "drift against each other and only meet again after many bars.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 120.0f);
            // The four sequences get 16, 12, 10 and 7 steps on channel indexes 0 to 3; the third
            // uses eighths (index 11) and the others sixteenths.
            s.sequence (0, 16, 14, 0, 36);
            s.notes (0, { 0, 0, 12, 0, 0, 0, 10, 0, 0, 0, 12, 0, 7, 0, 5, 0 });
            s.volumes (0, { 0, -10, -4, -10, -2, -10, -4, -10, 0, -10, -4, -10, -2, -10, -4, -10 });
            s.sequence (1, 12, 14, 1, 60);
            s.notes (1, { 0, 7, 12, 3, 10, 15, 0, 7, 14, 3, 10, 17 });
            s.volumes (1, { 0, -8, -8, -3, -8, -8, -1, -8, -8, -3, -8, -8 });
            s.sequence (2, 10, 11, 2, 72);
            // kRest takes the place of an offset on steps 1, 4 and 7.
            s.notes (2, { 0, sequencer_step::kRest, 3, 7, sequencer_step::kRest, 5, 3, sequencer_step::kRest, -2, 0 });
            s.volumes (2, { -4, -4, -8, -6, -4, -8, -6, -4, -8, -6 });
            s.sequence (3, 7, 14, 3, 48);
            s.notes (3, { 0, 0, 12, 0, 0, 7, 0 });
            s.volumes (3, { 0, -14, -6, -14, -9, -4, -14 });
        } });

    presets.push_back ({ "Multi", "Variation Chain",
        "Four variations of a phrase, each ending with a command that selects the next: the phrase "
        "walks through all four and starts over. The bass on channel 2 switches with it.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 116.0f);
            // A global parameter set by its id; this is the only preset shown that sets it.
            s.param ("common_var_switching", 1.0f);
            s.sequence (0, 8, 11, 0, 60);
            // Each call names its variation, so the four variations hold different phrases;
            // without the last argument each call would overwrite all four.
            s.notes (0, { 0, 4, 7, 4, 0, 4, 7, 12 }, 0);
            s.notes (0, { 5, 9, 12, 9, 5, 9, 12, 17 }, 1);
            s.notes (0, { 7, 11, 14, 11, 7, 11, 14, 19 }, 2);
            s.notes (0, { 4, 7, 11, 7, 2, 5, 9, 7 }, 3);
            // Row 3 carries the goto command, while rows 0 to 2 keep their cleared values.
            s.row (0, 3, PRC_GotoVar, -1);
            // Entry v + 1 selects variation v: each variation's last step selects the next one.
            for (int v = 0; v < 4; ++v)
                s.steps (0, 8, [v] (sequencer_step& step, int i) { step.data2_[3] = i == 7 ? (float) ((v + 1) % 4 + 1) : 0.0f; }, v);
            // No variation is named, so these levels go to all four variations.
            s.volumes (0, { 0, -6, -4, -6, -2, -6, -4, -3 });
            // The bass: four steps of index 8 (quarters) on channel index 1, root 36, with one
            // phrase per variation.
            s.sequence (1, 4, 8, 1, 36);
            s.notes (1, { 0, 0, 7, 0 }, 0);
            s.notes (1, { 5, 5, 12, 5 }, 1);
            s.notes (1, { 7, 7, 14, 7 }, 2);
            s.notes (1, { 4, 4, 11, 2 }, 3);
        } });

    presets.push_back ({ "Multi", "Start Conditions",
        "Press START: the first sequence plays at once; the second waits for the host's transport, the "
        "third for a note on the MIDI input (and starts over from its first step), the fourth for "
        "incoming MIDI clock.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 120.0f);
            s.sequence (0, 16, 14, 0, 36);
            s.notes (0, { 0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 7 });
            s.volumes (0, { 0, -10, -5, -10, -2, -10, -5, -10, 0, -10, -5, -10, -2, -10, -5, -6 });
            s.sequence (1, 8, 11, 1, 60);
            // Sequences 1 to 3 each get a different StartMode value (2, 1, 3), while sequence 0
            // keeps the default; only sequence 2 also gets StopGotoStep1.
            s.seqParam (1, StartMode, 2.0f);
            s.notes (1, { 0, 7, 3, 7, 0, 7, 5, 7 });
            s.sequence (2, 6, 12, 2, 72);
            s.seqParam (2, StartMode, 1.0f);
            s.seqParam (2, StopGotoStep1, 1.0f);
            s.notes (2, { 0, 3, 7, 10, 7, 3 });
            s.sequence (3, 4, 10, 3, 48);
            s.seqParam (3, StartMode, 3.0f);
            s.notes (3, { 0, 12, 10, 7 });
        } });

    presets.push_back ({ "Multi", "Sequence Switcher",
        "The first sequence conducts: at the start of each bar it switches the second sequence on and "
        "the third off, at the half bar the other way round, so two melodies answer each other.",
        [] (Shaper& s)
        {
            s.param ("Seq_BPM", 122.0f);
            s.sequence (0, 16, 14, 0, 36);
            s.notes (0, { 0, 0, 0, 12, 0, 0, 10, 0, 0, 0, 0, 12, 0, 7, 0, 5 });
            s.volumes (0, { 0, -10, -6, -3, -1, -10, -4, -10, 0, -10, -6, -3, -1, -6, -4, -6 });
            s.row (0, 2, PRC_StartSeq, -1);
            s.row (0, 3, PRC_StopSeq, -1);
            // Entry n + 1 names sequence n (0-based): 2 is the second sequence, 3 the third.
            s.steps (0, 16, [] (sequencer_step& step, int i)
            {
                // At step 0, row 2 (start) holds entry 2 and row 3 (stop) holds entry 3; at step 8
                // the two swap; every other step holds 0.
                step.data2_[2] = i == 0 ? 2.0f : (i == 8 ? 3.0f : 0.0f);
                step.data2_[3] = i == 0 ? 3.0f : (i == 8 ? 2.0f : 0.0f);
            });
            s.sequence (1, 8, 14, 1, 67);
            s.notes (1, { 0, 2, 3, 7, 3, 2, 0, -2 });
            s.sequence (2, 8, 14, 2, 72);
            // Must come after sequence(), which has just switched this sequence on; its notes are
            // still written to its steps.
            s.seqParam (2, SEQ_on, 0.0f);
            s.notes (2, { 7, 5, 3, 2, 3, 5, 7, 10 });
        } });

    return presets;
}

// The preset's file content: the state of a fresh processor shaped by the preset.
juce::MemoryBlock build (const Preset& preset)
{
    // A new processor for each preset, so no state carries over from one preset to the next.
    TarveloAudioProcessor processor;

    // Every step of every variation of every sequence is reset to a default-constructed
    // sequencer_step, so a file depends only on the shape function and the defaults.
    for (auto& seq : processor.sequencers)
        for (auto& variation : seq.steps)
            for (auto& step : variation)
                step = sequencer_step();

    Shaper shaper { processor };
    preset.shape (shaper);
    // Set after shaping, so these two values always come from the Preset and from the author
    // constant.
    processor.setPresetComment (preset.comment);
    processor.setPresetMadeBy (author);

    // A preset file's state: it is what is saved, never marked as changed.
    const auto text = processor.getStateText (true);
    // Copies the bytes of the state text; run() compares these bytes exactly with the file's, so
    // any one-byte difference counts as a mismatch.
    juce::MemoryBlock block (text.data(), text.size());
    return block;
}

juce::File fileOf (const juce::File& dir, const Preset& preset)
{
    // Category "Bass" and name "Ratchet Drive" give DIR/Bass/Ratchet Drive.json.
    return dir.getChildFile (preset.category).getChildFile (preset.name + ".json");
}

int run (const juce::File& dir, bool check)
{
    const auto presets = factoryPresets();
    // Every generated path, recorded even when writing it fails, so that the sweep below neither
    // deletes nor reports it.
    juce::Array<juce::File> made;
    int failures = 0;

    for (const auto& preset : presets)
    {
        const auto file = fileOf (dir, preset);
        // Built in both modes: --check compares the result and --out writes it.
        const auto content = build (preset);
        made.add (file);

        if (check)
        {
            juce::MemoryBlock existing;

            // A file that cannot be read counts the same as one whose bytes differ.
            if (! file.loadFileAsData (existing) || existing != content)
            {
                std::cerr << "factorygen: " << file.getFullPathName() << " is missing or differs from what the "
                          << "generator builds\n";
                ++failures;
            }
        }
        else if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (content.getData(), content.getSize()))
        {
            // JUCE's createDirectory also succeeds when the folder already exists; failing either
            // to create it or to write the file counts one failure, and the loop goes on with the
            // next preset.
            std::cerr << "factorygen: could not write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }

    // A recursive search of DIR that runs after all presets are done, so the files just written
    // are already in `made` and only other .json files reach the branches below.
    for (const auto& existing : dir.findChildFiles (juce::File::findFiles, true, "*.json"))
    {
        if (made.contains (existing))
            continue;

        if (check)
        {
            std::cerr << "factorygen: " << existing.getFullPathName() << " is not made by the generator\n";
            ++failures;
        }
        else
        {
            // In --out mode other files are deleted, and the outcome of the deletion adds nothing
            // to failures.
            existing.deleteFile();
        }
    }

    std::cout << "factorygen: " << presets.size() << " presets " << (check ? "checked" : "written") << " in "
              << dir.getFullPathName() << (failures > 0 ? ", with failures" : "") << "\n";
    // Exit code 1 when anything failed; main() returns 2 for bad arguments.
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Stays alive for the whole of main(), so it is set up before any processor is made.
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Exactly two arguments are accepted, the first being --out or --check; anything else prints
    // the usage and exits with 2.
    if (args.size() != 2 || (args[0] != "--out" && args[0] != "--check"))
    {
        std::cerr << "usage: factorygen (--out DIR | --check DIR)\n";
        return 2;
    }

    // A relative DIR is taken from the current working directory.
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    // The processors read no folder and no setting of the user's.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("factorygen", "");
    // Kept outside the block below, so the result survives the end of the scoped overrides.
    int result = 0;
    {
        // The folder roots under scratch and the in-memory defaults last only for this block,
        // which ends before scratch is deleted, so nothing still points at the folder when it
        // goes.
        presets::ScopedPresetFolderRoots roots ({ scratch.getChildFile ("Resources"), scratch.getChildFile ("userPresets") });
        platform::InMemoryUserDefaults defaults;
        platform::ScopedUserDefaults scopedDefaults (defaults);
        result = run (dir, args[0] == "--check");
    }
    // Removes whatever was created under scratch while the presets were built.
    scratch.deleteRecursively();
    return result;
}
