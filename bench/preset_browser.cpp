// The preset browser with 1,000 and 10,000 user presets (and 48 factory presets), laid out either
// each in a folder of its own (the widest first column) or in a tree three folders deep: opening it
// (the owner's feed and selection, then showing and painting it) and each kind of column click.
// Goals: at most 10 ms with 1,000 presets, at most 50 ms with 10,000.

#include "platform/UserDefaults.h"
#include "ui/panels/PresetPanel.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::String factoryFolder = "/usr/share/tarvelo/factory";
const juce::String userFolder = "/home/ann/.local/share/Tarvelo/userPresets";

enum Shape
{
    ownFolders = 0, // "Folder 00042/Preset"
    tree = 1        // "Group 03/Sub 07/Part 02/Preset 004"
};

struct Presets
{
    std::set<juce::String> user, factory;
    juce::String current;         // a user preset deep in the set
    juce::String firstFolder;     // two entries of the first column
    juce::String otherFolder;

    Presets (int count, Shape shape)
    {
        for (int i = 0; i < count; ++i)
            user.insert (shape == ownFolders ? juce::String::formatted ("Folder %05d/Preset", i)
                                             : juce::String::formatted ("Group %02d/Sub %02d/Part %02d/Preset %03d", i % 10,
                                                                        (i / 10) % 10, (i / 100) % 10, i / 1000));

        for (int f = 0; f < 48; ++f)
            factory.insert (factoryFolder + juce::String::formatted ("/Cat %d/Factory %02d", f % 6, f));

        current = *std::prev (user.end());
        firstFolder = current.upToFirstOccurrenceOf ("/", true, false);
        otherFolder = user.begin()->upToFirstOccurrenceOf ("/", true, false);
    }
};

struct Fixture
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };
    Presets presets;
    juce::Component host;
    juce::Image canvas { juce::Image::ARGB, PresetPanel::designWidth, PresetPanel::designHeight, true,
                         juce::SoftwareImageType() };

    Fixture (const benchmark::State& state) : presets ((int) state.range (0), (Shape) state.range (1))
    {
        host.setSize (1182, 886);
    }

    void feed (PresetPanel& p, const std::set<juce::String>& user)
    {
        p.setSelectedPreset (presets.current, -1);
        p.feed (userFolder, user, factoryFolder, presets.factory, {});
    }

    void paint (PresetPanel& p)
    {
        juce::Graphics g (canvas);
        p.paintEntireComponent (g, true);
    }

    // A panel as its owner builds it: hidden, on the owner, fed once.
    std::unique_ptr<PresetPanel> builtPanel()
    {
        auto p = std::make_unique<PresetPanel>();
        host.addChildComponent (*p);
        p->setBounds (21, 129, PresetPanel::designWidth, PresetPanel::designHeight);
        feed (*p, presets.user);
        return p;
    }
};

// "BRSR": the owner feeds the panel (nothing changed since the last feed) and shows it.
void openBrowser (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();

    for (auto _ : state)
    {
        p->setVisible (true);
        f.feed (*p, f.presets.user);
        f.paint (*p);
        state.PauseTiming();
        p->setVisible (false);
        state.ResumeTiming();
    }
}

// The first feed of a fresh panel, shown and painted: all names arrive at once.
void firstFeedAndOpen (benchmark::State& state)
{
    Fixture f (state);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = std::make_unique<PresetPanel>();
        f.host.addChildComponent (*p);
        p->setBounds (21, 129, PresetPanel::designWidth, PresetPanel::designHeight);
        state.ResumeTiming();

        f.feed (*p, f.presets.user);
        p->setVisible (true);
        f.paint (*p);

        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
}

// A feed after a preset was saved: one more name, the columns refilled.
void feedWithANewPreset (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();
    auto more = f.presets.user;
    more.insert (f.presets.current + " 2");
    bool withNew = false;

    for (auto _ : state)
    {
        withNew = ! withNew;
        f.feed (*p, withNew ? more : f.presets.user);
    }
}

// The owner's poll asking whether a feed would change anything, when nothing changed: what keeps
// the 200 ms poll from feeding the panel over and over.
void pollWithoutChange (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();
    const auto userNames = f.presets.user; // the owner's own copy

    for (auto _ : state)
        benchmark::DoNotOptimize (p->feedChanges (userFolder, userNames, factoryFolder, f.presets.factory, {}));

    if (p->feedChanges (userFolder, userNames, factoryFolder, f.presets.factory, {}))
        state.SkipWithError ("an unchanged feed counts as a change");
}

// A folder of the first column: the second column fills.
void clickFirstColumnFolder (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();
    p->setVisible (true);
    int n = 0;

    for (auto _ : state)
    {
        const auto& folder = (++n % 2) == 0 ? f.presets.firstFolder : f.presets.otherFolder;
        p->columnItemClicked (0, 0, folder, 0);
        f.paint (*p);
    }
}

// A folder of the last column: all three columns refill one level further down.
void clickLastColumnFolder (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();
    p->setVisible (true);
    const auto path = p->levelPath;

    for (auto _ : state)
    {
        state.PauseTiming();
        p->levelPath = path;
        p->firstLevel = 0;
        p->update_UI();
        const auto folder = p->columnModels[2].items.empty() ? juce::String() : p->columnModels[2].items.front().name;
        state.ResumeTiming();

        p->columnItemClicked (2, 0, folder, 0);
        f.paint (*p);
    }

    if (p->firstLevel != 1)
        state.SkipWithError ("the last column held no folder");
}

// A preset: the columns after it empty and the owner hears of it.
void clickPreset (benchmark::State& state)
{
    Fixture f (state);
    auto p = f.builtPanel();
    p->setVisible (true);
    int reported = 0;
    p->onPresetSelected = [&reported] (juce::String, int, int) { ++reported; };
    const auto level = (int) p->levelPath.size() - 1 - p->firstLevel;
    const auto name = p->levelPath.back();

    for (auto _ : state)
    {
        p->selectedPreset = {};
        p->columnItemClicked (level, 0, name, 2);
        f.paint (*p);
    }

    if (reported == 0)
        state.SkipWithError ("no preset was reported");
}

void shapes (benchmark::internal::Benchmark* b)
{
    for (int count : { 1000, 10000 })
        for (int shape : { ownFolders, tree })
            b->Args ({ count, shape });
    b->ArgNames ({ "presets", "tree" })->Unit (benchmark::kMillisecond);
}

// Only the tree has folders below the third level.
void treeOnly (benchmark::internal::Benchmark* b)
{
    for (int count : { 1000, 10000 })
        b->Args ({ count, tree });
    b->ArgNames ({ "presets", "tree" })->Unit (benchmark::kMillisecond);
}

} // namespace

BENCHMARK (openBrowser)->Apply (shapes);
BENCHMARK (firstFeedAndOpen)->Apply (shapes);
BENCHMARK (feedWithANewPreset)->Apply (shapes);
BENCHMARK (pollWithoutChange)->Apply (shapes);
BENCHMARK (clickFirstColumnFolder)->Apply (shapes);
BENCHMARK (clickLastColumnFolder)->Apply (treeOnly);
BENCHMARK (clickPreset)->Apply (shapes);
