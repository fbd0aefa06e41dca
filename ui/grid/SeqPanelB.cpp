/*
 * Lays out and refreshes the single-sequence step grid. The 64 SeqColumn objects are built once
 * and all wear one columnLook, which showSequenceLook recolours whenever the current sequence
 * changes. update_UI and the paging calls set startCol, and resized then attaches only the 16
 * columns of that page. The tick lights the playing step's skip LED. When drawVolume has written
 * volumes since the last tick, the tick also refreshes every column, and drawCounter is the state
 * shared between the two.
 */
#include "ui/grid/SeqPanelB.h"

#include "processor/EditorReads.h"

#include "processor/PluginProcessor.h"

#include <cmath>

using namespace tarvelo_params;

//==============================================================================================
drawingRect::~drawingRect() = default;

void drawingRect::mouseDrag (const juce::MouseEvent& e)
{
    // The zero-size guard avoids dividing by zero. While a drag continues outside the overlay, the
    // fractions can fall below 0 or go above 1, and drawVolume handles both.
    if (onDraw && getWidth() > 0 && getHeight() > 0)
        onDraw (e.position.x / (float) getWidth(), e.position.y / (float) getHeight());
}

void drawingRect::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff8c8c8c));
    g.drawRect (getLocalBounds(), 2);
}

//==============================================================================================
SeqPanelB::SeqPanelB (TarveloAudioProcessor& p)
    : processor (p), looks (GridLooks::acquire())
{
    placeholderColumn = std::make_unique<SeqColumn> (processor);
    addAndMakeVisible (*placeholderColumn);

    for (int i = 0; i < numColumns; ++i)
    {
        columns[(size_t) i] = std::make_unique<SeqColumn> (processor);
        columns[(size_t) i]->stepIndex = i;
        // Every column refers to the same look object, so one recolour reaches all 64.
        columns[(size_t) i]->wearLook (columnLook);
        addAndMakeVisible (*columns[(size_t) i]);
    }

    colWidth = 62.0f;
    placeholderColumn->setVisible (false);
    placeholderColumn->setEnabled (false);

    drawingOverlay = std::make_unique<drawingRect>();
    addAndMakeVisible (*drawingOverlay);
    drawingOverlay->toFront (false);
    // The overlay writes through drawVolume, which bumps drawCounter so that the next tick
    // refreshes the columns.
    drawingOverlay->onDraw = [this] (float x, float y) { drawVolume (x, y); };
    drawingOverlay->setVisible (false);

    setSize (designWidth, designHeight);

    // The grid keeps what it drew, so scrolling and repainting unchanged parts cost a copy, and a
    // changed control (an edit, the playing step's LED) redraws only its own area.
    setOpaque (true);
    // Buffering to an image is what lets a scroll or an unchanged repaint be served as a copy.
    setBufferedToImage (true);

    update_UI();
}

SeqPanelB::~SeqPanelB()
{
    setLookAndFeel (nullptr);
    placeholderColumn.reset();
    drawingOverlay.reset();

    for (int i = numColumns; --i >= 0;)
        columns[(size_t) i].reset();
}

void SeqPanelB::drawVolume (float x, float y)
{
    // A drag at the top sets full volume. For example, y = 0.75 gives v = 0.25, which is
    // 20·log10(0.25) ≈ -12 dB. At the bottom, v falls under the threshold and the volume is pinned
    // at -144 dB.
    const float v = 1.0f - juce::jlimit (0.0f, 1.0f, y);
    const float db = v > 6.4e-8f ? 20.0f * std::log10 (v) : -144.0f;
    const int t = (int) (x * 64.0f);
    // x = 0.5 gives step 32. x = 1.0 gives 64, and any index outside 0..63 is written to step 63.
    const int step = t >= 0 && t <= 63 ? t : 63;

    processor.setSeqStepVolumeVal (step, db);
    ++drawCounter;
}

//==============================================================================================
int SeqPanelB::sequenceLength() const
{
    // Rounded as the processor rounds it, so the grid pages and dims by the length that plays.
    auto* parameter = processor.parameterForKey (seqKey (processor.currentSequence(), SEQ_nrnotes));
    return parameter != nullptr ? wholeValue (parameter->get()) : 0;
}

int SeqPanelB::lastPageStart (int length) noexcept
{
    // Integer division rounds down to a page boundary. Length 40 gives (39 / 16) · 16 = 32, and
    // length 0 gives 0 because -1 / 16 truncates to 0.
    return ((length - 1) / shownColumns) * shownColumns;
}

void SeqPanelB::showSequenceLook (int sequence)
{
    if (sequence == lookSequence)
        return;

    // The sequence looks differ only in these two pictures.
    columnLook.recolour (*looks->sequenceLooks.forSequence (sequence));
    // Remembering the sequence makes repeated calls for the same sequence cost nothing.
    lookSequence = sequence;
    repaint();
}

void SeqPanelB::update_UI()
{
    showSequenceLook (processor.currentSequence());
    const int len = sequenceLength();

    // Another sequence or a shorter length can leave the page past the last step: the grid goes to
    // the last page that holds steps.
    if (startCol > lastPageStart (len))
        pageTo (lastPageStart (len));

    for (int i = 0; i < numColumns; ++i)
    {
        auto& column = *columns[(size_t) i];
        column.update_UI();
        // Columns at or past the length stay clickable but are drawn at half alpha.
        column.setAlpha (i < len ? 1.0f : 0.5f);
    }
}

void SeqPanelB::update_dependant_UI (int)
{
    for (auto& column : columns)
        column->update_dependant_UI (1);
}

void SeqPanelB::decrStartCol (int)
{
    // The back step is taken only from column 17 on, and any earlier start goes to 0. The result
    // is still limited to the last page, in case the length shrank.
    pageTo (juce::jmin (startCol >= 17 ? startCol - shownColumns : 0, lastPageStart (sequenceLength())));
}

void SeqPanelB::incrStartCol (int)
{
    pageTo (juce::jmin (startCol + shownColumns, lastPageStart (sequenceLength())));
}

void SeqPanelB::pageTo (int s)
{
    // Starts are rounded down to a multiple of 4, and negative ones go to 0. For example, 37
    // becomes 36.
    startCol = s > 0 ? (s / 4) * 4 : 0;
    // Calls resized directly, because the page changes which columns are attached even when the
    // size stays the same.
    resized();
}

//==============================================================================================
void SeqPanelB::tick()
{
    if (ticks.shows())
        highlightPlayingStep();
}

void SeqPanelB::highlightPlayingStep()
{
    const auto& seq = reads::currentSequencer (processor);
    // Before the first step, curStep is -1, and clamping it to 0 marks column 0.
    const int cur = juce::jmax (0, seq.curStep.load());
    const auto& steps = reads::shownSteps (seq);

    for (int i = 0; i < numColumns; ++i)
    {
        const float alpha = i == cur ? 1.0f : (relaxed_load (steps[i].skipval) > 0 ? 0.8f : 0.5f);
        columns[(size_t) i]->skipLed->setAlpha (alpha);
    }

    // lastDrawCounter starts at -1, so the first tick also refreshes every column once.
    if (drawCounter != lastDrawCounter)
    {
        lastDrawCounter = drawCounter;
        for (auto& column : columns)
            column->update_UI();
    }
}

//==============================================================================================
void SeqPanelB::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff28282b));
    g.setColour (juce::Colour (0xff787878));
    g.drawRect (getLocalBounds(), 2);
}

void SeqPanelB::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const float previousColWidth = colWidth;
    // The width is truncated to whole pixels. At the 3978 design width, (3978 - 10) / 16 = 248, so
    // the columns never drift by fractions.
    colWidth = (float) (int) (((float) w - 2.0f * sideMargin) / (float) shownColumns);

    for (int i = 0; i < numColumns; ++i)
    {
        auto& column = *columns[(size_t) i];

        if (i >= startCol && i < startCol + shownColumns)
        {
            column.setBounds ((int) ((float) (i - startCol) * colWidth + sideMargin), columnTop, (int) colWidth, designHeight);
            column.setVisible (true);
            // A column coming back into view is inserted just below the drawing overlay, so the
            // overlay stays in front of every column.
            if (column.getParentComponent() != this)
                addChildComponent (column, getIndexOfChildComponent (drawingOverlay.get()));
        }
        else
        {
            // Columns off the page leave the component tree, so a look change of the editor
            // (every sequence switch) reaches 16 columns, not 64.
            column.setVisible (false);
            removeChildComponent (&column);
        }
    }

    // The hidden placeholder column keeps a proportional box, and the volume overlay is placed as
    // a band inside that box.
    const auto ph = panel::proportional (w, h, 0.0125f, 0.0277f, 0.069f, 0.9506f);
    placeholderColumn->setBounds (ph);
    drawingOverlay->setBounds ((int) sideMargin, (int) ((float) ph.getY() + 0.37f * (float) ph.getHeight()),
                               (int) (64.0f * previousColWidth), (int) (0.21f * (float) ph.getHeight()));
}

bool SeqPanelB::keyPressed (const juce::KeyPress&)
{
    return false;
}

void SeqPanelB::modifierKeysChanged (const juce::ModifierKeys&) {}
void SeqPanelB::mouseDrag (const juce::MouseEvent&) {}
void SeqPanelB::mouseUp (const juce::MouseEvent&) {}
