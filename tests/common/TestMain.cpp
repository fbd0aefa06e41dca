#include "common/CaseHome.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testhome::isolateThisCase (argc, argv);
    ::testing::InitGoogleTest (&argc, argv);

    // Listing the cases (as ctest does before it runs them) needs nothing of JUCE.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // JUCE's leak detector and message manager expect an initialised GUI subsystem; it needs no
    // display.
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
