/*
 * Implements the panel helpers: label and combo set-up, the editor scale looked up through the
 * parent chain, label font rescaling, dragging of floating panels, and dismissal of modal menus
 * inside a holder. LabelFonts works in two steps. record runs once the children are built, and
 * apply runs for each new size. apply takes its readable floor from the scale that editorScaleOf
 * finds.
 */
#include "ui/PanelHelpers.h"

namespace panel
{

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& text, float height,
                                        juce::Justification justification)
{
    // The label gets an empty component name. The caller owns it through the returned pointer,
    // while parent only shows it.
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (labelFont (height));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    parent.addAndMakeVisible (*label);
    return label;
}

void setUpCombo (juce::ComboBox& combo, const juce::String& nothingSelectedText)
{
    combo.setEditableText (false);
    combo.setJustificationType (juce::Justification::centredLeft);
    combo.setTextWhenNothingSelected (nothingSelectedText);
    combo.setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
}

float editorScaleOf (const juce::Component& c)
{
    // The nearest component carrying the property gives the scale, searching from c itself up
    // through its parents. If none carries it, the result is 0, for which readableHeight is 0, so
    // no floor applies.
    for (auto* x = &c; x != nullptr; x = x->getParentComponent())
        if (const auto* scale = x->getProperties().getVarPointer (editorScaleProperty()))
            return (float) *scale;

    return 0.0f;
}

void fitAs (juce::Component& c, const juce::StringArray& widestTexts)
{
    c.getProperties().set (fitsAsProperty(), widestTexts.joinIntoString ("\n"));
}

void LabelFonts::record (juce::Component& parent)
{
    // Covers direct children only; recording again overwrites a label's earlier height.
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            heights[label] = label->getFont().getHeight();
}

float LabelFonts::recorded (const juce::Label* label) const noexcept
{
    const auto it = heights.find (label);
    return it != heights.end() ? it->second : -1.0f;
}

float LabelFonts::scaleFor (int width, int height, int refWidth, int refHeight) noexcept
{
    if (refWidth <= 0 || refHeight <= 0 || (width >= refWidth && height >= refHeight))
        return 1.0f;

    // E.g. 600 x 500 against 800 x 600 gives min (0.75, 0.833) = 0.75. A wider but lower 900 x 450
    // still scales by 450/600 = 0.75.
    return juce::jmin ((float) width / (float) refWidth, (float) height / (float) refHeight);
}

void LabelFonts::apply (juce::Component& parent, int width, int height, int refWidth, int refHeight,
                        bool scaleUnrecorded) const
{
    const bool smaller = width < refWidth || height < refHeight;
    const auto s = scaleFor (width, height, refWidth, refHeight);
    const auto floor = readableHeight (editorScaleOf (parent));

    for (auto* child : parent.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);

        if (label == nullptr)
            continue;

        auto base = recorded (label);

        if (base < 0.0f)
        {
            // An unrecorded label keeps its font at or above the reference size, and also whenever
            // scaleUnrecorded is off.
            if (! (smaller && scaleUnrecorded))
                continue;

            base = label->getFont().getHeight();
        }

        // Traced with editor scale 1 (floor 11.5) and s 0.75: base 14 gives max (min (11, 14), min
        // (14, 11.5)) = 11.5. Base 10 gives max (8, 10) = 10, so a label already under the floor
        // stays as it is.
        const auto h = smaller ? juce::jmax (juce::jmin (base * s + 0.5f, base), juce::jmin (base, floor)) : base;
        const auto font = labelFont (h);

        if (font != label->getFont())
            label->setFont (font);
    }
}

void PanelDrag::drag (juce::Component& panel, const juce::MouseEvent& e)
{
    // A negative origin means no drag has happened yet, so the first one starts from where the
    // panel stands.
    if (origin.x < 0.0f)
        origin.x = (float) panel.getX();
    if (origin.y < 0.0f)
        origin.y = (float) panel.getY();

    // Held inside the window it floats in, so it can never be dragged where it cannot be reached.
    float maxX = 1.0e9f, maxY = 1.0e9f;
    if (auto* parent = panel.getParentComponent())
    {
        maxX = (float) juce::jmax (0, parent->getWidth() - panel.getWidth());
        maxY = (float) juce::jmax (0, parent->getHeight() - panel.getHeight());
    }

    // The offset runs from this drag's mouse-down point. Each event therefore places the panel
    // afresh from origin rather than adding up steps.
    const auto offset = e.position - e.mouseDownPosition;
    position = { juce::jlimit (0.0f, maxX, origin.x + (float) juce::roundToInt (offset.x)),
                 juce::jlimit (0.0f, maxY, origin.y + (float) juce::roundToInt (offset.y)) };
    panel.setTopLeftPosition ((int) position.x, (int) position.y);
}

void PanelDrag::release() noexcept
{
    // Only a drag that set a position moves the origin; a click without a drag leaves it.
    if (position.x >= 0.0f && position.y >= 0.0f)
        origin = position;
}

void dismissMenusInside (juce::Component& holder)
{
    // The foremost first (index 0): a menu opened over a box goes before the box.
    auto& modals = *juce::ModalComponentManager::getInstance();
    // All are gathered before any is ended, since ending one changes the manager's list of modal
    // components and their indices.
    juce::Array<juce::Component::SafePointer<juce::Component>> inside;

    for (int i = 0; i < modals.getNumModalComponents(); ++i)
        if (auto* modal = modals.getModalComponent (i); modal != nullptr && holder.isParentOf (modal))
            inside.add (modal);

    // An answer may close or delete others: each is looked at once more before it is ended. What
    // is ended goes a little later; until then it must not hold on to a look that goes with the
    // panel.
    for (auto& modal : inside)
    {
        if (modal == nullptr || ! modal->isCurrentlyModal (false))
            continue;

        modal->setVisible (false);
        modal->setLookAndFeel (nullptr);
        modal->exitModalState (0);
    }
}

} // namespace panel
