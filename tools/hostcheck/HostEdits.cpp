#include "HostEdits.h"

#include "HostedPlugin.h"
#include "ScreenPointer.h"

#include "../../tests/common/StateChangeEar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Where the editor is clicked, in the editor at its design size (its control panel at its origin):
// the first step's skip LED, whose click area in the step grid is 61 x 41 at (157, 277). With MUTE
// chosen, as at first, a click there mutes the step.
constexpr int editorWidth = 1182, editorHeight = 886;
const juce::Rectangle<int> skipLed { 157, 277, 61, 41 };

// How long the host watches for a word it must not hear: the plug-in's message thread makes many
// passes in it (its timer alone every 20 ms).
constexpr int quietMs = 600;

// One instance run as a host runs it: blocks at 48 kHz with the message loop between them.
struct Running
{
    Running (const juce::String& format, const juce::String& path)
    {
        plugin = hosted::load (format, path, rate, blockSize, error);
        if (plugin == nullptr)
            return;

        plugin->setPlayHead (&head);
        plugin->setRateAndBufferSizeDetails (rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);
        audio.setSize (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    }

    ~Running()
    {
        if (plugin == nullptr)
            return;

        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }

    // Runs for `ms` milliseconds, or until `done` says so; true when `done` did.
    bool run (int ms, const std::function<bool()>& done = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (juce::Time::getMillisecondCounter() < end)
        {
            audio.clear();
            midi.clear();
            plugin->processBlock (audio, midi);
            head.samplePos += blockSize;

            for (const auto m : midi)
                notesPlayed += m.numBytes == 3 && (m.data[0] & 0xF0) == 0x90 && m.data[2] > 0 ? 1 : 0;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            if (done && done())
                return true;
        }

        return false;
    }

    hosted::FakePlayHead head;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    int notesPlayed = 0;
    juce::String error;
};

// The editor on the screen, at its top left corner.
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Whether the screen shows the plug-in's editor at the skip LED: not what was there before the
// editor opened, not one plain colour (the host's empty window), and the same in two looks.
bool editorShows (const std::vector<std::uint32_t>& before, std::vector<std::uint32_t>& last)
{
    const auto now = screen_pointer::grab (skipLed.getX(), skipLed.getY(), skipLed.getWidth(), skipLed.getHeight());
    const bool plain = std::all_of (now.begin(), now.end(), [&] (auto p) { return p == now.front(); });
    const bool shows = ! now.empty() && now != before && ! plain && now == last;
    last = now;
    return shows;
}

// The state's value for `key` as the plug-in saved it, or an empty string.
juce::String savedValue (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    const auto parsed = juce::JSON::parse (hosted::pluginStateText (plugin));
    auto* object = parsed.getDynamicObject();
    return object != nullptr && object->hasProperty (key) ? object->getProperty (key).toString() : juce::String();
}
} // namespace

int runEdits (const juce::String& format, const juce::String& path)
{
    juce::StringArray failures;
    auto* result = new juce::DynamicObject();
    result->setProperty ("format", format);

    const auto finish = [&]
    {
        result->setProperty ("failures", failures);
        std::cout << juce::JSON::toString (juce::var (result), true).toStdString() << std::endl;
        return failures.isEmpty() ? 0 : 1;
    };

    if (! screen_pointer::available())
    {
        failures.add ("no display with the XTest extension (DISPLAY)");
        return finish();
    }

    // The state the host restores later: another instance's, START on.
    juce::MemoryBlock restored;
    {
        Running source (format, path);
        if (source.plugin == nullptr)
        {
            failures.add (source.error);
            return finish();
        }
        hosted::setPlain (*source.plugin, "Seq_MasterOn", 1.0f);
        source.run (100); // an LV2 plug-in hears of it while it runs
        source.plugin->getStateInformation (restored);
    }

    Running host (format, path);
    if (host.plugin == nullptr)
    {
        failures.add (host.error);
        return finish();
    }

    const StateChangeEar ear (*host.plugin);

    const auto before = screen_pointer::grab (skipLed.getX(), skipLed.getY(), skipLed.getWidth(), skipLed.getHeight());
    {
        OpenEditor open (*host.plugin);
        auto* editor = open.editor.get();

        if (editor == nullptr || editor->getWidth() != editorWidth || editor->getHeight() != editorHeight)
        {
            failures.add ("the editor did not open at " + juce::String (editorWidth) + " x " + juce::String (editorHeight));
            return finish();
        }

        std::vector<std::uint32_t> last;
        if (! host.run (20000, [&] { return editorShows (before, last); }))
            failures.add ("the editor never showed on the screen");

        host.run (quietMs);
        const int fresh = ear.heard();
        result->setProperty ("heardWhenOpened", fresh);
        if (fresh != 0)
            failures.add ("a fresh instance with its editor open said " + juce::String (fresh) + " times that its state changed");

        for (const auto& [id, value] : { std::pair<const char*, float> { "Seq_BPM", 133.0f }, { "SEQ_on_S1", 1.0f },
                                         { "Feel_S2", -25.0f }, { "SEQ_barfrac_S0", 17.0f } })
            if (! hosted::setPlain (*host.plugin, id, value))
                failures.add (juce::String ("no parameter ") + id);
        host.run (quietMs);
        const int afterSets = ear.heard() - fresh;
        result->setProperty ("heardAfterHostSets", afterSets);
        if (afterSets != 0)
            failures.add ("the host set parameters, and the plug-in said " + juce::String (afterSets)
                          + " times that its state changed");

        // The restore has landed once START, saved on, plays.
        host.plugin->setStateInformation (restored.getData(), (int) restored.getSize());
        if (! host.run (20000, [&] { return host.notesPlayed > 0; }))
            failures.add ("the restored state, START on, never played");
        host.run (quietMs);
        const int afterRestore = ear.heard() - fresh - afterSets;
        result->setProperty ("heardAfterRestore", afterRestore);
        if (afterRestore != 0)
            failures.add ("the host restored a state, and the plug-in said " + juce::String (afterRestore)
                          + " times that its state changed");

        // A step edited in the editor: said once.
        const int beforeClick = ear.heard();
        const auto led = editor->getScreenBounds().getPosition() + skipLed.getCentre();
        screen_pointer::click (led.x, led.y);
        if (! host.run (20000, [&] { return ear.heard() > beforeClick; }))
            failures.add ("a step muted in the editor, and the plug-in never said that its state changed");
        host.run (quietMs);
        const int afterClick = ear.heard() - beforeClick;
        result->setProperty ("heardAfterStepEdit", afterClick);
        if (afterClick > 1)
            failures.add ("one step muted in the editor, and the plug-in said " + juce::String (afterClick)
                          + " times that its state changed");

        const auto skip = savedValue (*host.plugin, "Seq0_Var0_Stp0_skipval");
        result->setProperty ("savedSkip", skip);
        if (skip != "1")
            failures.add ("the step muted in the editor is saved with skipval " + skip);
    }

    return finish();
}
