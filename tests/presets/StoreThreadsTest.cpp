#include "PresetTestSupport.h"

#include <thread>
#include <vector>

using namespace presets_test;

namespace
{

// The host saves its state, and MIDI-CI reports the current program, on threads of their own while
// the editor renames, loads and saves presets on the message thread.
TEST (PresetStoreThreads, TheCurrentPresetTextsAreSafeToReadAnywhere)
{
    PresetHandler store (nullptr);
    std::atomic<bool> stop { false };
    std::vector<std::thread> readers;
    std::atomic<int> passes { 0 };

    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&]
        {
            // At least one pass each, however late the thread starts.
            do
            {
                const auto name = store.getCurPresetName();
                const auto comment = store.getPresetComment();
                const auto author = store.getPresetMadeBy();
                EXPECT_TRUE (name.isEmpty() || name.startsWith ("Live/Take "));
                EXPECT_TRUE (comment.isEmpty() || comment.startsWith ("comment "));
                EXPECT_TRUE (author.isEmpty() || author.startsWith ("author "));
                store.mModifiedCount.fetch_add (1, std::memory_order_relaxed);
                passes.fetch_add (1, std::memory_order_relaxed);
                (void) store.mCurPresetIndex.load (std::memory_order_relaxed);
            } while (! stop.load());
        });

    for (int i = 0; i < 2000; ++i)
    {
        store.setCurPresetName ("Live/Take " + juce::String (i));
        store.setPresetComment ("comment " + juce::String (i));
        store.setPresetMadeBy ("author " + juce::String (i));
        store.mCurPresetIndex.store (i, std::memory_order_relaxed);
    }

    stop = true;
    for (auto& t : readers)
        t.join();

    EXPECT_EQ (store.getCurPresetName(), "Live/Take 1999");
    EXPECT_EQ (store.mModifiedCount.load(), passes.load()); // no edit count lost between the threads
}

} // namespace
