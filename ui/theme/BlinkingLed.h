#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An LED indicator drawn from the embedded 48 x 48 LED pictures: one of eight colours, lit,
// alternate, dark, unlit or blinking. Owners set its colour and state as often as they like;
// an unchanged state or picture costs nothing, so they can do it on every timer tick.
class BlinkingLed : public juce::ImageComponent, public juce::Timer
{
public:
    enum LedStates
    {
        LedOff = 0,   // the colour's dark picture
        LedOn,        // the colour's lit picture (initial state)
        LedBlink,     // lit and dark pictures in turn, each for blinkPeriodMs
        LedUnlit,     // the grey picture shared by all colours
        LedAlt,       // the colour's alternate picture (none for green and red)
        numLedStates
    };

    enum LedColors
    {
        LedGreen = 0,
        LedRed,
        LedAmber,
        LedBlue,      // initial colour
        LedCyan,
        LedPurple,
        LedMagenta,
        LedSkyBlue,
        numLedColors
    };

    enum Level { levelOn = 0, levelAlt, levelOff, numLevels };

    BlinkingLed();
    ~BlinkingLed() override;

    // Values outside the enumerations are ignored.
    void setLedColor (LedColors c);
    void setLedState (LedStates s);

    void timerCallback() override;

    int ledState = LedOn;
    int ledColor = LedBlue;
    juce::Image onImage, altImage, offImage;
    juce::Image unlitImage;
    juce::Image ledImages[numLevels][numLedColors];   // by level, then colour; entries may be empty
    int blinkPhase = 0;                               // 0: the next tick shows the lit picture
    int blinkPeriodMs = 500;                          // owners may change it before blinking

private:
    void showState();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlinkingLed)
};
