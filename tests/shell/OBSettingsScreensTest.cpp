#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "OBShotSettings.h"
#include "OBUiShot.h"
#include "engine/OBVelocityCurve.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBAdvancedMPESettingsScreen.h"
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
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    // The settings file as it is on disk: every key with its value.
    juce::StringPairArray onDisk()
    {
        juce::StringPairArray values;
        if (auto xml = juce::XmlDocument::parse (obtest::globalSettingsFile()))
            for (auto* e : xml->getChildIterator())
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return values;
    }

    juce::String onDisk (const char* key)
    {
        const auto values = onDisk();
        return values.containsKey (key) ? values[key] : juce::String ("<absent>");
    }

    // A processor on a settings file of the given keys, with one test voice
    // that takes the notes, prepared to play.
    struct Rig
    {
        explicit Rig (Settings settings = {})
        {
            obtest::writeGlobalSettings (settings);
            processor = std::make_unique<OBAudioProcessor>();
            voice = new obtest::ConstantVoice (0.25f);
            processor->getSampler().clearVoices();
            processor->getSampler().addVoice (voice);
            processor->prepareToPlay (48000.0, 256);
        }
        ~Rig()
        {
            deliverPendingMessages();
            processor.reset();
            obtest::removeGlobalSettings();
        }

        void run (juce::MidiBuffer midi = {})
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<OBAudioProcessor> processor;
        obtest::ConstantVoice* voice = nullptr;
    };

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
        std::vector<juce::Label*> labels;
        for (auto* c : screen.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->isVisible()
                                                              && label->getText().endsWith (":"))
                labels.push_back (label);
        std::sort (labels.begin(), labels.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        juce::StringArray texts;
        for (auto* label : labels)
            texts.add (label->getText());
        return texts;
    }

    // What a slider's text box shows.
    juce::String shownText (juce::Slider& slider)
    {
        for (auto* c : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (c))
                return box->getText();
        return "<no text box>";
    }

    std::unique_ptr<OBMainMIDISettingsScreen> openMidiScreen (OBAudioProcessor& processor)
    {
        auto screen = std::make_unique<OBMainMIDISettingsScreen> (processor);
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

    bool legacyMode (OBAudioProcessor& p)
    {
        return static_cast<juce::MPESynthesiserBase&> (p.getSampler()).isLegacyModeEnabled();
    }

    // A click as the framework delivers one (toggling and radio groups
    // included), then whatever it posted.
    void click (juce::Button& button)
    {
        button.triggerClick();
        deliverPendingMessages();
    }

    juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
}

//==============================================================================
// Both dialogs open at their first tab, keep a shown tab's screen on a
// click, swap screens on another tab and give the screens their areas.
TEST (OBSettingsPanels, TabsScreensAndAreas)
{
    Rig rig;
    struct Case
    {
        std::shared_ptr<OBSettingsModal> modal;
        OBSettingsPanel* panel;
        int width, height;
        juce::StringArray tabs;
        juce::Rectangle<int> screenArea;
    };
    auto preferences = std::make_shared<OBPreferencesModal> (rig.processor.get());
    auto perInstrument = std::make_shared<OBPerInstrumentUserSettingsModal> (rig.processor.get());
    const Case cases[] = {
        { preferences, &preferences->getPanel(), 650, 260, { "General", "Engine" }, { 75, 0, 575, 260 } },
        { perInstrument, &perInstrument->getPanel(), 570, 278, { "Main", "Velocity", "MPE" }, { 75, 0, 480, 278 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tabs[0].toStdString());
        c.modal->setSize (c.width, c.height);
        auto& panel = *c.panel;

        ASSERT_EQ (panel.getNumTabs(), c.tabs.size());
        EXPECT_EQ (panel.getCurrentTabName(), c.tabs[0]);
        for (int i = 0; i < panel.getNumTabs(); ++i)
        {
            auto* tab = panel.getTabButton (i);
            EXPECT_EQ (tab->getName(), c.tabs[i]);
            EXPECT_EQ (tab->getToggleState(), i == 0);
            EXPECT_FALSE (tab->getWantsKeyboardFocus());
            EXPECT_EQ (tab->getRadioGroupId(), 1);
        }
        ASSERT_NE (panel.getCurrentScreen(), nullptr);
        EXPECT_EQ (panel.getCurrentScreen()->getBounds(), c.screenArea);
        EXPECT_EQ (panel.getScreensBuilt(), 1);

        // The close button lies above the panel at the top right.
        EXPECT_EQ (c.modal->getCloseButton().getBounds(), juce::Rectangle<int> (c.width - 28, 10, 18, 18));
        EXPECT_EQ (c.modal->getIndexOfChildComponent (&c.modal->getCloseButton()), c.modal->getNumChildComponents() - 1);

        click (*panel.getTabButton (0));
        EXPECT_EQ (panel.getScreensBuilt(), 1) << "the shown tab was built again";
        EXPECT_TRUE (panel.getTabButton (0)->getToggleState());

        click (*panel.getTabButton (1));
        EXPECT_EQ (panel.getCurrentTabName(), c.tabs[1]);
        EXPECT_EQ (panel.getScreensBuilt(), 2);
        EXPECT_FALSE (panel.getTabButton (0)->getToggleState());
        EXPECT_TRUE (panel.getTabButton (1)->getToggleState());
        EXPECT_EQ (panel.getNumChildComponents(), c.tabs.size() + 1) << "the old screen is still there";
        EXPECT_EQ (panel.getCurrentScreen()->getBounds(), c.screenArea);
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
    std::weak_ptr<OBModal> watch = modal;
    EXPECT_EQ (modal->getBounds(), juce::Rectangle<int> (121, 48, 570, 278));
    auto& close = modal->getCloseButton();
    modal.reset();

    click (close);
    EXPECT_TRUE (watch.expired()) << "the dialog is still shown";
}

//==============================================================================
TEST (OBMainMIDISettings, RowsFollowMpeAndTheToggleSavesAndApplies)
{
    Rig rig ({ { "numMPEChannels", "15" } });
    OBModalManager manager;
    manager.setSize (812, 375);
    auto modal = OBPerInstrumentUserSettingsModal::show (manager, *rig.processor);
    auto* screen = modal->getPanel().getCurrentScreen();
    ASSERT_NE (screen, nullptr);

    const juce::StringArray mpeOff { "Global Tuning:", "MPE:", "MIDI Input Channel:", "Pitch Bend Range:" };
    const juce::StringArray mpeOn { "Global Tuning:", "MPE:", "MPE Channels:", "Global Pitch Bend Range:",
                                    "Note-level Pitch Bend Range:" };
    EXPECT_EQ (visibleRowLabels (*screen), mpeOff);
    EXPECT_EQ (shownText (child<juce::Slider> (*screen, "inputChannel")), "All Channels");
    EXPECT_EQ (shownText (child<juce::Slider> (*screen, "mpeChannels")), "Channels: 2 - 16");
    EXPECT_TRUE (legacyMode (*rig.processor));

    auto& toggle = child<juce::ToggleButton> (*screen, "mpe");
    click (toggle);
    EXPECT_EQ (visibleRowLabels (*screen), mpeOn);
    EXPECT_EQ (onDisk ("mpeEnabled"), "1");
    EXPECT_FALSE (legacyMode (*rig.processor)) << "MPE was not applied";
    EXPECT_FALSE (modal->isDismissed());
    // The rows are laid out 30 high under the 45-high title block.
    EXPECT_EQ (child (*screen, "noteBend").getY(), 45 + 4 * 30);
    EXPECT_TRUE (child (*screen, "noteBend").isVisible());
    EXPECT_FALSE (child (*screen, "inputChannel").isVisible());

    click (toggle);
    EXPECT_EQ (visibleRowLabels (*screen), mpeOff);
    EXPECT_EQ (onDisk ("mpeEnabled"), "0");
}

TEST (OBMainMIDISettings, ChannelTexts)
{
    struct Case { double value; const char* mpeChannels; const char* inputChannel; };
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
    auto screen = openMidiScreen (*rig.processor);
    auto& channels = child<juce::Slider> (*screen, "mpeChannels");
    EXPECT_EQ (shownText (channels), "Channels: 2 - 2");
    auto& input = child<juce::Slider> (*screen, "inputChannel");
    EXPECT_EQ (shownText (input), "Channel 16");
    EXPECT_EQ (input.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (input.getTextBoxWidth(), 90);
    EXPECT_EQ (channels.findColour (juce::Slider::thumbColourId), juce::Colours::white);
}

// The late first values of the channel sliders write, apply and save only a
// missing key: a stored value is left alone, and no sounding note is let go.
TEST (OBMainMIDISettings, OpeningKeepsNotesAndStoredValues)
{
    {
        Rig rig ({ { "mpeEnabled", "0" }, { "midiInputChannel", "3" }, { "numMPEChannels", "7" } });
        const auto before = obtest::globalSettingsFile().loadFileAsString();
        juce::MidiBuffer on;
        on.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
        rig.run (on);
        ASSERT_TRUE (rig.voice->isActive());

        auto screen = openMidiScreen (*rig.processor);
        deliverPendingMessages();
        rig.run();
        EXPECT_TRUE (rig.voice->isActive()) << "opening the tab released the note";
        EXPECT_EQ (obtest::globalSettingsFile().loadFileAsString(), before);
    }
    {
        Rig rig ({ { "mpeEnabled", "1" } });
        auto screen = openMidiScreen (*rig.processor);
        EXPECT_EQ (onDisk ("numMPEChannels"), "<absent>");
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("numMPEChannels"), "15");
        EXPECT_EQ (onDisk ("midiInputChannel"), "<absent>");
    }
}

// A user change of a channel or range writes, applies and saves it.
TEST (OBMainMIDISettings, SliderChangesApplyAndSave)
{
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
    EXPECT_EQ (static_cast<juce::MPESynthesiserBase&> (rig.processor->getSampler())
                   .getLegacyModePitchbendRange(), 12);
}

TEST (OBMainMIDISettings, TuningEditsThePresetOnly)
{
    Rig rig ({ { "mpeEnabled", "0" }, { "numMPEChannels", "15" } });
    auto screen = openMidiScreen (*rig.processor);
    deliverPendingMessages();
    const auto before = obtest::globalSettingsFile().loadFileAsString();
    auto& tuning = child<OBSlider> (*screen, "tuning");
    auto& instrument = rig.processor->getInstrument();
    const auto presetTuning = [&rig]
    {
        return (double) rig.processor->getInstrument().getGroupsTree().getProperty (OBIdentifiers::globalTuning);
    };

    tuning.setValue (tuning.getValueFromText ("1.25"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), 1.25f);
    EXPECT_DOUBLE_EQ (presetTuning(), 1.25);
    EXPECT_EQ (tuning.getTextFromValue (tuning.getValue()), "1.25");

    OBMouseEvents::doubleClick (tuning, { 200.0f, 15.0f });
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), 0.0f);

    // A drag lands on whole semitones; with Shift it moves freely.
    const float from = (float) tuning.getPositionOfValue (0.0) ;
    OBMouseEvents::drag (tuning, { from, 15.0f }, { from + 23.0f, 15.0f });
    const auto dragged = tuning.getValue();
    EXPECT_GT (dragged, 0.0);
    EXPECT_DOUBLE_EQ (dragged, std::round (dragged));
    EXPECT_FLOAT_EQ (instrument.getGlobalTuning(), (float) dragged);

    const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const float at = (float) tuning.getPositionOfValue (dragged);
    juce::ModifierKeys::currentModifiers = shiftLeft; // what the slider asks while snapping
    OBMouseEvents::drag (tuning, { at, 15.0f }, { at + 23.0f, 15.0f }, shiftLeft);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_NE (tuning.getValue(), std::round (tuning.getValue())) << "Shift did not stop the snapping";

    EXPECT_EQ (obtest::globalSettingsFile().loadFileAsString(), before) << "the tuning touched the settings file";
}

//==============================================================================
namespace
{
    // The top and bottom rows of curve-coloured pixels in a column, if any.
    std::optional<juce::Range<int>> curveSpan (const juce::Image& image, int x)
    {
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
        const auto image = snapshot (graph);
        const int w = graph.getWidth(), h = graph.getHeight(), n = graph.numPoints;
        for (int i = 0; i < n; ++i)
        {
            const float v = graph.xMin + (graph.xMax - graph.xMin) * (float) i / (float) (n - 1);
            // The last point ends the line on a pixel edge: look just inside.
            const int x = juce::jmin (10 + (w - 20) * i / (n - 1), w - 11);
            const int y = (int) juce::jmap (expected (v), graph.yMin, graph.yMax, (float) (h - 10), 10.0f);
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
    const Case cases[] = { { 0.0f, 1.0, 1.0e-6 }, { -100.0f, 0.001, 1.0e-9 }, { 100.0f, 20.0, 1.0e-6 },
                           { 50.0f, p.getSensitivityExponent (50.0f), 0.0 } };

    OBAdvancedMPESettingsScreen screen (p);
    screen.setBounds (0, 0, 480, 278);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        EXPECT_NEAR (p.getSensitivityExponent (c.sensitivity), c.exponent, c.tolerance);
        screen.getTimbreInput().setValue (c.sensitivity, juce::sendNotificationSync);
        screen.getPressureInput().setValue (-c.sensitivity, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (p.getMpeTimbreSensitivity(), c.sensitivity);
        EXPECT_FLOAT_EQ (p.getMpePressureSensitivity(), -c.sensitivity);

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
    const Case cases[] = { { 0, 127, 0.0, 0.0 }, { 20, 100, 0.5, -0.75 }, { 110, 15, -0.6, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low) + " " + juce::String (c.high));
        screen.getOutLowInput().setValue (c.low, juce::sendNotificationSync);
        screen.getOutHighInput().setValue (c.high, juce::sendNotificationSync);
        screen.getCompressionInput().setValue (c.compression, juce::sendNotificationSync);
        screen.getDriveInput().setValue (c.drive, juce::sendNotificationSync);

        const auto settings = rig.processor->getVelocityPreprocessor().getSettings();
        EXPECT_EQ (settings.outputLow, c.low);
        EXPECT_EQ (settings.outputHigh, c.high);
        EXPECT_FLOAT_EQ (settings.compression, (float) c.compression);
        EXPECT_FLOAT_EQ (settings.drive, (float) c.drive);
        expectPlotted (screen.getGraph(), [settings] (float v)
        {
            return (float) OBVelocityCurve::map ((int) v, settings, OBVelocityCurve::sharedShapeTables(), 0.5f);
        });
    }
}

TEST (OBVelocitySettings, RandomSpreadRedrawsEachTime)
{
    Rig rig;
    OBVelocitySettingsScreen screen (*rig.processor);
    screen.setBounds (0, 0, 480, 278);
    auto& graph = screen.getGraph();

    EXPECT_TRUE (snapshot (graph).getPixelData() != nullptr);
    const auto same = OBUiShot::compareImages (snapshot (graph), snapshot (graph), 0);
    EXPECT_EQ (same.differingPixels, 0) << "random 0 drew two curves";

    screen.getRandomInput().setValue (30, juce::sendNotificationSync);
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
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "<absent>") << "an edit saved";

        screen.getSaveButton().triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "30");
        EXPECT_EQ (onDisk ("velocityPreprocessorOutHigh"), "90");
        EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), 0.25);
        EXPECT_EQ (onDisk ("velocityPreprocessorCompression").getDoubleValue(), -0.5);
        EXPECT_EQ (onDisk ("velocityPreprocessorRandom"), "12");

        screen.getRestoreButton().triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "0");
        EXPECT_EQ (onDisk ("velocityPreprocessorOutHigh"), "127");
        EXPECT_EQ (onDisk ("velocityPreprocessorDrive").getDoubleValue(), 0.0);
        EXPECT_EQ (onDisk ("velocityPreprocessorRandom"), "0");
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

//==============================================================================
// Each tab inside its dialog, as `ob-ui-shot --screen` shows it.
TEST (OBSettingsGolden, ScreensInTheirDialogs)
{
    for (const auto& name : OBShotSettings::screenNames())
    {
        SCOPED_TRACE (name);
        Rig rig;
        OBShotSettings::Options options;
        options.screen = *OBShotSettings::parseScreen (name);
        juce::String error;
        const auto image = OBShotSettings::render (options, *rig.processor, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, "settings-" + name));
    }
}

// One point or grid step (or none) leaves nothing to divide: the graph then
// draws its fill and axes only.
TEST (OBGenericGraph, CountsOfOneOrLessDrawTheAxesOnly)
{
    for (const auto& [points, steps] : { std::pair { 1, 1 }, std::pair { 0, 0 }, std::pair { -3, 1 } })
    {
        SCOPED_TRACE (juce::String (points) + " " + juce::String (steps));
        OBGenericGraph graph;
        graph.setSize (60, 60);
        graph.numPoints = points;
        graph.numGridSteps = steps;
        const auto image = snapshot (graph);
        int curve = 0, grid = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                curve += c.getRed() > 120 && c.getBlue() < 60 ? 1 : 0;
                grid += x > 12 && y < 48 && c.getBrightness() > 0.15f ? 1 : 0;
            }
        EXPECT_EQ (curve, 0);
        EXPECT_EQ (grid, 0);
        EXPECT_GT (image.getPixelAt (10, 30).getBrightness(), 0.5f) << "no axis";
    }
}
