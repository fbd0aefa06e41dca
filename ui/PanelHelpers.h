#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <memory>

// Conventions every panel of the editor shares: placement in proportions of the panel's size,
// label fonts that shrink with a panel smaller than its reference size, dragging a floating panel
// by its background, and the item ids of combo boxes that store a number.
namespace panel
{

// k × size in single precision, taken to the nearest integer (halves away from zero; JUCE's
// roundToInt would take them to the even neighbour).
inline int scaled (float k, int size) noexcept
{
    return (int) std::lround (k * (float) size);
}

// Bounds given as proportions of a width and a height.
inline juce::Rectangle<int> proportional (int width, int height, float x, float y, float w, float h) noexcept
{
    return { scaled (x, width), scaled (y, height), scaled (w, width), scaled (h, height) };
}

// Places components in proportions of one size: place (component, x, y, w, h).
struct Placer
{
    int width = 0, height = 0;

    void operator() (juce::Component& c, float x, float y, float w, float h) const
    {
        c.setBounds (proportional (width, height, x, y, w, h));
    }
};

// The plain label font the panels use: "Regular" style at a height.
inline juce::Font labelFont (float height)
{
    return juce::Font (height).withTypefaceStyle ("Regular");
}

// The smallest font height at which the editor's texts stay readable: capitals of 7 pixels in the
// editor's font from 80 % of the fonts' reference size up (800 x 600 for the control panel), in
// proportion below it. Panels give their texts room for it; fitting shrinks a text below it only
// where a panel has none.
inline float readableHeight (float editorScale) noexcept
{
    return 11.5f * juce::jlimit (0.0f, 1.0f, editorScale / 0.8f);
}

// The editor's font scale, which the control panel keeps as a property for the panels inside it
// (0 outside an editor: a panel alone keeps its own rule).
inline const juce::Identifier& editorScaleProperty()
{
    static const juce::Identifier id ("tarveloFontScale");
    return id;
}

float editorScaleOf (const juce::Component&);

// A control whose text is fitted as the widest of these texts would be (one per line), so that a
// row of such controls shows its texts in one size whatever each shows.
inline const juce::Identifier& fitsAsProperty()
{
    static const juce::Identifier id ("tarveloFitsAs");
    return id;
}

void fitAs (juce::Component&, const juce::StringArray& widestTexts);

// A label as the panels build it: the text, the plain font of a height, a justification, not
// editable; added to parent as a visible child.
std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& text, float height,
                                        juce::Justification justification);

// A combo box as the panels set it up: text not editable and centred left, the given text while
// nothing is selected, "(no choices)" while empty.
void setUpCombo (juce::ComboBox& combo, const juce::String& nothingSelectedText = {});

// The font height of each label child, recorded once the panel is built, and the rule that
// rescales them: below the reference size a label gets recorded × s + 0.5 (s the smaller of the
// two size ratios), never more than its recorded height; at or above it, its recorded height. A
// label never shrinks below the editor's readable height (nor grows to it).
class LabelFonts
{
public:
    // Records the current font height of every direct juce::Label child of parent.
    void record (juce::Component& parent);

    bool empty() const noexcept { return heights.empty(); }
    void clear() noexcept { heights.clear(); }

    // The recorded height of a label, or a negative value when it has none.
    float recorded (const juce::Label* label) const noexcept;

    // The scale factor for a size against a reference: min of both ratios when smaller in either
    // dimension, else 1 (and 1 for an empty reference).
    static float scaleFor (int width, int height, int refWidth, int refHeight) noexcept;

    // Applies the rule to every direct label child of parent. Labels without a record are left
    // alone unless scaleUnrecorded is set, in which case they shrink from their current height
    // while the panel is smaller than the reference. A label whose font would not change is not
    // touched, so nothing repaints.
    void apply (juce::Component& parent, int width, int height, int refWidth, int refHeight,
                bool scaleUnrecorded = false) const;

    std::map<const juce::Label*, float> heights;
};

// Moves a floating panel when it is dragged on its own background. The first drag measures from
// the panel's position, each later one from where the previous drag ended; the panel is held
// inside its parent (at 0 on the left and top where it is larger).
class PanelDrag
{
public:
    // From the panel's mouseDrag.
    void drag (juce::Component& panel, const juce::MouseEvent& e);
    // From the panel's mouseUp: the next drag continues from where this one ended.
    void release() noexcept;

    juce::Point<float> origin { -1.0f, -1.0f };
    juce::Point<float> position { -1.0f, -1.0f };
};

// Closes the menus and boxes open inside holder (a pop-up menu kept in the plug-in's window, a
// combo's list, a question box): each ends its modal state with 0, "nothing chosen", and its
// callback hears that. For a panel that goes while one is open.
void dismissMenusInside (juce::Component& holder);

// Combo boxes that store a number store item id − 1, or item id − 2 where a "-" item with id 1
// stands first for "no number".
namespace comboid
{
    inline constexpr int dashId = 1;

    constexpr int fromValue (int value, bool dashFirst = false) noexcept { return value + (dashFirst ? 2 : 1); }
    constexpr int toValue (int id, bool dashFirst = false) noexcept { return id - (dashFirst ? 2 : 1); }
}

} // namespace panel
