/*
 * Renders control artwork (a knob, a toggle, two kinds of LED, note-value icons and a word logo)
 * into transparent ARGB software images using JUCE Graphics. Each painter makes a cleared canvas
 * and paints layers from back to front, using gradients to suggest light from the upper left. Soft
 * shadows, glows and glints come from softShape, which fills a shape on its own canvas of the same
 * size and blurs it with gaussianBlur; composite then draws that canvas at the origin at a given
 * opacity. The note icons are drawn by the Notation helper and beamedGroup, which share one
 * Graphics and mutable size fields, and paintStepCellIcon picks the pattern from ratchetMode.
 */
#include "Painters.h"

#include <cmath>

namespace artgen
{
using namespace juce;

namespace
{
constexpr float pi = MathConstants<float>::pi;

// The image is cleared to transparent, so untouched pixels stay fully transparent; a software
// image keeps its pixels in memory that Image::BitmapData can address directly, which gaussianBlur
// relies on.
Image canvas (int w, int h)
{
    return Image (Image::ARGB, w, h, true, SoftwareImageType());
}

// Separable Gaussian blur on the premultiplied pixels, transparent outside the image.
void gaussianBlur (Image& img, float sigma)
{
    // A zero or negative sigma leaves the image unchanged, and this also keeps the kernel exponent
    // from dividing by zero.
    if (sigma <= 0.0f)
        return;

    // The kernel covers three sigmas either side, with at least one tap each way; for example,
    // sigma 4.5 gives ceil(13.5) = 14, so there are 29 taps.
    const int radius = jmax (1, (int) std::ceil (sigma * 3.0f));
    std::vector<float> kernel ((size_t) (2 * radius + 1));
    float sum = 0.0f;

    // The raw weights are exp(-i²/2σ²); dividing each by their sum in the next loop makes them
    // total 1, so a flat area away from the edges keeps its value.
    for (int i = -radius; i <= radius; ++i)
    {
        const auto v = std::exp (-(float) (i * i) / (2.0f * sigma * sigma));
        kernel[(size_t) (i + radius)] = v;
        sum += v;
    }

    for (auto& v : kernel)
        v /= sum;

    const int w = img.getWidth(), h = img.getHeight();
    // Each pixel takes four floats in the order alpha, red, green, blue; a holds the source and
    // the final result, and b holds the result of the horizontal pass.
    std::vector<float> a ((size_t) (w * h * 4)), b ((size_t) (w * h * 4), 0.0f);
    Image::BitmapData bd (img, Image::BitmapData::readWrite);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // PixelARGB holds premultiplied values, so transparent pixels add no colour to the
            // weighted sum and no dark or bright fringe spreads into them.
            const auto* p = reinterpret_cast<const PixelARGB*> (bd.getPixelPointer (x, y));
            auto* dst = &a[(size_t) ((y * w + x) * 4)];
            dst[0] = p->getAlpha();
            dst[1] = p->getRed();
            dst[2] = p->getGreen();
            dst[3] = p->getBlue();
        }

    // A one-dimensional convolution along (dx, dy). Taps that fall outside the image are skipped
    // without rescaling the other weights, so the border counts as transparent: at x = 0 with
    // radius 14, only the weights for k ≥ 0 add up, which is a little over half.
    auto pass = [&] (const std::vector<float>& src, std::vector<float>& dst, int dx, int dy)
    {
        std::fill (dst.begin(), dst.end(), 0.0f);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float acc[4] = { 0, 0, 0, 0 };

                for (int k = -radius; k <= radius; ++k)
                {
                    const int sx = x + k * dx, sy = y + k * dy;

                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;

                    const auto weight = kernel[(size_t) (k + radius)];
                    const auto* s = &src[(size_t) ((sy * w + sx) * 4)];

                    for (int c = 0; c < 4; ++c)
                        acc[c] += s[c] * weight;
                }

                auto* d = &dst[(size_t) ((y * w + x) * 4)];

                for (int c = 0; c < 4; ++c)
                    d[c] = acc[c];
            }
    };

    // The horizontal pass goes into b and the vertical pass goes back into a. Because a Gaussian
    // is separable, this equals the 2-D blur at a cost of 2(2r+1) taps per pixel instead of
    // (2r+1)².
    pass (a, b, 1, 0);
    pass (b, a, 0, 1);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto* s = &a[(size_t) ((y * w + x) * 4)];
            // Alpha is rounded and clamped to 0–255, and each colour is then clamped to that
            // alpha, so the premultiplied rule that colour never exceeds alpha still holds after
            // rounding.
            const auto alpha = (uint8) jlimit (0, 255, roundToInt (s[0]));
            auto channel = [alpha] (float v) { return (uint8) jlimit (0, (int) alpha, roundToInt (v)); };
            reinterpret_cast<PixelARGB*> (bd.getPixelPointer (x, y))
                ->setARGB (alpha, channel (s[1]), channel (s[2]), channel (s[3]));
        }
}

// A blurred copy of a filled shape, for glows and soft shadows.
Image softShape (int w, int h, const Path& shape, Colour colour, float sigma)
{
    // The Graphics lives only inside the inner block, so it is finished with the layer before
    // gaussianBlur reads and rewrites the pixels directly.
    auto layer = canvas (w, h);
    {
        Graphics g (layer);
        g.setColour (colour);
        g.fillPath (shape);
    }
    gaussianBlur (layer, sigma);
    return layer;
}

// The layer is drawn at the origin, so it lines up only when it has the target's size, as every
// softShape call here does; saveState and restoreState keep the opacity from affecting later
// drawing.
void composite (Graphics& g, const Image& layer, float opacity = 1.0f)
{
    g.saveState();
    g.setOpacity (opacity);
    g.drawImageAt (layer, 0, 0);
    g.restoreState();
}

Path circle (float cx, float cy, float r)
{
    Path p;
    p.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    return p;
}

// Point at radius r and angle a (0 up, clockwise) around (cx, cy).
Point<float> polar (float cx, float cy, float r, float a)
{
    // Because screen y grows downwards, a = 0 gives (cx, cy − r), straight up, and a = π/2 gives
    // (cx + r, cy), to the right, so angles run clockwise.
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

// How much a surface facing angle a catches the light from the upper left.
float lightFacing (float a)
{
    // In polar's convention this peaks at 1 for a = −π/4 (upper left). It is clamped to 0 for
    // every a from π/4 round through the lower right to 5π/4, so surfaces facing away get no light
    // at all.
    return jmax (0.0f, std::cos (a + pi * 0.25f));
}

// A gradient stroke that is light at the upper left and dark at the lower right.
void bevelRing (Graphics& g, float cx, float cy, float r, float width, float lightAlpha, float darkAlpha)
{
    // The gradient runs along the diagonal at ±0.7r; the transparent stop at its middle fades the
    // stroke out on the upper-right and lower-left sides.
    ColourGradient grad (Colours::white.withAlpha (lightAlpha), cx - r * 0.7f, cy - r * 0.7f,
                         Colours::black.withAlpha (darkAlpha), cx + r * 0.7f, cy + r * 0.7f, false);
    grad.addColour (0.5, Colours::transparentBlack);
    g.setGradientFill (grad);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, width);
}

// Fixed reflections of a spun-metal surface: a brightness that varies with the angle around
// the centre, highest towards the light and opposite it.
void spunMetalSheen (Graphics& g, float cx, float cy, float r, float strength)
{
    // 180 wedges of 2° each. Each wedge is widened by 0.004 rad so that it overlaps the next,
    // hiding antialiased seams between adjacent fills.
    constexpr int wedges = 180;

    for (int i = 0; i < wedges; ++i)
    {
        const auto a0 = (float) i * 2.0f * pi / (float) wedges;
        const auto a1 = a0 + 2.0f * pi / (float) wedges + 0.004f;
        const auto mid = (a0 + a1) * 0.5f;
        // s peaks every 90° (at mid = −π/4, π/4, 3π/4 and 5π/4) and drops to 0 halfway between.
        // Multiplied by the lightFacing term, the upper-left peak reaches the full strength, the
        // other three peaks reach 0.6 of it, and at mid = 0 alpha is about 0.22 × strength.
        const auto s = std::pow (std::abs (std::cos (2.0f * (mid + pi * 0.25f))), 6.0f);
        const auto alpha = strength * (0.25f + 0.75f * s) * (0.6f + 0.4f * lightFacing (mid));

        Path wedge;
        // addPieSegment takes angles clockwise from 12 o'clock, the same convention as polar; an
        // inner proportion of 0 makes a solid wedge from the centre.
        wedge.addPieSegment (cx - r, cy - r, 2.0f * r, 2.0f * r, a0, a1, 0.0f);
        g.setColour (Colours::white.withAlpha (alpha));
        g.fillPath (wedge);
    }
}
} // namespace

//==============================================================================
Image paintKnob (int size, float angleDegrees)
{
    auto img = canvas (size, size);
    // All measures are scaled from a 168-pixel design by u; for example, size 336 gives u = 2, R =
    // 132 and Rc ≈ 103.
    const auto u = (float) size / 168.0f;
    const auto c = (float) size * 0.5f;
    const auto R = 66.0f * u;          // outer radius of the grip
    const auto Rc = R * 0.78f;         // radius of the top cap
    // This uses the same convention as polar, so 0° puts the pointer straight up and positive
    // angles turn it clockwise.
    const auto angle = degreesToRadians (angleDegrees);

    // The first layer is the blurred shadow disc, shifted 4u downwards and 1u wider than the grip.
    Graphics g (img);

    // Soft shadow cast on the panel below the knob.
    composite (g, softShape (size, size, circle (c, c + 4.0f * u, R + 1.0f * u), Colours::black.withAlpha (0.85f), 4.5f * u));

    // The grip: a dark cylinder side, lit from above.
    {
        // A vertical gradient from the top of the grip to its bottom, with a mid-grey stop at 0.45
        // so the upper half stays lighter.
        ColourGradient side (Colour (0xff505156), c, c - R, Colour (0xff0f1011), c, c + R, false);
        side.addColour (0.45, Colour (0xff2a2b2e));
        g.setGradientFill (side);
        g.fillPath (circle (c, c, R));
    }

    // Knurled ridges that turn with the knob.
    {
        constexpr int ridges = 36;
        const PathStrokeType groove (1.9f * u, PathStrokeType::curved, PathStrokeType::rounded);
        const PathStrokeType ridge (1.3f * u, PathStrokeType::curved, PathStrokeType::rounded);

        // There are 36 grooves, 10° apart, offset by angle so that they turn with the pointer.
        // Each groove has a highlight half a step (5°) further round, whose alpha follows
        // lightFacing at its own angle, so the lit side stays at the upper left at any rotation.
        for (int i = 0; i < ridges; ++i)
        {
            const auto a = angle + (float) i * 2.0f * pi / (float) ridges;
            Path line;
            line.startNewSubPath (polar (c, c, Rc + 3.2f * u, a));
            line.lineTo (polar (c, c, R - 1.4f * u, a));
            g.setColour (Colours::black.withAlpha (0.55f));
            g.strokePath (line, groove);

            const auto b = a + pi / (float) ridges;
            Path hi;
            hi.startNewSubPath (polar (c, c, Rc + 3.4f * u, b));
            hi.lineTo (polar (c, c, R - 1.6f * u, b));
            g.setColour (Colours::white.withAlpha (0.035f + 0.16f * lightFacing (b)));
            g.strokePath (hi, ridge);
        }
    }

    // The rim bevel is drawn after the ridges so that it sits over their outer ends.
    bevelRing (g, c, c, R - 0.6f * u, 1.2f * u, 0.30f, 0.55f);

    // Gap between grip and cap.
    g.setColour (Colour (0xff08090a));
    // This dark disc is 1.8u wider than the cap painted next, which leaves a visible gap ring; the
    // ridges start at Rc + 3.2u, outside it.
    g.fillPath (circle (c, c, Rc + 1.8f * u));

    // The cap: dark spun metal.
    {
        // A radial gradient (the final true) centred up and to the left of the cap centre with
        // radius 1.6Rc, so the brightest spot is towards the light.
        ColourGradient face (Colour (0xff4a4b50), c - 0.35f * Rc, c - 0.45f * Rc,
                             Colour (0xff121315), c - 0.35f * Rc + 1.6f * Rc, c - 0.45f * Rc, true);
        face.addColour (0.55, Colour (0xff222326));
        g.setGradientFill (face);
        g.fillPath (circle (c, c, Rc));

        // The clip keeps the sheen wedges and rings inside the cap. State is restored before the
        // bevel so that the bevel stroke can extend past Rc.
        g.saveState();
        g.reduceClipRegion (circle (c, c, Rc));
        spunMetalSheen (g, c, c, Rc, 0.075f);

        // Rings every 1.7u alternate light and dark by the parity of r / 1.7u; for example, r = 2u
        // gives 1, a dark ring, and r = 3.7u gives 2, a light ring.
        for (float r = 2.0f * u; r < Rc - 1.0f * u; r += 1.7f * u)
        {
            g.setColour ((int) (r / (1.7f * u)) % 2 == 0 ? Colours::white.withAlpha (0.022f)
                                                          : Colours::black.withAlpha (0.05f));
            g.drawEllipse (c - r, c - r, 2.0f * r, 2.0f * r, 0.7f * u);
        }
        g.restoreState();

        bevelRing (g, c, c, Rc - 0.7f * u, 1.4f * u, 0.34f, 0.45f);
    }

    // The pointer: a short white bar near the rim, with a faint glow.
    {
        Path line;
        line.startNewSubPath (polar (c, c, Rc * 0.52f, angle));
        line.lineTo (polar (c, c, Rc * 0.84f, angle));
        Path pointer;
        // The bar runs from 0.52Rc to 0.84Rc and is turned into a filled outline, so the shadow,
        // the glow and the solid fill all share one shape.
        PathStrokeType (5.6f * u, PathStrokeType::curved, PathStrokeType::rounded).createStrokedPath (pointer, line);

        Path shadow (pointer);
        // The shadow is moved down and to the right, away from the light; the drawing order is
        // shadow, then glow, then the solid bar on top.
        shadow.applyTransform (AffineTransform::translation (0.6f * u, 1.2f * u));
        composite (g, softShape (size, size, shadow, Colours::black, 1.2f * u), 0.7f);
        composite (g, softShape (size, size, pointer, Colours::white, 2.4f * u), 0.45f);
        g.setColour (Colour (0xfff6f6f6));
        g.fillPath (pointer);
    }

    return img;
}

//==============================================================================
Image paintToggle (Colour lampColour)
{
    constexpr int size = 108;
    auto img = canvas (size, size);
    const auto c = 54.0f;
    // The lamp counts as lit whenever the colour is not fully transparent; a transparent colour
    // selects the unlit lens.
    const bool lit = ! lampColour.isTransparent();

    Graphics g (img);
    // The shadow disc is shifted 2.5 px down under the 49-px bezel.
    composite (g, softShape (size, size, circle (c, c + 2.5f, 49.0f), Colours::black.withAlpha (0.9f), 3.0f));

    // Bezel.
    {
        ColourGradient bezel (Colour (0xff5a5b60), c, c - 49.0f, Colour (0xff141517), c, c + 49.0f, false);
        bezel.addColour (0.5, Colour (0xff2c2d31));
        g.setGradientFill (bezel);
        g.fillPath (circle (c, c, 49.0f));
        bevelRing (g, c, c, 48.4f, 1.2f, 0.35f, 0.6f);
    }

    // Groove and cap.
    g.setColour (Colour (0xff08090a));
    // This dark disc is 2 px wider than the 40.5-px cap drawn over it, which leaves a groove ring.
    g.fillPath (circle (c, c, 42.5f));
    {
        ColourGradient cap (Colour (0xff414247), c - 13.0f, c - 17.0f, Colour (0xff131416), c - 13.0f + 62.0f, c - 17.0f, true);
        cap.addColour (0.5, Colour (0xff232427));
        g.setGradientFill (cap);
        g.fillPath (circle (c, c, 40.5f));

        g.saveState();
        g.reduceClipRegion (circle (c, c, 40.5f));
        spunMetalSheen (g, c, c, 40.5f, 0.06f);
        g.restoreState();
        bevelRing (g, c, c, 39.8f, 1.3f, 0.30f, 0.45f);
    }

    // Lamp well.
    g.setColour (Colour (0xff050506));
    g.fillPath (circle (c, c, 17.5f));
    {
        ColourGradient rim (Colours::black.withAlpha (0.8f), c, c - 17.5f, Colours::white.withAlpha (0.22f), c, c + 17.5f, false);
        g.setGradientFill (rim);
        g.drawEllipse (c - 17.5f, c - 17.5f, 35.0f, 35.0f, 1.0f);
    }

    if (lit)
    {
        // Halo over the cap, then the lens.
        const auto halo = softShape (size, size, circle (c, c, 17.0f), lampColour, 10.0f);
        // The wide halo (sigma 10) is composited twice, at 1.0 and then at 0.6, to build a
        // brighter glow than a single pass can give. A tighter glow with sigma 3.5 follows, and
        // the halo also covers the cap around the well.
        composite (g, halo, 1.0f);
        composite (g, halo, 0.6f);
        composite (g, softShape (size, size, circle (c, c, 16.0f), lampColour, 3.5f), 0.9f);

        // A radial gradient from full colour at the centre to a darker edge 15 px out; the stop at
        // 0.45 keeps the middle evenly bright.
        ColourGradient lens (lampColour, c, c, lampColour.darker (0.55f), c + 15.0f, c, true);
        lens.addColour (0.45, lampColour);
        g.setGradientFill (lens);
        g.fillPath (circle (c, c, 15.0f));
    }
    else
    {
        // The unlit lens uses a radial gradient centred up and to the left, so it reads as dark
        // glass catching the light.
        ColourGradient lens (Colour (0xff2c2d31), c - 4.0f, c - 5.0f, Colour (0xff0d0e10), c - 4.0f + 19.0f, c - 5.0f, true);
        g.setGradientFill (lens);
        g.fillPath (circle (c, c, 15.0f));
    }

    // Glass reflection on the lens.
    {
        Path glint;
        glint.addEllipse (c - 11.0f, c - 12.5f, 11.0f, 7.0f);
        // The glint ellipse is centred at (c − 5.5, c − 9), so the rotation tilts it about its own
        // centre. It is stronger on a lit lamp.
        glint.applyTransform (AffineTransform::rotation (-0.5f, c - 5.5f, c - 9.0f));
        composite (g, softShape (size, size, glint, Colours::white, 1.2f), lit ? 0.55f : 0.16f);
    }

    return img;
}

//==============================================================================
Image paintRingLed (Colour colour)
{
    // The 8 × 24 bar sits at (7, 6) on a 22 × 36 canvas, which leaves margins for the blurred
    // halo. Any non-transparent colour counts as lit.
    constexpr int w = 22, h = 36;
    auto img = canvas (w, h);
    const bool lit = ! colour.isTransparent();
    const Rectangle<float> bar (7.0f, 6.0f, 8.0f, 24.0f);
    Path shape;
    shape.addRoundedRectangle (bar, 3.0f);

    Graphics g (img);

    if (lit)
    {
        Path halo;
        halo.addRoundedRectangle (bar.expanded (1.0f), 4.0f);
        composite (g, softShape (w, h, halo, colour, 3.2f), 1.0f);
        composite (g, softShape (w, h, shape, colour, 1.6f), 0.8f);

        // A horizontal gradient across the bar: darker at both edges, slightly darker at 0.3 and
        // 0.7, and full colour at the centre, so the lens looks rounded.
        ColourGradient body (colour.darker (0.45f), bar.getX(), 0.0f, colour.darker (0.45f), bar.getRight(), 0.0f, false);
        body.addColour (0.5, colour);
        body.addColour (0.3, colour.darker (0.1f));
        body.addColour (0.7, colour.darker (0.1f));
        g.setGradientFill (body);
        g.fillPath (shape);

        // A soft reflection down the upper half of the lens.
        ColourGradient gloss (Colours::white.withAlpha (0.45f), 0.0f, bar.getY() + 1.0f,
                              Colours::white.withAlpha (0.0f), 0.0f, bar.getCentreY(), false);
        g.setGradientFill (gloss);
        // A strip 1.6 px wide, starting 2 px in from the left edge and covering half the bar's
        // height, filled with a gloss that fades out by the bar's centre.
        g.fillRoundedRectangle (bar.getX() + 2.0f, bar.getY() + 1.0f, 1.6f, bar.getHeight() * 0.5f, 0.8f);
    }
    else
    {
        // Unlit, the bar gets a vertical dark gradient and a 1-px near-black outline.
        ColourGradient body (Colour (0xff26272a), 0.0f, bar.getY(), Colour (0xff111214), 0.0f, bar.getBottom(), false);
        g.setGradientFill (body);
        g.fillPath (shape);
        g.setColour (Colour (0xff040405));
        g.strokePath (shape, PathStrokeType (1.0f));

        Path gloss;
        gloss.addRoundedRectangle (bar.getX() + 1.5f, bar.getY() + 1.2f, bar.getWidth() - 3.0f, 4.0f, 1.5f);
        g.setColour (Colours::white.withAlpha (0.07f));
        g.fillPath (gloss);
    }

    return img;
}

//==============================================================================
Image paintLed (Colour colour, LedLevel level)
{
    // Only LedLevel::lit adds a glow. dark and unlit share one branch and one glint opacity, so
    // for the same colour they produce the same image.
    constexpr int size = 48;
    auto img = canvas (size, size);
    const auto c = 24.0f;
    Graphics g (img);

    // Square bezel with a recess.
    const Rectangle<float> outer (1.5f, 1.5f, 45.0f, 45.0f);
    {
        // A vertical gradient on the bezel, a black outline, and an inner highlight that fades to
        // transparent by the bezel's centre, so only the top edge catches light.
        ColourGradient bezel (Colour (0xff45464b), 0.0f, outer.getY(), Colour (0xff131416), 0.0f, outer.getBottom(), false);
        bezel.addColour (0.5, Colour (0xff27282c));
        g.setGradientFill (bezel);
        g.fillRoundedRectangle (outer, 7.0f);
        g.setColour (Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (outer, 7.0f, 1.0f);

        ColourGradient edge (Colours::white.withAlpha (0.22f), 0.0f, outer.getY(), Colours::transparentWhite, 0.0f, outer.getCentreY(), false);
        g.setGradientFill (edge);
        g.drawRoundedRectangle (outer.reduced (1.2f), 6.0f, 1.0f);
    }

    // The recess is inset 5 px from the bezel. Its lip gradient runs dark to light, the reverse of
    // the bezel, so it reads as sunken.
    const Rectangle<float> recess (6.5f, 6.5f, 35.0f, 35.0f);
    Path recessPath;
    recessPath.addRoundedRectangle (recess, 5.0f);
    g.setColour (Colour (0xff09090a));
    g.fillPath (recessPath);
    {
        ColourGradient lip (Colours::black.withAlpha (0.9f), 0.0f, recess.getY(), Colours::white.withAlpha (0.14f), 0.0f, recess.getBottom(), false);
        g.setGradientFill (lip);
        g.drawRoundedRectangle (recess, 5.0f, 1.0f);
    }

    // Lens rim.
    g.setColour (Colour (0xff030303));
    // A black disc 1.5 px wider than the 12-px lens forms its rim.
    g.fillPath (circle (c, c, 13.5f));

    const auto lensR = 12.0f;

    switch (level)
    {
        case LedLevel::lit:
        {
            // The glow is clipped to the recess so that it lights the well but not the bezel.
            g.saveState();
            g.reduceClipRegion (recessPath);
            composite (g, softShape (size, size, circle (c, c, 13.0f), colour, 5.5f), 0.95f);
            g.restoreState();

            ColourGradient lens (colour, c, c, colour.darker (0.6f), c + lensR, c, true);
            lens.addColour (0.5, colour);
            g.setGradientFill (lens);
            g.fillPath (circle (c, c, lensR));
            break;
        }

        case LedLevel::dark:
        case LedLevel::unlit:
        {
            ColourGradient lens (colour.brighter (0.15f), c - 3.0f, c - 4.0f, colour.darker (0.75f), c - 3.0f + 15.0f, c - 4.0f, true);
            g.setGradientFill (lens);
            g.fillPath (circle (c, c, lensR));
            break;
        }
    }

    {
        Path glint;
        glint.addEllipse (c - 9.5f, c - 10.0f, 7.5f, 4.5f);
        glint.applyTransform (AffineTransform::rotation (-0.5f, c - 5.75f, c - 7.75f));
        // The glint is centred at (c − 5.75, c − 7.75), so the rotation is about its own centre;
        // it is three times stronger when lit.
        composite (g, softShape (size, size, glint, Colours::white, 0.9f), level == LedLevel::lit ? 0.6f : 0.2f);
    }

    return img;
}

//==============================================================================
namespace
{
// Music notation in white, sized for a 250 x 200 canvas.
struct Notation
{
    // g is held by reference, so a Notation must not outlive the Graphics it was made with. The
    // sizes below are design values in pixels, and group changes headW and headH for groups of
    // five or more notes.
    Graphics& g;
    float headW = 40.0f, headH = 30.0f, headTilt = -0.38f;
    float stemW = 7.0f;
    float beamH = 15.0f, beamGap = 9.0f;

    // The stem sits on the right side of the head and ends 0.6 px past its half-width; with the
    // defaults, the stem spans x + 13.6 to x + 20.6.
    float stemX (float headX) const { return headX + headW * 0.5f - stemW + 0.6f; }

    void head (float x, float y, bool hollow) const
    {
        Path p;
        p.addEllipse (x - headW * 0.5f, y - headH * 0.5f, headW, headH);
        p.applyTransform (AffineTransform::rotation (headTilt, x, y));

        // The inner ellipse is added to the same path, and switching to even-odd filling turns the
        // overlap into a hole.
        if (hollow)
        {
            Path hole;
            hole.addEllipse (x - headW * 0.3f, y - headH * 0.17f, headW * 0.6f, headH * 0.34f);
            hole.applyTransform (AffineTransform::rotation (headTilt - 0.12f, x, y));
            p.addPath (hole);
            p.setUsingNonZeroWinding (false);
        }

        g.fillPath (p);
    }

    void wholeNote (float x, float y) const
    {
        Path p;
        // A wider, untilted head with a hole rotated by −1 rad, again cut out with even-odd
        // filling.
        p.addEllipse (x - 38.0f, y - 25.0f, 76.0f, 50.0f);
        Path hole;
        hole.addEllipse (x - 15.0f, y - 19.0f, 30.0f, 38.0f);
        hole.applyTransform (AffineTransform::rotation (-1.0f, x, y));
        p.addPath (hole);
        p.setUsingNonZeroWinding (false);
        g.fillPath (p);
    }

    void stem (float headX, float headY, float top) const
    {
        // The stem runs from top down to 2 px above the head centre, so its lower end is hidden
        // inside the head.
        g.fillRect (Rectangle<float>::leftTopRightBottom (stemX (headX), top, stemX (headX) + stemW, headY - 2.0f));
    }

    void beam (float x0, float x1, float top, int level) const
    {
        // Level 0 lies at top, and each further level is beamH + beamGap = 24 px lower.
        const auto y = top + (float) level * (beamH + beamGap);
        g.fillRect (Rectangle<float>::leftTopRightBottom (x0, y, x1, y + beamH));
    }

    // One flag hanging from the stem top; a second flag of a sixteenth is shorter and lower.
    void flag (float headX, float top, int index, int count) const
    {
        // The flag starts 0.5 px inside the stem's right edge so that the two overlap. Each later
        // flag starts 27 px lower, and k = 0.72 shortens both when there are two.
        const auto sx = stemX (headX) + stemW - 0.5f;
        const auto t = top + (float) index * 27.0f;
        const auto k = count > 1 ? 0.72f : 1.0f;   // vertical squeeze when two flags share the stem
        Path p;
        p.startNewSubPath (sx, t);
        // Three curves run out to a tip 78k below the start, back up to the stem at 30k, and then
        // close the shape.
        p.cubicTo (sx + 2.0f, t + 16.0f * k, sx + 31.0f, t + 28.0f * k, sx + 29.0f, t + 58.0f * k);
        p.cubicTo (sx + 28.5f, t + 66.0f * k, sx + 26.0f, t + 72.0f * k, sx + 22.0f, t + 78.0f * k);
        p.cubicTo (sx + 27.0f, t + 60.0f * k, sx + 18.0f, t + 42.0f * k, sx, t + 30.0f * k);
        p.closeSubPath();
        g.fillPath (p);
    }

    // A dot large enough to see when the picture is shown a tenth of its size (the ratchet menu).
    void dot (float x, float y) const
    {
        // A disc of radius 10 centred on (x, y).
        g.fillEllipse (x - 10.0f, y - 10.0f, 20.0f, 20.0f);
    }

    void number (const Font& font, const String& text, float centreX, float bottom) const
    {
        GlyphArrangement ga;
        ga.addLineOfText (font, text, 0.0f, 0.0f);
        auto path = Path();
        ga.createPath (path);
        const auto b = path.getBounds();
        // The text is placed by its ink bounds rather than by font metrics, so the visible glyph
        // is centred on centreX and its lowest ink touches bottom.
        path.applyTransform (AffineTransform::translation (centreX - b.getCentreX(), bottom - b.getBottom()));
        g.fillPath (path);
    }
};

// A beamed group: levels[i] is 1 for an eighth and 2 for a sixteenth; dots[i] dots the note.
void beamedGroup (Notation& n, const std::vector<int>& levels, const std::vector<bool>& dots,
                  float left, float right, float headY, float beamTop)
{
    // levels needs at least two entries, since step divides by count − 1, and dots must be at
    // least as long as levels.
    const auto count = (int) levels.size();
    const auto first = left + n.headW * 0.5f;
    const auto last = right - n.headW * 0.5f;
    // Heads are spread evenly from left + headW/2 to right − headW/2; for example, two notes over
    // a 130-px span with 40-px heads are 90 px apart.
    const auto step = (last - first) / (float) (count - 1);

    std::vector<float> xs;
    for (int i = 0; i < count; ++i)
        xs.push_back (first + step * (float) i);

    for (int i = 0; i < count; ++i)
    {
        n.head (xs[(size_t) i], headY, false);
        n.stem (xs[(size_t) i], headY, beamTop);

        if (dots[(size_t) i])
            n.dot (xs[(size_t) i] + n.headW * 0.5f + 14.0f, headY + 4.0f);
    }

    const auto stemL = [&] (int i) { return n.stemX (xs[(size_t) i]); };
    const auto stemR = [&] (int i) { return n.stemX (xs[(size_t) i]) + n.stemW; };
    // The level-0 beam joins every stem, from the first stem's left edge to the last stem's right
    // edge.
    n.beam (stemL (0), stemR (count - 1), beamTop, 0);

    // A lone sixteenth's stub is clearly shorter than a full beam to its neighbour.
    const auto stub = jmin (26.0f, step * 0.35f);

    // Each sixteenth with a sixteenth to its right draws the level-1 beam to it, and a sixteenth
    // whose left neighbour is a sixteenth is already covered by that beam. With {2, 1, 2}, both
    // notes are lone: the first gets a stub to the right and the last a stub to the left. stub is
    // min(26, 0.35 × step), so a step of 90 gives 26.
    for (int i = 0; i < count; ++i)
    {
        if (levels[(size_t) i] < 2)
            continue;

        const bool leftNeighbour = i > 0 && levels[(size_t) (i - 1)] >= 2;
        const bool rightNeighbour = i + 1 < count && levels[(size_t) (i + 1)] >= 2;

        if (rightNeighbour)
            n.beam (stemL (i), stemR (i + 1), beamTop, 1);
        else if (! leftNeighbour)
        {
            // A lone sixteenth gets a stub pointing into the group.
            if (i == count - 1)
                n.beam (stemR (i) - stub, stemR (i), beamTop, 1);
            else
                n.beam (stemL (i), stemL (i) + stub, beamTop, 1);
        }
    }
}
} // namespace

Image paintStepCellIcon (int ratchetMode, int width, int height, const Fonts& fonts)
{
    // The layout offsets below are fixed pixel amounts that assume a canvas of about 250 × 200.
    auto img = canvas (width, height);
    Graphics g (img);
    g.setColour (Colours::white);

    Notation n { g };
    // Tuplet numbers large enough to read in the ratchet menu, where the picture is shown at about a
    // tenth of its size; the beam of a tuplet sits lower to leave them room.
    const Font numberFont = fonts.medium != nullptr ? Font (fonts.medium).withHeight (100.0f) : Font (100.0f);
    constexpr float tupletDrop = 62.0f;

    const auto cx = (float) width * 0.5f;
    // For a height of 200, heads sit at y = 158 and plain stems start at y = 30.
    const auto headY = (float) height * 0.5f + 58.0f;
    const auto top = (float) height * 0.5f - 70.0f;

    // A single note centred on the canvas; flags widen it to the right.
    auto singleNote = [&] (int flags, bool hollow, bool dotted, bool triplet)
    {
        // bodyRight is how far the note reaches to the right of a head centred at 0: the stem's
        // right edge (20.6) plus the 29-px flag, or the head's half-width plus room for a dot. x
        // moves the head left by half of whatever lies past the head, which centres the whole
        // figure; one flag gives x = cx − 14.8.
        const auto bodyRight = flags > 0 ? n.stemX (0.0f) + n.stemW + 29.0f : n.headW * 0.5f + (dotted ? 28.0f : 0.0f);
        const auto x = cx - (bodyRight - n.headW * 0.5f) * 0.5f;
        // A triplet's stem starts tupletDrop (62 px) lower, which leaves room for the number above
        // it.
        const auto stemTop = triplet ? top + tupletDrop : top;
        n.head (x, headY, hollow);
        n.stem (x, headY, stemTop);

        for (int i = 0; i < flags; ++i)
            n.flag (x, stemTop, i, flags);

        if (dotted)
            n.dot (x + n.headW * 0.5f + 16.0f, headY + 4.0f);

        if (triplet)
            n.number (numberFont, "3", n.stemX (x) + n.stemW * 0.5f, stemTop - 6.0f);
    };

    auto group = [&] (const std::vector<int>& levels, std::vector<bool> dots, const String& tuplet)
    {
        // dots is padded with false to the length of levels, which meets beamedGroup's length
        // rule, so an empty list means no dots.
        dots.resize (levels.size(), false);

        if (levels.size() >= 5)
        {
            // Narrower heads keep five notes apart on the canvas.
            n.headW = 34.0f;
            // These narrower heads stay in n for the rest of the call; since each call draws one
            // case, this affects only that group.
            n.headH = 26.0f;
        }

        // span is 60 px per note plus 10, capped at width − 24; for a width of 250, two notes span
        // 130 and four notes span 226.
        const auto span = jmin ((float) width - 24.0f, 60.0f * (float) levels.size() + 10.0f);
        const auto left = cx - span * 0.5f;
        const auto beamTop = tuplet.isEmpty() ? top : top + tupletDrop;
        beamedGroup (n, levels, dots, left, left + span, headY, beamTop);

        if (tuplet.isNotEmpty())
        {
            // These repeat the stem positions that beamedGroup computes, so the tuplet number sits
            // centred over the beam.
            const auto firstStem = n.stemX (left + n.headW * 0.5f);
            const auto lastStem = n.stemX (left + span - n.headW * 0.5f) + n.stemW;
            n.number (numberFont, tuplet, (firstStem + lastStem) * 0.5f, beamTop - 6.0f);
        }
    };

    // Any mode without a case, such as 10 or 14, leaves the canvas transparent.
    switch (ratchetMode)
    {
        case 0:  singleNote (0, false, false, false); break;          // one quarter: the plain step
        case 1:  group ({ 1, 1 }, {}, {}); break;                      // two eighths
        case 2:  group ({ 1, 1, 1 }, {}, "3"); break;                  // eighth-note triplet
        case 3:  group ({ 2, 2, 2, 2 }, {}, {}); break;                // four sixteenths
        case 4:  group ({ 2, 2, 2, 2, 2 }, {}, "5"); break;            // quintuplet of sixteenths
        case 5:  group ({ 2, 2 }, {}, {}); break;                      // two sixteenths
        case 6:  group ({ 1, 2 }, { true, false }, {}); break;         // dotted eighth and a sixteenth
        case 7:  group ({ 2, 1, 2 }, {}, {}); break;                   // sixteenth, eighth, sixteenth
        case 8:  group ({ 2, 2, 1 }, {}, {}); break;                   // two sixteenths and an eighth
        case 9:  group ({ 1, 2, 2 }, {}, {}); break;                   // an eighth and two sixteenths
        case 11: singleNote (1, false, false, false); break;          // half the step: an eighth
        case 12: singleNote (1, false, false, true); break;           // a third: a triplet eighth
        case 13: singleNote (2, false, false, false); break;          // a quarter: a sixteenth
        case 15: singleNote (0, true, false, false); break;           // twice: a half note
        case 16: singleNote (0, true, true, false); break;            // three times: a dotted half
        // The whole note has no stem, so it is raised 45 px towards the middle of the canvas.
        case 17: n.wholeNote (cx, headY - 45.0f); break;              // four times: a whole note
        default: break;
    }

    return img;
}

//==============================================================================
Image paintLogo (const Fonts& fonts)
{
    constexpr int w = 1922, h = 452;
    auto img = canvas (w, h);
    Graphics g (img);

    // When fonts.light is null, this falls back to the default font at height 400; the extra
    // kerning widens the letter spacing.
    auto font = fonts.light != nullptr ? Font (fonts.light).withHeight (400.0f) : Font (400.0f);
    font.setExtraKerningFactor (0.16f);

    GlyphArrangement ga;
    ga.addLineOfText (font, "TARVELO", 0.0f, 0.0f);
    Path text;
    ga.createPath (text);

    // Fit the capitals to a height of 290 px, centred.
    const auto b = text.getBounds();
    // The scale is the smaller of the one that fits the height and the one that fits the width
    // with 60 px of margin per side; for example, bounds of 1500 × 300 give min(0.967, 1.201) =
    // 0.967. The text is centred on the origin, scaled, and then moved to the canvas centre.
    const auto scale = jmin (290.0f / b.getHeight(), ((float) w - 120.0f) / b.getWidth());
    text.applyTransform (AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                             .scaled (scale)
                             .translated ((float) w * 0.5f, (float) h * 0.5f));

    g.setColour (Colours::white);
    g.fillPath (text);
    return img;
}

} // namespace artgen
