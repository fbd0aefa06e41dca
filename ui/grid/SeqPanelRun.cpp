#include "ui/grid/SeqPanelRun.h"

#include "processor/PluginProcessor.h"
#include "ui/PanelHost.h"

SeqPanelRun::SeqPanelRun (TarveloAudioProcessor& p)
    : processor (p),
      looks (SeqLookSet::shared())
{
    for (int s = 0; s < SeqColours::numSequences; ++s)
    {
        auto& row = rows[(size_t) s];
        row.seq = s;
        row.cells.reserve (MidiSequencer::kMaxSteps);
        row.labels.reserve (MidiSequencer::kMaxSteps);

        for (int step = 0; step < MidiSequencer::kMaxSteps; ++step)
        {
            auto cell = std::make_unique<SeqColumnRun> (processor, s, step);
            addChildComponent (*cell);
            cell->led->setLedState (BlinkingLed::LedOff);
            row.cells.push_back (std::move (cell));
        }

        for (int step = 0; step < MidiSequencer::kMaxSteps; ++step)
        {
            // The note line: the same cell showing its note text; its click area stays, so a
            // click on the note mutes or unmutes the step as well.
            auto cell = std::make_unique<SeqColumnRun> (processor, s, step);
            cell->noteLabel->setVisible (true);
            cell->led->setVisible (false);
            addChildComponent (*cell);
            row.labels.push_back (std::move (cell));
        }

        row.margin = std::make_unique<SeqColMarginRun> (processor, s);
        row.margin->setTopLeftPosition (5, 5);
        addChildComponent (*row.margin);
        row.margin->setLookAndFeel (looks->forSequence (s));
    }

    setSize (designWidth, designHeight);
    update_UI();
}

SeqPanelRun::~SeqPanelRun()
{
    setLookAndFeel (nullptr);

    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    {
        it->margin.reset();
        it->labels.clear();
        it->cells.clear();
    }
}

void SeqPanelRun::mouseDrag (const juce::MouseEvent&) {}
void SeqPanelRun::mouseUp (const juce::MouseEvent&) {}

void SeqPanelRun::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101010));
    g.setColour (juce::Colour (0xff4b4b4b));
    g.drawRect (getLocalBounds(), 4);
}

bool SeqPanelRun::keyPressed (const juce::KeyPress&)
{
    return false;
}

void SeqPanelRun::modifierKeysChanged (const juce::ModifierKeys&) {}

int SeqPanelRun::sequenceLength (int seq) const
{
    auto* parameter = processor.parameterForKey (tarvelo_params::seqKey (seq, SEQ_nrnotes));
    return parameter != nullptr ? tarvelo_params::wholeValue (parameter->get()) : 0;
}

void SeqPanelRun::resized()
{
    const int W = getWidth(), H = getHeight();

    // Scaled against 700 × 480, not the design size: margins 129 pixels wide at 980 × 500.
    const float scale = juce::jmin ((float) W / 700.0f, (float) H / 480.0f);
    const int rowH = H / 4;
    const int marginW = (int) (scale * 124.0f);
    const int cellW = (W - marginW - 10) / cellsPerLine;

    for (int r = 0; r < (int) rows.size(); ++r)
    {
        auto& row = rows[(size_t) r];
        const int L = sequenceLength (r);
        const int lastLine = (L - 1) / cellsPerLine;
        const int rowY = r * rowH + 5;

        row.margin->setBounds (5, rowY, marginW, (H - 10) / 4);
        row.margin->setVisible (true);

        // One line is sized as if there were two.
        const int k = lastLine == 0 ? 8 : 4 * (lastLine + 1);
        const int cellSize = juce::jmin (cellW, (int) ((float) H / (1.5f * (float) k)));
        const int labelH = (int) (0.5f * (float) cellSize);
        const float block = (float) (lastLine + 1) * 1.5f * (float) cellSize;
        const int offset = (float) rowH > block ? (int) (((float) rowH - block) * 0.5f) : 0;
        const int shown = cellsPerLine * (lastLine + 1);

        for (int i = 0; i < MidiSequencer::kMaxSteps; ++i)
        {
            auto& cell = *row.cells[(size_t) i];
            auto& label = *row.labels[(size_t) i];

            if (i >= shown)
            {
                cell.setVisible (false);
                label.setVisible (false);
                continue;
            }

            const int line = i / cellsPerLine, col = i % cellsPerLine;
            const int x = col * cellW + marginW + 5;
            const float yf = (float) line * (float) cellSize * 1.5f + (float) offset + (float) rowY;
            cell.setBounds (x, (int) yf, cellW, cellSize);
            label.setBounds (x, (int) (yf + (float) cellSize), cellW, labelH);
            cell.setVisible (true);
            label.setVisible (true);
        }
    }
}

void SeqPanelRun::update_UI()
{
    if (&getLookAndFeel() != &looks->blue)
        setLookAndFeel (&looks->blue);

    bool changed = false;

    for (int r = 0; r < (int) rows.size(); ++r)
    {
        const int L = sequenceLength (r);

        if (L != rowLength[(size_t) r])
        {
            rowLength[(size_t) r] = L;
            changed = true;
        }
    }

    if (changed)
        resized();

    for (int r = 0; r < (int) rows.size(); ++r)
    {
        const int L = rowLength[(size_t) r];
        auto& row = rows[(size_t) r];

        for (int i = 0; i < MidiSequencer::kMaxSteps; ++i)
        {
            const bool inLength = i < L;

            for (auto* cell : { row.cells[(size_t) i].get(), row.labels[(size_t) i].get() })
            {
                if (cell->isVisible())
                    cell->update_dependant_UI (0);

                cell->setEnabled (inLength);
            }

            // Steps beyond the length in the last line are seen dimmed and cannot be clicked.
            row.cells[(size_t) i]->setAlpha (inLength ? 1.0f : 0.5f);
        }
    }

    if (auto* host = PanelHost::of (*this))
        host->update_dependant_UI();
}

void SeqPanelRun::tick()
{
    for (auto& row : rows)
    {
        const auto& sequence = processor.sequencers[(size_t) row.seq];
        int cur = sequence.curStep.load();

        // Before the first step (-1) step 1 is marked. A sequence switched off plays no step: none
        // of its cells is lit (a preset that switches it off leaves where it stopped behind).
        if (cur < 1)
            cur = 0;
        if (sequence.seqOn.load() == 0)
            cur = -1;
        // A step beyond the length (a preset just loaded made the sequence shorter than where it
        // stood) is no step the sequence plays: nothing is lit until it takes its next step.
        if (cur >= sequenceLength (row.seq))
            cur = -1;

        row.margin->update_UI();

        for (int i = 0; i < MidiSequencer::kMaxSteps; ++i)
        {
            const int isCurrent = i == cur ? 1 : 0;
            row.cells[(size_t) i]->setIsCurrentStep (isCurrent);
            row.labels[(size_t) i]->setIsCurrentStep (isCurrent);
        }
    }
}
