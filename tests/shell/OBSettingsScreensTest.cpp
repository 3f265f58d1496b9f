/*
 * Opens the settings and preferences screens on a real processor, works their controls as a user
 * would and checks what follows in the processor, the settings file, the drawn curves and the
 * message dialogs. A rig writes the settings file before it creates the processor and removes the
 * file again at the end, so each rig begins from the keys it names. Clicks and some slider values
 * travel as posted messages, so a test has to deliver pending messages before it checks their
 * effect; values set with a synchronous notification can be checked at once. The file is read back
 * from disk with a parser of its own, which shows what was saved rather than what is held in
 * memory. The settings file, the working directory, the modifier keys and the logger are shared by
 * the whole process, so tests that use them cannot run side by side.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "OBShotSettings.h"
#include "OBUiShot.h"
#include "engine/OBVelocityCurve.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "OBShotEditorHost.h"
#include "files/OBFileManager.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBAdvancedMPESettingsScreen.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBEnginePreferencesScreen.h"
#include "shell/OBGeneralPreferencesScreen.h"
#include "shell/OBSimpleMessageModal.h"
#include "support/OBFakeChooser.h"
#include "support/OBFakeXdgOpen.h"
#include "support/OBScratchFolder.h"
#include "shell/OBMainMIDISettingsScreen.h"
#include "shell/OBModalManager.h"
#include "shell/OBSettingsModals.h"
#include "shell/OBVelocitySettingsScreen.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"
#include "support/OBProcessorTestSupport.h"

namespace juce
{
    // The framework's one-step message dispatch (modal loops are off here).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Settings = std::initializer_list<std::pair<const char*, const char*>>;

    // Delivers every message posted so far (the screens' late slider values).
    void deliverPendingMessages()
    {
        // Passing true makes the dispatch return false as soon as the queue is empty, which ends
        // the loop. The bound of 1000 keeps a component that posts a new message from each
        // callback from hanging the test.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    // The settings file as it is on disk: every key with its value.
    juce::StringPairArray onDisk()
    {
        // A file that is missing or does not parse gives a null document and so an empty array.
        // Every key then counts as absent, and no test needs a separate check for the file itself.
        juce::StringPairArray values;
        if (auto xml = juce::XmlDocument::parse (obtest::globalSettingsFile()))
            for (auto* e : xml->getChildIterator())
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return values;
    }

    // The marker text tells a key that is missing from one stored with an empty value; the array
    // alone would give an empty string for both.
    juce::String onDisk (const char* key)
    {
        const auto values = onDisk();
        return values.containsKey (key) ? values[key] : juce::String ("<absent>");
    }

    // A processor on a settings file of the given keys, with one test voice
    // that takes the notes, prepared to play.
    struct Rig
    {
        // The settings have to be on disk before the processor is constructed, because the tests
        // rely on it starting from them. The sampler's own voices are then replaced by a single
        // test voice, so a test can see from that one voice whether a note still sounds.
        explicit Rig (Settings settings = {})
        {
            obtest::writeGlobalSettings (settings);
            processor = std::make_unique<OBAudioProcessor>();
            voice = new obtest::ConstantVoice (0.25f);
            processor->getSampler().clearVoices();
            processor->getSampler().addVoice (voice);
            processor->prepareToPlay (48000.0, 256);
        }
        // Messages still in the queue may refer to the processor, so they are delivered while it
        // exists. The file goes last: if the processor writes settings while it is destroyed, the
        // next rig still finds nothing left over.
        ~Rig()
        {
            deliverPendingMessages();
            processor.reset();
            obtest::removeGlobalSettings();
        }

        // Processes one silent stereo block of 256 samples, the size given to prepareToPlay.
        // Called without MIDI it lets time pass, so that a note release waiting inside the
        // processor would take effect before the voice is checked.
        void run (juce::MidiBuffer midi = {})
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<OBAudioProcessor> processor;
        // Borrowed: the voice is handed to the sampler and nothing here deletes it, so the pointer
        // must not be used once the processor is gone.
        obtest::ConstantVoice* voice = nullptr;
    };

    // Looks only among the direct children of the parent. A missing control and one of another
    // type both throw with the id in the text, so a renamed control ends the test with a clear
    // message instead of a null dereference.
    template <typename Type = juce::Component>
    Type& child (juce::Component& parent, const juce::String& id)
    {
        auto* found = dynamic_cast<Type*> (parent.findChildWithID (id));
        if (found == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *found;
    }

    // The row labels a person sees, top to bottom.
    juce::StringArray visibleRowLabels (juce::Component& screen)
    {
        // The colon at the end is what marks a label as a row label, which leaves out titles and
        // the sliders' own text boxes. Invisible labels are skipped, so the result changes when a
        // toggle hides rows.
        std::vector<juce::Label*> labels;
        for (auto* c : screen.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->isVisible()
                                                              && label->getText().endsWith (":"))
                labels.push_back (label);
        // Child order is the order of creation, not of layout, so the labels are sorted by their y
        // position to give the order seen on screen.
        std::sort (labels.begin(), labels.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        juce::StringArray texts;
        for (auto* label : labels)
            texts.add (label->getText());
        return texts;
    }

    // What a slider's text box shows.
    juce::String shownText (juce::Slider& slider)
    {
        // A JUCE slider keeps its text box as a child label, so the first label found is the text
        // on show. A slider without a box gives the marker text, which fails a comparison and says
        // why.
        for (auto* c : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (c))
                return box->getText();
        return "<no text box>";
    }

    // Types a text into a slider's box and answers it, as Return does.
    void typeIntoBox (juce::Slider& slider, const juce::String& text)
    {
        // The synchronous notification makes the slider parse the text and take the value before
        // this returns, so callers can check the value and the redrawn text on the next line.
        for (auto* c : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (c))
                return box->setText (text, juce::sendNotificationSync);
        throw std::runtime_error ("no text box");
    }

    // Hands the processor a host state once its start-up delay is over, when
    // a state is restored at once.
    void restoreHostState (OBAudioProcessor& p, const juce::MemoryBlock& state)
    {
        // The wait ends when the processor's elapsed time has passed its start delay, or after 30
        // seconds at the latest. In the second case the state is handed over all the same, and the
        // callers' own check that it was restored reports the failure.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (OBFileManager::getElapsedMilliseconds (p) <= (float) p.getStoreStartDelay()
               && juce::Time::getMillisecondCounter() < deadline)
        {
            // Messages are delivered during the wait so that work the processor posted while
            // starting is done before the state arrives.
            deliverPendingMessages();
            juce::Thread::sleep (5);
        }
        p.setStateInformation (state.getData(), (int) state.getSize());
    }

    std::unique_ptr<OBMainMIDISettingsScreen> openMidiScreen (OBAudioProcessor& processor)
    {
        auto screen = std::make_unique<OBMainMIDISettingsScreen> (processor);
        // This is the size the tab gets inside its dialog, see the area { 75, 0, 480, 278 } in the
        // panel test. Positions and widths checked on a bare screen therefore match those in the
        // dialog.
        screen->setBounds (0, 0, 480, 278);
        return screen;
    }

    // The yellow curve's lowest-drawn row in each pixel column of the plot.
    std::map<int, int> curveRows (const juce::Image& image)
    {
        std::map<int, int> rows;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 60)
                {
                    rows[x] = y;
                    break;
                }
            }
        return rows;
    }

    // Legacy mode is the opposite of MPE: while it is on the synthesiser treats notes as ordinary
    // channel notes. A true result therefore means that MPE is not applied.
    bool legacyMode (OBAudioProcessor& p)
    {
        return static_cast<juce::MPESynthesiserBase&> (p.getSampler()).isLegacyModeEnabled();
    }

    // A click as the framework delivers one (toggling and radio groups
    // included), then whatever it posted.
    void click (juce::Button& button)
    {
        // A triggered click is only posted by JUCE. Without the delivery that follows, the button
        // would not have changed state and no callback would have run.
        button.triggerClick();
        deliverPendingMessages();
    }

    // Drawn at scale 1 and clipped to the component, so a pixel position in the image equals a
    // position in the component. The plot checks depend on that.
    juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    // The texts of the message dialogs a manager shows.
    juce::StringArray messageTexts (const OBModalManager& manager)
    {
        // Other kinds of dialog are passed over. A message adds one entry for each label it
        // contains, so a test that expects one entry expects both a single message and a single
        // label in it.
        juce::StringArray texts;
        for (const auto& entry : manager.getModals())
            if (auto* message = dynamic_cast<OBSimpleMessageModal*> (entry.modal.get()))
                for (auto* c : message->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (c))
                        texts.add (label->getText());
        return texts;
    }

    // Puts a folder where the settings file was (root writes through
    // read-only modes, so this stands for a settings folder that cannot be
    // written) and takes it away again at the end of the scope.
    struct UnwritableSettingsFile
    {
        // The member is initialised before this body runs although it is declared below, so the
        // path is known here. Whatever settings were in the file are deleted, and the end of the
        // scope leaves no file at all rather than the earlier content.
        UnwritableSettingsFile()
        {
            file.deleteFile();
            file.createDirectory();
        }
        ~UnwritableSettingsFile() { file.deleteRecursively(); }
        const juce::File file = obtest::globalSettingsFile();
    };
}

//==============================================================================
// Both dialogs open at their first tab, keep a shown tab's screen on a
// click, swap screens on another tab and give the screens their areas.
TEST (OBSettingsPanels, TabsScreensAndAreas)
{
    // The dialogs are built directly here, without a manager, so their size has to be set by the
    // test before any area is checked.
    Rig rig;
    struct Case
    {
        // The shared pointer keeps the dialog alive for the plain panel pointer next to it, which
        // points into that dialog.
        std::shared_ptr<OBSettingsModal> modal;
        OBSettingsPanel* panel;
        int width, height;
        juce::StringArray tabs;
        juce::Rectangle<int> screenArea;
    };
    auto preferences = std::make_shared<OBPreferencesModal> (rig.processor.get());
    auto perInstrument = std::make_shared<OBPerInstrumentUserSettingsModal> (rig.processor.get());
    // The widths show how the areas come about: the preferences screen fills everything right of
    // the first 75 pixels, 75 + 575 = 650, while the per-instrument screen ends at 75 + 480 = 555
    // and leaves 15 of the 570 pixels free.
    const Case cases[] = {
        { preferences, &preferences->getPanel(), 650, 260, { "General", "Engine" }, { 75, 0, 575, 260 } },
        { perInstrument, &perInstrument->getPanel(), 570, 278, { "Main", "Velocity", "MPE" }, { 75, 0, 480, 278 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tabs[0].toStdString());
        c.modal->setSize (c.width, c.height);
        auto& panel = *c.panel;

        // Asserted, because the loop below uses the same index for the panel's tabs and for the
        // expected names.
        ASSERT_EQ (panel.getNumTabs(), c.tabs.size());
        EXPECT_EQ (panel.getCurrentTabName(), c.tabs[0]);
        for (int i = 0; i < panel.getNumTabs(); ++i)
        {
            auto* tab = panel.getTabButton (i);
            EXPECT_EQ (tab->getName(), c.tabs[i]);
            // Only the first tab starts selected. The shared radio group is what later switches
            // the old tab off when another is clicked, so all tabs of a panel need the same group
            // id.
            EXPECT_EQ (tab->getToggleState(), i == 0);
            EXPECT_FALSE (tab->getWantsKeyboardFocus());
            EXPECT_EQ (tab->getRadioGroupId(), 1);
        }
        ASSERT_NE (panel.getCurrentScreen(), nullptr);
        EXPECT_EQ (panel.getCurrentScreen()->getBounds(), c.screenArea);
        // The count of built screens is how the test tells a kept screen from one rebuilt in the
        // same place; a pointer or area comparison could miss a rebuild.
        EXPECT_EQ (panel.getScreensBuilt(), 1);

        // The close button lies above the panel at the top right.
        EXPECT_EQ (c.modal->getCloseButton().getBounds(), juce::Rectangle<int> (c.width - 28, 10, 18, 18));
        // JUCE draws children in index order, so the last index is the front. Anywhere else the
        // panel could cover the close button and take its clicks.
        EXPECT_EQ (c.modal->getIndexOfChildComponent (&c.modal->getCloseButton()), c.modal->getNumChildComponents() - 1);

        // Clicking the tab already shown must change nothing: the count stays at 1, so a screen
        // with edits in progress is not thrown away.
        click (*panel.getTabButton (0));
        EXPECT_EQ (panel.getScreensBuilt(), 1) << "the shown tab was built again";
        EXPECT_TRUE (panel.getTabButton (0)->getToggleState());

        click (*panel.getTabButton (1));
        EXPECT_EQ (panel.getCurrentTabName(), c.tabs[1]);
        EXPECT_EQ (panel.getScreensBuilt(), 2);
        EXPECT_FALSE (panel.getTabButton (0)->getToggleState());
        EXPECT_TRUE (panel.getTabButton (1)->getToggleState());
        // The expected children are the tab buttons plus one screen: 2 + 1 = 3 for the preferences
        // and 3 + 1 = 4 for the per-instrument dialog. One more would mean that the replaced
        // screen was left behind.
        EXPECT_EQ (panel.getNumChildComponents(), c.tabs.size() + 1) << "the old screen is still there";
        EXPECT_EQ (panel.getCurrentScreen()->getBounds(), c.screenArea);
        // Index 0 puts the new screen behind the tab buttons, also after a swap, when plain adding
        // would have placed it in front of them.
        EXPECT_EQ (panel.getIndexOfChildComponent (panel.getCurrentScreen()), 0);
    }
}

// The close button and the backdrop close the dialog through its manager.
TEST (OBSettingsPanels, CloseButtonDismisses)
{
    Rig rig;
    OBModalManager manager;
    manager.setSize (812, 375);
    auto modal = OBPerInstrumentUserSettingsModal::show (manager, *rig.processor);
    // A weak pointer observes the dialog without keeping it alive, so it shows whether the manager
    // has really let go of it.
    std::weak_ptr<OBModal> watch = modal;
    // The manager centres the dialog: (812 - 570) / 2 = 121 across, and (375 - 278) / 2 = 48.5,
    // cut to 48, down.
    EXPECT_EQ (modal->getBounds(), juce::Rectangle<int> (121, 48, 570, 278));
    auto& close = modal->getCloseButton();
    // The test gives up its own share here, or the dialog could not expire below. The reference to
    // the close button stays valid because the manager still holds the dialog until the click is
    // delivered.
    modal.reset();

    click (close);
    EXPECT_TRUE (watch.expired()) << "the dialog is still shown";
}

//==============================================================================
TEST (OBMainMIDISettings, RowsFollowMpeAndTheToggleSavesAndApplies)
{
    // Storing the channel count keeps the opening screen from writing a default for it, so the
    // file changes checked below come from the toggle.
    Rig rig ({ { "numMPEChannels", "15" } });
    OBModalManager manager;
    manager.setSize (812, 375);
    auto modal = OBPerInstrumentUserSettingsModal::show (manager, *rig.processor);
    auto* screen = modal->getPanel().getCurrentScreen();
    ASSERT_NE (screen, nullptr);

    // The two lists differ in more than one row: with MPE on, the input channel row goes, the MPE
    // channel row takes its place and the one bend range becomes a global and a note-level range.
    const juce::StringArray mpeOff { "Global Tuning:", "MPE:", "MIDI Input Channel:", "Pitch Bend Range:" };
    const juce::StringArray mpeOn { "Global Tuning:", "MPE:", "MPE Channels:", "Global Pitch Bend Range:",
                                    "Note-level Pitch Bend Range:" };
    EXPECT_EQ (visibleRowLabels (*screen), mpeOff);
    EXPECT_EQ (shownText (child<juce::Slider> (*screen, "inputChannel")), "All Channels");
    EXPECT_EQ (shownText (child<juce::Slider> (*screen, "mpeChannels")), "Channels: 2 - 16");
    // No MPE key is stored, so the processor starts with MPE off; the click below must therefore
    // turn it on.
    EXPECT_TRUE (legacyMode (*rig.processor));

    auto& toggle = child<juce::ToggleButton> (*screen, "mpe");
    click (toggle);
    EXPECT_EQ (visibleRowLabels (*screen), mpeOn);
    // The key is checked on disk straight after the click, so the toggle has to save at once and
    // not when the dialog closes.
    EXPECT_EQ (onDisk ("mpeEnabled"), "1");
    EXPECT_FALSE (legacyMode (*rig.processor)) << "MPE was not applied";
    EXPECT_FALSE (modal->isDismissed());
    // The rows are laid out 30 high under the 45-high title block.
    EXPECT_EQ (child (*screen, "noteBend").getY(), 45 + 4 * 30);
    // The note-level range is the fifth row, with four rows of 30 above it, which puts it at y =
    // 165. The row it displaces is hidden, so the visible rows close up without a gap.
    EXPECT_TRUE (child (*screen, "noteBend").isVisible());
    EXPECT_FALSE (child (*screen, "inputChannel").isVisible());

    // The second click has to bring back the first layout exactly. The file then holds an explicit
    // 0 instead of losing the key.
    click (toggle);
    EXPECT_EQ (visibleRowLabels (*screen), mpeOff);
    EXPECT_EQ (onDisk ("mpeEnabled"), "0");
}

// The two text functions are static and are checked alone first, then through a screen, so a
// failure shows whether the text or the slider's use of it is at fault.
TEST (OBMainMIDISettings, ChannelTexts)
{
    struct Case { double value; const char* mpeChannels; const char* inputChannel; };
    // The MPE slider holds a number of member channels, which start at channel 2, so the last
    // channel is the value plus one: 15 gives 2 - 16. The functions only format and do not limit:
    // 0 gives 2 - 1 and 16 gives 2 - 17. For the input channel 0 stands for all channels.
    const Case cases[] = {
        { 0.0, "Channels: 2 - 1", "All Channels" },
        { 1.0, "Channels: 2 - 2", "Channel 1" },
        { 15.0, "Channels: 2 - 16", "Channel 15" },
        { 16.0, "Channels: 2 - 17", "Channel 16" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (OBMainMIDISettingsScreen::mpeChannelsText (c.value), c.mpeChannels);
        EXPECT_EQ (OBMainMIDISettingsScreen::inputChannelText (c.value), c.inputChannel);
    }

    // The sliders show them, with their bubbles while dragged.
    Rig rig ({ { "mpeEnabled", "1" }, { "numMPEChannels", "1" }, { "midiInputChannel", "16" } });
    // No messages are delivered before these checks, so the stored values have to be on show from
    // the moment the screen is built.
    auto screen = openMidiScreen (*rig.processor);
    auto& channels = child<juce::Slider> (*screen, "mpeChannels");
    EXPECT_EQ (shownText (channels), "Channels: 2 - 2");
    auto& input = child<juce::Slider> (*screen, "inputChannel");
    EXPECT_EQ (shownText (input), "Channel 16");
    EXPECT_EQ (input.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (input.getTextBoxWidth(), 90);
    EXPECT_EQ (channels.findColour (juce::Slider::thumbColourId), juce::Colours::white);
}

// A channel typed into its box reads as the box shows it: the text a box
// shows, edited, gives the channel it names; a bare number is the framework's
// reading (the value itself); a text with no number keeps the value.
TEST (OBMainMIDISettings, TypedChannelTexts)
{
    struct Case { const char* slider; const char* typed; double expected; };
    // Text in the slider's own form is turned back into a value: in "Channels: 2 - 9" the last
    // number is the last channel, so the value is 9 - 1 = 8. A bare 4 is the value itself. Results
    // beyond the range are limited, so channel 40 becomes 16 and the very long number 15. Text
    // with no number leaves the stored 3 or 6, except "all", which means 0.
    const Case cases[] = {
        { "inputChannel", "Channel 5", 5.0 },
        { "inputChannel", "channel 12", 12.0 },
        { "inputChannel", "7", 7.0 },
        { "inputChannel", "All Channels", 0.0 },
        { "inputChannel", "all", 0.0 },
        { "inputChannel", "Channel 40", 16.0 },
        { "inputChannel", "abc", 3.0 },
        { "inputChannel", "", 3.0 },
        { "mpeChannels", "Channels: 2 - 9", 8.0 },
        { "mpeChannels", "2 - 16", 15.0 },
        { "mpeChannels", "Channels: 2 - 99999999999", 15.0 },
        { "mpeChannels", "4", 4.0 },
        { "mpeChannels", "Channels", 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slider) + " typed \"" + c.typed + "\"");
        // MPE is switched to suit the slider under test, so its row is the visible one. The stored
        // 3 and 6 are values no case expects by accident: they appear as results only where the
        // typed text must be ignored.
        Rig rig ({ { "mpeEnabled", juce::String (c.slider) == "mpeChannels" ? "1" : "0" },
                   { "midiInputChannel", "3" }, { "numMPEChannels", "6" } });
        auto screen = openMidiScreen (*rig.processor);
        // The sliders' late first values are delivered before typing; arriving afterwards, they
        // could replace the typed value.
        deliverPendingMessages();
        auto& slider = child<juce::Slider> (*screen, c.slider);
        typeIntoBox (slider, c.typed);
        EXPECT_EQ (slider.getValue(), c.expected);
        // The box must show the formatted value again even if the typed text was refused, so the
        // user is not left looking at text that was not taken.
        EXPECT_EQ (shownText (slider), juce::String (c.slider) == "mpeChannels"
                                           ? OBMainMIDISettingsScreen::mpeChannelsText (c.expected)
                                           : OBMainMIDISettingsScreen::inputChannelText (c.expected));
    }
}

// A number typed into any box of the settings screens is taken by its
// leading number; a text that holds none keeps the value (it was read as 0:
// one voice, no pitch bend, the tuning reset).
TEST (OBSettingsScreens, TypedTextsWithoutANumberKeepTheValue)
{
    // Manual disk streaming is stored, the mode in which the read buffer slider can be used. The
    // other stored values are away from zero, so text wrongly read as 0 would move them.
    Rig rig ({ { "mpeEnabled", "1" }, { "maxVoices", "100" }, { "masterPitchBendRange", "12" },
               { "notePitchBendRange", "24" }, { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "2" } });
    // The tuning belongs to the instrument and not to the settings file, so it is set on the
    // processor before the screen opens and reads it.
    rig.processor->getInstrument().setGlobalTuning (3.0f, true);
    auto midi = openMidiScreen (*rig.processor);
    deliverPendingMessages();
    OBEnginePreferencesScreen engine (rig.processor.get());
    OBVelocitySettingsScreen velocity (*rig.processor);
    // Low output starts at 0, which would hide text read as 0; moving it to 20 first makes such a
    // reading visible.
    velocity.getOutLowInput().setValue (20.0, juce::sendNotificationSync);
    OBAdvancedMPESettingsScreen mpe (*rig.processor);

    EXPECT_EQ (child<juce::Slider> (engine, "maxVoices").getValue(), 100.0);
    EXPECT_EQ (child<juce::Slider> (*midi, "tuning").getValue(), 3.0);

    // The cases hold references to sliders, so the screens that own them are declared before the
    // table and outlive it.
    struct Case { const char* name; juce::Slider& slider; const char* number; double read; };
    const Case cases[] = {
        { "maximum voices", child<juce::Slider> (engine, "maxVoices"), "64 voices", 64.0 },
        { "read buffer", child<juce::Slider> (engine, "readBuffer"), "8192", 8192.0 },
        { "tuning", child<juce::Slider> (*midi, "tuning"), "-1.25", -1.25 },
        { "master bend", child<juce::Slider> (*midi, "masterBend"), "7", 7.0 },
        { "note bend", child<juce::Slider> (*midi, "noteBend"), "+36", 36.0 },
        { "out low", velocity.getOutLowInput().getValueField(), "30", 30.0 },
        { "timbre", mpe.getTimbreInput().getValueField(), "-40", -40.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The value is read from the slider at the start of each case rather than written in the
        // table, so the check holds for whatever value is in force.
        const auto kept = c.slider.getValue();
        // These cover a word, nothing at all, a sign without digits, and a word that some number
        // parsers accept as a value. Each must leave the slider where it was.
        for (const auto* typed : { "abc", "", " - ", "nan" })
        {
            typeIntoBox (c.slider, typed);
            EXPECT_EQ (c.slider.getValue(), kept) << "typed \"" << typed << "\"";
            EXPECT_EQ (shownText (c.slider), c.slider.getTextFromValue (kept));
        }
        // A number is still taken after the refused texts. Anything after it is ignored, so "64
        // voices" gives 64, and a typed tuning of -1.25 is kept as it is instead of being rounded
        // to a whole semitone.
        typeIntoBox (c.slider, c.number);
        EXPECT_EQ (c.slider.getValue(), c.read);
    }
    // Typing takes the same path as moving the slider: the bend range reaches the file and the
    // tuning reaches the instrument.
    EXPECT_EQ (onDisk ("masterPitchBendRange"), "7");
    EXPECT_FLOAT_EQ (rig.processor->getInstrument().getGlobalTuning(), -1.25f);
}

// The late first values of the channel sliders write, apply and save only a
// missing key: a stored value is left alone, and no sounding note is let go.
TEST (OBMainMIDISettings, OpeningKeepsNotesAndStoredValues)
{
    {
        // All three keys are stored, so the late slider values have nothing to fill in and the
        // file must stay identical, character for character.
        Rig rig ({ { "mpeEnabled", "0" }, { "midiInputChannel", "3" }, { "numMPEChannels", "7" } });
        const auto before = obtest::globalSettingsFile().loadFileAsString();
        juce::MidiBuffer on;
        // The note comes in on channel 3, the stored input channel; on another channel the voice
        // might not start and the check that it keeps sounding would prove nothing.
        on.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
        rig.run (on);
        ASSERT_TRUE (rig.voice->isActive());

        auto screen = openMidiScreen (*rig.processor);
        deliverPendingMessages();
        // Another block is processed after the messages, because a release caused by opening the
        // tab would only reach the voice during processing.
        rig.run();
        EXPECT_TRUE (rig.voice->isActive()) << "opening the tab released the note";
        EXPECT_EQ (obtest::globalSettingsFile().loadFileAsString(), before);
    }
    {
        Rig rig ({ { "mpeEnabled", "1" } });
        auto screen = openMidiScreen (*rig.processor);
        // Building the screen alone writes nothing. The missing channel count is stored by a
        // posted message, so the key appears between this check and the one after the delivery,
        // while the input channel key stays absent.
        EXPECT_EQ (onDisk ("numMPEChannels"), "<absent>");
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("numMPEChannels"), "15");
        EXPECT_EQ (onDisk ("midiInputChannel"), "<absent>");
    }
}

// A user change of a channel or range writes, applies and saves it.
TEST (OBMainMIDISettings, SliderChangesApplyAndSave)
{
    // The pending first values are delivered before the first change, so each value found on disk
    // below comes from the change made just before it.
    Rig rig ({ { "mpeEnabled", "0" } });
    auto screen = openMidiScreen (*rig.processor);
    deliverPendingMessages();

    child<juce::Slider> (*screen, "inputChannel").setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (onDisk ("midiInputChannel"), "5");
    EXPECT_EQ (rig.processor->getMidiInputChannel(), 5);
    child<juce::Slider> (*screen, "masterBend").setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (onDisk ("masterPitchBendRange"), "12");
    child<juce::Slider> (*screen, "noteBend").setValue (24.0, juce::sendNotificationSync);
    EXPECT_EQ (onDisk ("notePitchBendRange"), "24");
    // The synthesiser's bend range without MPE follows the global range. It is checked after the
    // note-level range was set to 24, so the 12 also shows that the second slider did not
    // overwrite it.
    EXPECT_EQ (static_cast<juce::MPESynthesiserBase&> (rig.processor->getSampler())
                   .getLegacyModePitchbendRange(), 12);
}

// The tuning is stored with the instrument, so no way of editing it here, by text, double click or
// drag, may change the settings file.
TEST (OBMainMIDISettings, TuningEditsThePresetOnly)
{
    Rig rig ({ { "mpeEnabled", "0" }, { "numMPEChannels", "15" } });
    auto screen = openMidiScreen (*rig.processor);
    deliverPendingMessages();
    // The file is read after the pending messages, so that a key stored late by the opening screen
    // is not mistaken for a change made by the tuning.
    const auto before = obtest::globalSettingsFile().loadFileAsString();
    auto& tuning = child<OBSlider> (*screen, "tuning");
    auto& instrument = rig.processor->getInstrument();
    // Fetches the tree anew on each call and reads the property that a preset would store.
    // Checking it next to the instrument's value shows that the two stay in step.
    const auto presetTuning = [&rig]
    {
        return (double) rig.processor->getInstrument().getGroupsTree().getProperty (OBIdentifiers::globalTuning);
    };

    // The text goes through the slider's own conversion first. The 1.25 has to survive setValue,
    // so whole semitones are enforced for drags and not for values in general.
    tuning.setValue (tuning.getValueFromText ("1.25"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), 1.25f);
    EXPECT_DOUBLE_EQ (presetTuning(), 1.25);
    EXPECT_EQ (tuning.getTextFromValue (tuning.getValue()), "1.25");

    // The slider must return to 0 on a double click and apply that, so the drag below starts from
    // a known value.
    OBMouseEvents::doubleClick (tuning, { 200.0f, 15.0f });
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), 0.0f);

    // A drag lands on whole semitones; with Shift it moves freely.
    const float from = (float) tuning.getPositionOfValue (0.0) ;
    // The drag begins where the thumb stands for 0 and moves 23 pixels to the right, so the result
    // must lie above 0. Comparing it with its own rounding checks the snapping without depending
    // on how many semitones 23 pixels cover.
    OBMouseEvents::drag (tuning, { from, 15.0f }, { from + 23.0f, 15.0f });
    const auto dragged = tuning.getValue();
    EXPECT_GT (dragged, 0.0);
    EXPECT_DOUBLE_EQ (dragged, std::round (dragged));
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), (float) dragged);

    const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const float at = (float) tuning.getPositionOfValue (dragged);
    // The modifier state is a global of the framework, separate from the modifiers carried by the
    // mouse events, so both have to say Shift. It is cleared right after the drag, or every later
    // test would run with Shift held.
    juce::ModifierKeys::currentModifiers = shiftLeft; // what the slider asks while snapping
    OBMouseEvents::drag (tuning, { at, 15.0f }, { at + 23.0f, 15.0f }, shiftLeft);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_NE (tuning.getValue(), std::round (tuning.getValue())) << "Shift did not stop the snapping";

    EXPECT_EQ (obtest::globalSettingsFile().loadFileAsString(), before) << "the tuning touched the settings file";
}

// The tuning follows the preset while the screen is open: a host moving it
// (through the tree), a restored state (with a tree of its own, followed in
// turn), and with it a pitch-bend range the preset sets and no setting does.
TEST (OBMainMIDISettings, FollowsThePresetWhileOpen)
{
    Rig rig ({ { "mpeEnabled", "0" } });
    OBScratchFolder scratch;
    // Writes a minimal preset with the given attributes on its groups element and opens it through
    // the file manager, returning whether it loaded. Callers assert the result, since the rest of
    // the test has no meaning without the preset.
    const auto openPreset = [&rig, &scratch] (const char* name, const char* groupsAttributes)
    {
        const auto f = scratch.write (name, juce::String ("<Ombrellophone><groups ") + groupsAttributes
                                                + "><group/></groups></Ombrellophone>");
        return rig.processor->getFileManager().openFile (juce::URL (f), false, false, OBLoadOrigin::user).loaded;
    };
    // The order matters: the first preset is opened only to capture a state with tuning 2.5 and
    // range 7, then the second puts other values in force. The later restore thus has something to
    // change.
    ASSERT_TRUE (openPreset ("Bent.obpreset", "globalTuning=\"2.5\" pitchBendRange=\"7\""));
    juce::MemoryBlock bent;
    rig.processor->getStateInformation (bent);
    ASSERT_TRUE (openPreset ("Plain.obpreset", "globalTuning=\"0\" pitchBendRange=\"2\""));

    auto screen = openMidiScreen (*rig.processor);
    deliverPendingMessages();
    auto& tuning = child<juce::Slider> (*screen, "tuning");
    auto& bend = child<juce::Slider> (*screen, "masterBend");
    ASSERT_EQ (tuning.getValue(), 0.0);
    ASSERT_EQ (bend.getValue(), 2.0);

    auto& instrument = rig.processor->getInstrument();
    // This changes the tree directly, as host automation does, and the slider is checked without
    // delivering messages. The screen therefore has to follow the tree synchronously.
    instrument.getGroupsTree().setProperty (OBIdentifiers::globalTuning, -4.0, nullptr);
    EXPECT_EQ (tuning.getValue(), -4.0);

    restoreHostState (*rig.processor, bent);
    ASSERT_FLOAT_EQ (instrument.getGlobalTuning(), 2.5f) << "the state was not restored";
    EXPECT_EQ (tuning.getValue(), 2.5);
    EXPECT_EQ (bend.getValue(), 7.0);
    // The restored state came with a new tree, so it is fetched again here. A screen that still
    // listened to the old tree would stay at 2.5.
    instrument.getGroupsTree().setProperty (OBIdentifiers::globalTuning, 1.0, nullptr);
    EXPECT_EQ (tuning.getValue(), 1.0);
    EXPECT_EQ (onDisk ("masterPitchBendRange"), "<absent>") << "showing the preset's range stored it";
}

//==============================================================================
namespace
{
    // The top and bottom rows of curve-coloured pixels in a column, if any.
    std::optional<juce::Range<int>> curveSpan (const juce::Image& image, int x)
    {
        // The looser thresholds also accept the softened edge pixels of the line. Union with a row
        // extends the range to that row itself: a curve on row 10 alone gives 10 to 11, and one on
        // rows 10 to 12 gives 10 to 12. Callers need a pixel of slack for that. Gaps within a
        // column are included.
        std::optional<juce::Range<int>> span;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 120 && c.getGreen() > 120 && c.getBlue() < 0.5f * c.getRed())
                span = span.has_value() ? span->getUnionWith (y) : juce::Range<int> (y, y + 1);
        }
        return span;
    }

    // Every sample of the graph's curve lies on the yellow line drawn for it
    // (within the line's width): the plot shows `expected`, not something else.
    void expectPlotted (OBGenericGraph& graph, const std::function<float (float)>& expected)
    {
        // One image serves all samples, so a graph that draws a random spread is compared with a
        // single drawing. An assertion that fails here leaves only this helper; the calling test
        // goes on.
        const auto image = snapshot (graph);
        const int w = graph.getWidth(), h = graph.getHeight(), n = graph.numPoints;
        for (int i = 0; i < n; ++i)
        {
            // Samples are spread evenly from xMin to xMax, both ends included, which needs at
            // least two points. The plot has a margin of 10 pixels on each side: at width 100 the
            // samples run from x = 10 to 90, and the last is pulled in to 89.
            const float v = graph.xMin + (graph.xMax - graph.xMin) * (float) i / (float) (n - 1);
            // The last point ends the line on a pixel edge: look just inside.
            const int x = juce::jmin (10 + (w - 20) * i / (n - 1), w - 11);
            // Pixel rows grow downwards, so the smallest value maps to the bottom of the plot.
            // With a height of 100 and a range of 0 to 1, the value 0 lies at row 90, 0.5 at row
            // 50 and 1 at row 10.
            const int y = (int) juce::jmap (expected (v), graph.yMin, graph.yMax, (float) (h - 10), 10.0f);
            // The whole span is compared rather than one row, because a steep curve fills many
            // rows of a column. The slack of two rows above and one below covers the line's width
            // and the cut to whole pixels.
            const auto span = curveSpan (image, x);
            ASSERT_TRUE (span.has_value()) << "no curve at x " << x;
            EXPECT_TRUE (y >= span->getStart() - 2 && y <= span->getEnd() + 1)
                << "sample " << i << " at y " << y << ", curve drawn at " << span->getStart() << ".." << span->getEnd();
        }
    }
}

// The response curve is x to the exponent the voices use; 0 is the diagonal.
TEST (OBAdvancedMPESettings, CurvesFollowTheVoicesExponent)
{
    Rig rig;
    auto& p = *rig.processor;
    struct Case { float sensitivity; double exponent; double tolerance; };
    // The first three rows fix the middle and the ends of the range: 0 gives exponent 1, a
    // straight line, -100 gives 0.001 and 100 gives 20. The row for 50 takes its exponent from the
    // processor itself, so it tests the drawing and not the number.
    const Case cases[] = { { 0.0f, 1.0, 1.0e-6 }, { -100.0f, 0.001, 1.0e-9 }, { 100.0f, 20.0, 1.0e-6 },
                           { 50.0f, p.getSensitivityExponent (50.0f), 0.0 } };

    OBAdvancedMPESettingsScreen screen (p);
    screen.setBounds (0, 0, 480, 278);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        EXPECT_NEAR (p.getSensitivityExponent (c.sensitivity), c.exponent, c.tolerance);
        // The two inputs get opposite values, so a screen that wired timbre and pressure the wrong
        // way round would be noticed in every case but 0.
        screen.getTimbreInput().setValue (c.sensitivity, juce::sendNotificationSync);
        screen.getPressureInput().setValue (-c.sensitivity, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (p.getMpeTimbreSensitivity(), c.sensitivity);
        EXPECT_FLOAT_EQ (p.getMpePressureSensitivity(), -c.sensitivity);

        // A fixed size of 100 by 100 gives the plot 80 by 80 pixels whatever the screen's layout.
        // At exponent 0.001 the curve leaps from 0 at x = 0 to about 0.995 at x = 0.01, so its
        // first column is nearly a vertical line.
        screen.getTimbreGraph().setSize (100, 100);
        expectPlotted (screen.getTimbreGraph(), [&c] (float x) { return (float) std::pow (x, c.exponent); });
        screen.getPressureGraph().setSize (100, 100);
        const auto pressureExponent = p.getSensitivityExponent (-c.sensitivity);
        expectPlotted (screen.getPressureGraph(), [=] (float x) { return (float) std::pow (x, pressureExponent); });
    }
}

// The graph draws the engine's velocity curve on the live values, including
// an output range turned upside down.
TEST (OBVelocitySettings, GraphShowsTheEngineCurve)
{
    Rig rig;
    OBVelocitySettingsScreen screen (*rig.processor);
    screen.setBounds (0, 0, 480, 278);
    struct Case { int low, high; double compression, drive; };
    // The last case has its low output above its high output. Since the screen is reused, the low
    // value becomes 110 while the high one is still 100, so neither input may limit the other.
    const Case cases[] = { { 0, 127, 0.0, 0.0 }, { 20, 100, 0.5, -0.75 }, { 110, 15, -0.6, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low) + " " + juce::String (c.high));
        screen.getOutLowInput().setValue (c.low, juce::sendNotificationSync);
        screen.getOutHighInput().setValue (c.high, juce::sendNotificationSync);
        screen.getCompressionInput().setValue (c.compression, juce::sendNotificationSync);
        screen.getDriveInput().setValue (c.drive, juce::sendNotificationSync);

        // The settings are read back from the processor and the curve is computed from them, not
        // from the table. The checks in between make sure that both agree.
        const auto settings = rig.processor->getVelocityPreprocessor().getSettings();
        EXPECT_EQ (settings.outputLow, c.low);
        EXPECT_EQ (settings.outputHigh, c.high);
        EXPECT_FLOAT_EQ (settings.compression, (float) c.compression);
        EXPECT_FLOAT_EQ (settings.drive, (float) c.drive);
        expectPlotted (screen.getGraph(), [settings] (float v)
        {
            // The engine's map takes a whole velocity, so the sample position is cut to an integer
            // before it is mapped; the tolerance of the plot check has to absorb the small steps.
            return (float) OBVelocityCurve::map ((int) v, settings, OBVelocityCurve::sharedShapeTables(), 0.5f);
        });
    }
}

// The random spread is drawn anew on each paint. Two snapshots taken one after the other therefore
// show whether it is active.
TEST (OBVelocitySettings, RandomSpreadRedrawsEachTime)
{
    Rig rig;
    OBVelocitySettingsScreen screen (*rig.processor);
    screen.setBounds (0, 0, 480, 278);
    auto& graph = screen.getGraph();

    EXPECT_TRUE (snapshot (graph).getPixelData() != nullptr);
    // With the spread at 0 two drawings must match in every pixel. This also shows that nothing
    // else in the graph changes between paints, which the check for differences below relies on.
    const auto same = OBUiShot::compareImages (snapshot (graph), snapshot (graph), 0);
    EXPECT_EQ (same.differingPixels, 0) << "random 0 drew two curves";

    screen.getRandomInput().setValue (30, juce::sendNotificationSync);
    // The engine's value is checked before the drawing, so a failure shows whether the input or
    // the graph did not follow.
    EXPECT_EQ (rig.processor->getVelocityPreprocessor().randomisation.load(), 30);
    const auto spread = OBUiShot::compareImages (snapshot (graph), snapshot (graph), 0);
    EXPECT_GT (spread.differingPixels, 0) << "random above 0 drew the same curve twice";
}

// "Save as User Default" stores the live values; "Restore Factory Settings"
// resets them, the inputs and the stored defaults.
TEST (OBSettingsScreenButtons, SaveAndRestoreWriteTheSettingsFile)
{
    Rig rig;
    {
        // Each screen lives in its own scope, so the velocity screen is gone before the MPE screen
        // is opened on the same processor and file.
        OBVelocitySettingsScreen screen (*rig.processor);
        EXPECT_EQ (screen.getSaveButton().getTooltip(),
                   "Saves the current velocity preprocessor settings\n"
                   "so that they are used as default settings when the plugin is started up.");
        EXPECT_EQ (screen.getRestoreButton().getTooltip(),
                   "Resets the velocity preprocessor settings to their factory defaults.");
        screen.getOutLowInput().setValue (30, juce::sendNotificationSync);
        screen.getOutHighInput().setValue (90, juce::sendNotificationSync);
        screen.getDriveInput().setValue (0.25, juce::sendNotificationSync);
        screen.getCompressionInput().setValue (-0.5, juce::sendNotificationSync);
        screen.getRandomInput().setValue (12, juce::sendNotificationSync);
        // An edit changes the live values only. Until a button is pressed the file has no such
        // key, which keeps an experiment from becoming the default of the next start.
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "<absent>") << "an edit saved";

        screen.getSaveButton().triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "30");
        EXPECT_EQ (onDisk ("velocityPreprocessorOutHigh"), "90");
        // Fractional values are compared as numbers, because the text that a number takes in the
        // file is not what matters here.
        EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), 0.25);
        EXPECT_EQ (onDisk ("velocityPreprocessorCompression").getDoubleValue(), -0.5);
        EXPECT_EQ (onDisk ("velocityPreprocessorRandom"), "12");

        screen.getRestoreButton().triggerClick();
        deliverPendingMessages();
        // Restoring writes the factory values instead of removing the keys, so they are found on
        // disk as 0 and 127 and not as absent.
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "0");
        EXPECT_EQ (onDisk ("velocityPreprocessorOutHigh"), "127");
        EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), 0.0);
        EXPECT_EQ (onDisk ("velocityPreprocessorRandom"), "0");
        // Three places have to agree after a restore: the file, the live values in the processor
        // and the inputs on the screen. Stale inputs would make the next save bring the old values
        // back.
        const auto live = rig.processor->getVelocityPreprocessor().getSettings();
        EXPECT_EQ (live.outputLow, 0);
        EXPECT_EQ (live.outputHigh, 127);
        EXPECT_EQ (live.random, 0);
        EXPECT_EQ (screen.getOutHighInput().getValue(), 127.0);
        EXPECT_EQ (screen.getCompressionInput().getValue(), 0.0);
    }
    {
        OBAdvancedMPESettingsScreen screen (*rig.processor);
        EXPECT_EQ (screen.getSaveButton().getTooltip(),
                   "Saves the current MPE settings\n"
                   "so that they are used as default settings when the plugin is started up.");
        EXPECT_EQ (screen.getRestoreButton().getTooltip(), "Resets the MPE settings to their factory defaults.");
        // One value is positive and the other negative, so the stored keys show that the two
        // sensitivities are not exchanged and keep their sign.
        screen.getTimbreInput().setValue (40, juce::sendNotificationSync);
        screen.getPressureInput().setValue (-70, juce::sendNotificationSync);
        EXPECT_EQ (onDisk ("mpeTimbreSensitivity"), "<absent>");
        screen.getSaveButton().triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("mpeTimbreSensitivity").getDoubleValue(), 40.0);
        EXPECT_EQ (onDisk ("mpePressureSensitivity").getDoubleValue(), -70.0);

        screen.getRestoreButton().triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("mpeTimbreSensitivity").getDoubleValue(), 0.0);
        EXPECT_EQ (onDisk ("mpePressureSensitivity").getDoubleValue(), 0.0);
        EXPECT_EQ (rig.processor->getMpePressureSensitivity(), 0.0f);
        EXPECT_EQ (screen.getPressureInput().getValue(), 0.0);
    }
}

// Another copy of the program (a host, the standalone) saved its own user
// defaults while this one ran. Either button here stores the values this
// screen shows, all of them: also those that equal what this copy read at
// start, which the other copy's save changed on disk since.
TEST (OBSettingsScreenButtons, ButtonsStoreTheWholeSetOverAnotherCopysSave)
{
    // All keys are stored from the start. Values that stay as they were read could look unchanged
    // to a save that writes only differences, and that is the case tested here.
    Rig rig ({ { "velocityPreprocessorOutLow", "0" }, { "velocityPreprocessorOutHigh", "127" },
               { "velocityPreprocessorDrive", "0.0" }, { "velocityPreprocessorCompression", "0.0" },
               { "velocityPreprocessorRandom", "0" }, { "mpePressureSensitivity", "0.0" },
               { "mpeTimbreSensitivity", "0.0" }, { "midiInputChannel", "3" } });
    const auto otherCopySaves = []
    {
        // A second properties file object on the same path plays the other copy: it writes to disk
        // without the processor's own settings object knowing. It uses the program's own options,
        // so the file keeps the same format.
        juce::PropertiesFile other (obtest::globalSettingsFile(), OBApplicationProperties::makeOptions());
        other.setValue ("velocityPreprocessorOutLow", 100);
        other.setValue ("velocityPreprocessorDrive", 0.5);
        other.setValue ("mpePressureSensitivity", 40.0);
        other.setValue ("mpeTimbreSensitivity", -20.0);
        other.setValue ("midiInputChannel", 5);
        ASSERT_TRUE (other.save());
    };

    struct Case { const char* name; bool restore; };
    for (const auto& c : { Case { "save as user default", false }, Case { "restore factory settings", true } })
    {
        SCOPED_TRACE (c.name);
        // The other copy saves again before each case, because the first case has overwritten its
        // values. Both buttons thus face the same foreign file.
        otherCopySaves();
        OBVelocitySettingsScreen velocity (*rig.processor);
        // Only the compression is moved in the save case; low output and drive are left alone. In
        // the restore case it is set back to 0, so the button finds values that already are the
        // factory ones and still has to write them.
        velocity.getCompressionInput().setValue (c.restore ? 0.0 : -0.5, juce::sendNotificationSync);
        (c.restore ? velocity.getRestoreButton() : velocity.getSaveButton()).triggerClick();
        OBAdvancedMPESettingsScreen mpe (*rig.processor);
        mpe.getTimbreInput().setValue (c.restore ? 0.0 : 10.0, juce::sendNotificationSync);
        (c.restore ? mpe.getRestoreButton() : mpe.getSaveButton()).triggerClick();
        // Both clicks were only posted, so both screens must still exist when they are delivered
        // here.
        deliverPendingMessages();

        // The other copy had written 100 and 0.5 here, and this screen showed 0 for both without
        // being touched. Finding 0 on disk shows that the button wrote the whole set.
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "0");
        EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), 0.0);
        EXPECT_EQ (onDisk ("velocityPreprocessorCompression").getDoubleValue(), c.restore ? 0.0 : -0.5);
        EXPECT_EQ (onDisk ("mpePressureSensitivity").getDoubleValue(), 0.0);
        // The other copy left -20 here; saving gives the 10 set on this screen and restoring gives
        // 0.
        EXPECT_EQ (onDisk ("mpeTimbreSensitivity").getDoubleValue(), c.restore ? 0.0 : 10.0);
        // A setting neither screen owns stays as the other copy wrote it.
        EXPECT_EQ (onDisk ("midiInputChannel"), "5");
    }
}

// A host restores a state while the velocity and MPE screens are open: the
// screens show the restored values (the inputs and the curves), and "Save as
// User Default" then stores what they show.
TEST (OBSettingsScreenButtons, OpenScreensFollowARestoredState)
{
    Rig rig;
    auto& p = *rig.processor;
    auto& v = p.getVelocityPreprocessor();
    // The values are set on the engine directly, before any screen exists, so the saved state does
    // not depend on the inputs under test.
    v.outLow = 20;
    v.outHigh = 100;
    v.compression = 0.5f;
    v.drive = -0.25f;
    // The spread stays at 0 because the curve is later compared with a drawing, and a random one
    // would not lie where the comparison expects it.
    v.randomisation = 0;
    p.setMpeTimbreSensitivity (-40.0f);
    p.setMpePressureSensitivity (60.0f);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // The live values are moved away after the state was saved, so the screens open on other
    // numbers and the restore has a visible effect.
    v.outLow = 0;
    v.outHigh = 127;
    v.compression = 0.0f;
    v.drive = 0.0f;
    p.setMpeTimbreSensitivity (0.0f);
    p.setMpePressureSensitivity (0.0f);

    OBVelocitySettingsScreen velocity (p);
    velocity.setBounds (0, 0, 480, 278);
    OBAdvancedMPESettingsScreen mpe (p);
    mpe.setBounds (0, 0, 480, 278);
    ASSERT_EQ (velocity.getOutLowInput().getValue(), 0.0);

    restoreHostState (p, saved);
    ASSERT_EQ (v.outLow.load(), 20) << "the state was not restored";

    EXPECT_EQ (velocity.getOutLowInput().getValue(), 20.0);
    EXPECT_EQ (velocity.getOutHighInput().getValue(), 100.0);
    EXPECT_EQ (velocity.getCompressionInput().getValue(), 0.5);
    EXPECT_EQ (velocity.getDriveInput().getValue(), -0.25);
    EXPECT_EQ (velocity.getRandomInput().getValue(), 0.0);
    // Taken after the restore, so the curve expected below is the restored one. The graph has to
    // follow as well as the inputs, since the two are updated separately on the screen.
    const auto settings = v.getSettings();
    expectPlotted (velocity.getGraph(), [settings] (float x)
    {
        return (float) OBVelocityCurve::map ((int) x, settings, OBVelocityCurve::sharedShapeTables(), 0.5f);
    });
    EXPECT_EQ (mpe.getTimbreInput().getValue(), -40.0);
    EXPECT_EQ (mpe.getPressureInput().getValue(), 60.0);
    mpe.getTimbreGraph().setSize (100, 100);
    const auto timbreExponent = p.getSensitivityExponent (-40.0f);
    expectPlotted (mpe.getTimbreGraph(), [=] (float x) { return (float) std::pow (x, timbreExponent); });

    // Both saves are delivered together. The file is then compared with the inputs rather than
    // with the numbers above, because the rule tested is that a save stores what is shown.
    velocity.getSaveButton().triggerClick();
    mpe.getSaveButton().triggerClick();
    deliverPendingMessages();
    EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), juce::String (velocity.getOutLowInput().getValue(), 0));
    EXPECT_EQ (onDisk ("velocityPreprocessorOutHigh"), juce::String (velocity.getOutHighInput().getValue(), 0));
    EXPECT_EQ (onDisk ("velocityPreprocessorCompression").getDoubleValue(), velocity.getCompressionInput().getValue());
    EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), velocity.getDriveInput().getValue());
    EXPECT_EQ (onDisk ("mpeTimbreSensitivity").getDoubleValue(), mpe.getTimbreInput().getValue());
    EXPECT_EQ (onDisk ("mpePressureSensitivity").getDoubleValue(), mpe.getPressureInput().getValue());
}

// Either button of either screen that cannot write the settings file says
// so in a message over the screen, once; the live values still change.
TEST (OBSettingsScreenButtons, SavesThatCannotBeWrittenAreReported)
{
    Rig rig;
    OBModalManager manager;
    manager.setSize (570, 278);
    OBVelocitySettingsScreen velocity (*rig.processor);
    OBAdvancedMPESettingsScreen mpe (*rig.processor);
    // Held by pointer so that the obstacle can be taken away in the middle of the test, before the
    // part where saving works again.
    auto unwritable = std::make_unique<UnwritableSettingsFile>();

    struct Case { const char* name; juce::Component& screen; OBTextButton& save; OBTextButton& restore; };
    const Case cases[] = {
        { "velocity", velocity, velocity.getSaveButton(), velocity.getRestoreButton() },
        { "mpe", mpe, mpe.getSaveButton(), mpe.getRestoreButton() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the message of the case before, so the count below belongs to this screen alone.
        manager.dismissAll();
        deliverPendingMessages();
        // The screen is placed directly inside the manager, without a dialog around it, so a
        // message raised by the screen appears in this manager and can be counted.
        manager.addAndMakeVisible (c.screen);
        click (c.save);
        const auto messages = messageTexts (manager);
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].contains ("could not be saved to " + unwritable->file.getFullPathName())) << messages[0];
        // The restore fails to save as well, but the screen has already reported the problem, so
        // the count stays at one instead of stacking a second message.
        click (c.restore);
        EXPECT_EQ (messageTexts (manager).size(), 1) << "told again";
        manager.removeChildComponent (&c.screen);
    }
    EXPECT_EQ (rig.processor->getVelocityPreprocessor().getSettings().outputHigh, 127);

    // Once the file can be written again, a save says nothing.
    unwritable.reset();
    manager.dismissAll();
    deliverPendingMessages();
    // A new screen is needed here. The earlier ones have already given their one report, so their
    // silence would not show that the save worked.
    OBVelocitySettingsScreen fresh (*rig.processor);
    manager.addAndMakeVisible (fresh);
    click (fresh.getRestoreButton());
    click (fresh.getSaveButton());
    EXPECT_TRUE (messageTexts (manager).isEmpty()) << "a save that is written says nothing";
    manager.removeChildComponent (&fresh);
}

//==============================================================================
// Each tab inside its dialog, as `ob-ui-shot --screen` shows it.
TEST (OBSettingsGolden, ScreensInTheirDialogs)
{
    for (const auto& name : OBShotSettings::screenNames())
    {
        SCOPED_TRACE (name);
        // A library folder text of its own: the scratch paths differ per run.
        Rig rig ({ { "sampleLibraryDirectory", "%USERPROFILE%/Music/Sample Libraries" } });
        OBShotSettings::Options options;
        // The list of names and the parser have to agree: each listed name must give a value,
        // since the result is dereferenced directly.
        options.screen = *OBShotSettings::parseScreen (name);
        juce::String error;
        const auto image = OBShotSettings::render (options, *rig.processor, error);
        ASSERT_TRUE (image.isValid()) << error;
        // The screen's name becomes part of the reference image's name, so a screen added to the
        // list also needs its own image.
        EXPECT_TRUE (obMatchesGolden (image, "settings-" + name));
    }
}

// One point or grid step (or none) leaves nothing to divide: the graph then
// draws its fill and axes only.
TEST (OBGenericGraph, CountsOfOneOrLessDrawTheAxesOnly)
{
    // Sample positions are divided by the number of points minus one, so a single point would
    // divide by zero. Zero and negative counts are included to show that the guard is a lower
    // limit and not a test for one value.
    for (const auto& [points, steps] : { std::pair { 1, 1 }, std::pair { 0, 0 }, std::pair { -3, 1 } })
    {
        SCOPED_TRACE (juce::String (points) + " " + juce::String (steps));
        OBGenericGraph graph;
        // At this size the margin of 10 puts the plot between 10 and 50 in both directions, with
        // the axes along x = 10 and y = 50.
        graph.setSize (60, 60);
        graph.numPoints = points;
        graph.numGridSteps = steps;
        const auto image = snapshot (graph);
        int curve = 0, grid = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Two kinds of pixel are counted: bright red with little blue stands for the
                // curve, and anything brighter than the fill for a grid line. Grid pixels count
                // only right of x = 12 and above y = 48, which keeps the axes and their soft edges
                // out.
                curve += c.getRed() > 120 && c.getBlue() < 60 ? 1 : 0;
                grid += x > 12 && y < 48 && c.getBrightness() > 0.15f ? 1 : 0;
            }
        EXPECT_EQ (curve, 0);
        EXPECT_EQ (grid, 0);
        // The point lies halfway up the vertical axis. It shows that the graph was painted at all,
        // so the two zero counts do not come from an empty image.
        EXPECT_GT (image.getPixelAt (10, 30).getBrightness(), 0.5f) << "no axis";
    }
}

//==============================================================================
// The preferences dialog over an editor stand-in, at one of its tabs.
namespace
{
    // Adds an open preferences dialog to the base rig. The base is constructed first, so the
    // processor is ready when the dialog is shown on it.
    struct PreferencesRig : Rig
    {
        explicit PreferencesRig (Settings settings = {}) : Rig (settings)
        {
            host.setSize (812, 375);
            modal = OBPreferencesModal::show (host.manager, *processor);
        }
        // Runs before the base destructor, so the dialog and its screen go while the processor
        // still exists. The engine screen applies its settings as it goes and needs the processor
        // then.
        ~PreferencesRig() { host.manager.dismissAll(); modal.reset(); }

        // The reference belongs to the screen on show and is valid only until another tab is
        // chosen, because the panel removes the old screen. Tests that switch tabs have to ask
        // again.
        OBGeneralPreferencesScreen& general()
        {
            modal->getPanel().showTab ("General");
            return *dynamic_cast<OBGeneralPreferencesScreen*> (modal->getPanel().getCurrentScreen());
        }
        // Showing this tab takes the general screen away. In the other direction, general() ends
        // the engine screen, and the tests use that to have its settings applied.
        OBEnginePreferencesScreen& engine()
        {
            modal->getPanel().showTab ("Engine");
            return *dynamic_cast<OBEnginePreferencesScreen*> (modal->getPanel().getCurrentScreen());
        }

        // The texts of the message dialogs shown over the preferences.
        juce::StringArray messages() const { return messageTexts (host.manager); }

        OBUiShot::EditorHost host;
        std::shared_ptr<OBPreferencesModal> modal;
    };

    // A text editor reports a change through a posted message, so the screen learns of the new
    // text only when the messages are delivered.
    void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        field.setText (text, juce::sendNotification);
        deliverPendingMessages();
    }
}

// What a typed library location leaves stored, shown and said.
TEST (OBGeneralPreferences, TypedLibraryLocations)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    OBScratchFolder scratch;
    const auto existing = scratch.makeFolder ("Libraries A");
    home.getChildFile ("LibsUnderHome").createDirectory();
    const auto aFile = scratch.write ("not-a-folder.txt");
    // The relative name is resolved against the working directory, so the test gives itself a
    // known one with a folder of that name inside.
    const auto relativeBase = scratch.makeFolder ("cwd");
    relativeBase.getChildFile ("rel-libs").createDirectory();
    const juce::String revert = OBGeneralPreferencesScreen::revertMessage;

    struct Case
    {
        const char* name;
        juce::String typed, stored; // stored empty: refused, the old text stays
        bool useReturn;
    };
    // A full path and a path with the placeholder are stored as typed; the relative name is stored
    // as a full path, so it does not change meaning with a later working directory. A missing
    // folder, a plain file and empty text are refused. Return and the button are used in turn,
    // since both must lead to the same result.
    const Case cases[] = {
        { "existing folder", existing.getFullPathName(), existing.getFullPathName(), false },
        { "placeholder kept", "%USERPROFILE%/LibsUnderHome", "%USERPROFILE%/LibsUnderHome", true },
        { "missing folder", scratch.file ("nowhere").getFullPathName(), {}, false },
        { "a file", aFile.getFullPathName(), {}, true },
        { "relative folder", "rel-libs", relativeBase.getChildFile ("rel-libs").getFullPathName(), false },
        { "empty text", "", {}, false },
    };

    // The working directory belongs to the whole process, so the old one is kept and put back
    // after the loop for the tests that follow.
    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    relativeBase.setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreferencesRig rig ({ { "sampleLibraryDirectory", "/old/place" } });
        auto& screen = rig.general();
        auto& field = child<juce::TextEditor> (screen, "libraryField");
        auto& set = child<juce::Button> (screen, "set");
        // The stored folder need not exist to be shown: the field repeats the setting as it
        // stands, and only a new entry is checked.
        EXPECT_EQ (field.getText(), "/old/place");
        EXPECT_FALSE (set.isVisible());

        // Empty text differs from the stored text as well, so the button appears for it too, and
        // the refusal comes only when it is pressed.
        typeInto (field, c.typed);
        EXPECT_TRUE (set.isVisible()) << "typing shows Set";
        EXPECT_LT (set.getRight(), child<juce::Button> (screen, "browse").getX()) << "Set has its place in the row";
        // Return is passed straight to the screen's listener method, because no real key event is
        // available here.
        if (c.useReturn)
            screen.textEditorReturnKeyPressed (field);
        else
            click (set);

        if (c.stored.isNotEmpty())
        {
            // The placeholder has to stay in the file and in the field. It is resolved only when
            // the folder is used, which the comparison with the file manager's folder shows.
            EXPECT_EQ (onDisk ("sampleLibraryDirectory"), c.stored);
            EXPECT_EQ (field.getText(), c.stored);
            EXPECT_TRUE (rig.messages().isEmpty());
            EXPECT_EQ (juce::File (rig.processor->getFileManager().getSampleLibraryFolder()),
                       OBLibraryManager::resolveFolderText (c.stored));
        }
        else
        {
            // A refusal leaves the file as it was, puts the old text back in the field and gives
            // exactly one message.
            EXPECT_EQ (onDisk ("sampleLibraryDirectory"), "/old/place");
            EXPECT_EQ (field.getText(), "/old/place");
            EXPECT_EQ (rig.messages(), juce::StringArray (revert));
        }
        EXPECT_FALSE (set.isVisible());
    }
    oldCwd.setAsCurrentWorkingDirectory();
}

// Whether the button is shown depends on the text differing from the stored one, not on a key
// having been pressed, so typing the old text again hides it.
TEST (OBGeneralPreferences, SetFollowsTheTypedText)
{
    PreferencesRig rig ({ { "sampleLibraryDirectory", "/old/place" } });
    auto& screen = rig.general();
    auto& field = child<juce::TextEditor> (screen, "libraryField");
    auto& set = child<juce::Button> (screen, "set");
    const auto wide = field.getWidth();

    typeInto (field, "/old/plac");
    EXPECT_TRUE (set.isVisible());
    // The button takes 50 pixels from the field while it is visible. Getting the full width back
    // at the end shows that the row is laid out on hiding as well as on showing.
    EXPECT_EQ (field.getWidth(), wide - 50) << "the row was not laid out again";
    typeInto (field, "/old/place");
    EXPECT_FALSE (set.isVisible());
    EXPECT_EQ (field.getWidth(), wide);
}

// "Browse" answers through the chooser; "Use Default" needs none.
TEST (OBGeneralPreferences, BrowseAndUseDefault)
{
    // The fake has to stand in for the system's chooser before a button is clicked. It records
    // each request and lets the test answer later, as a user would.
    obtest::FakeChooser chooser;
    OBScratchFolder scratch;
    const auto chosen = scratch.makeFolder ("Chosen Libs");
    PreferencesRig rig ({ { "sampleLibraryDirectory", "/old/place" } });
    auto& screen = rig.general();
    auto& field = child<juce::TextEditor> (screen, "libraryField");

    click (child<juce::Button> (screen, "browse"));
    // Asserted before the first request is read; the checks that follow describe a dialog that
    // offers folders and no files.
    ASSERT_EQ (chooser.requests.size(), 1u);
    const auto& request = chooser.requests[0];
    EXPECT_EQ (request.title, "Select your sample library location...");
    EXPECT_EQ (request.patterns, "*");
    EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_EQ (request.flags & juce::FileBrowserComponent::canSelectFiles, 0);
    // Closing the chooser without an answer must leave both keys and the field alone, and must not
    // raise a message.
    chooser.cancel();
    EXPECT_EQ (onDisk ("sampleLibraryDirectory"), "/old/place");
    EXPECT_EQ (onDisk ("sampleLibraryUrl"), "<absent>");
    EXPECT_EQ (field.getText(), "/old/place");

    // The framework's own folder chooser also takes the name of an existing
    // file typed in: refused as a typed file is.
    click (child<juce::Button> (screen, "browse"));
    chooser.choose (scratch.write ("not-a-folder.txt"));
    EXPECT_EQ (onDisk ("sampleLibraryDirectory"), "/old/place");
    EXPECT_EQ (field.getText(), "/old/place");
    EXPECT_EQ (rig.messages(), juce::StringArray (OBGeneralPreferencesScreen::revertMessage));

    click (child<juce::Button> (screen, "browse"));
    chooser.choose (chosen);
    // The location is stored twice, as a path and as a URL, and the two must name the same folder.
    // The default button below has to update both in the same way.
    EXPECT_EQ (onDisk ("sampleLibraryDirectory"), chosen.getFullPathName());
    EXPECT_EQ (onDisk ("sampleLibraryUrl"), juce::URL (chosen).toString (false));
    EXPECT_EQ (field.getText(), chosen.getFullPathName());
    EXPECT_FALSE (child<juce::Button> (screen, "set").isVisible());

    click (child<juce::Button> (screen, "useDefault"));
    const auto defaultFolder = getAppDataFolder().getChildFile ("Sample Libraries");
    EXPECT_EQ (onDisk ("sampleLibraryDirectory"), defaultFolder.getFullPathName());
    EXPECT_EQ (onDisk ("sampleLibraryUrl"), juce::URL (defaultFolder).toString (false));
    EXPECT_EQ (field.getText(), defaultFolder.getFullPathName());
}

// "Browse" opens where the setting points: the stored folder, or the nearest
// folder above it that is there (never the working folder).
TEST (OBGeneralPreferences, BrowseStartsAtTheStoredFolder)
{
    obtest::FakeChooser chooser;
    OBScratchFolder scratch;
    const auto libraries = scratch.makeFolder ("My Libraries");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto underHome = home.getChildFile ("LibsUnderHome");
    underHome.createDirectory();
    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    // The working directory is set to a folder that no case expects, so a chooser that falls back
    // to it would be noticed.
    scratch.makeFolder ("cwd").setAsCurrentWorkingDirectory();

    struct Case { juce::String stored; juce::File start; };
    // With a path such as "My Libraries/Moved/Away" the two missing levels are dropped until the
    // existing folder remains. The placeholder is resolved first and works with either kind of
    // slash. If nothing on the way exists, the search ends at the root.
    const Case cases[] = {
        { libraries.getFullPathName(), libraries },
        { libraries.getFullPathName() + "/Moved/Away", libraries },
        { "%USERPROFILE%/LibsUnderHome", underHome },
        { "%USERPROFILE%\\LibsUnderHome\\Gone", underHome },
        { "/no such folder/libs", juce::File ("/") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toStdString());
        PreferencesRig rig ({ { "sampleLibraryDirectory", c.stored.toRawUTF8() } });
        click (child<juce::Button> (rig.general(), "browse"));
        ASSERT_EQ (chooser.requests.size(), 1u);
        EXPECT_EQ (chooser.requests[0].initialLocation.getFullPathName(), c.start.getFullPathName());
        chooser.cancel();
        // The fake outlives the rig of each case, so its list is emptied to let the next case
        // expect a single request again.
        chooser.requests.clear();
    }
    oldCwd.setAsCurrentWorkingDirectory();
}

// Each toggle starts from the stored value, writes its key and saves; the
// logging toggle moves the logger's threshold, the keyboard toggle reaches
// the open editor.
TEST (OBGeneralPreferences, TogglesWriteSaveAndApply)
{
    PreferencesRig rig;
    // The caller owns the editor. It is opened before the toggles are used, because the test wants
    // to see a change reach an editor that already exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor->createEditorIfNeeded());
    auto* obEditor = dynamic_cast<OBAudioProcessorEditor*> (editor.get());
    ASSERT_NE (obEditor, nullptr);
    EXPECT_TRUE (obEditor->getRespondsToComputerKeyboard());

    auto& screen = rig.general();
    auto& keyboard = child<juce::Button> (screen, "keyboard");
    auto& logging = child<juce::Button> (screen, "logging");
    auto& midiOut = child<juce::Button> (screen, "midiOutput");
    EXPECT_TRUE (keyboard.getToggleState());
    EXPECT_FALSE (logging.getToggleState());
    EXPECT_FALSE (midiOut.getToggleState());

    // The keyboard option starts on, so the first click turns it off. Each click is checked in the
    // file and in the open editor, since storing the value alone would leave the editor unchanged
    // until it was reopened.
    click (keyboard);
    EXPECT_EQ (onDisk ("onscreenKeyboardShouldRespondToComputerKeyboard"), "0");
    EXPECT_FALSE (obEditor->getRespondsToComputerKeyboard());
    click (keyboard);
    EXPECT_EQ (onDisk ("onscreenKeyboardShouldRespondToComputerKeyboard"), "1");
    EXPECT_TRUE (obEditor->getRespondsToComputerKeyboard());

    click (logging);
    EXPECT_EQ (onDisk ("detailedLoggingEnabled"), "1");
    // Detailed logging lowers the logger's minimum level from 300 to 200. The level is shared by
    // the process, so the second click also leaves it as other tests expect it.
    EXPECT_EQ (OBLogger::getMinimumLevel(), 200);
    click (logging);
    EXPECT_EQ (onDisk ("detailedLoggingEnabled"), "0");
    EXPECT_EQ (OBLogger::getMinimumLevel(), 300);

    click (midiOut);
    EXPECT_EQ (onDisk ("midiOutputEnabled"), "1");
    EXPECT_TRUE (rig.processor->isMidiOutputEnabled());

    // A new screen shows what was stored.
    rig.engine();
    // Going to the engine tab and back has replaced the screen, so the button references taken
    // above are no longer valid and the controls are looked up again.
    auto& again = rig.general();
    EXPECT_TRUE (child<juce::Button> (again, "keyboard").getToggleState());
    EXPECT_TRUE (child<juce::Button> (again, "midiOutput").getToggleState());

    // JUCE expects the processor to be told before its editor is destroyed; otherwise it would
    // still hold the pointer to the deleted editor as its active one.
    rig.processor->editorBeingDeleted (editor.get());
    editor.reset();
}

// Two instances in one host share the settings: the computer keyboard,
// turned off or on in one instance's preferences, plays the other's
// on-screen keyboard as that one's preferences then show (it went on
// playing notes there while they showed it off).
TEST (OBGeneralPreferences, KeyboardToggleReachesTheOtherInstancesEditor)
{
    PreferencesRig rig;
    // The second processor is created after the rig has written the settings file, so both start
    // from the same stored values in one process.
    OBAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> editor (other.createEditorIfNeeded());
    auto* otherEditor = dynamic_cast<OBAudioProcessorEditor*> (editor.get());
    ASSERT_NE (otherEditor, nullptr);

    auto& keyboard = child<juce::Button> (rig.general(), "keyboard");
    // The option is on at the start, so the first click gives off and the second on, which is the
    // order of this list.
    for (const bool on : { false, true })
    {
        click (keyboard);
        deliverPendingMessages();
        // The value is followed through all three levels, processor, editor and on-screen
        // keyboard. The last one turns key presses into notes, so agreement of the first two would
        // not be enough.
        EXPECT_EQ (other.getOnscreenKeyboardRespondsToComputerKeyboard(), on);
        EXPECT_EQ (otherEditor->getRespondsToComputerKeyboard(), on);
        EXPECT_EQ (otherEditor->getMainView().getKeyboard().isComputerKeyboardEnabled(), on);
    }

    other.editorBeingDeleted (editor.get());
    editor.reset();
}

// A settings file that cannot be written (a read-only settings folder; root
// writes through read-only modes, so a folder in its place stands for it):
// the change still applies, and the first one the screen cannot save says
// so, once, instead of being lost at the next start without a word.
TEST (OBGeneralPreferences, ChangesThatCannotBeSavedAreReported)
{
    PreferencesRig rig;
    auto& screen = rig.general();
    click (child<juce::Button> (screen, "midiOutput"));
    // Two clicks while the file can be written leave the option off again. The third click, made
    // with the folder in place, therefore turns it on.
    click (child<juce::Button> (screen, "midiOutput"));
    EXPECT_TRUE (rig.messages().isEmpty()) << "a change that is saved says nothing";
    {
        const UnwritableSettingsFile unwritable;
        const auto& file = unwritable.file;
        // If the folder could not be put in place, the saves would work and the missing message
        // would point to the wrong cause.
        ASSERT_TRUE (file.isDirectory());

        click (child<juce::Button> (screen, "midiOutput"));
        // The change is in force in the processor although it could not be stored; only the next
        // start would not know of it.
        EXPECT_TRUE (rig.processor->isMidiOutputEnabled());
        const auto messages = rig.messages();
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].contains (file.getFullPathName())) << messages[0];
        EXPECT_TRUE (messages[0].contains ("could not be saved")) << messages[0];

        // A different control is used for the second failed save, so this shows that the single
        // report holds for the whole screen and not for one button.
        click (child<juce::Button> (screen, "useDefault"));
        EXPECT_EQ (rig.messages().size(), 1) << "told again";
        EXPECT_EQ (juce::File (rig.processor->getFileManager().getSampleLibraryFolder()),
                   rig.processor->getFileManager().getDefaultSampleLibraryFolder());
    }
}

// Fixes the component names and texts of the labels, read in child order. Labels without a name
// are left out, and a name shared by two labels is expected as it stands, so a tidy-up of names or
// of creation order fails here.
TEST (OBGeneralPreferences, LabelsAndNames)
{
    PreferencesRig rig;
    auto& screen = rig.general();
    juce::StringArray names;
    for (auto* c : screen.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getName().isNotEmpty())
            names.add (label->getName() + "=" + label->getText());
    EXPECT_EQ (names.joinIntoString ("|"),
               "SampleLibraryLocationLabel=Sample Library Location |RespondsToComputerKeyboardInputLabel=Onscreen keyboard:|"
               "RespondsToComputerKeyboardInputLabel=Detailed Logging:|midiOutputInputLabel=MIDI Output");
}

// The log folder reaches xdg-open as one argument, whatever it is called.
TEST (OBGeneralPreferences, OpenLogFolderUsesTheOpener)
{
    // The fake takes the place of the system's opener and records the arguments of each call, so
    // no file manager window appears.
    obtest::FakeXdgOpen xdgOpen;
    OBScratchFolder scratch;
    // The logger opens its next file below the settings folder of the moment.
    const auto oddConfig = scratch.makeFolder ("cfg $(touch pwned) `touch pwned2`");
    // The folder name contains spaces and two forms of command substitution. A shell that saw the
    // path in a command line would split it or run the commands, each of which would create a
    // file. The old variable is kept for the end of the test.
    const auto oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", oddConfig.getFullPathName().toRawUTF8(), 1);
    {
        PreferencesRig rig;
        // A line has to be written after the variable was changed, because only then does the
        // logger open a file under the new folder.
        OBLogger::logWarning ("a line that opens the log file");
        const auto logFolder = OBLogger::getInstance()->getLogFolder();
        click (child<juce::Button> (rig.general(), "openLogFolder"));
        // The opener runs as a process of its own, so its call arrives some time after the click
        // and has to be waited for.
        const auto calls = xdgOpen.waitForCalls (1);
        ASSERT_EQ (calls.size(), 1);
        // The list must hold the folder's path as its one entry; a path split at its spaces would
        // give several.
        EXPECT_EQ (calls[0], juce::StringArray (logFolder.getFullPathName()));
        EXPECT_TRUE (logFolder.isAChildOf (oddConfig) || logFolder == oddConfig) << logFolder.getFullPathName();
    }
    ::setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    juce::Thread::sleep (100);
    // A short pause comes first, since a command started by mistake might create its file late.
    // The working directory is searched as well as the two folders, because a relative file name
    // would end up there.
    for (const auto& where : { juce::File::getCurrentWorkingDirectory(), scratch.folder, oddConfig })
    {
        EXPECT_FALSE (where.getChildFile ("pwned").exists());
        EXPECT_FALSE (where.getChildFile ("pwned2").exists());
    }
}

//==============================================================================
// Which engine controls can be used in each mode.
TEST (OBEnginePreferences, EnabledStates)
{
    struct Case
    {
        const char* name;
        const char* autoMode;
        const char* mode;
        bool modesEnabled, slidersEnabled;
    };
    // Auto switches off both mode buttons and both buffer sliders. Manual RAM frees the buttons
    // only, and manual disk streaming frees everything. In the first case the stored mode 2 still
    // shows as selected although it cannot be changed.
    const Case cases[] = {
        { "auto", "1", "2", false, false },
        { "manual RAM", "0", "1", true, false },
        { "manual disk streaming", "0", "2", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreferencesRig rig ({ { "sampleEngineAutoMode", c.autoMode }, { "sampleEngineMode", c.mode } });
        auto& screen = rig.engine();
        EXPECT_EQ (child<juce::Button> (screen, "auto").getToggleState(), juce::String (c.autoMode) == "1");
        EXPECT_EQ (child<juce::Button> (screen, "ram").getToggleState(), juce::String (c.mode) == "1");
        EXPECT_EQ (child<juce::Button> (screen, "disk").getToggleState(), juce::String (c.mode) == "2");
        for (const auto* id : { "ram", "disk" })
            EXPECT_EQ (child (screen, id).isEnabled(), c.modesEnabled) << id;
        for (const auto* id : { "preload", "readBuffer" })
            EXPECT_EQ (child (screen, id).isEnabled(), c.slidersEnabled) << id;
        // The number of voices matters in every mode, so its slider stays usable in all cases.
        EXPECT_TRUE (child (screen, "maxVoices").isEnabled());
    }

    // Clicking through the modes: Auto off, then RAM, then Disk Streaming.
    PreferencesRig rig;
    auto& screen = rig.engine();
    auto& autoToggle = child<juce::Button> (screen, "auto");
    // The default of the option is not assumed: it is first brought to on, so that the next click
    // is sure to turn it off.
    if (! autoToggle.getToggleState())
        click (autoToggle);
    click (autoToggle);
    EXPECT_TRUE (child (screen, "ram").isEnabled());
    click (child<juce::Button> (screen, "ram"));
    EXPECT_FALSE (child<juce::Button> (screen, "disk").getToggleState()) << "the two modes are one radio group";
    // The sliders have to follow a click on the mode at once, not only the state in which the
    // screen was opened.
    EXPECT_FALSE (child (screen, "preload").isEnabled());
    click (child<juce::Button> (screen, "disk"));
    EXPECT_FALSE (child<juce::Button> (screen, "ram").getToggleState());
    EXPECT_TRUE (child (screen, "preload").isEnabled());
    EXPECT_TRUE (child (screen, "readBuffer").isEnabled());
}

// The engine settings are applied once, when the screen goes, and only
// after a touch. The sampler's voice count is moved behind the screen's
// back first: only an apply puts the screen's value back.
TEST (OBEnginePreferences, AppliedOnceWhenTheScreenGoes)
{
    struct Case
    {
        const char* name;
        // Each case is a pair of actions: what is done on the screen, and how the screen is left.
        // The two vary independently, since leaving by tab and by closing the dialog end the
        // screen in different ways.
        std::function<void (OBEnginePreferencesScreen&)> touch;
        std::function<void (PreferencesRig&)> leave;
        bool applied;
    };
    const auto toGeneral = [] (PreferencesRig& rig) { rig.general(); };
    // The rig holds a share of the dialog besides the manager's. Both have to be given up, or the
    // screen would live on and apply nothing yet.
    const auto closeDialog = [] (PreferencesRig& rig) { rig.host.manager.dismissAll(); rig.modal.reset(); };
    // Moving the slider to 200 and back to 100 ends on the starting value and still counts as a
    // touch, so the settings are applied. The rule is therefore about the user having acted, not
    // about a difference in values.
    const Case cases[] = {
        { "untouched, to General", [] (OBEnginePreferencesScreen&) {}, toGeneral, false },
        { "untouched, closed", [] (OBEnginePreferencesScreen&) {}, closeDialog, false },
        { "slider moved and back", [] (OBEnginePreferencesScreen& s)
          {
              auto& slider = child<juce::Slider> (s, "maxVoices");
              slider.setValue (200.0, juce::sendNotificationSync);
              slider.setValue (100.0, juce::sendNotificationSync);
          }, toGeneral, true },
        { "closed while shown", [] (OBEnginePreferencesScreen& s) { child<juce::Slider> (s, "maxVoices").setValue (64.0, juce::sendNotificationSync); },
          closeDialog, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreferencesRig rig;
        auto& sampler = rig.processor->getSampler();
        auto& screen = rig.engine();
        const auto shown = (int) child<juce::Slider> (screen, "maxVoices").getValue();
        c.touch (screen);
        // Read before leaving, because the slider is gone afterwards.
        const auto expected = (int) child<juce::Slider> (screen, "maxVoices").getValue();
        // No case uses the number 7, so it tells the outcomes apart: it remains if nothing was
        // applied, and gives way to 100 or 64 if the screen's value was.
        sampler.setMaxVoices (7);
        c.leave (rig);
        EXPECT_EQ (shown, 100);
        EXPECT_EQ (sampler.getMaxVoices(), c.applied ? expected : 7);
        // An untouched screen must not write its values either, so the key stays absent and a
        // later default can still take effect.
        EXPECT_EQ (onDisk ("maxVoices"), c.applied ? juce::String (expected) : juce::String ("<absent>"));
    }

    // A manual disk-streaming set-up reaches the sampler and the file in
    // the order the screen gives it.
    PreferencesRig rig;
    {
        // The changes only collect on the screen here. Nothing about the sampler is checked until
        // the tab is left below.
        auto& screen = rig.engine();
        auto& autoToggle = child<juce::Button> (screen, "auto");
        if (autoToggle.getToggleState())
            click (autoToggle);
        click (child<juce::Button> (screen, "disk"));
        child<juce::Slider> (screen, "maxVoices").setValue (321.0, juce::sendNotificationSync);
        // The value is 4096 + 10240 + 300 = 14636. Steps are 1024 wide and counted from 4096, so
        // the extra 300 is less than half a step and the slider settles on 14336.
        child<juce::Slider> (screen, "preload").setValue (4096.0 + 1024.0 * 10 + 300.0, juce::sendNotificationSync); // snaps to the step
        child<juce::Slider> (screen, "readBuffer").setValue (65536.0, juce::sendNotificationSync);
        click (child<juce::Button> (screen, "effects"));
    }
    rig.general();
    auto& sampler = rig.processor->getSampler();
    EXPECT_EQ (sampler.getMaxVoices(), 321);
    EXPECT_FALSE (sampler.getSampleEngineAutoMode());
    EXPECT_EQ (sampler.getSampleEngineMode(), 2);
    // The two buffers were given different sizes, so this check and the next would fail if they
    // were passed in the wrong order.
    EXPECT_EQ (sampler.getPreloadBufferSize(), 4096 + 1024 * 10);
    EXPECT_EQ (sampler.getReadBufferSize(), 65536);
    EXPECT_TRUE (sampler.getDisableEffectsWhenNotInUse());
    EXPECT_EQ (onDisk ("diskStreamingReadBufferSize"), "65536");
    EXPECT_EQ (onDisk ("diskStreamingPreloadBufferSize"), juce::String (4096 + 1024 * 10));
    EXPECT_EQ (onDisk ("sampleEngineAutoMode"), "0");
    EXPECT_EQ (onDisk ("disableEffectsWhenNotInUse"), "1");

    // The next screen starts from what is now in force.
    auto& again = rig.engine();
    // The new screen is built from the applied values, which closes the circle from screen to
    // sampler and file and back.
    EXPECT_EQ (child<juce::Slider> (again, "maxVoices").getValue(), 321.0);
    EXPECT_FALSE (child<juce::Button> (again, "auto").getToggleState());
    EXPECT_TRUE (child<juce::Button> (again, "effects").getToggleState());
}

// Another copy of the program (a host, the standalone) saved engine settings
// of its own while this one ran. What this screen applies is one set, as it
// showed it: every engine key on disk takes this copy's value, also those
// equal to what this copy read at start (a manual read buffer under the
// other copy's "Auto" would be lost at the next start).
TEST (OBEnginePreferences, AppliedSetReplacesAnotherCopysSave)
{
    // The values at the start differ from those of the other copy in every key, so each key on
    // disk shows whose value was written last.
    PreferencesRig rig ({ { "maxVoices", "1" }, { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "2" },
                          { "diskStreamingReadBufferSize", "4096" }, { "diskStreamingPreloadBufferSize", "4096" },
                          { "midiInputChannel", "3" } });
    {
        juce::PropertiesFile other (obtest::globalSettingsFile(), OBApplicationProperties::makeOptions());
        other.setValue ("maxVoices", 64);
        other.setValue ("sampleEngineAutoMode", true);
        other.setValue ("sampleEngineMode", 1);
        other.setValue ("diskStreamingReadBufferSize", 16384);
        other.setValue ("diskStreamingPreloadBufferSize", 16384);
        other.setValue ("midiInputChannel", 5);
        ASSERT_TRUE (other.save());
    }

    // Only the read buffer is touched. Everything else the screen writes is what this copy has had
    // in force since its start.
    child<juce::Slider> (rig.engine(), "readBuffer").setValue (8192.0, juce::sendNotificationSync);
    rig.general();

    // The other copy had saved 64 voices, Auto on and mode 1; this copy's 1, 0 and 2 take their
    // place. Keeping a mixture would pair a manual buffer size with Auto, under which it has no
    // effect.
    EXPECT_EQ (onDisk ("maxVoices"), "1");
    EXPECT_EQ (onDisk ("sampleEngineAutoMode"), "0");
    EXPECT_EQ (onDisk ("sampleEngineMode"), "2");
    EXPECT_EQ (onDisk ("diskStreamingReadBufferSize"), "8192");
    EXPECT_EQ (onDisk ("diskStreamingPreloadBufferSize"), "4096");
    // A setting the screen does not own stays as the other copy wrote it.
    EXPECT_EQ (onDisk ("midiInputChannel"), "5");
}

// Two instances in one host share the settings; each keeps the engine it
// applied. The screen of the one left alone shows its own engine, not the
// other's settings: a touch there applies what it showed.
TEST (OBEnginePreferences, ShowsThisInstancesEngine)
{
    PreferencesRig rig ({ { "maxVoices", "100" }, { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "2" },
                          { "diskStreamingReadBufferSize", "16384" }, { "diskStreamingPreloadBufferSize", "16384" } });
    auto& sampler = rig.processor->getSampler();
    OBAudioProcessor other;
    // Applying engine settings in the other instance also saves them, as the check on the file
    // shows. The shared file then disagrees with what the rig's own sampler is running.
    other.setEngineSettings (64, false, 1, 8192, 8192);
    other.setDisableEffectsWhenNotInUse (true);
    ASSERT_EQ (onDisk ("maxVoices"), "64");

    auto& screen = rig.engine();
    // The slider is compared with this sampler and the sampler with 100. A screen that read the
    // file would show 64 here.
    EXPECT_EQ (child<juce::Slider> (screen, "maxVoices").getValue(), (double) sampler.getMaxVoices());
    EXPECT_EQ (sampler.getMaxVoices(), 100);
    EXPECT_TRUE (child<juce::Button> (screen, "disk").getToggleState());
    EXPECT_EQ (child<juce::Slider> (screen, "readBuffer").getValue(), 16384.0);
    // The effects option was turned on in the other instance only, so it must be off both on this
    // screen and in this sampler.
    EXPECT_FALSE (child<juce::Button> (screen, "effects").getToggleState());
    EXPECT_FALSE (sampler.getDisableEffectsWhenNotInUse());
}

// With no preset the estimate is the fixed 10 MB, plus the voices' read
// buffers when streaming from disk.
TEST (OBEnginePreferences, MemoryEstimateWithoutAPreset)
{
    for (const auto* mode : { "1", "2" })
    {
        SCOPED_TRACE (mode);
        PreferencesRig rig ({ { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", mode },
                              { "diskStreamingReadBufferSize", "65536" } });
        auto& sampler = rig.processor->getSampler();
        // The sampler is asked for its number of voices, so the formula holds for whatever count
        // is in force. A read buffer of 65536 bytes adds 65536 / 1048576 = 0.0625 MB for each
        // voice: one voice would give 10.0625 MB, shown as 10.06.
        const double expected = juce::String (mode) == "1"
                              ? 10.0
                              : 10.0 + sampler.getNumVoices() * (double) sampler.getReadBufferSize() / 1048576.0;
        // Confirms that the stored size reached the sampler in both modes; in RAM mode it must
        // have no influence on the estimate.
        EXPECT_EQ (sampler.getReadBufferSize(), 65536);
        EXPECT_EQ (child<juce::TextEditor> (rig.engine(), "memory").getText(), juce::String (expected, 2) + " MB");
        EXPECT_TRUE (child<juce::TextEditor> (rig.engine(), "memory").isReadOnly());
    }
}

// Fixes the limits of the sliders and the names of the labels. The other tests here use values
// inside these limits and count on the step of 1024.
TEST (OBEnginePreferences, SliderRangesAndLabelNames)
{
    PreferencesRig rig;
    auto& screen = rig.engine();
    for (const auto& [id, low, high, step] : { std::tuple { "maxVoices", 1.0, 500.0, 1.0 },
                                               std::tuple { "preload", 4096.0, 262144.0, 1024.0 },
                                               std::tuple { "readBuffer", 4096.0, 262144.0, 1024.0 } })
    {
        SCOPED_TRACE (id);
        auto& slider = child<juce::Slider> (screen, id);
        EXPECT_EQ (slider.getMinimum(), low);
        EXPECT_EQ (slider.getMaximum(), high);
        EXPECT_EQ (slider.getInterval(), step);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    }
    // Both mode buttons need the same group id, since that is what makes choosing one switch the
    // other off.
    EXPECT_EQ (child<juce::Button> (screen, "ram").getRadioGroupId(), 1001);
    EXPECT_EQ (child<juce::Button> (screen, "disk").getRadioGroupId(), 1001);
    juce::StringArray names;
    // Labels without a name are skipped, so the sliders' rows that have none do not appear in the
    // expected text, and only the named ones are held to their order.
    for (auto* c : screen.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getName().isNotEmpty())
            names.add (label->getName() + "=" + label->getText());
    EXPECT_EQ (names.joinIntoString ("|"), "maxVoicesLabel=Maximum Voices:|disableEffectsWhenNotInUseLabel=Effects:");
}
