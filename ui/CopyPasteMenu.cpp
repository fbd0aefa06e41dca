/*
 * Builds the Copy/P pop-up menu and carries out its items. build fixes the sequence and variation
 * when it runs, and it binds each item's action to perform. perform dispatches by item id either
 * to the sequence copy and paste here or to the processor's variation copy and paste. Both
 * sequence operations work on a scratch MidiSequencer. Copy fills it from the processor and writes
 * it, with the sequence's parameters, as text into seqClipboard. Paste fills it from the target,
 * overlays the parsed text and hands it back.
 */
#include "ui/CopyPasteMenu.h"

#include "platform/Log.h"
#include "processor/PluginProcessor.h"

#include <memory>

using namespace tarvelo_params;

namespace
{
constexpr const char* sequencePrefix = "S";

// Accepts 0 to kNumSequences − 1. build, copySequence and pasteSequence each reject anything else
// before indexing sequencers.
bool validSequence (int seq) noexcept
{
    return seq >= 0 && seq < kNumSequences;
}
} // namespace

juce::PopupMenu CopyPasteMenu::build (TarveloAudioProcessor& processor, int seq, int variation, juce::Component& guard,
                                      std::function<void()> after)
{
    juce::PopupMenu menu;

    if (! validSequence (seq))
        return menu;

    const auto add = [&] (int id, const juce::String& text, bool enabled)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.isEnabled = enabled;
        // The guard is held through a SafePointer, so an item chosen after the guard was deleted
        // does nothing. seq and variation are copied into the action, and processor is held by
        // reference.
        item.action = [safe = juce::Component::SafePointer<juce::Component> (&guard), &processor, id, seq, variation, after]
        {
            if (safe == nullptr)
                return;

            perform (processor, id, seq, variation);

            if (after)
                after();
        };
        menu.addItem (std::move (item));
    };

    // A clipboard shorter than two characters counts as empty, which is the same first test
    // pasteSequence makes.
    const bool haveSequence = processor.seqClipboard.length() >= 2;
    const bool haveVariation = processor.sequencers[(size_t) seq].copiedVariation.load() >= 0;

    add (copySequenceId, "Copy Current Sequencer (" + juce::String (seq + 1) + ")", true);
    for (int t = 0; t < kNumSequences; ++t)
        add (firstPasteSequenceId + t, "Paste in Sequencer " + juce::String (t + 1), haveSequence);

    menu.addSeparator();

    add (copyVariationId, "Copy Current Variation (" + juce::String (variation + 1) + ")", true);
    for (int w = 0; w < MidiSequencer::kNumVariations; ++w)
        add (firstPasteVariationId + w, "Paste in Variation " + juce::String (w + 1), haveVariation);

    return menu;
}

void CopyPasteMenu::perform (TarveloAudioProcessor& processor, int id, int seq, int variation)
{
    // Paste ids map back by subtraction: id 4 pastes into sequence index 2 (4 −
    // firstPasteSequenceId). Alt mode keeps the target's parameters.
    if (id == copySequenceId)
        copySequence (processor, seq);
    else if (id >= firstPasteSequenceId && id < firstPasteSequenceId + kNumSequences)
        pasteSequence (processor, id - firstPasteSequenceId, processor.altMode.load() != 0);
    else if (id == copyVariationId)
        processor.copyVariation (seq, variation);
    else if (id >= firstPasteVariationId && id < firstPasteVariationId + MidiSequencer::kNumVariations)
        processor.pasteVariation (seq, id - firstPasteVariationId);
}

void CopyPasteMenu::copySequence (TarveloAudioProcessor& processor, int seq)
{
    if (! validSequence (seq))
        return;

    auto records = std::make_unique<MidiSequencer>();
    processor.copySequenceRecords (seq, *records);

    state_json::TextWriter text (128 * 1024);
    records->writeState (text, sequencePrefix);

    // Only this sequence's keys are written, from seqKey (seq, 0) up to the next sequence's first
    // key. Each goes under its host id, so pasteSequence can find it by name.
    for (const auto& [key, def] : sParameterDefs)
        if (key >= seqKey (seq, 0) && key < seqKey (seq + 1, 0))
            text.addDouble ({}, def.id.toStdString(), processor.parameterValue (key, 0.0f));

    processor.seqClipboard = juce::String::fromUTF8 (text.finish().c_str());
}

bool CopyPasteMenu::pasteSequence (TarveloAudioProcessor& processor, int target, bool keepParameters)
{
    if (! validSequence (target) || processor.seqClipboard.length() < 2)
        return false;

    const auto state = state_json::PropertyMap::parse (processor.seqClipboard);

    if (! state.isObject())
    {
        // Text that does not parse to an object is logged with the parser's problem. The target is
        // left unchanged.
        platform::log::warning ("\n%s sequence clipboard not pasted : %s\n", "Tarvelo", state.problem().toRawUTF8());
        return false;
    }

    // The target's own records first, so that whatever the text lacks stays as it was.
    auto records = std::make_unique<MidiSequencer>();
    processor.copySequenceRecords (target, *records);
    records->readState (state, sequencePrefix);
    processor.pasteSequenceRecords (target, *records);

    if (! keepParameters)
    {
        // Only the copied sequence's ids are in the text; each lands on the same row of the target.
        for (const auto& [key, def] : sParameterDefs)
        {
            if (key < kFirstSeqKey)
                continue;

            // Ids of sequences other than the copied one are absent from the text, so find gives
            // null and they are skipped. Only numeric or boolean values are assigned.
            if (const auto* value = state.find (def.id.toStdString()); value != nullptr && (value->isDouble() || value->isInt() || value->isInt64() || value->isBool()))
                processor.assignParameter (seqKey (target, rowOfKey (key)), (float) (double) *value);
        }
    }

    processor.triggerUI();
    return true;
}
