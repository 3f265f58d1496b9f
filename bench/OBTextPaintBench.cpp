#include "instrument_ui/OBLabel.h"
#include "library/OBFilenameBox.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBConsoleLogModal.h"
#include "shell/OBEmbeddedFonts.h"
#include "store/OBVersionChecker.h"

#include <benchmark/benchmark.h>

// One repaint of a preset panel label (a knob's caption is one too) holding a
// text of the given length, in a label of the given width and height, as a knob turned beside it or the keyboard played
// under it repaints it. The first paint lays the text out; the rest should
// cost about as little as a short label's.
static void BM_LabelRepaint (benchmark::State& state)
{
    OBLabel label ("bench", juce::String::repeatedString ("Long caption ", (int) state.range (0) / 13 + 1)
                                .substring (0, (int) state.range (0)));
    label.weight = OBEmbeddedFonts::regular;
    label.updateFont();
    label.setBounds (0, 0, (int) state.range (1), (int) state.range (2));

    juce::Image image (juce::Image::ARGB, (int) state.range (1), (int) state.range (2), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        label.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_LabelRepaint)->Args ({ 20, 300, 60 })->Args ({ 1000, 300, 60 })->Args ({ 10000, 300, 60 })
                            ->Args ({ 10000, 600, 400 })->Args ({ 10000, 80, 14 })
                            ->Unit (benchmark::kMicrosecond);

// The same label with its text changed before each paint: the cost of laying
// the text out, which a cache cannot save.
static void BM_LabelRepaintNewText (benchmark::State& state)
{
    const auto text = juce::String::repeatedString ("Long caption ", (int) state.range (0) / 13 + 1)
                          .substring (0, (int) state.range (0));
    OBLabel label ("bench");
    label.updateFont();
    label.setBounds (0, 0, (int) state.range (1), (int) state.range (2));

    juce::Image image (juce::Image::ARGB, (int) state.range (1), (int) state.range (2), true);
    int round = 0;
    for (auto _ : state)
    {
        label.setText (text + juce::String (round++ & 1), juce::dontSendNotification);
        juce::Graphics g (image);
        label.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_LabelRepaintNewText)->Args ({ 20, 300, 60 })->Args ({ 10000, 300, 60 })->Args ({ 10000, 600, 400 })
                                   ->Args ({ 10000, 80, 14 })->Args ({ 10000, 1200, 800 })->Unit (benchmark::kMicrosecond);

// One repaint of the preset name box's name button (as a hover over it or
// the favourite star turning repaints it) for a preset name of the given
// length.
static void BM_PresetNameRepaint (benchmark::State& state)
{
    OBFilenameBoxTextButton button;
    button.setButtonText (juce::String::repeatedString ("Preset name ", (int) state.range (0) / 12 + 1)
                              .substring (0, (int) state.range (0)));
    button.setFavoriteStarShown (true);
    button.setBounds (0, 0, 300, 50);

    juce::Image image (juce::Image::ARGB, 300, 50, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_PresetNameRepaint)->Arg (20)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);

// One repaint of the loading dialog's message list (a read-only text editor
// as the dialog sets it up) holding the given number of missing-sample lines,
// scrolled to its end as after a load.
static void BM_LoadingMessagesRepaint (benchmark::State& state)
{
    juce::String text;
    for (int i = 0; i < (int) state.range (0); ++i)
        text << "Sample not found: /home/user/Samples/Some library/Multisamples/Piano " << i << ".wav\n";

    juce::TextEditor editor ("log");
    editor.setMultiLine (true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    editor.setBounds (0, 0, 380, 200);
    editor.setText (text, false);
    editor.moveCaretToEnd();

    juce::Image image (juce::Image::ARGB, 380, 200, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_LoadingMessagesRepaint)->Arg (10)->Arg (10000)->Unit (benchmark::kMicrosecond);

// Opening the log console on a log of the given number of lines (a preset
// whose library has moved logs a line for each missing sample at every load):
// the dialog built, laid out in the editor and painted once.
static void BM_ConsoleOpen (benchmark::State& state)
{
    juce::StringArray lines;
    for (int i = 0; i < (int) state.range (0); ++i)
        lines.add ("2026-12-21 11:00:00.000: violin_sustain_" + juce::String (i)
                   + ".wav: File /home/user/Libraries/Strings/Samples/violin_sustain_" + juce::String (i)
                   + ".wav does not exist!");
    const auto text = lines.joinIntoString ("\r\n");

    juce::Image image (juce::Image::ARGB, 792, 355, true);
    for (auto _ : state)
    {
        OBConsoleLogModal console (text);
        console.setBounds (image.getBounds());
        juce::Graphics g (image);
        console.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_ConsoleOpen)->Arg (100)->Arg (10000)->Unit (benchmark::kMillisecond);

// The update offer shown with release notes of 20,000 characters: laid out
// at its size, given the notes and painted once, as the editor shows it.
// Arg 0: lines of words; arg 1: one run with no space in it (a line of
// base64), which the notes box wraps piece by piece. About 3 and 15 ms here.
static void BM_UpdateOfferShown (benchmark::State& state)
{
    const auto notes = state.range (0) == 0 ? juce::String::repeatedString ("- Fixed a thing that mattered\n", 700).substring (0, 20000)
                                            : juce::String::repeatedString ("QUJD", 5000);
    OBAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, OBVersionChecker::preferredWidth, OBVersionChecker::preferredHeight, true);
    for (auto _ : state)
    {
        OBVersionChecker offer (processor);
        offer.setBounds (image.getBounds());
        offer.takeOffer ({ "1.14.0", notes });
        juce::Graphics g (image);
        offer.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_UpdateOfferShown)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
