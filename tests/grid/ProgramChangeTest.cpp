// A Program Change row edited on the grid sends the program its combo shows.

#include "GridTestSupport.h"

#include "processor/ProcessorTestSupport.h"

using namespace gridtest;

TEST (GridProgramChange, TheRowSendsTheProgramItShows)
{
    // Each case pairs a combo item with the program byte it should send; "-" means the row sends
    // no Program Change at all.
    const struct { const char* item; int program; } cases[] = { { "0", 0 }, { "5", 5 }, { "127", 127 }, { "-", -1 } };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        proctest::Host host (p);
        SeqPanelB grid (p);
        SeqColMargin margin (p);

        // JUCE combo ids are offset by one because id 0 means no selection. Choosing Program
        // Change here makes column 0's parCombo2 list programs.
        margin.commandCombos[2]->setSelectedId (PRC_ProgramChange + 1, juce::sendNotificationSync);
        grid.update_UI();
        auto& combo = *grid.columns[0]->parCombo2;
        ASSERT_TRUE (combo.isVisible());

        int id = 0;
        // Finds the item by its text; with no match id stays 0, which clears the selection and
        // fails the text check below.
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText (i) == c.item)
                id = combo.getItemId (i);
        combo.setSelectedId (id, juce::sendNotificationSync);
        grid.update_UI();
        EXPECT_EQ (combo.getText(), c.item);

        proctest::start (p);
        host.run (8);   // step 1 plays at the start

        const auto sent = host.withStatus (0xC0);
        if (c.program < 0)
        {
            EXPECT_TRUE (sent.empty()) << c.item;
            continue;
        }
        // Exactly one Program Change for step 1: status byte and program byte, two bytes in all.
        ASSERT_EQ (sent.size(), 1u) << c.item;
        ASSERT_EQ (sent[0].bytes.size(), 2u);
        EXPECT_EQ ((int) sent[0].bytes[1], c.program) << c.item;
        // The byte sent, printed as a number, must read as the combo shows it.
        EXPECT_EQ (juce::String ((int) sent[0].bytes[1]), combo.getText());
    }
}
