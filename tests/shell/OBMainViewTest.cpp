#include <gtest/gtest.h>
#include <thread>

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "shell/OBSampleLoadingModal.h"
#include "support/OBMessagePump.h"
#include "support/OBMouseEvents.h"
#include "support/OBProcessorTestSupport.h"
#include "OBEditorTestSupport.h"

namespace
{
    namespace id = OBIdentifiers;

    juce::ValueTree groupsOf (obtest::EditorRig& rig) { return rig.processor->getInstrument().getGroupsTree(); }
}

//==============================================================================
// TUNE and the wheels only from 812 wide; the keyboard keeps 300..1200.
TEST (OBMainView, HeaderAndBottomRowFollowTheWidth)
{
    struct Case { int width; bool full; };
    for (const auto c : { Case { 811, false }, Case { 812, true }, Case { 1920, true } })
    {
        SCOPED_TRACE (c.width);
        obtest::EditorRig rig;
        auto& editor = rig.open (c.width, 600);
        editor.setSize (c.width, 600);
        auto& view = editor.getMainView();

        EXPECT_EQ (view.getTuningInput().isVisible(), c.full);
        EXPECT_EQ (view.getPitchBendWheel().isVisible(), c.full);
        EXPECT_EQ (view.getModWheel().isVisible(), c.full);

        EXPECT_EQ (view.getLogoBox().getBounds(), juce::Rectangle<int> (0, 0, 46, 50));
        EXPECT_EQ (view.getVolumeInput().getWidth(), 80);
        EXPECT_EQ (view.getLevelMeter().getWidth(), 15);
        EXPECT_EQ (view.getLevelMeter().getX(), view.getVolumeInput().getRight() + 1);
        EXPECT_GE (view.getBrowseButton().getWidth(), 160);
        EXPECT_GE (view.getFileButton().getWidth(), 100);
        EXPECT_EQ (view.getFileButton().getRight(), c.width);
        if (c.full)
            EXPECT_EQ (view.getTuningInput().getBounds().withWidth (80), view.getTuningInput().getBounds());

        const auto keys = view.getKeyboard().getBounds();
        EXPECT_GE (keys.getWidth(), 300);
        EXPECT_LE (keys.getWidth(), 1200);
        EXPECT_EQ (keys.getBottom(), 590);
        EXPECT_EQ (keys.getHeight(), 100);
        if (c.full)
        {
            const auto wheelWidth = juce::jmax (20, (int) view.getKeyboard().getKeyWidth());
            EXPECT_EQ (view.getPitchBendWheel().getWidth(), wheelWidth);
            EXPECT_EQ (view.getModWheel().getX(), view.getPitchBendWheel().getRight() + 5);
        }
        else
        {
            EXPECT_EQ (keys.getX(), 10);
        }
    }
}

// In the bare-bones layout the panel is centred at the preset's width, or
// at the design width when the preset gives none.
TEST (OBMainView, BarebonesPanelIsCentred)
{
    struct Case { const char* ui; int width; };
    for (const auto c : { Case { "width=\"600\" height=\"375\"", 600 }, Case { "", 812 } })
    {
        SCOPED_TRACE (c.ui);
        obtest::EditorRig rig;
        rig.processor->setForceBarebonesLayout (true);
        rig.load (rig.preset ("b.obpreset", c.ui));
        auto& editor = rig.open (1000, 462);
        const auto panel = editor.getMainView().getPerformanceView().getBounds();
        EXPECT_EQ (panel.getWidth(), c.width);
        EXPECT_EQ (panel.getX(), (1000 - c.width) / 2);
    }
}

//==============================================================================
// What VOLUME shows for a preset's `volume`, and what it writes back.
TEST (OBMainView, VolumeTable)
{
    struct Case { const char* attribute; double shown; const char* keptAs; };
    const Case cases[] = {
        { "-6dB",   -6.0,    "-6dB" },
        { "0.5",    -6.0206, "0.5" },
        { "-200dB", -100.0,  "-200dB" },
        { "0",      -100.0,  "0" },
        { "18dB",   12.0,    "18dB" },   // shown clamped, kept as the preset has it
    };

    obtest::EditorRig rig;
    auto& editor = rig.open();
    auto& volume = editor.getMainView().getVolumeInput();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        rig.load (rig.preset ("v.obpreset", {}, juce::String ("volume=\"") + c.attribute + "\""));
        obDispatchPendingMessages();
        EXPECT_NEAR (volume.getValue(), c.shown, 1e-3);
        EXPECT_EQ (groupsOf (rig)[id::volume].toString(), c.keptAs);
    }

    // A value the user enters is written as decibels; -100 is silence.
    volume.getValueField().setValue (-100.0, juce::sendNotificationSync);
    EXPECT_EQ (rig.processor->getInstrument().getVolume(), 0.0f);
    EXPECT_EQ (groupsOf (rig)[id::volume].toString(), "-100dB");

    volume.getValueField().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (rig.processor->getInstrument().getVolume(), 0.501187f, 1e-5);
    EXPECT_TRUE (groupsOf (rig)[id::volume].toString().endsWith ("dB"));

    // TUNE writes the global tuning; a change of the tree shows in the field.
    auto& tuning = editor.getMainView().getTuningInput();
    tuning.getValueField().setValue (3.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.processor->getInstrument().getGlobalTuning(), 3.5f);
    groupsOf (rig).setProperty (id::globalTuning, -7.0, nullptr);
    EXPECT_DOUBLE_EQ (tuning.getValue(), -7.0);
    groupsOf (rig).setProperty (id::volume, "0.25", nullptr);
    EXPECT_NEAR (volume.getValue(), -12.0412, 1e-3);

    // Typed values: a decimal comma reads as a point (as a desktop set to
    // German writes numbers), and a text without a number keeps the value.
    struct Typed { OBNumericInput* field; const char* text; double expected; };
    const Typed typed[] = { { &volume, "-6,5 dB", -6.5 }, { &volume, "-3.25", -3.25 }, { &volume, "loud", -12.0412 },
                            { &tuning, "0,5", 0.5 },      { &tuning, "+1.75 st", 1.75 }, { &tuning, "", -7.0 } };
    for (const auto& t : typed)
        EXPECT_NEAR (t.field->getValueField().getValueFromText (t.text), t.expected, 1e-3) << t.text;

    // A typed minus zero is zero: the fields showed "-0.00 dB" and "-0.00 st"
    // and the preset kept a global tuning of "-0.0".
    for (auto* field : { &volume, &tuning })
    {
        auto& slider = field->getValueField();
        slider.setValue (1.0, juce::sendNotificationSync);
        for (const auto* text : { "-0", "-0,0 st", "\xe2\x88\x92" "0" })
        {
            slider.setValue (slider.getValueFromText (text), juce::sendNotificationSync);
            EXPECT_EQ (slider.getTextFromValue (slider.getValue()), slider.getTextFromValue (0.0)) << text;
        }
    }
    EXPECT_FALSE (groupsOf (rig)[id::globalTuning].toString().startsWith ("-"));
}

// Opening the editor changes no sound. The controls' values reach their
// targets as the preset loads, the same with the editor open or closed, and
// what was written to a target since (by the preset editor, a controller
// bound to it) stays when an editor opens. The panel's layout used to write
// every control's value to its targets: a preset loaded with the editor
// closed played the targets' own values until an editor opened, and opening
// one took back such an edit. A control without its value (a knob, an XY
// pad, a button) or a pad beyond its edges drives its targets from where the
// panel puts it. Nor does a knob write its value back as the
// panel is built: 0.25 came back from the slider's single-precision steps as
// 0.2499999944 and ran the knob's bindings again, a step of the undo history
// a knob.
TEST (OBMainView, OpeningTheEditorChangesNoSound)
{
    obtest::EditorRig rig;
    const auto f = rig.preset ("knob.obpreset", {}, "volume=\"1\" glideTime=\"2\" release=\"5\"",
        R"(<labeled-knob value="0.25"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></labeled-knob>)"
        R"(<labeled-knob value="0.5"><binding level="instrument" type="amp" parameter="GLIDE_TIME"/></labeled-knob>)"
        // without a value: at its minimum, where the panel puts it
        R"(<labeled-knob minValue="0.2"><binding level="instrument" type="amp" parameter="ENV_RELEASE"/></labeled-knob>)"
        // an XY pad without its values stands at the bottom-left corner, and
        // one beyond its edges at the edge, where the panel puts them
        R"(<xyPad><x><binding level="instrument" type="amp" parameter="ENV_ATTACK" translation="linear")"
        R"( translationOutputMin="0.125" translationOutputMax="1"/></x><y><binding level="instrument" type="amp")"
        R"( parameter="ENV_DECAY" translation="linear" translationOutputMin="0.5" translationOutputMax="2"/></y></xyPad>)"
        R"(<xyPad xValue="1.5" yValue="-1"><x><binding level="instrument" type="amp" parameter="ENV_SUSTAIN")"
        R"( translation="linear" translationOutputMin="0" translationOutputMax="0.5"/></x><y><binding level="instrument")"
        R"( type="amp" parameter="AMP_VEL_TRACK" translation="linear" translationOutputMin="0.25" translationOutputMax="1"/></y></xyPad>)"
        // a button without a value in its first state
        R"(<button><state name="a"><binding level="instrument" type="amp" parameter="ENV_ATTACK_CURVE")"
        R"( translation="fixed_value" translationValue="2"/></state><state name="b"/></button>)");
    auto targets = [&rig]
    {
        auto g = groupsOf (rig);
        return g[id::volume].toString() + " " + g[id::glideTime].toString() + " " + g[id::release].toString()
             + " " + g[id::attack].toString() + " " + g[id::decay].toString()
             + " " + g[id::sustain].toString() + " " + g[id::ampVelTrack].toString() + " " + g[id::attackCurve].toString();
    };
    rig.load (f);
    const auto closed = targets();
    EXPECT_EQ (closed, "0.25 0.5 0.2 0.125 0.5 0.5 0.25 2");
    EXPECT_FLOAT_EQ (rig.processor->getInstrument().getVolume(), 0.25f);

    rig.open();
    obDispatchPendingMessages();
    EXPECT_EQ (targets(), closed);
    rig.load (f);
    EXPECT_EQ (targets(), closed);

    auto& undo = rig.processor->getUndoManager();
    undo.beginNewTransaction();
    groupsOf (rig).setProperty (id::glideTime, 1.5, &undo);
    rig.open();
    obDispatchPendingMessages();
    EXPECT_EQ (targets(), "0.25 1.5 0.2 0.125 0.5 0.5 0.25 2");
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
}

// A plug-in's window closed and opened again while a controller's wheels
// stand off centre: the new wheels show where they stand, and opening sends
// nothing into the instrument.
TEST (OBMainView, WheelsOpenWhereTheControllerLeftThem)
{
    obtest::EditorRig rig;
    rig.processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
    rig.processor->processBlock (buffer, midi);

    auto& view = rig.open().getMainView();
    EXPECT_FLOAT_EQ (view.getPitchBendWheel().getValue(), 1.0f);
    EXPECT_DOUBLE_EQ (view.getModWheel().getValue(), 1.0);

    obDispatchPendingMessages();
    view.getPitchBendWheel().timerCallback();
    view.getModWheel().timerCallback();
    EXPECT_FLOAT_EQ (view.getPitchBendWheel().getValue(), 1.0f);
    EXPECT_DOUBLE_EQ (view.getModWheel().getValue(), 1.0);
    EXPECT_EQ (rig.processor->getPitchBendState().getNumQueued(), 0);
}

// A drag of VOLUME or TUNE is a gesture for the host on the main volume or
// tuning parameter (so that a host in touch mode records it); the editor
// closed under the mouse ends it.
TEST (OBMainView, DraggingVolumeOrTuneIsAGestureForTheHost)
{
    obtest::EditorRig rig;
    rig.load (rig.preset ("g.obpreset"));
    obtest::GestureRecorder host;
    auto& parameters = rig.processor->getParameters();
    for (auto* parameter : parameters)
        parameter->addListener (&host);

    for (const bool volume : { true, false })
        for (const bool release : { true, false })
        {
            auto& view = rig.open().getMainView();
            auto& field = (volume ? view.getVolumeInput() : view.getTuningInput()).getValueField();
            const auto centre = field.getLocalBounds().getCentre().toFloat();
            field.mouseDown (OBMouseEvents::make (field, centre, OBMouseEvents::left, centre));
            field.mouseDrag (OBMouseEvents::make (field, centre.translated (0.0f, -20.0f), OBMouseEvents::left, centre, 1, true));
            if (release)
                field.mouseUp (OBMouseEvents::make (field, centre.translated (0.0f, -20.0f), OBMouseEvents::left, centre, 1, true));
            else
                rig.editor.reset();
            const auto index = juce::String (volume ? 0 : 1);
            EXPECT_EQ (host.events.joinIntoString (", "), "begin " + index + ", end " + index) << volume << release;
            host.events.clear();
        }

    for (auto* parameter : parameters)
        parameter->removeListener (&host);
}

// A tree change made on another thread reaches the fields later, on the
// message thread.
TEST (OBMainView, TreeChangeFromAnotherThreadArrivesLater)
{
    obtest::EditorRig rig;
    auto& editor = rig.open();
    auto& volume = editor.getMainView().getVolumeInput();
    ASSERT_NEAR (volume.getValue(), 0.0, 1e-9);

    auto groups = groupsOf (rig);
    std::thread writer ([groups]() mutable { groups.setProperty (id::volume, "-12dB", nullptr); });
    writer.join();
    EXPECT_NEAR (volume.getValue(), 0.0, 1e-9);

    obDispatchPendingMessages();
    EXPECT_NEAR (volume.getValue(), -12.0, 1e-9);
}

//==============================================================================
// The name button lists the library's presets, the current one ticked and
// disabled, in the translucent black of the menu; a choice loads it.
TEST (OBMainView, PresetListMenu)
{
    obtest::EditorRig rig;
    juce::Array<juce::URL> presets;
    for (const auto* name : { "One.obpreset", "Two.obpreset", "Three.obpreset" })
        presets.add (juce::URL (rig.preset (juce::String ("lib/") + name)));
    const juce::URL library (rig.scratch.file ("lib"));
    rig.load (presets[1].getLocalFile(), presets, library);

    auto& editor = rig.open();
    auto& view = editor.getMainView();

    struct Item { int id; juce::String text; bool enabled, ticked; };
    std::vector<Item> items;
    const auto menu = view.makePresetListMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "One");
    EXPECT_TRUE (items[0].enabled);
    EXPECT_FALSE (items[0].ticked);
    EXPECT_EQ (items[1].text, "Two");
    EXPECT_FALSE (items[1].enabled);
    EXPECT_TRUE (items[1].ticked);
    EXPECT_EQ (items[2].id, 3);

    auto* nameButton = view.getFileNameBox().findChildWithID ("OBFileNameBox.FileNameButton");
    ASSERT_NE (nameButton, nullptr);
    EXPECT_EQ (nameButton->findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xcc000000));

    // Without a list, nothing is offered.
    obtest::EditorRig fresh;
    EXPECT_EQ (fresh.open().getMainView().makePresetListMenu().getNumItems(), 0);
}

// The arrows go to the neighbouring presets of the list; BROWSE opens the browser.
TEST (OBMainView, ArrowsAndBrowse)
{
    obtest::EditorRig rig;
    juce::Array<juce::URL> presets;
    for (const auto* name : { "One.obpreset", "Two.obpreset" })
        presets.add (juce::URL (rig.preset (juce::String ("lib/") + name)));
    rig.load (presets[0].getLocalFile(), presets, juce::URL (rig.scratch.file ("lib")));
    auto& editor = rig.open();
    auto& box = editor.getMainView().getFileNameBox();

    auto* right = dynamic_cast<juce::Button*> (box.findChildWithID ("OBFileNameBox.RightArrowButton"));
    ASSERT_NE (right, nullptr);
    editor.getMainView().buttonClicked (right);
    obtest::pumpMessagesUntil ([&] { return rig.fm().getCurrentPresetAddress() == presets[1]; });
    EXPECT_EQ (rig.fm().getCurrentPresetAddress(), presets[1]);

    editor.getMainView().buttonClicked (&editor.getMainView().getBrowseButton());
    EXPECT_EQ (editor.getView(), OBEditorView::libraryBrowser);
}

// A preset of the list that fails to load (broken, or removed from the disk
// since the list was made) is stepped past: the arrows then lead on from its
// place, not from the preset loaded before it (which led straight back onto
// the failed one, so the walk could never get past it).
TEST (OBMainView, ArrowsStepPastAPresetThatFails)
{
    obtest::EditorRig rig;
    juce::Array<juce::URL> presets;
    for (const auto* name : { "A.obpreset", "B.obpreset", "C.obpreset", "D.obpreset" })
        presets.add (juce::URL (rig.preset (juce::String ("lib/") + name)));
    presets[1].getLocalFile().replaceWithText ("<Ombrellophone><groups>");
    rig.load (presets[0].getLocalFile(), presets, juce::URL (rig.scratch.file ("lib")));
    auto& editor = rig.open();
    auto& view = editor.getMainView();
    auto& box = view.getFileNameBox();
    auto* left = dynamic_cast<juce::Button*> (box.findChildWithID ("OBFileNameBox.LeftArrowButton"));
    auto* right = dynamic_cast<juce::Button*> (box.findChildWithID ("OBFileNameBox.RightArrowButton"));
    ASSERT_TRUE (left != nullptr && right != nullptr);

    auto step = [&] (juce::Button* arrow)
    {
        view.buttonClicked (arrow);
        obtest::pumpMessagesUntil ([&] { return ! rig.fm().getLoadState().reading.load(); });
    };
    auto loaded = [&] { return rig.processor->getInstrument().getGroups().isEmpty() ? juce::URL()
                                                                                     : rig.fm().getCurrentPresetAddress(); };

    step (right);   // B is broken
    EXPECT_EQ (loaded(), juce::URL());
    EXPECT_EQ (rig.fm().getNextPresetAddress(), presets[2]);
    EXPECT_EQ (rig.fm().getPreviousPresetAddress(), presets[0]);
    EXPECT_TRUE (right->isVisible() && left->isVisible());
    step (right);
    EXPECT_EQ (loaded(), presets[2]);

    ASSERT_TRUE (presets[3].getLocalFile().deleteFile());   // D goes while C plays
    step (right);
    EXPECT_EQ (loaded(), juce::URL());
    EXPECT_EQ (rig.fm().getNextPresetAddress(), juce::URL());
    EXPECT_FALSE (right->isVisible());
    step (left);
    EXPECT_EQ (loaded(), presets[2]);
    step (left);    // B again, from the other side
    EXPECT_EQ (loaded(), juce::URL());
    step (left);
    EXPECT_EQ (loaded(), presets[0]);
}

// The fields' ranges, the keyboard's black keys and its computer-keyboard
// setting; the loading dialog is one dialog, shown at its size over the others.
TEST (OBMainView, ConstructionAndLoadingDialog)
{
    obtest::writeGlobalSettings ({ { "welcomeScreenAlreadyShown", "1" },
                                   { "onscreenKeyboardShouldRespondToComputerKeyboard", "0" } });
    auto processor = std::make_unique<OBAudioProcessor>();
    processor->stopTimer();
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (processor->createEditorIfNeeded());
        auto& view = dynamic_cast<OBAudioProcessorEditor&> (*e).getMainView();
        EXPECT_FALSE (view.getKeyboard().isComputerKeyboardEnabled());
        EXPECT_EQ (view.getKeyboard().findColour (juce::MidiKeyboardComponent::blackNoteColourId), juce::Colour (0xff555555));
        EXPECT_EQ (view.getVolumeInput().getValueField().getMinimum(), -100.0);
        EXPECT_EQ (view.getVolumeInput().getValueField().getMaximum(), 12.0);
        EXPECT_EQ (view.getTuningInput().getValueField().getMinimum(), -36.0);
        EXPECT_EQ (view.getTuningInput().getValueField().getMaximum(), 36.0);
        EXPECT_TRUE (view.getFileButton().getTriggeredOnMouseDown());

        // A library that starts loading shows the one loading dialog, over the
        // others: asked for again while it is the top dialog, it stays one
        // entry; under another dialog, it comes up over it.
        auto& manager = dynamic_cast<OBAudioProcessorEditor&> (*e).getModalManager();
        const auto& modals = manager.getModals();
        view.sampleLibraryLoadingBegins ("Loading...");
        view.showSampleLoadingModal (true);
        ASSERT_EQ (modals.size(), 1u);
        EXPECT_EQ (modals[0].modal, view.getLoadingModal());
        EXPECT_EQ (modals[0].width, 400);
        EXPECT_EQ (modals[0].height, 290);

        manager.showMessage ("over it");
        view.showSampleLoadingModal (true);
        ASSERT_EQ (modals.size(), 3u);
        EXPECT_EQ (modals[2].modal, view.getLoadingModal());
        manager.dismissModal (view.getLoadingModal().get());
        ASSERT_EQ (modals.size(), 1u);
        EXPECT_NE (modals[0].modal, view.getLoadingModal());
    }
    processor.reset();
    obtest::removeGlobalSettings();
}

//==============================================================================
// The MIDI-learn menu of Global Volume (kind -2) on the `groups` element:
// learn, cancel, and remove a learnt controller.
TEST (OBMainView, MidiLearnMenuOfGlobalVolume)
{
    obtest::EditorRig rig;
    rig.load (rig.preset ("m.obpreset"));
    auto& view = rig.open().getMainView();
    const auto groups = groupsOf (rig);
    const int kind = OBMainViewScreen::volumeLearnKind;

    const auto texts = [&]
    {
        juce::StringArray list;
        const auto menu = view.makeMidiLearnMenu (groups, kind);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            list.add (juce::String (it.getItem().itemID) + (it.getItem().isEnabled ? " " : " (off) ") + it.getItem().text);
        return list.joinIntoString ("|");
    };

    EXPECT_EQ (texts(), "1 MIDI Learn");
    view.handleMidiLearnChoice (groups, kind, 1);
    EXPECT_TRUE (rig.processor->isMidiLearnActive());
    EXPECT_EQ (rig.processor->getMidiLearnKind(), kind);
    EXPECT_EQ (texts(), "1 (off) MIDI Learn in progress|2 Cancel MIDI Learn");

    ASSERT_TRUE (rig.processor->completeMidiLearn (7));
    EXPECT_FALSE (rig.processor->isMidiLearnActive());
    EXPECT_EQ (texts(), "1 MIDI Learn|10 Remove MIDI Automation: CC# 7");

    view.handleMidiLearnChoice (groups, kind, 11);   // no such assignment
    EXPECT_EQ (texts(), "1 MIDI Learn|10 Remove MIDI Automation: CC# 7");
    view.handleMidiLearnChoice (groups, kind, 10);
    EXPECT_EQ (texts(), "1 MIDI Learn");

    view.handleMidiLearnChoice (groups, OBMainViewScreen::tuningLearnKind, 1);
    view.handleMidiLearnChoice (groups, OBMainViewScreen::tuningLearnKind, 2);
    EXPECT_FALSE (rig.processor->isMidiLearnActive());
}
