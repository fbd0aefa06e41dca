#include "sequencer/MidiSequencer.h"

#include "sequencer/TarvAudio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
    constexpr int kRestAbove = 128;      // an offset above this is a rest
    constexpr float kAlways = 99.999f;   // percentages from here on need no roll
    constexpr int kMaxProgramEntry = 128; // program-change rows: entry n is program n - 1
    constexpr int kMaxSequenceEntry = 4;  // sequence-command rows: entry n is sequence/variation n - 1

    // Step lengths are computed in 64 bits and kept within an int; this bound keeps every
    // intermediate product far from overflow.
    constexpr double kSampleLimit = 1099511627776.0; // 2^40

    std::int64_t truncateSamples (double samples) noexcept
    {
        if (std::isnan (samples))
            return 0;
        return (std::int64_t) std::clamp (samples, -kSampleLimit, kSampleLimit);
    }

    // A boundary that falls this little short of a whole sample is on that sample: settings stored
    // in single precision (a swing of 33 % is 0.33000001f) must not move a boundary the exact
    // values put on a whole sample. Far below anything a grid could gain from it.
    constexpr double kWholeSampleTolerance = 1.0e-6;

    // The fraction a float setting stands for, without the float's own rounding noise (0.33f is
    // 0.33 again; any fraction a user can set keeps its value).
    double cleanFraction (float f) noexcept
    {
        return std::round ((double) f * 1.0e7) * 1.0e-7;
    }

    // What the exact value leaves beyond its whole part, or 0 where the whole part was clamped.
    double fractionBeyond (double exact, int whole) noexcept
    {
        const double beyond = exact - (double) whole;
        return std::isfinite (beyond) && beyond > -1.0 && beyond < 1.0 ? beyond : 0.0;
    }

    int toIntSamples (std::int64_t samples) noexcept
    {
        return (int) std::clamp<std::int64_t> (samples, INT_MIN, INT_MAX);
    }

    // Length after a time shift of `percent` (+100 doubles, -100 halves).
    double shiftedLength (double length, float percent) noexcept
    {
        const double d = (double) percent / 100.0;
        if (d > 0.0)
            return (1.0 + d) * length;
        if (d < 0.0)
            return length / (1.0 - d);
        return length;
    }

    // Distance of ratchet re-trigger c + 1 from the step's start, for pattern m and step length L.
    std::int64_t ratchetOffset (int m, int c, int length) noexcept
    {
        const float len = (float) length;
        const float n = (float) (c + 1);
        float offset = 0.0f;
        switch (m)
        {
            case 1: offset = len * 0.5f; break;
            case 2: offset = n * (len / 3.0f); break;
            case 3: offset = n * (len * 0.25f); break;
            case 4: offset = n * (len / 5.0f); break;
            case 5: offset = len * 0.25f; break;
            case 6: offset = len * 0.75f; break;
            case 7: offset = c == 0 ? len * 0.25f : len * 0.75f; break;
            case 8: offset = c == 0 ? len * 0.25f : len * 0.5f; break;
            case 9: offset = c == 0 ? len * 0.5f : len * 0.75f; break;
            default: break;
        }
        return (std::int64_t) offset;
    }

    // Where re-trigger c + 1 of pattern m falls, as a fraction of the step (0 for none).
    double ratchetFraction (int m, int c) noexcept
    {
        const double n = (double) (c + 1);
        switch (m)
        {
            case 1: return 0.5;
            case 2: return n / 3.0;
            case 3: return n * 0.25;
            case 4: return n / 5.0;
            case 5: return 0.25;
            case 6: return 0.75;
            case 7: return c == 0 ? 0.25 : 0.75;
            case 8: return c == 0 ? 0.25 : 0.5;
            case 9: return c == 0 ? 0.5 : 0.75;
            default: return 0.0;
        }
    }

    // Controller values within their ranges, whatever a previous row command left in the field.
    float unitValue (float f) noexcept
    {
        return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; // NaN gives 0
    }

    float bipolarValue (float f) noexcept
    {
        if (std::isnan (f))
            return 0.0f;
        return std::clamp (f, -1.0f, 1.0f);
    }

    int unitToData7 (float unit) noexcept
    {
        return (int) (unit * 127.0f + 0.5f);
    }

    // The list entry chosen in a program or sequence-command row: (int)(value + 0.5), 0..maxEntry.
    int rowEntry (float value, int maxEntry) noexcept
    {
        if (! (value > 0.0f))
            return 0;
        if (value + 0.5f >= (float) maxEntry)
            return maxEntry;
        return (int) (value + 0.5f);
    }

    bool isMidiNote (int note) noexcept
    {
        return note >= 0 && note <= 127;
    }
}

std::uint64_t SequencerRandom::freshSeed() noexcept
{
    static std::atomic<std::uint64_t> instances { 0 };
    const auto now = (std::uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
    return now ^ (instances.fetch_add (1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull);
}

//==============================================================================================
void sequencer_step::copyFrom (const sequencer_step& other) noexcept
{
    relaxed_store (semit, relaxed_load (other.semit));
    relaxed_store (vol_db, relaxed_load (other.vol_db));
    relaxed_store (note_rand_prob, relaxed_load (other.note_rand_prob));
    relaxed_store (note_rand_range, relaxed_load (other.note_rand_range));
    relaxed_store (ratchet_mode, relaxed_load (other.ratchet_mode));
    relaxed_store (ratchet_rand_prob, relaxed_load (other.ratchet_rand_prob));
    relaxed_store (steptimedelta, relaxed_load (other.steptimedelta));
    relaxed_store (skipval, relaxed_load (other.skipval));
    relaxed_store (step_on_prob, relaxed_load (other.step_on_prob));
    for (int r = 0; r < kNumRows; ++r)
        relaxed_store (data2_[r], relaxed_load (other.data2_[r]));
}

//==============================================================================================
MidiSequencer::MidiSequencer()
{
    static constexpr int offsetPerIndex[kNumVariations] = { 1, -1, 2, -3 };
    for (int v = 0; v < kNumVariations; ++v)
        for (int s = 0; s < kMaxSteps; ++s)
            steps[v][s].semit = offsetPerIndex[v] * s;
}

int MidiSequencer::samplesForBeats (float rate, float beats, float tempo) noexcept
{
    if (! (tempo > 0.0f))
        tempo = 120.0f;
    const float samples = ((rate * beats) * 60.0f) / tempo;
    return toIntSamples (std::max<std::int64_t> (truncateSamples (samples), 1));
}

double MidiSequencer::exactSamplesForBeats (float rate, double beats, float tempo) noexcept
{
    if (! (tempo > 0.0f))
        tempo = 120.0f;
    return (double) rate * beats * 60.0 / (double) tempo;
}

void MidiSequencer::stepLengthChanged() noexcept
{
    const int index = beatFracIdx;
    const float beats = tarv_music::beatsForKey (index);
    beatFraction = beats;
    const float rate = sampleRate, tempo = bpm;
    const int whole = samplesForBeats (rate, beats, tempo);
    samplesPerStep = whole;
    stepFraction = fractionBeyond (exactSamplesForBeats (rate, tarv_music::exactBeatsForKey (index), tempo), whole);
    lastBeatFracIdx = index;
}

void MidiSequencer::applyTempo (float newBpm) noexcept
{
    // What is left of the step and of the bar, in exact samples from the next sample, while the
    // lengths are still those of the old tempo.
    const double stepLeft = (double) stepSamplesLeft + stepPhase;
    const double barLeft = (double) samplesPerBar.load() - 1.0 - (double) barSampleCount + barPhase + barFraction.load();

    bpm = newBpm;
    const float rate = sampleRate;
    samplesPerBeat = toIntSamples (truncateSamples (rate * 60.0f / newBpm + 0.5f));
    const int bar = toIntSamples (truncateSamples (4.0f * rate * 60.0f / newBpm + 0.5f));
    samplesPerBar = bar;
    barFraction = fractionBeyond (exactSamplesForBeats (rate, 4.0, newBpm), samplesPerBar);
    const int index = beatFracIdx;
    const float beats = tarv_music::beatsForKey (index);
    beatFraction = beats;
    const int whole = samplesForBeats (rate, beats, newBpm);
    samplesPerStep = whole;
    stepFraction = fractionBeyond (exactSamplesForBeats (rate, tarv_music::exactBeatsForKey (index), newBpm), whole);

    const double beat = exactSamplesForBeats (rate, 1.0, newBpm);
    const bool known = std::isfinite (beat) && beat > 0.0;
    const double ratio = known && beatSamples > 0.0 ? beat / beatSamples : 1.0;
    beatSamples = known ? beat : 0.0;
    if (ratio != 1.0)
        stretchRemaining (ratio, stepLeft, barLeft);
}

void MidiSequencer::stretchRemaining (double ratio, double stepLeft, double barLeft) noexcept
{
    // The step ends on the first sample at or after its stretched exact end, as the step boundary
    // places it, and carries the rest of a sample on.
    const double stepEnd = std::max (stepLeft, 0.0) * ratio;
    const double stepWhole = std::floor (stepEnd + kWholeSampleTolerance);
    if (stepWhole <= (double) (INT_MAX - 1))
    {
        stepSamplesLeft = (int) stepWhole;
        stepPhase = stepEnd - stepWhole;
    }
    else
    {
        stepSamplesLeft = INT_MAX - 1;
        stepPhase = 0.0;
    }

    // The next re-trigger falls on its fraction of the stretched step; the ones after it are
    // counted from the stretched length in whole samples, as in any step.
    stepExactLen *= ratio;
    stepLen = (int) std::clamp<std::int64_t> (truncateSamples ((double) stepLen * ratio + 0.5), 1, INT_MAX);
    if (ratchetSamplesLeft > 0)
    {
        const int mode = relaxed_load (steps[curVariation][std::clamp ((int) curStep, 0, kMaxSteps - 1)].ratchet_mode);
        const int placed = exactRatchetCountdown (mode, ratchetCount);
        // A pattern changed under way has no fraction to go by: its countdown is stretched.
        const auto stretched = truncateSamples ((double) (ratchetSamplesLeft - 1) * ratio + 0.5) + 1;
        ratchetSamplesLeft = placed > 0 ? placed : (int) std::clamp<std::int64_t> (stretched, 1, INT_MAX);
    }

    // The bar ends where its stretched end falls: the counters are set so that it wraps on that
    // sample and hands the next bar the rest of a sample, whatever the new bar's whole length.
    const int barWhole = samplesPerBar;
    const double barEnd = std::max (barLeft, 0.0) * ratio;
    double left = std::floor (barEnd + kWholeSampleTolerance);
    double rest = barEnd - left;
    const double most = barWhole < INT_MAX ? (double) barWhole : (double) barWhole - 1.0;
    if (! (left <= most))
    {
        left = most;
        rest = 0.0;
    }
    const int extra = left + 1.0 > (double) barWhole ? 1 : 0;
    barAdjust = extra;
    barSampleCount = (int) ((std::int64_t) barWhole + extra - 1 - (std::int64_t) left);
    barPhase = rest - barFraction.load() + (double) extra;
}

int MidiSequencer::exactRatchetCountdown (int pattern, int count) const noexcept
{
    const double fraction = ratchetFraction (pattern, count);
    if (! (fraction > 0.0 && fraction < 1.0))
        return 0;
    const double left = (double) stepSamplesLeft + stepPhase - stepExactLen * (1.0 - fraction);
    const double whole = std::floor (std::max (left, 0.0) + kWholeSampleTolerance);
    return whole < (double) (INT_MAX - 1) ? (int) whole + 1 : 0;
}

//==============================================================================================
// The clock

void MidiSequencer::seqAdvanceSamples (int count) noexcept
{
    while (count > 0)
    {
        seqAdvanceCurSample();
        --count;

        const int quiet = std::min (count, quietSamples());
        if (quiet <= 0)
            continue;

        skipQuietSamples (quiet);
        count -= quiet;
    }
}

// The samples that fall inside the step, before the next re-trigger and before the end of the bar,
// with no restart pending, only count.
int MidiSequencer::quietSamplesWhile (bool playing) const noexcept
{
    if (resetRequest.load() >= 0)
        return 0;
    int quiet = stepSamplesLeft;
    if (ratchetSamplesLeft > 0)
        quiet = std::min (quiet, ratchetSamplesLeft - 1);
    if (playing)
        quiet = std::min (quiet, samplesPerBar.load() + barAdjust - 1 - barSampleCount);
    return std::max (quiet, 0);
}

void MidiSequencer::consumeRestart() noexcept
{
    if (resetRequest.exchange (-1) < 0)
        return;
    stepSamplesLeft = 0;
    curStep = -1;
    barCount = 0;
    barSampleCount = 0;
    stepPhase = 0.0;
    barPhase = 0.0;
    startBar();
}

void MidiSequencer::startBar() noexcept
{
    // This bar ends on the first sample at or after its exact end.
    barAdjust = (int) std::floor (barPhase + barFraction.load() + kWholeSampleTolerance);
}

void MidiSequencer::barWrapped() noexcept
{
    barSampleCount = 0;
    const double phase = barPhase + barFraction.load() - (double) barAdjust;
    barPhase = phase > -1.0 && phase < 1.0 ? phase : 0.0;
    startBar();

    const int bars = barCount + 1;
    const int resync = resyncBars;
    if (resync > 0 && bars >= resync)
    {
        barCount = 0;
        curStep = -1;
        stepSamplesLeft = 0;
        stepPhase = barPhase; // the steps start again where the bar exactly starts
    }
    else
    {
        barCount = bars;
    }
}

void MidiSequencer::ratchetRetrigger() noexcept
{
    const int step = curStep;
    const int mode = relaxed_load (steps[curVariation][std::clamp (step, 0, kMaxSteps - 1)].ratchet_mode);
    const int done = ratchetCount;

    ratchetSamplesLeft = 0;
    if (mode >= RM_FirstPattern && mode <= RM_LastPattern)
    {
        const auto next = ratchetOffset (mode, done + 1, stepLen) - ratchetOffset (mode, done, stepLen);
        if (next > 0)
            ratchetSamplesLeft = toIntSamples (next);
    }
    ratchetCount = done + 1;

    if (seqOn != 0 && running != 0 && startConditionHolds (false))
        step_trigger (step, stepMuted != 0);
}

void MidiSequencer::stepBoundary() noexcept
{
    stepSamplesLeft = 0;
    incrCurStep (false);
    ratchetCount = 0;
    ratchetSamplesLeft = 0;

    // The step ends on the first sample at or after its exact end; what that sample lies beyond
    // the exact end is carried into the next step, so the grid never drifts.
    const auto length = newStepLength();
    stepExactLen = length.samples;
    const double end = stepPhase + length.samples;
    const double whole = std::floor (end + kWholeSampleTolerance);

    if (whole >= 1.0 && whole <= (double) INT_MAX)
    {
        stepSamplesLeft = (int) whole - 1;
        stepPhase = end - whole;
    }
    else
    {
        // A step shorter than a sample lasts one; one too long for the counter lasts as long as
        // it can. Neither carries anything on.
        stepSamplesLeft = whole >= 1.0 ? INT_MAX - 1 : 0;
        stepPhase = 0.0;
    }

    // Re-triggers fall at their fractions of the samples the step lasts, the last one before the
    // step's end.
    if (length.pattern != RM_None)
    {
        stepLen = stepSamplesLeft + 1;
        ratchetSamplesLeft = toIntSamples (ratchetOffset (length.pattern, 0, stepLen));
    }
}

MidiSequencer::StepLength MidiSequencer::newStepLength() noexcept
{
    const double nominal = std::max (1.0, (double) samplesPerStep.load() + stepFraction.load());
    const int step = curStep;
    if (step < 0)
        return { nominal, RM_None };

    const int variation = curVariation;
    const int index = std::min (step, kMaxSteps - 1);
    const sequencer_step& s = steps[variation][index];

    const float ratchetProb = relaxed_load (s.ratchet_rand_prob);
    const bool applies = ! (ratchetProb < kAlways && rollFails (ratchetProb));

    double length = nominal;
    if (applies)
    {
        length = shiftedLength (length, relaxed_load (s.steptimedelta));

        // The step after a shifted one takes up the shift, so the pair keeps its nominal total.
        if (keepDeltaTotalTime != 0)
        {
            const int before = index == 0 ? nSteps - 1 : index - 1;
            const float shiftBefore = relaxed_load (steps[variation][before].steptimedelta);
            if (shiftBefore / 100.0f != 0.0f)
                length = nominal + length - shiftedLength (nominal, shiftBefore);
        }
    }

    // Swing lengthens odd steps and shortens even ones by the same amount: a pair keeps its total.
    const double swing = cleanFraction (feel);
    length = (step % 2 == 1) ? length + length * swing : length - length * swing;
    if (! (length >= 1.0))
        length = 1.0; // a step lasts at least one sample (also after a NaN setting)
    length = std::min (length, (double) INT_MAX);
    stepLen = (int) std::clamp<std::int64_t> (truncateSamples (length + kWholeSampleTolerance), 1, INT_MAX);
    int pattern = RM_None;

    if (applies)
    {
        const int mode = relaxed_load (s.ratchet_mode);
        switch (mode)
        {
            case RM_TwoThirds:   length = length * 2.0 / 3.0; break;
            case RM_Half:        length = length / 2.0; break;
            case RM_Third:       length = length / 3.0; break;
            case RM_Quarter:     length = length / 4.0; break;
            case RM_ThreeHalves: length = length * 1.5; break;
            case RM_Double:      length = 2.0 * length; break;
            case RM_Triple:      length = 3.0 * length; break;
            case RM_Quadruple:   length = 4.0 * length; break;
            default:
                if (mode >= RM_FirstPattern && mode <= RM_LastPattern)
                    pattern = mode;
                break;
        }
    }

    return { length, pattern };
}

bool MidiSequencer::startConditionHolds (bool force) const noexcept
{
    switch (startMode.load())
    {
        case SM_NoteOn:
        case SM_NoteOnRestart: return noteOnGate != 0;
        case SM_HostTransport: return hostPlaying != 0 || force;
        case SM_MidiClock: return midiClockRun != 0 || force;
        case SM_AudioLevel: return audioTrigger != 0;
        default: return true;
    }
}

void MidiSequencer::incrCurStep (bool force) noexcept
{
    stepMuted = 0;
    if (seqOn == 0 || (running == 0 && ! force))
    {
        isPlaying = 0;
        return;
    }
    if (! startConditionHolds (force))
        return;

    const int count = nSteps;
    const int variation = curVariation;
    int step = curStep;

    const float jumpProb = randomStepProb;
    if (jumpProb > 0.001f)
    {
        const int r = rng.next();
        if (jumpProb > (float) (r % 100))
            step = r % count;
    }

    auto next = [count] (int index) { return index < count - 1 ? index + 1 : 0; };
    step = next (step);

    int skip = relaxed_load (steps[variation][step].skipval);
    float prob = relaxed_load (steps[variation][step].step_on_prob);
    for (int moves = 0; skip == STEP_Skip && moves < count; ++moves)
    {
        if (prob < kAlways && rollFails (prob))
            break;
        step = next (step);
        skip = relaxed_load (steps[variation][step].skipval);
        prob = relaxed_load (steps[variation][step].step_on_prob);
    }

    bool muted = false;
    if (skip == STEP_Mute)
        muted = true;
    else if (prob < kAlways)
        muted = rollFails (prob);

    curStep = step;
    stepMuted = muted ? 1 : 0;
    step_trigger (step, muted);
    isPlaying = force ? 0 : 1;
}

//==============================================================================================
// Triggering

int MidiSequencer::limitToScale (int offset) const noexcept
{
    const int index = scaleIdx;
    if (index < 1 || index > tarv_music::kUserScale)
        return offset;

    const int position = std::abs (offset % 12);
    const int degree = tarv_music::nearestScaleNote (index, userScaleMask, position);
    const int octaveBase = 12 * ((offset - position) / 12);
    return octaveBase + std::min (degree, 12);
}

void MidiSequencer::step_trigger (int step, bool muted, int) noexcept
{
    if (! midiOutput)
        return;

    const sequencer_step s = steps[curVariation][std::clamp (step, 0, kMaxSteps - 1)];
    const int channel = midiChan;
    const int group = midiV2Group;
    const int root = AbsSemitNote0;

    // Offsets are kept within a range where no sum below can overflow; a rest stays a rest.
    int offset = std::clamp (s.semit, sequencer_step::kMinSemit, sequencer_step::kRest);
    const bool rest = offset > kRestAbove;
    if (! rest && step >= 0 && s.note_rand_prob > 0.0001f)
    {
        if (s.note_rand_prob >= 99.99f || s.note_rand_prob > (float) (rng.next() % 100))
        {
            const int r = rng.next();
            const int range = std::clamp (s.note_rand_range, 0, sequencer_step::kRest);
            if (range > 0) // a range of 0 plays the step's own note
                offset = limitToScale (offset - range / 2 + r % range);
        }
    }

    const int note = rest ? root : root + offset;
    const bool noteExists = isMidiNote (note);
    const bool plays = ! muted && ! rest && offset <= kRestAbove && noteExists;

    const SoundingNote previous = activeNote.take();
    if (previous.note >= 0)
        emit (0x80, previous.channel, previous.note, 0, 0.0f, previous.group);

    if (plays)
    {
        float gain = std::pow (10.0f, s.vol_db / 20.0f);
        gain = unitValue (gain);
        emit (0x90, channel, note, (int) (127.0f * gain), gain, group);

        // Another thread's trigger (a forced step) may have sounded a note meanwhile: release it.
        const SoundingNote replaced = activeNote.exchange (note, channel, group);
        if (replaced.note >= 0)
            emit (0x80, replaced.channel, replaced.note, 0, 0.0f, replaced.group);
    }

    for (int r = 0; r < kNumRows; ++r)
    {
        const int command = cmd_[r];
        if (command <= 0)
            continue;
        const float f = s.data2_[r] / 100.0f;
        const int data1 = data1_[r];

        switch (command)
        {
            case PRC_Pressure:
            {
                const float u = unitValue (f);
                emit (0xD0, channel, unitToData7 (u), 0, u, group);
                break;
            }
            case PRC_PitchPerNote:
                if (noteExists)
                    emit (0x60, channel, note, 0, bipolarValue (f) * 0.5f + 0.5f, group);
                break;
            case PRC_AfterTouch:
                if (noteExists)
                {
                    const float u = unitValue (f);
                    emit (0xA0, channel, note, unitToData7 (u), u, group);
                }
                break;
            case PRC_ControlChange:
                if (data1 >= 0)
                {
                    const float u = unitValue (f);
                    emit (0xB0, channel, data1, unitToData7 (u), u, group);
                }
                break;
            case PRC_Pitch:
            {
                const float b = bipolarValue (f);
                const int bend = (int) ((b + 1.0f) * 0.5f * 16383.0f + 0.5f);
                emit (0xE0, channel, bend & 127, bend >> 7, b * 0.5f + 0.5f, group);
                break;
            }
            case PRC_RPNControl:
                if (data1 >= 0 && noteExists)
                    emit (0, channel, note, data1, unitValue (f), group);
                break;
            case PRC_ProgramChange:
            {
                const int entry = rowEntry (s.data2_[r], kMaxProgramEntry);
                if (entry >= 1)
                {
                    const int program = entry - 1;
                    if (data1 >= 0 && midiV2On == 0)
                        emit (0xB0, channel, 0, data1, 0.0f, group);
                    const int bank = std::max (data1, 0);
                    emit (0xC0, channel, program, program * (1 << 24) + bank, 0.0f, group);
                }
                break;
            }
            default:
                break;
        }
    }

    for (int r = 0; r < kNumRows; ++r)
    {
        const int command = cmd_[r];
        if (command != PRC_StartSeq && command != PRC_StopSeq && command != PRC_GotoVar)
            continue;
        // An entry beyond the last sequence or variation names none: nothing happens.
        const int entry = rowEntry (s.data2_[r], kMaxSequenceEntry + 1);
        if (entry >= 1 && entry <= kMaxSequenceEntry)
            emit (command, 0, 0, entry - 1, 0.0f, 0);
    }
}

void MidiSequencer::stopAllNotes() noexcept
{
    if (! midiOutput)
        return;
    const SoundingNote sounding = activeNote.take();
    if (sounding.note >= 0)
        emit (0x80, sounding.channel, sounding.note, 0, 0.0f, sounding.group);
}

//==============================================================================================
// Incoming notes

int MidiSequencer::handle_note_on (int note, int, float, int, float) noexcept
{
    if (! isMidiNote (note))
        return 0;

    if (recordOn != 0)
    {
        const int count = nSteps;
        const int variation = curVariation;
        int index = recordIdx;
        if (index == 0)
            AbsSemitNote0 = note;

        while (index < count && relaxed_load (steps[variation][index].semit) > kRestAbove)
            ++index;

        bool complete = true;
        if (index < count)
        {
            relaxed_store (steps[variation][index].semit, note - AbsSemitNote0);
            recordIdx = index + 1;
            complete = index + 1 >= count;
        }
        if (! complete)
            return 0;

        recordOn = 0;
        recordIdx = curStep;
        return 1;
    }

    if (seqOn != 0 && running != 0)
    {
        noteOnGate = note;
        if (startMode == SM_NoteOnRestart)
            resetRequest = 0;
    }
    else
    {
        noteOnGate = 0;
    }

    const int mode = noteOnMode;
    const int reference = transposeRef;
    if (mode == 2 && reference > 0)
        AbsSemitNote0 = AbsSemitNote0 + note - reference;
    else if (mode != 0)
        AbsSemitNote0 = note;
    return 0;
}
