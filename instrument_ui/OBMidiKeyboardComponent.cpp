/*
 * Draws a piano keyboard with tinted and highlighted keys, scrolls it to a wanted range of notes
 * and lets computer keys play it, with z and x shifting the octave. When painting, the white and
 * black key drawing methods take their fill from the two colour methods, which read the per-note
 * tints and highlights. Key changes arrive in keyStateChanged, which offers them to stepOctave
 * first and passes them on to the note keys if no octave key changed. The key and modifier state
 * that stepOctave reads comes through keyInput, so the constructor must fill that before input
 * arrives. Held notes are released before an octave change and on destruction.
 */
#include "instrument_ui/OBMidiKeyboardComponent.h"

OBMidiKeyboardComponent::OBMidiKeyboardComponent (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::KeyboardComponentBase::horizontalKeyboard)
{
    // Black keys compare their entry with this value to tell whether they carry a tint, so the
    // array must not start out zeroed.
    noteColours.fill (juce::Colour (untinted));

    // An empty input selects the defaults, so stepOctave and keyStateChanged can call the
    // functions without a null check.
    setKeyInput ({});
    setKeyPressBaseOctave (computerKeyboardOctave);
    // Note 60 is labelled C3.
    setOctaveForMiddleC (3);
    setWantsKeyboardFocus (true);
}

OBMidiKeyboardComponent::~OBMidiKeyboardComponent()
{
    // The state outlives the keyboard (a plug-in's editor closed while a
    // computer key or the mouse holds a note): what it holds ends now.
    releaseHeldNotes();
}

void OBMidiKeyboardComponent::setKeyInput (KeyInput input)
{
    // Each function is defaulted separately, so a caller may replace one and leave the others
    // empty.
    if (! input.isKeyDown)
        input.isKeyDown = [] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); };
    if (! input.getModifiers)
        input.getModifiers = [] { return juce::ModifierKeys::currentModifiers; };
    // The call names the base class because the override would come back here through
    // keyStateChanged and recurse without end.
    if (! input.playNoteKeys)
        input.playNoteKeys = [this] (bool isKeyDown) { return juce::MidiKeyboardComponent::keyStateChanged (isKeyDown); };

    keyInput = std::move (input);
}

void OBMidiKeyboardComponent::releaseHeldNotes()
{
    // The framework's keyboard lets go of every key in use when it loses the
    // focus.
    juce::MidiKeyboardComponent::focusLost (focusChangedDirectly);
}

//==============================================================================
void OBMidiKeyboardComponent::showNoteRange (int lowestNote, int highestNote)
{
    // Equal ends leave the scroll position alone. This covers the -1, -1 that showMappedNotes
    // passes when nothing is mapped, and also a single mapped note.
    if (lowestNote == highestNote)
        return;

    const int octavesWanted = (highestNote - lowestNote) / 12;
    // Seven white keys make an octave: a width of 700 with keys 20 wide shows 35 keys, so 5
    // octaves.
    const int octavesVisible = (int) ((float) getWidth() / getKeyWidth()) / 7;

    // Centres a range narrower than the view by moving the start down half the spare octaves.
    // Notes 36 to 60 want 2 octaves; with 5 visible, the start moves down 3 * 12 / 2 = 18 notes,
    // to 18. A wider range simply starts at its lowest note.
    if (octavesWanted < octavesVisible)
        lowestNote -= (int) ((float) (octavesVisible - octavesWanted) * 12.0f) / 2;

    // Centring a low range can go below zero: 12 to 24 with 5 octaves visible gives -12, which
    // becomes 0.
    setLowestVisibleKey (juce::jmax (0, lowestNote));
}

void OBMidiKeyboardComponent::showMappedNotes (const std::function<bool (int note)>& isNoteMapped)
{
    int lowest = -1, highest = -1;
    if (isNoteMapped != nullptr)
        for (int note = 0; note < 128; ++note)
            if (isNoteMapped (note))
            {
                // Notes are visited in ascending order, so the first hit is the lowest and the
                // last one the highest.
                if (lowest < 0)
                    lowest = note;
                highest = note;
            }

    showNoteRange (lowest, highest);
}

//==============================================================================
juce::Colour OBMidiKeyboardComponent::getWhiteKeyColour (int note, bool isDown, bool isOver) const
{
    auto c = (isNoteInRange (note) ? noteColours[(size_t) note] : juce::Colour (untinted)).withAlpha ((juce::uint8) 191);

    // A pressed white key loses its tint altogether, whereas a black key has the pressed colour
    // laid over it. Hover and highlight then go on top, in that order, so both still show on a
    // pressed key.
    if (isDown)
        c = findColour (keyDownOverlayColourId);
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));
    if (isNoteInRange (note) && highlightedNotes[(size_t) note])
        c = c.overlaidWith (juce::Colour (highlightColour));

    return c;
}

juce::Colour OBMidiKeyboardComponent::getBlackKeyColour (int note, bool isDown, bool isOver, juce::Colour noteFillColour) const
{
    auto c = noteFillColour;

    if (isNoteInRange (note) && noteColours[(size_t) note] != juce::Colour (untinted))
    {
        const auto tint = noteColours[(size_t) note];
        // A third of each channel keeps a tinted black key darker than a white key of the same
        // tint: 240, 120, 60 becomes 80, 40, 20. Untinted keys keep the fill passed in.
        c = juce::Colour ((juce::uint8) (tint.getRed() / 3), (juce::uint8) (tint.getGreen() / 3),
                          (juce::uint8) (tint.getBlue() / 3), (juce::uint8) 255);
    }

    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));
    if (isNoteInRange (note) && highlightedNotes[(size_t) note])
        c = c.overlaidWith (juce::Colour (highlightColour));

    return c;
}

void OBMidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                             bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    g.setColour (getWhiteKeyColour (note, isDown, isOver));
    g.fillRect (area);

    const auto orientation = getOrientation();
    const auto text = getWhiteNoteText (note);

    if (text.isNotEmpty())
    {
        g.setColour (textColour);
        // The text shrinks with narrow keys and stops growing at 12: a key width of 10 gives 9, a
        // width of 20 gives 12.
        g.setFont (juce::Font (juce::jmin (12.0f, getKeyWidth() * 0.9f)).withHorizontalScale (0.8f));

        switch (orientation)
        {
            case horizontalKeyboard:
                g.drawText (text, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
                break;
            case verticalKeyboardFacingLeft:
                g.drawText (text, area.reduced (2.0f), juce::Justification::centredLeft, false);
                break;
            case verticalKeyboardFacingRight:
                g.drawText (text, area.reduced (2.0f), juce::Justification::centredRight, false);
                break;
            default:
                break;
        }
    }

    // A transparent line colour also skips the closing line of the last key.
    if (lineColour.isTransparent())
        return;

    g.setColour (lineColour);

    switch (orientation)
    {
        case horizontalKeyboard:          g.fillRect (area.withWidth (1.0f)); break;
        case verticalKeyboardFacingLeft:  g.fillRect (area.withHeight (1.0f)); break;
        case verticalKeyboardFacingRight: g.fillRect (area.removeFromBottom (1.0f)); break;
        default: break;
    }

    // The last key closes the keyboard with a line on its far edge.
    if (note == getRangeEnd())
    {
        // Growing the area by one pixel first puts the line just outside the key: a horizontal key
        // spanning 100 to 120 gets it at 120 to 121.
        switch (orientation)
        {
            case horizontalKeyboard:          g.fillRect (area.expanded (1.0f, 0.0f).removeFromRight (1.0f)); break;
            case verticalKeyboardFacingLeft:  g.fillRect (area.expanded (0.0f, 1.0f).removeFromBottom (1.0f)); break;
            case verticalKeyboardFacingRight: g.fillRect (area.expanded (0.0f, 1.0f).removeFromTop (1.0f)); break;
            default: break;
        }
    }
}

void OBMidiKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                             bool isOver, juce::Colour noteFillColour)
{
    const auto c = getBlackKeyColour (note, isDown, isOver, noteFillColour);

    g.setColour (c);
    g.fillRect (area);

    // A pressed key stays flat, with an outline in the untinted fill and no raised face.
    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (area);
        return;
    }

    // The key's top face.
    g.setColour (c.brighter());
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    // The face is inset an eighth on both long sides and stops an eighth short of the key's free
    // end. A horizontal key of 16 by 80 gets a face of 12 by 70, leaving 10 pixels as its front
    // edge.
    switch (getOrientation())
    {
        case horizontalKeyboard:          g.fillRect (area.reduced (w / 8.0f, 0.0f).removeFromTop (h * 7.0f / 8.0f)); break;
        case verticalKeyboardFacingLeft:  g.fillRect (area.reduced (0.0f, h / 8.0f).removeFromRight (w * 7.0f / 8.0f)); break;
        case verticalKeyboardFacingRight: g.fillRect (area.reduced (0.0f, h / 8.0f).removeFromLeft (w * 7.0f / 8.0f)); break;
        default: break;
    }
}

void OBMidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed,
                                                bool movesOctavesUp)
{
    juce::MidiKeyboardComponent::drawUpDownButton (g, w, h, isMouseOver, isButtonPressed, movesOctavesUp);

    // Edges that join the button to the keys: the side facing away from the
    // keys, the top and the bottom.
    g.setColour (findColour (keySeparatorLineColourId));
    // Drawn after the framework's button, which would otherwise paint over the lines.
    g.fillRect (movesOctavesUp ? w - 1 : 0, 0, 1, h);
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, h - 1, w, 1);
}

//==============================================================================
bool OBMidiKeyboardComponent::keyPressed (const juce::KeyPress& key)
{
    if (! computerKeyboardEnabled)
        return false;

    const auto code = key.getKeyCode();
    // Claims the octave keys so that the press goes no further; the step itself happens in
    // keyStateChanged.
    if (code == 'x' || code == 'X' || code == 'z' || code == 'Z')
        return true;

    return juce::MidiKeyboardComponent::keyPressed (key);
}

// Turns the held state of a key into one step per press. Returns true when the latch changes,
// meaning the event is used up, and false while the key stays up or stays held, so notes can still
// be played with an octave key down.
bool OBMidiKeyboardComponent::stepOctave (int keyCode, bool& latch, int step)
{
    // With shift, ctrl or alt down the key counts as released, which leaves such combinations free
    // for shortcuts.
    const auto modifiers = keyInput.getModifiers();
    const bool held = keyInput.isKeyDown (keyCode)
                      && ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown());

    if (held && ! latch)
    {
        // Set even when the octave is out of range, so a press at either limit is consumed without
        // a step and without cutting off held notes.
        latch = true;
        const int octave = computerKeyboardOctave + step;
        if (octave >= 0 && octave <= highestOctave)
        {
            // A note key let go after the step is looked for an octave away
            // from the note it started, which would sound on.
            releaseHeldNotes();
            // Both values must change together, since the next step counts from this one while the
            // framework plays from its own.
            computerKeyboardOctave = octave;
            setKeyPressBaseOctave (octave);
        }
        return true;
    }

    if (! held && latch)
    {
        latch = false;
        return true;
    }

    return false;
}

bool OBMidiKeyboardComponent::keyStateChanged (bool isKeyDown)
{
    if (! computerKeyboardEnabled)
        return false;

    // A change of z ends the test, so a simultaneous change of x waits for the next key event.
    if (stepOctave ('z', octaveDownLatch, -1) || stepOctave ('x', octaveUpLatch, 1))
        return true;

    return keyInput.playNoteKeys (isKeyDown);
}
