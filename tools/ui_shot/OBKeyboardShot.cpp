// ob-ui-shot keyboard: the on-screen keyboard with its wheels and level meter,
// tinted after a preset, rendered to PNG or kept in a real window that prints
// what the keyboard does.
#include <JuceHeader.h>

#include "instrument_ui/OBKeyboardPreview.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "OBUiShot.h"

#include <iostream>

namespace
{
    // Serves both the option parser's error output and the command registration at the end, so an
    // option added to parseSettings has to be added here too.
    const char* const usage =
        "[--preset FILE] [--levels L,R] [--down NOTES] [--highlight NOTES] [--bend B] [--mod M]"
        " --size WxH --out OUT.png | --window";

    // Width and height fall back separately: runKeyboard uses each default when the parsed
    // dimension is not above zero.
    constexpr int defaultWidth = 860;
    constexpr int defaultHeight = 140;

    // "60,C3,64": note numbers or names, each 0..127.
    juce::Result parseNotes (const juce::String& text, juce::Array<int>& notes)
    {
        // An empty text gives no items and succeeds with no notes, but an empty item fails:
        // "60,,64" and "60," are both refused. Notes before the bad item stay in the array, so a
        // caller must not use it after a failure.
        for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
        {
            const auto trimmed = item.trim();
            const int note = parseNoteNumber (trimmed);
            if (trimmed.isEmpty() || note < 0 || note > 127)
                return juce::Result::fail ("not a note from 0 to 127: \"" + trimmed + "\"");
            notes.add (note);
        }
        return juce::Result::ok();
    }

    // The bounds are inclusive. The character check comes first because getFloatValue turns plain
    // words into 0, which would pass as a value in range, and because a NaN would slip through
    // both comparisons below.
    juce::Result parseNumber (const juce::String& text, float low, float high, float& value)
    {
        const auto trimmed = text.trim();
        if (! trimmed.containsOnly ("0123456789.-+eE") || trimmed.isEmpty())
            return juce::Result::fail ("not a number: \"" + text + "\"");
        value = trimmed.getFloatValue();
        if (value < low || value > high)
            return juce::Result::fail ("out of range " + juce::String (low) + " .. " + juce::String (high) + ": " + text);
        return juce::Result::ok();
    }

    struct Settings
    {
        // A default-constructed File means that no preset was asked for.
        juce::File preset;
        // The levels run from 0 to 100, bend from -1 to 1 and mod from 0 to 1. These zeros are
        // written to the processor even when the options are not given.
        float left = 0.0f, right = 0.0f, bend = 0.0f, mod = 0.0f;
        juce::Array<int> down, highlighted;
        bool window = false;
    };

    // Stops at the first failure. When an option is repeated, a single value is replaced but notes
    // add up: "--down 60 --down 64" holds both keys.
    juce::Result parseSettings (const juce::StringArray& rest, Settings& s)
    {
        for (int i = 0; i < rest.size(); ++i)
        {
            const auto& arg = rest[i];
            // Handled before the test for a following value, since it takes none and may be the
            // last argument.
            if (arg == "--window")
            {
                s.window = true;
                continue;
            }
            if (i + 1 >= rest.size())
                return juce::Result::fail ("unknown option or missing value: " + arg);

            // Taking the value here keeps it from being read as an option on the next round, so
            // "--bend -0.5" works.
            const auto value = rest[++i];
            auto result = juce::Result::ok();
            if (arg == "--preset")
                s.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--levels")
            {
                const auto parts = juce::StringArray::fromTokens (value, ",", {});
                // "50,70" sets left to 50 and right to 70. The right side is parsed only if the
                // left succeeded, so the left side's error is not overwritten.
                if (parts.size() != 2)
                    return juce::Result::fail ("--levels takes L,R");
                result = parseNumber (parts[0], 0.0f, 100.0f, s.left);
                if (result.wasOk())
                    result = parseNumber (parts[1], 0.0f, 100.0f, s.right);
            }
            else if (arg == "--down")       result = parseNotes (value, s.down);
            else if (arg == "--highlight")  result = parseNotes (value, s.highlighted);
            else if (arg == "--bend")       result = parseNumber (value, -1.0f, 1.0f, s.bend);
            else if (arg == "--mod")        result = parseNumber (value, 0.0f, 1.0f, s.mod);
            else
                return juce::Result::fail ("unknown option: " + arg);

            // Puts the option in front of the parser's message: "--down 60,200" reports --down:
            // not a note from 0 to 127: "200".
            if (result.failed())
                return juce::Result::fail (arg + ": " + result.getErrorMessage());
        }
        return juce::Result::ok();
    }

    //==============================================================================
    // The window's content: prints every note the keyboard state receives,
    // each octave change and each key the keyboard passes on.
    class WindowContent : public juce::Component,
                          private juce::MidiKeyboardState::Listener,
                          private juce::Timer
    {
    public:
        // lastOctave is initialised from the preview, so preview must stay declared before it. The
        // starting octave itself is not printed, only later changes.
        explicit WindowContent (OBAudioProcessor& p) : preview (p), lastOctave (preview.keyboard.getComputerKeyboardOctave())
        {
            addAndMakeVisible (preview);
            p.getKeyboardState().addListener (this);
            startTimer (20);
        }

        // The processor outlives the window, so its keyboard state would otherwise keep a pointer
        // to a destroyed listener.
        ~WindowContent() override { preview.processor.getKeyboardState().removeListener (this); }

        void resized() override { preview.setBounds (getLocalBounds()); }

        // JUCE offers a key to the parent when the focused component does not consume it, so what
        // arrives here is what the keyboard left alone. Returning true ends its journey.
        bool keyPressed (const juce::KeyPress& key) override
        {
            say ("key passed on: " + key.getTextDescription());
            return true;
        }

        OBKeyboardPreview preview;

    private:
        // std::endl flushes each line, so a script reading through a pipe sees it at once.
        static void say (const juce::String& line) { std::cout << line << std::endl; }

        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
        {
            say ("note-on " + juce::String (note) + " channel " + juce::String (channel) + " velocity "
                 + juce::String (velocity, 2));
        }

        void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override
        {
            say ("note-off " + juce::String (note) + " channel " + juce::String (channel));
        }

        void timerCallback() override
        {
            // The octave is polled every 20 ms; a change that is undone between two ticks goes
            // unnoticed.
            if (const int octave = preview.keyboard.getComputerKeyboardOctave(); octave != lastOctave)
            {
                lastOctave = octave;
                say ("octave " + juce::String (octave));
            }

            // The keyboard takes the focus once the window has it.
            if (! focusAnnounced)
            {
                // Tried again on every tick until it succeeds, then checked straight away. Once
                // announced, a later loss of focus is neither reported nor reversed.
                if (! preview.keyboard.hasKeyboardFocus (false))
                    preview.keyboard.grabKeyboardFocus();
                if (preview.keyboard.hasKeyboardFocus (false))
                {
                    focusAnnounced = true;
                    say ("keyboard has the focus");
                }
            }
        }

        int lastOctave;
        bool focusAnnounced = false;
    };

    class KeyboardWindow : public juce::DocumentWindow
    {
    public:
        KeyboardWindow (OBAudioProcessor& processor, int width, int height)
            : juce::DocumentWindow ("ob-ui-shot keyboard", juce::Colours::black, juce::DocumentWindow::closeButton),
              content (processor)
        {
            setUsingNativeTitleBar (true);
            // The content needs its size first, because setContentNonOwned then fits the window
            // around it. The window does not own the content, which is a member.
            content.setSize (width, height);
            setContentNonOwned (&content, true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        // Only ends the loop in showWindow; the window is a local there and is destroyed when that
        // function returns.
        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }

        WindowContent content;
    };

    //==============================================================================
    void setUp (OBKeyboardPreview& preview, const Settings& settings)
    {
        // The index needs no check here because parseNotes admits only 0 to 127.
        for (const int note : settings.highlighted)
            preview.keyboard.highlightedNotes[(size_t) note] = true;
        preview.pollNow();
    }

    int showWindow (OBAudioProcessor& processor, const Settings& settings, int width, int height)
    {
        KeyboardWindow window (processor, width, height);
        setUp (window.content.preview, settings);
        // Printed before the loop runs, so the keyboard does not have to hold the focus yet; the
        // timer announces that separately.
        std::cout << "window shown" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoop();
        return 0;
    }

    int writeShot (OBAudioProcessor& processor, const Settings& settings, int width, int height,
                   const OBUiShot::Options& options)
    {
        OBKeyboardPreview preview (processor);
        preview.setSize (width, height);
        setUp (preview, settings);

        const auto image = OBUiShot::renderComponent (preview, width, height, options.scale);
        if (const auto written = OBUiShot::writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << options.out.getFullPathName() << "\n";
        return 0;
    }

    // Returns 2 for bad arguments, 1 when the preset cannot be loaded or the image cannot be
    // written, and otherwise 0.
    int runKeyboard (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        Settings settings;
        if (! OBUiShot::parseRenderOrWindowOptions (
                args, options, [&settings] (const juce::StringArray& rest) { return parseSettings (rest, settings); },
                [&settings] { return settings.window; }, "keyboard", usage))
            return 2;

        const int width = options.width > 0 ? options.width : defaultWidth;
        const int height = options.height > 0 ? options.height : defaultHeight;

        OBAudioProcessor processor;
        if (settings.preset != juce::File())
        {
            OBOfflineRender loader (processor);
            if (const auto error = loader.loadPreset (settings.preset, {}); error.isNotEmpty())
            {
                std::cerr << "ob-ui-shot: " << error << "\n";
                return 1;
            }
        }
        // From here on the processor's timer callback cannot change the state set below.
        processor.stopTimer();

        processor.getEngineStatus().leftLevel = settings.left;
        processor.getEngineStatus().rightLevel = settings.right;
        processor.getPitchBendState().pitchWheelMoved (1, settings.bend);
        processor.getPitchBendState().modWheelMoved (1, settings.mod);
        // These notes go down before any window listens, so they print no note-on lines.
        for (const int note : settings.down)
            processor.getKeyboardState().noteOn (1, note, 1.0f);

        // Every control picks its colours up from the program's look-and-feel.
        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        // Set before showWindow or writeShot builds its components, and cleared below before
        // lookAndFeel is destroyed, so the default never points at a dead object.
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        const auto code = settings.window ? showWindow (processor, settings, width, height)
                                          : writeShot (processor, settings, width, height, options);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return code;
    }

    // A namespace-scope object, so its constructor runs during static initialisation and no call
    // elsewhere in this code is needed to register the command.
    const OBUiShot::CommandRegistration registration ({ "keyboard", usage, runKeyboard });
}
