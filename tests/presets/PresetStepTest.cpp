/*
 * Checks how PresetHandler converts between preset names and indexes, and which preset stepping
 * forward or back picks. SteppingStore builds four factory and five user presets and wraps
 * setCurPresetName plus findPresetStep, so each case is a current name, a direction and the
 * expected target. User presets take indexes from 0 and factory presets from F. Stepping stays
 * inside the list, category filter or set list it starts in. loadNextUserPreset and
 * loadPrevUserPreset are checked for how they move the set-list row and, without a processor, for
 * loading nothing.
 */
#include "PresetTestSupport.h"

using namespace presets_test;

namespace
{

constexpr int F = PresetHandler::kFactoryPresetIndexBase;

// Factory (in index order) Bass/Deep, Bass/Warm, Init, Keys/Rhodes; user A, B, Bass/Sub, C, Live/Lead.
struct SteppingStore : PresetFolders
{
    // As a member after the PresetFolders base, the handler is built once the temporary folders
    // and their override exist; the constructor fills them before startPresetStore scans.
    PresetHandler store { nullptr };

    SteppingStore()
    {
        addFactory ({ "Bass/Deep.json", "Bass/Warm.json", "Keys/Rhodes.json", "Init.json" });
        addUser ({ "A.json", "B.json", "C.json", "Bass/Sub.json", "Live/Lead.json" });
        store.startPresetStore();
    }

    // The name stepping would load next (1) or before (-1), or "<none>".
    juce::String step (const juce::String& current, int direction)
    {
        store.setCurPresetName (current);
        const auto target = store.findPresetStep (direction);
        return target ? target->name : juce::String ("<none>");
    }
};

// Indexes follow set order: user A is 0 and Live/Lead is 4. Factory full paths sort as Bass/Deep,
// Bass/Warm, Init, Keys/Rhodes, so Init is F+2.
TEST (PresetIndexes, NamesAndIndexesConvertBothWays)
{
    SteppingStore s;
    auto& store = s.store;

    EXPECT_EQ (store.getUserPresetIndx ("A"), 0);
    EXPECT_EQ (store.getUserPresetIndx ("Live/Lead"), 4);
    EXPECT_EQ (store.getUserPresetIndx (s.factoryName ("Bass/Deep")), F + 0);
    EXPECT_EQ (store.getUserPresetIndx (s.factoryName ("Init")), F + 2);
    EXPECT_EQ (store.getUserPresetIndx ("Nope"), -1);
    EXPECT_EQ (store.getUserPresetIndx (""), -1);

    // A factory path saved by a copy of the plug-in installed elsewhere.
    EXPECT_EQ (store.getUserPresetIndx ("/Volumes/Old/Tarvelo.component/Contents/Resources/factory/Bass/Warm"), F + 1);
    EXPECT_EQ (store.getUserPresetIndx ("/Volumes/Old/Tarvelo.component/Contents/Resources/factory/Bass/Cold"), -1);

    // getUserPresetName inverts the mapping. -1, F+4 (past four factory presets) and 5 (past five
    // user presets) give an empty name.
    EXPECT_EQ (store.getUserPresetName (2), "Bass/Sub");
    EXPECT_EQ (store.getUserPresetName (F + 3), s.factoryName ("Keys/Rhodes"));
    EXPECT_EQ (store.getUserPresetName (-1), "");
    EXPECT_EQ (store.getUserPresetName (F + 4), "");
    EXPECT_EQ (store.getUserPresetName (5), "");

    EXPECT_EQ (store.getFullPathOfPreset ("Live/Lead"), s.user.getFullPathName() + "/Live/Lead.json");
}

// Inserts F+1 zero-padded names, so set order equals number order. Position F-1 still resolves,
// while position F would collide with the first factory index and is expected to give -1.
TEST (PresetIndexes, UserPositionsBeyondTheFactoryBaseAreNotAddressable)
{
    PresetHandler store (nullptr);
    for (int i = 0; i <= F; ++i)
        store.mUserPresets.insert (juce::String::formatted ("p%05d", i));

    EXPECT_EQ (store.getUserPresetIndx ("p09999"), F - 1);
    EXPECT_EQ (store.getUserPresetIndx ("p10000"), -1);
}

TEST (PresetStepping, FollowsTheFolderListsWithoutWrappingOrCrossing)
{
    SteppingStore s;
    const auto deep = s.factoryName ("Bass/Deep");
    const auto init = s.factoryName ("Init");
    const auto warm = s.factoryName ("Bass/Warm");
    const auto rhodes = s.factoryName ("Keys/Rhodes");

    struct Case
    {
        juce::String current;
        int direction;
        juce::String expected;
    };

    // In plain mode, stepping walks the sorted user list or the sorted factory list and stops at
    // either end. A bare name that is not a user preset is tried as a factory preset, so
    // "Bass/Warm" behaves like the full factory path.
    const Case cases[] = {
        { "B", 1, "Bass/Sub" },
        { "Bass/Sub", 1, "C" },
        { "B", -1, "A" },
        { "A", -1, "<none>" },      // no wrapping
        { "Live/Lead", 1, "<none>" }, // the last user preset does not lead into the factory list
        { "C", 1, "Live/Lead" },
        { init, 1, rhodes },
        { warm, 1, init },
        { deep, -1, "<none>" },
        { rhodes, 1, "<none>" },
        { "Bass/Warm", 1, init },     // not a user preset: looked up below the factory folder
        { "Bass/Warm", -1, deep },
        { "/elsewhere/Mine.json", 1, "<none>" }, // an external file
        { "", 1, deep },              // no current preset: the first of the menu's list
        { "", -1, "Live/Lead" },      // and the last
    };

    for (const auto& c : cases)
        EXPECT_EQ (s.step (c.current, c.direction), c.expected) << c.current << " " << c.direction;
}

TEST (PresetStepping, WithoutACurrentPresetNextTakesTheFirstAndPrevTheLast)
{
    // The presets menu lists the factory presets first, then the user presets.
    struct Case { const char* what; bool factory, user; const char* next; const char* prev; };
    const Case cases[] = {
        { "both lists", true, true, "factory:Bass/Deep", "Live/Lead" },
        { "factory only", true, false, "factory:Bass/Deep", "factory:Keys/Rhodes" },
        { "user only", false, true, "A", "Live/Lead" },
        { "no presets", false, false, "<none>", "<none>" },
    };

    for (const auto& c : cases)
    {
        PresetFolders folders;
        if (c.factory)
            folders.addFactory ({ "Bass/Deep.json", "Bass/Warm.json", "Keys/Rhodes.json", "Init.json" });
        if (c.user)
            folders.addUser ({ "A.json", "B.json", "Live/Lead.json" });
        PresetHandler store (nullptr);
        store.startPresetStore();

        // "factory:" marks a name to be turned into a full factory path, because each
        // PresetFolders has its own temporary root.
        const auto expected = [&folders] (juce::String name)
        {
            return name.startsWith ("factory:") ? folders.factoryName (name.fromFirstOccurrenceOf (":", false, false)) : name;
        };
        const auto step = [&store] (int direction)
        {
            // The current name is cleared before each step, so next and prev both start from no
            // preset.
            store.setCurPresetName ({});
            const auto target = store.findPresetStep (direction);
            return target ? target->name : juce::String ("<none>");
        };
        EXPECT_EQ (step (1), expected (c.next)) << c.what;
        EXPECT_EQ (step (-1), expected (c.prev)) << c.what;
    }

    // With a category, its first and last; in set-list mode with no row chosen, the first and last row.
    SteppingStore s;
    s.store.setProgFilterCategUnprotected ("Bass", -1);
    EXPECT_EQ (s.step ("", 1), s.factoryName ("Bass/Deep"));
    EXPECT_EQ (s.step ("", -1), s.factoryName ("Bass/Warm")); // Deep, Sub, Warm by base name

    // Each set-list entry pairs an index with its text. Position -1 means no row is chosen, so
    // next is expected to give row 0 and prev the last row.
    s.store.mSetList = { { s.store.getUserPresetIndx ("C"), "C" }, { s.store.getUserPresetIndx ("B"), "B" } };
    // An empty category with 0 selects set-list mode; the set-list test below checks that this
    // gives mode 2.
    s.store.setProgFilterCategUnprotected ("", 0);
    s.store.mSetListPos = -1;
    auto first = s.store.findPresetStep (1);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->name, "C");
    EXPECT_EQ (first->setListRow, 0);
    auto last = s.store.findPresetStep (-1);
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->name, "B");
    EXPECT_EQ (last->setListRow, 1);
}

// A user Bass/Warm is added and read in. In the filter, each base name appears once with one
// index, and the user preset takes the place of the factory one. Stepping moves Deep, Sub, Warm,
// where Warm resolves to the user file. A preset outside the category has no step. Choosing All
// returns to mode 0 and plain stepping.
TEST (PresetStepping, TheCategoryFilterStepsThroughItsPresetsByBaseName)
{
    SteppingStore s;
    s.addUser ({ "Bass/Warm.json" }); // shares its base name with a factory preset
    s.store.getUserPresetNames (1);
    s.store.setProgFilterCategUnprotected ("Bass", -1);

    EXPECT_EQ (s.store.mFilterMode, 1);
    EXPECT_EQ (listOf (s.store.mFilteredPresets), (std::vector<juce::String> { "Deep", "Sub", "Warm" }));
    EXPECT_EQ (s.store.mFilteredPresetIndexes["Deep"], F + 0);
    EXPECT_EQ (s.store.mFilteredPresetIndexes["Warm"], s.store.getUserPresetIndx ("Bass/Warm")); // the user one wins

    EXPECT_EQ (s.step (s.factoryName ("Bass/Deep"), 1), "Bass/Sub");
    EXPECT_EQ (s.step ("Bass/Sub", 1), "Bass/Warm");
    EXPECT_EQ (s.step ("Bass/Warm", 1), "<none>");
    EXPECT_EQ (s.step ("Bass/Sub", -1), s.factoryName ("Bass/Deep"));
    EXPECT_EQ (s.step ("A", 1), "<none>"); // not in the category

    s.store.setProgFilterCategUnprotected ("All", -1);
    EXPECT_EQ (s.store.mFilterMode, 0);
    EXPECT_EQ (s.step ("A", 1), "B");
}

// Set-list stepping follows mSetListPos, not the current name. From row 0 the next row is Gone,
// whose index -1 gives an empty name but still a row. Each loadNextUserPreset advances the row
// even though nothing loads.
TEST (PresetStepping, SetListModeMovesTheRowWhateverTheLoadGives)
{
    SteppingStore s;
    auto& store = s.store;
    store.mSetList = { { store.getUserPresetIndx ("C"), "C" },
                       { -1, "Gone" },
                       { store.getUserPresetIndx (s.factoryName ("Init")), "factory/Init" } };
    store.setProgFilterCategUnprotected ("", 0);
    EXPECT_EQ (store.mFilterMode, 2);
    EXPECT_EQ (store.mFilterCategory, "SetList");

    store.mSetListPos = 0;
    auto next = store.findPresetStep (1);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->name, ""); // a row whose preset was not found
    EXPECT_EQ (next->setListRow, 1);

    store.loadNextUserPreset();
    EXPECT_EQ (store.mSetListPos, 1);
    store.loadNextUserPreset();
    EXPECT_EQ (store.mSetListPos, 2);

    // At the last row set-list stepping stops; the entry texts act as the filter then.
    store.setCurPresetName (s.factoryName ("Init"));
    EXPECT_FALSE (store.findPresetStep (1).has_value());
    store.loadNextUserPreset();
    EXPECT_EQ (store.mSetListPos, 2);

    // Prev moves the row from 2 to 1, and a further prev step is expected to target row 0, "C".
    store.loadPrevUserPreset();
    EXPECT_EQ (store.mSetListPos, 1);
    const auto previous = store.findPresetStep (-1);
    ASSERT_TRUE (previous.has_value());
    EXPECT_EQ (previous->name, "C");
    EXPECT_EQ (previous->setListRow, 0);
}

// Without a processor, the load calls are expected to leave the current name as it was, and
// loadUserPreset to report -1.
TEST (PresetStepping, AStoreWithoutAProcessorLoadsNothing)
{
    SteppingStore s;
    s.store.setCurPresetName ("B");
    s.store.loadNextUserPreset();
    s.store.loadPrevUserPreset();
    EXPECT_EQ (s.store.getCurPresetName(), "B");
    EXPECT_EQ (s.store.loadUserPreset ("A"), -1);
}

} // namespace
