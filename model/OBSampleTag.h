#pragma once

#include <JuceHeader.h>

#include <atomic>

// One `tag` element in memory. Tags are addressed by their position in the
// instrument model's tag list. The tag follows its element's attributes; the
// engine reads enabled, volume and polyphony from the audio thread, so those
// are atomics.
class OBSampleTag : public juce::ValueTree::Listener
{
public:
    explicit OBSampleTag (const juce::ValueTree& tagElement);
    ~OBSampleTag() override;

    // Reads one of name, enabled, volume, polyphony; other names do nothing.
    void readProperty (const juce::Identifier& attribute);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    const juce::String& getName() const noexcept { return name; }
    bool isEnabled() const noexcept              { return enabled.load(); }
    float getVolume() const noexcept             { return volume.load(); }
    int getPolyphony() const noexcept            { return polyphony.load(); }
    const juce::ValueTree& getElement() const noexcept { return element; }

private:
    juce::String name;
    std::atomic<bool> enabled { true };
    std::atomic<float> volume { 1.0f };
    std::atomic<int> polyphony { -1 };
    juce::ValueTree element;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleTag)
};
