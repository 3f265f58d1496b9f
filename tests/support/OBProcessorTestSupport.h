#pragma once

// Helpers for tests that build a whole processor: the global settings file
// written by hand, a voice that makes a known sound, and a play head.
#include <JuceHeader.h>
#include "shell/OBApplicationProperties.h"

namespace obtest
{
    // The global settings file every processor of this test process opens.
    inline juce::File globalSettingsFile()
    {
        return OBApplicationProperties::getSettingsFolder().getChildFile ("Ombrellophone.xml");
    }

    // Replaces the settings file with the given keys (written exactly as
    // given, so tests can use odd capitals and malformed values).
    inline void writeGlobalSettings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::XmlElement root ("PROPERTIES");
        for (auto& [key, value] : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }
        auto file = globalSettingsFile();
        file.getParentDirectory().createDirectory();
        root.writeTo (file);
    }

    inline void removeGlobalSettings() { globalSettingsFile().deleteFile(); }

    // A host's view of the parameters' gestures: "begin I" and "end I" in
    // the order they came.
    struct GestureRecorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override
        {
            events.add ((starting ? "begin " : "end ") + juce::String (index));
        }
        juce::StringArray events;
    };

    // A voice that adds a constant level to channels 0 and 1 while its note is on.
    class ConstantVoice : public juce::MPESynthesiserVoice
    {
    public:
        explicit ConstantVoice (float levelToAdd) : level (levelToAdd) {}

        void noteStarted() override { ++starts; }
        void noteStopped (bool) override { clearCurrentNote(); }
        void notePressureChanged() override {}
        void notePitchbendChanged() override {}
        void noteTimbreChanged() override {}
        void noteKeyStateChanged() override {}

        void renderNextBlock (juce::AudioBuffer<float>& out, int start, int num) override
        {
            if (! isActive())
                return;
            for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
                for (int i = start; i < start + num; ++i)
                    out.addSample (ch, i, level);
        }
        void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

        int starts = 0;

    private:
        float level;
    };

    // A play head that reports whatever a test sets.
    class FakePlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;

        void set (juce::Optional<double> bpm, bool playing)
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (playing);
            position = info;
        }
    };
}
