// The control panel's sequence and variation copy and paste.

#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/CopyPasteMenu.h"

juce::PopupMenu ControlPanel::copyPasteMenu()
{
    // The sequence and variation current now: the items act on these even if the host switches
    // sequence while the menu is open.
    const int seq = processor.currentSequence();
    const int variation = processor.sequencers[(size_t) seq].curVariation.load();

    return CopyPasteMenu::build (processor, seq, variation, *this, [safe = juce::Component::SafePointer<ControlPanel> (this)]
    {
        if (safe != nullptr)
            safe->update_UI();
    });
}

void ControlPanel::showCopyPasteMenu()
{
    if (const int raw = processor.curSequence.load(); raw < 0 || raw >= tarvelo_params::kNumSequences)
        return;

    auto menu = copyPasteMenu();
    menu.setLookAndFeel (&forcePopupsLnf);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (copyPasteButton.get()),
                        [safe = juce::Component::SafePointer<ControlPanel> (this)] (int)
                        {
                            if (safe != nullptr)
                                safe->update_UI();
                        });
}
