#pragma once

// Placeholder: the least of the effect setting and the modulatable processor
// base that the convolution effect builds against. The full classes replace
// this file.

#include <JuceHeader.h>
#include <memory>

struct OBModulationData;
struct OBModulationStep;

class OBEffectSetting
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void effectSettingChanged (OBEffectSetting&) {}
    };

    juce::String irFile;
    bool enabled = true;
    float mix = -1.0f;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    juce::ListenerList<Listener> listeners;
};

class OBProcessorBase : public juce::AudioProcessor
{
public:
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void releaseResources() override {}
};

class OBModulatableProcessorBase : public OBProcessorBase,
                                   public OBEffectSetting::Listener
{
public:
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void reset() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (enabled)
            process (buffer, 0, buffer.getNumSamples());
    }

    void setSetting (std::shared_ptr<OBEffectSetting> newSetting)
    {
        if (newSetting != setting)
        {
            if (setting != nullptr)
                setting->removeListener (this);
            setting = std::move (newSetting);
            if (setting != nullptr)
                setting->addListener (this);
        }
        updateFromSetting();
    }

    void effectSettingChanged (OBEffectSetting& changed) override
    {
        if (&changed != setting.get())
            return;
        enabled = changed.enabled;
        updateFromSetting();
    }

    virtual void updateFromSetting() = 0;
    virtual bool isModulated (const std::shared_ptr<OBModulationData>&, int level, int index,
                              int position, const int* tags, int numTags) = 0;
    virtual void applyModulation (const OBModulationStep&, int level, int index,
                                  int position, const int* tags, int numTags) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;

    bool enabled = true;
    bool disableWhenNotInUse = false;
    std::shared_ptr<OBEffectSetting> setting;
    int numChannels = 2;
};
