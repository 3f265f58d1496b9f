/*
 * Shows the sampling engine's settings in a column of labelled rows and writes them back when the
 * screen goes away. The constructor copies the values from the running sampler into the controls
 * without notifying anyone. From then on the controls hold the state: the callbacks only raise
 * engineSettingsChanged and refresh which controls are enabled. The destructor reads the controls
 * and passes the values to the processor if that flag is set.
 */
#include "shell/OBEnginePreferencesScreen.h"

#include "engine/OBMPESampler.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBNumericInput.h"

// The processor must not be null and must outlive this screen, because the destructor still writes
// to it.
OBEnginePreferencesScreen::OBEnginePreferencesScreen (OBAudioProcessor* p) : processor (p)
{
    jassert (processor != nullptr);
    // Every control shows this instance's engine as it runs: the settings
    // may hold what another instance of the same host applied since.
    auto& sampler = processor->getSampler();

    setUpTitle (title, "Engine Preferences");
    addAndMakeVisible (title);

    const std::pair<OBLabel*, const char*> labels[] = {
        { &maxVoicesLabel, "Maximum Voices:" },     { &modeLabel, "Sampling Engine Mode:" },
        { &preloadLabel, "Preload Buffer Size:" },  { &readBufferLabel, "Read Buffer Size:" },
        { &memoryLabel, "Current RAM Usage:" },     { &effectsLabel, "Effects:" },
    };
    for (auto& [label, text] : labels)
    {
        setUpRowLabel (*label, text);
        addAndMakeVisible (*label);
    }
    maxVoicesLabel.setName ("maxVoicesLabel");
    effectsLabel.setName ("disableEffectsWhenNotInUseLabel");

    // Each row gives the slider, its component ID, minimum, maximum, step and the engine's current
    // value. The slider snaps to steps counted from the minimum, so a buffer size of 5000 shows as
    // 5120 (4096 + 1024).
    const std::tuple<juce::Slider*, const char*, double, double, double, int> sliders[] = {
        { &maxVoicesSlider, "maxVoices", 1.0, 500.0, 1.0, sampler.getMaxVoices() },
        { &preloadSlider, "preload", 4096.0, 262144.0, 1024.0, sampler.getPreloadBufferSize() },
        { &readBufferSlider, "readBuffer", 4096.0, 262144.0, 1024.0, sampler.getReadBufferSize() },
    };
    for (auto& [slider, id, minimum, maximum, step, value] : sliders)
    {
        slider->setComponentID (id);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, textBoxWidth, textBoxHeight);
        // The range has to be set before the value, which would otherwise be clipped to the
        // slider's default range of 0 to 10.
        slider->setRange (minimum, maximum, step);
        slider->setNumDecimalPlacesToDisplay (0);
        OBNumericInput::keepValueOnTextWithoutNumber (*slider);
        // Silent, and before the listener is added, so that merely opening the screen does not
        // count as a change.
        slider->setValue (value, juce::dontSendNotification);
        addAndMakeVisible (*slider);
        slider->addListener (this);
    }

    autoToggle.setComponentID ("auto");
    ramToggle.setComponentID ("ram");
    diskToggle.setComponentID ("disk");
    effectsToggle.setComponentID ("effects");
    // The shared group makes RAM and Disk Streaming exclude each other. Auto stays outside it, so
    // it can be on together with either.
    ramToggle.setRadioGroupId (modeRadioGroup);
    diskToggle.setRadioGroupId (modeRadioGroup);
    autoToggle.setToggleState (sampler.getSampleEngineAutoMode(), juce::dontSendNotification);
    ramToggle.setToggleState (sampler.getSampleEngineMode() == 1, juce::dontSendNotification);
    diskToggle.setToggleState (sampler.getSampleEngineMode() == 2, juce::dontSendNotification);
    effectsToggle.setToggleState (sampler.getDisableEffectsWhenNotInUse(), juce::dontSendNotification);
    for (auto* toggle : { &autoToggle, &ramToggle, &diskToggle, &effectsToggle })
    {
        addAndMakeVisible (*toggle);
        toggle->addListener (this);
    }

    memoryField.setComponentID ("memory");
    memoryField.setReadOnly (true);
    // Read once, when the screen is built; the figure does not follow later changes in memory use.
    memoryField.setText (memoryText (processor->getEstimatedMemoryUsage()), juce::dontSendNotification);
    addAndMakeVisible (memoryField);

    // The toggles were set without notification, so no callback has matched the enabled states to
    // them yet.
    updateEnabledStates();
}

OBEnginePreferencesScreen::~OBEnginePreferencesScreen()
{
    for (auto* slider : { &maxVoicesSlider, &preloadSlider, &readBufferSlider })
        slider->removeListener (this);
    for (auto* toggle : { &autoToggle, &ramToggle, &diskToggle, &effectsToggle })
        toggle->removeListener (this);

    // An untouched screen writes nothing, so looking at the settings cannot overwrite them.
    if (! engineSettingsChanged)
        return;

    // One touched control is enough to write all the values. The mode is 1 with RAM on and 2 in
    // every other case, also when neither toggle is on. The read buffer goes before the preload
    // buffer here; both are plain ints, so the compiler would not notice a swap.
    processor->setEngineSettings ((int) maxVoicesSlider.getValue(), autoToggle.getToggleState(),
                                  ramToggle.getToggleState() ? 1 : 2, (int) readBufferSlider.getValue(),
                                  (int) preloadSlider.getValue());
    // Writes the key, saves, and tells the sampler.
    processor->setDisableEffectsWhenNotInUse (effectsToggle.getToggleState());
    engineSettingsChanged = false;
}

juce::String OBEnginePreferencesScreen::memoryText (float mebibytes)
{
    return juce::String (mebibytes, 2) + " MB";
}

// Disabling a control changes neither its toggle state nor its value. The mode chosen before Auto
// was switched on is therefore kept, comes back when Auto is switched off, and is what the
// destructor passes on meanwhile.
void OBEnginePreferencesScreen::updateEnabledStates()
{
    const bool manual = ! autoToggle.getToggleState();
    ramToggle.setEnabled (manual);
    diskToggle.setEnabled (manual);
    const bool buffers = manual && diskToggle.getToggleState();
    preloadSlider.setEnabled (buffers);
    readBufferSlider.setEnabled (buffers);
}

void OBEnginePreferencesScreen::buttonClicked (juce::Button* button)
{
    if (button == &autoToggle || button == &ramToggle || button == &diskToggle)
    {
        engineSettingsChanged = true;
        updateEnabledStates();
    }
    else if (button == &effectsToggle)
    {
        // No other control depends on this toggle, so the enabled states need no refresh.
        engineSettingsChanged = true;
    }
}

// Which slider moved does not matter, since the destructor reads all three.
void OBEnginePreferencesScreen::sliderValueChanged (juce::Slider*)
{
    engineSettingsChanged = true;
}

void OBEnginePreferencesScreen::resized()
{
    using Item = juce::FlexItem;
    // The count of six must agree with the entries in content and with the loop below.
    juce::FlexBox rows[6];
    // The empty last item of the mode row takes up the spare width, so its three toggles keep
    // their 70, 70 and 140 and stay next to the label.
    const std::pair<OBLabel*, std::vector<std::pair<juce::Component*, float>>> content[] = {
        { &maxVoicesLabel, { { &maxVoicesSlider, 0.0f } } },
        { &modeLabel, { { &autoToggle, 70.0f }, { &ramToggle, 70.0f }, { &diskToggle, 140.0f }, { nullptr, 0.0f } } },
        { &preloadLabel, { { &preloadSlider, 0.0f } } },
        { &readBufferLabel, { { &readBufferSlider, 0.0f } } },
        { &memoryLabel, { { &memoryField, 0.0f } } },
        { &effectsLabel, { { &effectsToggle, 0.0f } } },
    };
    juce::Array<juce::FlexBox*> rowList;
    for (int i = 0; i < 6; ++i)
    {
        auto& row = rows[i];
        row.flexDirection = juce::FlexBox::Direction::row;
        row.items.add (Item (*content[i].first).withWidth ((float) labelWidth).withMargin ({ 0.0f, 5.0f, 0.0f, 0.0f }));
        // A width of zero grows to fill the row; no component is an empty item.
        for (auto& [component, width] : content[i].second)
        {
            auto item = component != nullptr ? Item (*component) : Item();
            row.items.add (width > 0.0f ? item.withWidth (width) : item.withFlex (1.0f));
        }
        // Only the address is kept, so rows must live until layOutColumn returns.
        rowList.add (&row);
    }
    layOutColumn (getLocalBounds(), title, rowList, (float) rowHeight, 5.0f);
}
