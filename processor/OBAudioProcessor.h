#pragma once

#include <JuceHeader.h>
#include "processor/OBProcessorConfig.h"

class OBAudioParameterFloat;

// The root object of one instrument instance: the plug-in wrappers and the
// standalone program create exactly one per instance.
//
// Threads: construction, destruction, state save/restore and the editor run
// on the message thread; processBlock runs on the audio thread and takes no
// lock of the processor's own.
class OBAudioProcessor : public juce::AudioProcessor
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void lowMemoryWarning() {}
        virtual void midiLearnStateChanged() {}
    };

    OBAudioProcessor();
    ~OBAudioProcessor() override;

    static BusesProperties makeBusesProperties();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // "Ombrellophone 1.13.0 (VST3)" and so on, from the wrapper that made us.
    juce::String getProductNameAndVersion() const;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    juce::ValueTree& getStateTree() { return stateHolder.state; }
    juce::UndoManager& getUndoManager() { return undoManager; }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }

    // Editor view state kept across editors.
    struct EditorViewState
    {
        int width = 812, height = 375;
        int firstScreenWidth = 812, firstScreenHeight = 375;
        int currentScreen = 1;
    };
    EditorViewState editorViewState;

private:
    void createHostParameters();

    juce::UndoManager undoManager { 30000, 30 };
    juce::MidiKeyboardState keyboardState;
    juce::ListenerList<Listener> listeners;

    juce::AudioProcessorValueTreeState stateHolder;
    juce::Array<OBAudioParameterFloat*> hostParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioProcessor)
};
