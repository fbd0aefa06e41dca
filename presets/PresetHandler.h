#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class TarveloAudioProcessor;

// The preset store: factory and user preset folders, preset lists, the current preset and its
// edit counter. The processor derives from it.
//
// Placeholder: the processor relies on the members below; the folder scans, names, stepping,
// writing, loading, set lists and the document scanner fill this class in.
class PresetHandler
{
public:
    explicit PresetHandler (TarveloAudioProcessor* processor) : mProcessor (processor) {}

    // Scans the factory folder and the user folder and starts following the user folder; the
    // processor constructor calls it once, before it zeroes mModifiedCount.
    void startPresetStore() {}

    // Current preset's name; read and written from several threads.
    juce::String getCurPresetName() const;
    void setCurPresetName (const juce::String& name);

    // Edits since the current preset was loaded or saved.
    std::atomic<int> mModifiedCount { 0 };
    std::atomic<int> mCurPresetIndex { -1 };

protected:
    TarveloAudioProcessor* mProcessor;

private:
    mutable juce::SpinLock stringLock;
    juce::String mCurPresetName;
};

inline juce::String PresetHandler::getCurPresetName() const
{
    const juce::SpinLock::ScopedLockType lock (stringLock);
    return mCurPresetName;
}

inline void PresetHandler::setCurPresetName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (stringLock);
    mCurPresetName = name;
}
