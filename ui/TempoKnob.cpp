#include "ui/TempoKnob.h"

#include <cmath>

double TempoKnob::dragTo (double& exact, double pixels, bool fine) noexcept
{
    // The drag keeps its exact position, so slow moves add up. What shows is in tenths while fine,
    // else in whole BPM, taken towards where the drag came from: each BPM needs its full two pixels,
    // up and down alike.
    exact += fine ? pixels * fineBpmPerPixel : pixels / pixelsPerBpm;

    if (fine)
        return std::round (exact * 10.0) / 10.0;

    return pixels >= 0.0 ? std::floor (exact + 1.0e-9) : std::ceil (exact - 1.0e-9);
}

void TempoKnob::mouseDown (const juce::MouseEvent& e)
{
    // After the knob's own handling: an Alt-click has returned it to its start by then.
    juce::Slider::mouseDown (e);
    lastDragPosition = e.position;
    exactValue = getValue();
}

void TempoKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isPopupMenu())
        return;

    const auto delta = e.position - lastDragPosition;
    lastDragPosition = e.position;

    const double value = dragTo (exactValue, (double) (delta.x - delta.y), e.mods.isShiftDown());
    exactValue = juce::jlimit (getMinimum(), getMaximum(), exactValue);
    setValue (value, juce::sendNotificationSync);
}
