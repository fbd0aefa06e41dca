// The editor window: its sizes, the resize rule, and refresh requests.

#include "EditorFixture.h"

#include "platform/Log.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace uitest;

TEST (EditorWindow, OpensAtTheSavedSizeOnlyWhenBothSidesFit)
{
    struct Case { int savedW, savedH, expectedW, expectedH; juce::Rectangle<int> panel; };
    const Case cases[] = {
        { 0, 0, 1182, 886, { 0, 0, 1182, 886 } },        // a fresh instance
        { 800, 600, 800, 600, { 0, 0, 800, 600 } },
        { 1300, 886, 1182, 886, { 0, 0, 1182, 886 } },   // wider than the design
        { 800, 30, 1182, 886, { 0, 0, 1182, 886 } },     // one unusable side: the design size for both
        { 40, 600, 1182, 886, { 0, 0, 1182, 886 } },
        { 41, 41, 1182, 886, { 0, 0, 1182, 886 } },      // smaller than the readable size
        { 799, 600, 1182, 886, { 0, 0, 1182, 886 } },
        { 800, 599, 1182, 886, { 0, 0, 1182, 886 } },
        { 1182, 886, 1182, 886, { 0, 0, 1182, 886 } },
        { 1182, 887, 1182, 886, { 0, 0, 1182, 886 } },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor processor;
        processor.pluginResizedW = c.savedW;
        processor.pluginResizedH = c.savedH;
        auto editor = openEditor (processor);

        EXPECT_EQ (editor->getWidth(), c.expectedW) << c.savedW << "x" << c.savedH;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << c.savedW << "x" << c.savedH;
        EXPECT_EQ (editor->panelDesignWidth, 1182);
        EXPECT_EQ (editor->panelDesignHeight, 886);
        EXPECT_EQ (editor->controlPanel->getBounds(), c.panel);
        EXPECT_TRUE (editor->controlPanel->isVisible());
        EXPECT_EQ ((int) processor.pluginResizedW, c.panel.getWidth());
        EXPECT_EQ ((int) processor.pluginResizedH, c.panel.getHeight());
        closeEditor (processor, editor);
    }
}

TEST (EditorWindow, TakesTheSizeARestoreBringsWhetherItLandsBeforeOrAfterOpening)
{
    enum When { beforeOpening, afterOpening };
    struct Case { When when; int savedW, savedH; int openedW, openedH; int expectedW, expectedH; };
    const Case cases[] = {
        { beforeOpening, 800, 600, 0, 0, 800, 600 },
        { afterOpening, 800, 600, 0, 0, 800, 600 },      // the standalone's order
        { afterOpening, 1000, 750, 800, 600, 1000, 750 },
        { beforeOpening, 0, 0, 0, 0, 1182, 886 },        // a state without a size
        { afterOpening, 0, 0, 0, 0, 1182, 886 },
        { afterOpening, 0, 0, 800, 600, 800, 600 },      // the editor keeps its own size
        { afterOpening, 1300, 886, 800, 600, 800, 600 }, // too wide to reuse
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.when == beforeOpening ? "before " : "after ") + juce::String (c.savedW) + "x"
                           + juce::String (c.savedH) + " over " + juce::String (c.openedW) + "x" + juce::String (c.openedH);
        std::string state;
        {
            TarveloAudioProcessor saved;
            saved.pluginResizedW = c.savedW;
            saved.pluginResizedH = c.savedH;
            state = saved.getStateText();
        }

        TarveloAudioProcessor processor;
        processor.pluginResizedW = c.openedW;
        processor.pluginResizedH = c.openedH;
        const auto restore = [&] { processor.setStateInformation (state.data(), (int) state.size()); };

        // The restore lands on the message thread (and the editor, if open, takes its size in its
        // refresh after that).
        const auto landed = [&processor] { return processor.pendingStateRestores() == 0 && settle(); };

        if (c.when == beforeOpening)
        {
            restore();
            ASSERT_TRUE (pumpUntil (landed)) << label;
        }

        auto editor = openEditor (processor);

        if (c.when == afterOpening)
        {
            restore();
            ASSERT_TRUE (pumpUntil (landed)) << label;
        }

        EXPECT_EQ (editor->getWidth(), c.expectedW) << label;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << label;
        // What the instance saves is the size it shows.
        EXPECT_EQ ((int) processor.pluginResizedW, c.expectedW) << label;
        EXPECT_EQ ((int) processor.pluginResizedH, c.expectedH) << label;
        closeEditor (processor, editor);
    }
}

TEST_F (EditorFixture, ResizingKeepsThePanelBetween4To3And16To10)
{
    struct Case { int w, h; juce::Rectangle<int> panel; };
    const Case cases[] = {
        { 1000, 1000, { 0, 125, 1000, 750 } },   // taller than 4:3
        { 1600, 800, { 160, 0, 1280, 800 } },    // wider than 1.6:1
        { 1182, 886, { 0, 0, 1182, 886 } },
        { 800, 600, { 0, 0, 800, 600 } },
        { 1200, 800, { 0, 0, 1200, 800 } },      // 1.5: between the two
        { 40, 40, { 0, 5, 40, 30 } },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (panel().getBounds(), c.panel) << c.w << "x" << c.h;
        EXPECT_EQ ((int) processor->pluginResizedW, c.panel.getWidth()) << c.w << "x" << c.h;
        EXPECT_EQ ((int) processor->pluginResizedH, c.panel.getHeight()) << c.w << "x" << c.h;
    }
}

TEST_F (EditorFixture, AnEmptyWindowLaysOutNothingAndKeepsTheStoredSize)
{
    editor->setSize (800, 600);
    const auto startBounds = panel().startButton->getBounds();

    for (const auto& size : { juce::Point<int> (0, 600), juce::Point<int> (800, 0), juce::Point<int> (0, 0) })
    {
        editor->setBounds (0, 0, size.x, size.y);
        EXPECT_EQ ((int) processor->pluginResizedW, 800);
        EXPECT_EQ ((int) processor->pluginResizedH, 600);
        EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
        EXPECT_EQ (panel().startButton->getBounds(), startBounds);
    }

    // The panel itself copes with a size of nothing too.
    panel().setSize (0, 0);
    EXPECT_EQ (panel().startButton->getBounds(), startBounds);
}

TEST_F (EditorFixture, ResizeLimitsAndNoParameterMapping)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // Never smaller than the size at which every text stays readable.
    EXPECT_EQ (constrainer->getMinimumWidth(), 800);
    EXPECT_EQ (constrainer->getMinimumHeight(), 600);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1772);
    EXPECT_TRUE (editor->isResizable());

    juce::Rectangle<int> bounds (0, 0, 3000, 3000);
    constrainer->checkBounds (bounds, {}, {}, false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), 1600);
    EXPECT_EQ (bounds.getHeight(), 1772);

    bounds = { 0, 0, 290, 104 };
    constrainer->checkBounds (bounds, {}, {}, false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), 800);
    EXPECT_EQ (bounds.getHeight(), 600);

    EXPECT_EQ (editor->getControlParameterIndex (*panel().startButton), -1);
    EXPECT_EQ (editor->getControlParameterIndex (panel()), -1);
}

// A resize is stored, and writes nothing to the log (a drag of the corner makes many).
TEST_F (EditorFixture, ResizeIsStoredAndNotLogged)
{
    platform::log::CaptureSink log;
    editor->setSize (1000, 700);
    editor->setSize (800, 600);
    EXPECT_EQ (log.count ("resize"), 0);
    EXPECT_EQ ((int) processor->pluginResizedW, 800);
    EXPECT_EQ ((int) processor->pluginResizedH, 600);
}

TEST_F (EditorFixture, RefreshRequestsFromAnyThreadFoldIntoOneDelivery)
{
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isUpdatePending(); }));
    const int before = editor->refreshDeliveries;

    // On the message thread a request asks at once; more fold into the one pending delivery.
    for (int i = 0; i < 50; ++i)
        processor->triggerUI();
    EXPECT_TRUE (editor->isUpdatePending());
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isUpdatePending(); }));
    EXPECT_EQ (editor->refreshDeliveries, before + 1);

    // Other threads only raise a flag (no lock, no message); the processor's timer turns it into one
    // delivery. Nothing is pumped meanwhile, so the timer runs only where this test calls it.
    const int requests = processor->uiRefreshRequests;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([this] { for (int i = 0; i < 1000; ++i) processor->triggerUI(); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (processor->uiRefreshRequests - requests, 4000);
    EXPECT_FALSE (editor->isUpdatePending());
    processor->timerCallback();
    EXPECT_TRUE (editor->isUpdatePending());
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isUpdatePending(); }));
    EXPECT_EQ (editor->refreshDeliveries, before + 2);

    // The flag was taken: the next tick delivers nothing.
    processor->timerCallback();
    EXPECT_FALSE (editor->isUpdatePending());
}

TEST (EditorWindow, TheRefreshHookGoesWithTheEditor)
{
    TarveloAudioProcessor processor;
    auto first = openEditor (processor);
    EXPECT_TRUE (processor.hasEditorRefresh());
    closeEditor (processor, first);

    // No editor: no hook, and a request reaches nothing (the deleted editor least of all).
    EXPECT_FALSE (processor.hasEditorRefresh());
    processor.triggerUI();
    EXPECT_TRUE (settle());

    auto second = openEditor (processor);
    EXPECT_TRUE (processor.hasEditorRefresh());
    ASSERT_TRUE (pumpUntil ([&second] { return ! second->isUpdatePending(); }));
    const int before = second->refreshDeliveries;
    processor.triggerUI();
    ASSERT_TRUE (pumpUntil ([&second] { return ! second->isUpdatePending(); }));
    EXPECT_EQ (second->refreshDeliveries, before + 1);
    closeEditor (processor, second);
    EXPECT_FALSE (processor.hasEditorRefresh());
}
