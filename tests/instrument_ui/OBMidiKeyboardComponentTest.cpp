// The on-screen keyboard: the colour rule over small ui trees, the key
// colours and their pixels, scrolling to a note range and the computer
// keyboard's octave keys (with a stand-in for the windowing system).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "instrument_ui/OBKeyboardColorRange.h"
#include "instrument_ui/OBMidiKeyboardComponent.h"
#include "model/OBIdentifiers.h"

#include <set>

namespace id = OBIdentifiers;

namespace
{
    // A parse failure is reported with its text, but the test carries on with an invalid tree.
    juce::ValueTree uiTree (const juce::String& xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        EXPECT_TRUE (tree.isValid()) << xml;
        return tree;
    }

    // The state is declared before the keyboard, which takes it in its initialiser, so it is built
    // first and destroyed last.
    struct KeyboardFixture
    {
        // Seven white keys of 16 pixels make an octave 112 wide, so 560 shows exactly five
        // octaves.
        KeyboardFixture() { keyboard.setSize (560, 80); }

        // A value tree is a handle to shared data, so an element that the refresh adds also
        // appears in the caller's tree. The set is captured by value, which keeps the predicate
        // independent of the caller's argument.
        std::vector<OBKeyboardColorRange> refresh (juce::ValueTree ui, std::set<int> mapped = {})
        {
            return OBKeyboardColorRange::refreshKeyboard (keyboard, ui, &undoManager,
                                                          [mapped] (int note) { return mapped.count (note) > 0; });
        }

        // The stored tint itself, before any key drawing alters its alpha or lays overlays on it.
        juce::uint32 tint (int note) const { return keyboard.noteColours[(size_t) note].getARGB(); }

        juce::MidiKeyboardState state;
        OBMidiKeyboardComponent keyboard { state };
        juce::UndoManager undoManager;
    };
}

TEST (OBMidiKeyboardComponentTest, ColourRule)
{
    // The ranges overlap from 40 to 48, and the label is there to be passed over. Bounds may be
    // note names or numbers. C1 means 36 here: were it 24, note 30 would fall inside the first
    // range, and a row below expects it untinted.
    const juce::String twoRanges = R"(<ui><keyboard>
        <color loNote="C1" hiNote="48" color="#FF0000"/>
        <color loNote="40" hiNote="60" color="#0000FF"/>
        <label/>
      </keyboard></ui>)";

    // An expected 0x00ffffff, with alpha 0, stands for no tint. Light blue for mapped notes
    // applies only when there is no colour element: one that lacks its notes or its colour tints
    // nothing, yet mapped note 64 stays untinted in both of those rows.
    struct Row { const char* what; juce::String xml; std::set<int> mapped; int note; juce::uint32 expected; };
    const Row rows[] = {
        { "overlap: the first range wins", twoRanges, {}, 44, 0xffff0000 },
        { "second range alone", twoRanges, {}, 55, 0xff0000ff },
        { "ranges ignore mapped notes", twoRanges, { 30 }, 30, 0x00ffffff },
        { "range end inclusive", twoRanges, {}, 60, 0xff0000ff },
        { "no ranges: mapped light blue", "<ui/>", { 30 }, 30, 0xffadd8e6 },
        { "no ranges: unmapped", "<ui/>", { 30 }, 31, 0x00ffffff },
        { "empty keyboard: mapped", "<ui><keyboard/></ui>", { 30 }, 30, 0xffadd8e6 },
        { "no tint text", R"(<ui><keyboard><color loNote="0" hiNote="127" color="00FFFFFF"/></keyboard></ui>)", {}, 64, 0x00ffffff },
        { "no colour", R"(<ui><keyboard><color loNote="0" hiNote="127"/></keyboard></ui>)", { 64 }, 64, 0x00ffffff },
        { "colour name and alpha", R"(<ui><keyboard><color loNote="0" hiNote="127" color="#80008000"/></keyboard></ui>)", {}, 1, 0x80008000 },
        { "missing notes cover nothing", R"(<ui><keyboard><color color="#FF0000"/></keyboard></ui>)", { 64 }, 64, 0x00ffffff },
        { "disabled range", R"(<ui><keyboard><color loNote="0" hiNote="127" color="#FF0000" enabled="0"/></keyboard></ui>)", {}, 64, 0x00ffffff },
    };

    for (const auto& row : rows)
    {
        // A new fixture for each row, so tints from an earlier row cannot hide a missing one.
        KeyboardFixture f;
        f.refresh (uiTree (row.xml), row.mapped);
        EXPECT_EQ (f.tint (row.note), row.expected) << row.what;
    }

    // Disabling the first range, then refreshing, hands 44 to the second.
    KeyboardFixture f;
    auto ui = uiTree (twoRanges);
    // Two ranges come back although the keyboard element has three children, as the label is not a
    // range.
    EXPECT_EQ (f.refresh (ui).size(), 2u);
    ui.getChildWithName (id::keyboard).getChild (0).setProperty (id::enabled, false, nullptr);
    f.refresh (ui);
    // Note 44 lies in both ranges, so the second one's blue takes over. Note 38 lies in the first
    // alone and loses its tint, which shows that a refresh also clears old colours.
    EXPECT_EQ (f.tint (44), 0xff0000ffu);
    EXPECT_EQ (f.tint (38), 0x00ffffffu);
}

TEST (OBMidiKeyboardComponentTest, MissingKeyboardElementIsAddedOnceAndUndoable)
{
    KeyboardFixture f;
    auto ui = uiTree ("<ui><tab/></ui>");

    f.refresh (ui);
    // The second refresh must find the element added by the first. Another insertion would make
    // three children instead of two.
    f.refresh (ui);
    EXPECT_EQ (ui.getNumChildren(), 2);
    EXPECT_TRUE (ui.getChildWithName (id::keyboard).isValid());

    // Succeeds only if the insertion went through the undo manager, and one undo is enough to take
    // it out again.
    EXPECT_TRUE (f.undoManager.undo());
    EXPECT_FALSE (ui.getChildWithName (id::keyboard).isValid());
    EXPECT_EQ (ui.getNumChildren(), 1);

    // A preset without any ui element: nothing to add to, no tints.
    f.refresh ({}, { 60 });
    // An invalid tree holds no ranges, so the rule for mapped notes applies and 60 turns light
    // blue.
    EXPECT_EQ (f.tint (60), 0xffadd8e6u);
}

TEST (OBMidiKeyboardComponentTest, KeyColoursAndOverlays)
{
    KeyboardFixture f;
    f.refresh (uiTree (R"(<ui><keyboard><color loNote="0" hiNote="127" color="#FF0000"/></keyboard></ui>)"));
    const auto black = juce::Colour (0xff555555u);
    const auto keyDown = f.keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);
    const auto over = f.keyboard.findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId);
    const auto highlight = juce::Colour (0xbf0080b2u);

    // A white key takes the tint's colour but with alpha 0xbf, about three quarters.
    EXPECT_EQ (f.keyboard.getWhiteKeyColour (60, false, false).getARGB(), 0xbfff0000u);
    // A black key stays opaque and takes a third of each tint channel: 255 / 3 = 85, which is
    // 0x55.
    EXPECT_EQ (f.keyboard.getBlackKeyColour (61, false, false, black).getARGB(), 0xff550000u);
    // On a pressed white key the key-down colour replaces the tint instead of covering it, and the
    // mouse-over colour is laid on top.
    EXPECT_EQ (f.keyboard.getWhiteKeyColour (60, true, false), keyDown);
    EXPECT_EQ (f.keyboard.getWhiteKeyColour (60, true, true), keyDown.overlaidWith (over));

    f.keyboard.highlightedNotes[61] = true;
    f.keyboard.highlightedNotes[62] = true;
    // The order of layers matters because they are translucent: the highlight goes over the tint,
    // not under it.
    EXPECT_EQ (f.keyboard.getWhiteKeyColour (62, false, false), juce::Colour (0xbfff0000u).overlaidWith (highlight));
    // Unlike a white key, a pressed black key keeps its tint beneath the key-down colour. The
    // highlight comes last.
    EXPECT_EQ (f.keyboard.getBlackKeyColour (61, true, false, black),
               juce::Colour (0xff550000u).overlaidWith (keyDown).overlaidWith (highlight));

    // Light blue on black keys: a third of each channel.
    f.keyboard.highlightedNotes.fill (false);
    f.refresh (uiTree ("<ui/>"), { 61 });
    // Light blue is 173, 216, 230. A third of each, with fractions dropped, is 57, 72, 76, or
    // 0x39, 0x48, 0x4c.
    EXPECT_EQ (f.keyboard.getBlackKeyColour (61, false, false, black).getARGB(), 0xff39484cu);
    // No tint: the owner's black.
    EXPECT_EQ (f.keyboard.getBlackKeyColour (63, false, false, black), black);
}

TEST (OBMidiKeyboardComponentTest, RenderedKeysCarryTheirColours)
{
    KeyboardFixture f;
    // Fixes the colour of untinted black keys, which the D# probe below relies on.
    f.keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff555555u));
    // Covers C, C# and D. Note 53 is the F and 55 the G of the same octave, so each probe meets a
    // different state.
    f.refresh (uiTree (R"(<ui><keyboard><color loNote="48" hiNote="50" color="#FF0000"/></keyboard></ui>)"));
    f.keyboard.highlightedNotes[53] = true;
    f.state.noteOn (1, 55, 1.0f);
    // Puts C at white index 0, so D is 1, F is 3, G is 4 and A is 5.
    f.keyboard.setLowestVisibleKey (48);
    const auto image = f.keyboard.createComponentSnapshot (f.keyboard.getLocalBounds(), true, 1.0f);

    // White keys are 16 wide from the first visible C (the scroll button
    // covers the left 12 pixels); the lower part of a key shows only its
    // fill over the white background.
    const auto whiteKeyPixel = [&] (int whiteIndex) { return image.getPixelAt (whiteIndex * 16 + 8, 70); };
    const auto white = juce::Colours::white;
    const auto keyDown = f.keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);

    struct Probe { const char* what; juce::Colour actual, expected; };
    const Probe probes[] = {
        { "tinted D", whiteKeyPixel (1), white.overlaidWith (juce::Colour (0xbfff0000u)) },
        { "highlighted F", whiteKeyPixel (3), white.overlaidWith (juce::Colour (0xbfffffffu).overlaidWith (juce::Colour (0xbf0080b2u))) },
        { "key down G", whiteKeyPixel (4), keyDown },
        { "untinted A", whiteKeyPixel (5), white },
        // C# spans x 9.3..20.5 and D# 27.5..38.7; black keys are 56 long and
        // their top face ends at 49.
        { "tinted black C#, lower end", image.getPixelAt (16, 52), juce::Colour (0xff550000u) },
        { "tinted black C#, face", image.getPixelAt (16, 30), juce::Colour (0xff550000u).brighter() },
        { "untinted black D#, lower end", image.getPixelAt (33, 52), juce::Colour (0xff555555u) },
    };
    // Sums the differences of the three channels and allows 6 in all, about two steps each, for
    // rounding when translucent layers are blended.
    for (const auto& p : probes)
        EXPECT_LE (std::abs (p.actual.getRed() - p.expected.getRed()) + std::abs (p.actual.getGreen() - p.expected.getGreen())
                   + std::abs (p.actual.getBlue() - p.expected.getBlue()), 6)
            << p.what << ": " << p.actual.toDisplayString (true) << " wanted " << p.expected.toDisplayString (true);
}

TEST (OBMidiKeyboardComponentTest, ShowNoteRangeCentresTheRange)
{
    // 560 wide with 16-pixel keys: five octaves visible.
    struct Row { int low, high, start, expected; };
    // The results fit low - (5 - octaves in the range) x 12 / 2, never below 0: 60 - 4 x 6 = 36,
    // while 6 - 24 ends at 0. A range of five octaves or more starts at its low note, as 40 to 100
    // does. A single note leaves the keyboard where it was, at 24.
    for (const auto& r : { Row { 60, 72, 0, 36 }, Row { 0, 127, 48, 0 }, Row { 6, 20, 48, 0 }, Row { 60, 60, 24, 24 },
                           Row { 40, 100, 0, 40 } })
    {
        KeyboardFixture f;
        f.keyboard.setLowestVisibleKey (r.start);
        f.keyboard.showNoteRange (r.low, r.high);
        EXPECT_EQ (f.keyboard.getLowestVisibleKey(), r.expected) << r.low << ".." << r.high;
    }
}

TEST (OBMidiKeyboardComponentTest, OctaveKeysStepOncePerPress)
{
    KeyboardFixture f;
    std::set<int> held;
    juce::ModifierKeys modifiers;
    int passedOn = 0;
    // The callbacks capture the locals by reference, so each step changes what the keyboard sees.
    // The third one counts the events that the keyboard did not use itself, and answers false so
    // that they are reported as unused.
    f.keyboard.setKeyInput ({ [&] (int code) { return held.count (code) > 0; },
                              [&] { return modifiers; },
                              [&] (bool) { ++passedOn; return false; } });

    // The octave and the passed-on count are running totals, so the order of the steps matters.
    // The octave starts at 6.
    struct Step { const char* what; std::set<int> keys; int modifierFlags; bool used; int octave; int passedOn; };
    // A press moves the octave once and sets a latch. While the key stays down, further events are
    // passed on, and the release clears the latch and counts as used. A modifier makes z or x look
    // released, so it starts no step, but it does clear a latch that is set.
    const Step steps[] = {
        { "z down", { 'z' }, 0, true, 5, 0 },
        { "z still held", { 'z' }, 0, false, 5, 1 },
        { "z up", {}, 0, true, 5, 1 },
        { "shift+z", { 'z' }, juce::ModifierKeys::shiftModifier, false, 5, 2 },
        { "ctrl+z", { 'z' }, juce::ModifierKeys::ctrlModifier, false, 5, 3 },
        { "alt+x", { 'x' }, juce::ModifierKeys::altModifier, false, 5, 4 },
        { "released", {}, 0, false, 5, 5 },
        { "x down", { 'x' }, 0, true, 6, 5 },
        { "x up", {}, 0, true, 6, 5 },
        { "x again", { 'x' }, 0, true, 7, 5 },
        { "shift while x held releases the latch", { 'x' }, juce::ModifierKeys::shiftModifier, true, 7, 5 },
    };

    for (const auto& s : steps)
    {
        // The keys and modifiers have to be in place before the call, because the keyboard asks
        // for them during it.
        held = s.keys;
        modifiers = juce::ModifierKeys (s.modifierFlags);
        EXPECT_EQ (f.keyboard.keyStateChanged (! s.keys.empty()), s.used) << s.what;
        EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), s.octave) << s.what;
        EXPECT_EQ (passedOn, s.passedOn) << s.what;
    }

    // The limits: the key is still taken, the octave stays.
    const auto press = [&] (int code)
    {
        // A full press and release. Without the release the latch would stay set and the next
        // press would not move the octave. Both halves must report the key as used.
        held = { code };
        modifiers = {};
        const bool down = f.keyboard.keyStateChanged (true);
        held.clear();
        const bool up = f.keyboard.keyStateChanged (false);
        return down && up;
    };
    // The steps above end at octave 7, so ten presses run past the lower limit of 0, and twelve
    // more from there run past the upper limit of 10.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (press ('z'));
    EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (press ('x'));
    EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), 10);
}

TEST (OBMidiKeyboardComponentTest, ComputerKeyboardSwitchedOffTakesNoKeys)
{
    KeyboardFixture f;
    int passedOn = 0;
    // Claims that every key is held and would accept any event passed on, so a false result and a
    // count of 0 below show that neither answer was used.
    f.keyboard.setKeyInput ({ [] (int) { return true; }, [] { return juce::ModifierKeys(); },
                              [&] (bool) { ++passedOn; return true; } });

    struct Row { int code; bool taken; };
    // Upper-case Z and X are taken as well as the lower-case letter, while q belongs to no note or
    // octave key.
    for (const auto& r : { Row { 'a', true }, Row { ';', true }, Row { 'z', true }, Row { 'Z', true }, Row { 'X', true },
                           Row { 'q', false }, Row { 'o', true } })
        EXPECT_EQ (f.keyboard.keyPressed (juce::KeyPress (r.code)), r.taken) << (char) r.code;

    f.keyboard.setComputerKeyboardEnabled (false);
    for (const int code : { 'a', 'z', 'x' })
        EXPECT_FALSE (f.keyboard.keyPressed (juce::KeyPress (code))) << (char) code;
    // Switched off, the keyboard returns false at once and does not pass the event on, although
    // the callback would have answered true.
    EXPECT_FALSE (f.keyboard.keyStateChanged (true));
    EXPECT_EQ (passedOn, 0);
    // Still the starting octave: keyPressed claims z and x but does not move it, as the stepping
    // happens in keyStateChanged.
    EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), 6);
}

TEST (OBMidiKeyboardComponentTest, ShowMappedNotesCentresTheLowestToHighestMappedNote)
{
    // 448 pixels of 16-pixel white keys: four octaves visible.
    struct Case { std::vector<int> mapped; int expectedLowestKey; };
    // The octaves are whole ones, rounded down: 61 to 70 counts as 0, giving 61 - 4 x 6 = 37. For
    // 10 to 22 the sum is 10 - 18 = -8, which is raised to 0.
    for (const auto& c : { Case { { 60, 64, 72 }, 42 },            // one octave: 60 - (4 - 1) x 12 / 2
                           Case { { 10, 22 }, 0 },                 // never below 0
                           Case { { 61, 70 }, 37 },                // less than an octave counts as none
                           Case { { 20, 40, 80 }, 20 },            // five octaves: they start at the lowest
                           Case { { 60 }, 30 },                    // one note: the keyboard stays
                           Case { {}, 30 } })
    {
        juce::MidiKeyboardState state;
        OBMidiKeyboardComponent keyboard (state);
        keyboard.setSize (448, 100);
        // A starting key that the calculation would not give for the single note, where 60 - 24 =
        // 36, so 30 afterwards means that nothing moved.
        keyboard.setLowestVisibleKey (30);

        // The keyboard learns of mapped notes only through this predicate and has to find the
        // lowest and highest by asking about notes.
        keyboard.showMappedNotes ([&c] (int note)
        {
            return std::find (c.mapped.begin(), c.mapped.end(), note) != c.mapped.end();
        });
        EXPECT_EQ (keyboard.getLowestVisibleKey(), c.expectedLowestKey) << c.mapped.size() << " mapped notes";
    }
}
