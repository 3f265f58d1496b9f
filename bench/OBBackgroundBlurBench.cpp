#include "shell/OBMainViewBackground.h"

#include <benchmark/benchmark.h>

// The main view's background blur (radius 100) on a picture of the given
// size: it runs on the message thread once per new picture file, so its time
// is the pause a preset load with a new picture adds.
static void BM_BackgroundStackBlur (benchmark::State& state)
{
    const auto format = state.range (2) != 0 ? juce::Image::ARGB : juce::Image::RGB;
    const juce::Image source (format, (int) state.range (0), (int) state.range (1), true);
    for (auto _ : state)
    {
        auto copy = source.createCopy();
        OBMainViewBackground::applyStackBlur (copy, OBMainViewBackground::blurRadius);
        benchmark::DoNotOptimize (copy.getPixelAt (0, 0));
    }
    state.SetItemsProcessed (state.iterations() * state.range (0) * state.range (1));
}
BENCHMARK (BM_BackgroundStackBlur)->Args ({ 812, 375, 1 })->Args ({ 1624, 750, 1 })->Args ({ 1920, 1080, 0 })
                                   ->Args ({ 4000, 3000, 0 })->Unit (benchmark::kMillisecond);
