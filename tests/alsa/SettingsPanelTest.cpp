// The MIDI settings panel's "TO" box on the ALSA sequencer's services (a fake sequencer).

#include "AlsaTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/AdvPanel1.h"

namespace alsatest
{
namespace
{

TEST_F (SystemMidiTest, TheToBoxListsTheSequencersPortsAndSaysSo)
{
    start();
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    Peer keys (*fake, "Keys");
    keys.port ("out", readable); // a source only: not a place to send to

    {
        TarveloAudioProcessor processor;
        processor.createMidiCtrl();
        processor.midiWrapper.acquire()->open_output (processor.midi_v2_on != 0);
        midi::flush();

        AdvancedPanel1 panel (processor);
        panel.update_UI();

        juce::StringArray headings, items;
        for (juce::PopupMenu::MenuItemIterator it (*panel.sendToCombo->getRootMenu()); it.next();)
            (it.getItem().isSectionHeader ? headings : items).add (it.getItem().text);

        EXPECT_EQ (headings, juce::StringArray ("Ports of the ALSA sequencer"));
        EXPECT_EQ (items, juce::StringArray ("All", "From Source Only", "All + Source", "Synth: in"));
        EXPECT_TRUE (panel.sendToCombo->getTooltip().contains ("ALSA sequencer"));
        EXPECT_TRUE (panel.sendToCombo->getTooltip().contains ("TarveloSource0"));

        // A synth plugged in while the panel shows: there after the refresh the processor asks for.
        Peer late (*fake, "Late Synth");
        late.port ("MIDI 1", writable);
        midi::flush();
        panel.update_UI();
        EXPECT_EQ (panel.sendToCombo->getItemText (panel.sendToCombo->getNumItems() - 1), "Late Synth: MIDI 1");
    }

    midi::flush();
}

} // namespace
} // namespace alsatest
