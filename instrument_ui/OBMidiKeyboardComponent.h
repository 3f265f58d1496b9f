#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>

// The musical keyboard of the main view: the framework keyboard (horizontal,
// on the processor's keyboard state) with a tint of its own for every key, a
// set of highlighted keys, computer-keyboard input that a setting switches
// off, and Z and X stepping the computer keyboard's octave down and up, once
// per press.
//
// Message thread only.
class OBMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    static constexpr juce::uint32 untinted = 0x00ffffffu;
    static constexpr juce::uint32 highlightColour = 0xbf0080b2u;
    static constexpr int defaultOctave = 6;
    static constexpr int highestOctave = 10;

    // What the computer keyboard is doing. By default the windowing system is
    // asked (which needs a display); headless tests answer themselves.
    struct KeyInput
    {
        // Whether the key for a character (a KeyPress key code) is held now.
        std::function<bool (int keyCode)> isKeyDown;
        std::function<juce::ModifierKeys()> getModifiers;
        // The framework's note keys, given a key-state change; true when a
        // note started or stopped.
        std::function<bool (bool isKeyDown)> playNoteKeys;
    };

    explicit OBMidiKeyboardComponent (juce::MidiKeyboardState& state);
    ~OBMidiKeyboardComponent() override;

    // Written by the owner, who repaints afterwards.
    std::array<juce::Colour, 128> noteColours;
    std::array<bool, 128> highlightedNotes {};

    void setComputerKeyboardEnabled (bool enabled) noexcept { computerKeyboardEnabled = enabled; }
    bool isComputerKeyboardEnabled() const noexcept         { return computerKeyboardEnabled; }
    int getComputerKeyboardOctave() const noexcept          { return computerKeyboardOctave; }

    void setKeyInput (KeyInput input);

    // Ends every note that the computer keyboard or the mouse holds on this
    // keyboard, as losing the focus does. An owner that takes the keys for
    // the keyboard calls it when it loses the focus itself.
    void releaseHeldNotes();

    // Scrolls so that the notes low..high sit in the middle of the visible
    // keys (or start at low when they do not fit); nothing when low == high.
    void showNoteRange (int lowestNote, int highestNote);

    // showNoteRange over the lowest and the highest of the notes 0 .. 127
    // that the query reports mapped (nothing when none or one is).
    void showMappedNotes (const std::function<bool (int note)>& isNoteMapped);

    // The colours a key is filled with.
    juce::Colour getWhiteKeyColour (int note, bool isDown, bool isOver) const;
    juce::Colour getBlackKeyColour (int note, bool isDown, bool isOver, juce::Colour noteFillColour) const;

    //==============================================================================
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;

    void drawUpDownButton (juce::Graphics&, int w, int h, bool isMouseOver, bool isButtonPressed,
                           bool movesOctavesUp) override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                        bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                        bool isOver, juce::Colour noteFillColour) override;

private:
    // One octave key: the latch makes a held key step only once.
    bool stepOctave (int keyCode, bool& latch, int step);
    bool isNoteInRange (int note) const noexcept { return note >= 0 && note < 128; }

    KeyInput keyInput;
    bool computerKeyboardEnabled = true;
    int computerKeyboardOctave = defaultOctave;
    bool octaveDownLatch = false, octaveUpLatch = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMidiKeyboardComponent)
};
