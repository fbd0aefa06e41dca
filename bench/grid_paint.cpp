// Cost of painting the visible step grid: 16 columns of 1002 x 1024 pixels with their knobs,
// bars, LEDs and combos. Goal: at most 20 ms. "Full" draws everything afresh, as after opening,
// resizing, paging or a sequence switch, with the knob pictures the column look keeps;
// "FirstPaint" also draws every knob picture anew, as the first paint of a new grid does;
// "Unchanged" is a repaint of a grid whose content did not change, and "PlayingStepMoved" one
// where two skip LEDs changed.

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

namespace
{
enum class Change { firstPaint, everything, nothing, playingStep };

void paintGrid (benchmark::State& state, Change change)
{
    TarveloAudioProcessor processor;
    processor.sequencers[0].cmd_[2] = PRC_ProgramChange;
    SeqPanelB grid (processor);
    juce::Component viewport;   // paints the grid as its viewport does
    viewport.addAndMakeVisible (grid);
    viewport.setSize (1002, 1024);
    grid.setSize (1002, 1024);
    grid.update_UI();
    grid.highlightPlayingStep();

    juce::Image image (juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true, juce::SoftwareImageType());
    int step = 0;

    for (auto _ : state)
    {
        if (change == Change::firstPaint)
            grid.columnLook.forgetPictures();
        if (change == Change::everything || change == Change::firstPaint)
            grid.repaint();
        else if (change == Change::playingStep)
        {
            processor.sequencers[0].curStep = step = (step + 1) % 16;
            grid.highlightPlayingStep();
        }

        juce::Graphics g (image);
        viewport.paintEntireComponent (g, true);
    }
}

void BM_GridPaintVisible_FirstPaint (benchmark::State& state) { paintGrid (state, Change::firstPaint); }
void BM_GridPaintVisible_Full (benchmark::State& state) { paintGrid (state, Change::everything); }
void BM_GridPaintVisible_Unchanged (benchmark::State& state) { paintGrid (state, Change::nothing); }
void BM_GridPaintVisible_PlayingStepMoved (benchmark::State& state) { paintGrid (state, Change::playingStep); }
} // namespace

BENCHMARK (BM_GridPaintVisible_FirstPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridPaintVisible_Full)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridPaintVisible_Unchanged)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridPaintVisible_PlayingStepMoved)->Unit (benchmark::kMillisecond);
