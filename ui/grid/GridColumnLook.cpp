/*
 * Draws each grid knob through the base look only once per distinct appearance, keeps the rendered
 * picture in a map keyed by everything that changes its pixels, and copies that picture on later
 * paints.
 */
#include "ui/grid/GridColumnLook.h"

#include <cmath>

GridColumnLook::~GridColumnLook() = default;

void GridColumnLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                       float startAngle, float endAngle, juce::Slider& slider)
{
    const bool midIsZero = slider.getName() == "mid_is_zero_slider";
    const auto& strip = KnobLayout::usesSmallStrip (width) ? knobStrip136 : knobStrip168;
    const auto layout = KnobLayout::compute (width, height, position, midIsZero, (int) strip.size());

    if (layout.frameSize <= 0)
        return;

    // Each ring LED's state is shifted into its own two-bit slot of one key value.
    std::uint64_t ring = 0;
    for (int k = 0; k < KnobLayout::numRingLeds; ++k)
        ring |= (std::uint64_t) layout.ring[(size_t) k] << (2 * k);

    // The picture is drawn at physical pixel size, so the key holds the scale in hundredths: at
    // 1.5 the key is 150 and a knob 40 wide is drawn 60 pixels wide.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int scaleKey = juce::roundToInt (scale * 100.0f);
    const Key key { width, height, scaleKey, layout.frameIndex, ring, slider.isEnabled(),
                    ringLedLit.isValid() ? (const void*) ringLedLit.getPixelData() : nullptr };

    auto found = pictures.find (key);

    if (found == pictures.end())
    {
        const int pw = (int) std::ceil ((float) width * scale);
        const int ph = (int) std::ceil ((float) height * scale);
        juce::Image picture (juce::Image::ARGB, juce::jmax (1, pw), juce::jmax (1, ph), true, juce::SoftwareImageType());

        {
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale (scale));
            ForcePopupsInParentWindow::drawRotarySlider (pg, x, y, width, height, position, startAngle, endAngle, slider);
        }

        // The store is emptied whole rather than trimmed, so it never holds more than maxPictures
        // entries.
        if (pictures.size() >= maxPictures)
            pictures.clear();

        found = pictures.emplace (key, picture).first;
    }

    // The base look draws from the slider's origin, whatever x and y say; so does the copy.
    if (scaleKey == 100)
        g.drawImageAt (found->second, 0, 0);
    else
        g.drawImage (found->second, juce::Rectangle<float> (0.0f, 0.0f, (float) found->second.getWidth() / scale,
                                                            (float) found->second.getHeight() / scale));
}

// Pictures drawn with another lit ring picture keep a different key, since the key holds that
// picture's pixel address.
void GridColumnLook::recolour (const TarvLNF& sequenceLook)
{
    ringLedLit = sequenceLook.ringLedLit;
    toggleOnImage = sequenceLook.toggleOnImage;
}
