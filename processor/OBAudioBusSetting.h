#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class OBFileManager;
class OBEffectSetting;
class OBMessageThreadQueue;

// One `bus` element of the preset in memory: its volume, up to eight outputs
// (target output and volume) and its effect settings. It follows the
// element's attribute changes; changes of its effects are the effect
// settings' own.
//
// Threads: built and updated on the message or loading thread; the sampler
// reads volume, targets and output volumes from the audio thread (atomics).
class OBAudioBusSetting : public juce::ValueTree::Listener
{
public:
    static constexpr int numOutputs = 8;

    // Output indices: 0 none, 1 main, 2..17 auxiliary 1..16, 18..33 buses 1..16.
    enum { noOutput = 0, mainOutput = 1, firstAuxOutput = 2, firstBusOutput = 18, numAuxOutputs = 16, numBuses = 16 };

    // "MAIN_OUTPUT", "AUX_STEREO_OUTPUT_n", "BUS_n" (only with buses allowed),
    // any letter case; anything else 0.
    static int busIndexFromName (const juce::String& name, bool busesAllowed);

    // Fetches or creates the element's `effects` child (through the queue
    // when off the message thread; directly when queue is null), reads every
    // attribute, builds the effect settings and listens to the element.
    OBAudioBusSetting (OBFileManager* fileManager, juce::UndoManager* undoManager, const juce::ValueTree& busElement,
                       OBMessageThreadQueue* queue = nullptr);
    ~OBAudioBusSetting() override;

    void readAllProperties();
    void rebuildEffectSettings();
    void setPropertyFromTree (const juce::Identifier& attribute, const juce::var& value);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    float getBusVolume() const noexcept { return busVolume.load(); }
    // Output n counts from 0 here.
    int getOutputTarget (int n) const noexcept   { return juce::isPositiveAndBelow (n, numOutputs) ? outputTargets[(size_t) n].load() : 0; }
    float getOutputVolume (int n) const noexcept { return juce::isPositiveAndBelow (n, numOutputs) ? outputVolumes[(size_t) n].load() : 0.0f; }

    const juce::ValueTree& getElement() const noexcept        { return element; }
    const juce::ValueTree& getEffectsElement() const noexcept { return effectsElement; }
    const std::vector<std::shared_ptr<OBEffectSetting>>& getEffects() const noexcept { return effects; }
    OBFileManager* getFileManager() const noexcept { return fileManager; }

private:
    OBFileManager* fileManager = nullptr;
    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree element;
    juce::ValueTree effectsElement;
    std::atomic<float> busVolume { 1.0f };
    std::array<std::atomic<int>, numOutputs> outputTargets {};
    std::array<std::atomic<float>, numOutputs> outputVolumes {};
    std::vector<std::shared_ptr<OBEffectSetting>> effects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioBusSetting)
};
