#pragma once

#include "ui/theme/TarvLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <tuple>

// The look the step grid's columns wear. It draws a knob as the sequence looks do, but keeps each
// knob picture it drew: a full grid shows 128 knobs whose rings are 27 small pictures each, and
// most of them show the same few positions, so a repaint copies pictures instead of drawing rings.
// The grid recolours it for the current sequence (the lit ring segment and the lamp picture).
class GridColumnLook : public ForcePopupsInParentWindow
{
public:
    GridColumnLook() = default;
    ~GridColumnLook() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Takes the colour pictures of a sequence look.
    void recolour (const TarvLNF& sequenceLook);

    // Knob pictures kept; the store is emptied when it reaches maxPictures.
    std::size_t pictureCount() const noexcept { return pictures.size(); }
    void forgetPictures() { pictures.clear(); }
    static constexpr std::size_t maxPictures = 1024;

private:
    // What a knob picture depends on: its size and pixel scale, strip frame, ring, enabled state
    // and the lit ring picture.
    using Key = std::tuple<int, int, int, int, std::uint64_t, bool, const void*>;
    std::map<Key, juce::Image> pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridColumnLook)
};
