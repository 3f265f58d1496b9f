#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The live model of one `effect` element: its type and every parameter any
// effect processor reads, kept in step with the element (the setting listens
// to it). Held by shared ownership between the model that made it and every
// processor built from it.
//
// Threads: the setting is built and follows its element on the thread that
// builds or changes the preset tree (the message thread for edits). Its
// number and flag fields are atomics because processors copy them in
// updateFromSetting, which also runs on the audio thread when a voice's group
// chain is rebuilt; the impulse file's path is text, written on the tree's
// thread and copied by readers under a lock of its own (a copy only shares
// the text: it neither allocates nor frees).
// The listener list is guarded by a lock, so processors may join or leave it
// from the audio thread while the tree's thread tells it of a change.
class OBEffectSetting : public juce::ValueTree::Listener
{
public:
    // Effect type codes, from the element's `type` attribute.
    enum Type
    {
        noEffect = 0, chorusEffect = 1, convolutionEffect = 2, delayEffect = 3, gainEffect = 4,
        limiterEffect = 5, lowpassEffect = 6, lowpassOnePoleEffect = 7, bandpassEffect = 8,
        highpassEffect = 9, phaserEffect = 10, reverbEffect = 11, waveFolderEffect = 12,
        waveShaperEffect = 13, equaliserEffect = 14
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void effectSettingChanged (OBEffectSetting&) {}
    };

    // Turns the `irFile` text into a file: the instrument model hands the
    // file manager's sample-path resolution here. Without one, an absolute
    // path that exists is taken as it is.
    using PathResolver = std::function<juce::File (const juce::String&)>;

    using List = std::vector<std::shared_ptr<OBEffectSetting>>;

    OBEffectSetting (PathResolver resolver, const juce::ValueTree& effectElement);
    ~OBEffectSetting() override;

    // One setting per `effect` child of an `effects` element, in order.
    static List createList (const juce::ValueTree& effectsElement, const PathResolver& resolver = {});

    // The type code of a `type` text (exact, case-sensitive); none for any other.
    static int typeFromText (const juce::String& text) noexcept;

    void loadFromTree (const juce::ValueTree& effectElement);
    void setProperty (const juce::Identifier& attribute, const juce::var& value);

    juce::ValueTree getTree() const noexcept { return tree; }

    // The full path of the impulse file (`irFile`), empty when none exists.
    // Safe on any thread.
    juce::String getIrFile() const;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& attribute) override;

    // Unset numbers hold this; type defaults fill them once, at load.
    static constexpr float unset = -1.0f;

    std::atomic<int> type { noEffect };
    std::atomic<bool> enabled { true };
    std::atomic<float> frequency { unset };
    std::atomic<float> resonance { unset };
    std::atomic<float> level { unset };
    std::atomic<float> threshold { unset };
    std::atomic<float> release { unset };
    std::atomic<float> damping { unset };
    std::atomic<float> roomSize { unset };
    std::atomic<float> wetLevel { unset };
    std::atomic<float> mix { unset };
    std::atomic<float> modDepth { unset };
    std::atomic<float> modRate { unset };
    std::atomic<float> centerFrequency { unset };
    std::atomic<float> feedback { unset };
    std::atomic<float> delayTime { unset };
    std::atomic<float> stereoOffset { unset };
    std::atomic<bool> delayTimeIsMusical { false };
    std::atomic<float> drive { unset };
    std::atomic<float> outputLevel { unset };
    std::atomic<float> driveBoost { unset };
    std::atomic<bool> highQuality { true };
    std::atomic<float> gain { unset };
    std::atomic<float> q { unset };

private:
    void applyTypeDefaults();
    std::atomic<float>* numberField (const juce::Identifier& attribute) noexcept;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    PathResolver resolver;
    juce::ValueTree tree;
    juce::String irFile;   // under irFileLock
    juce::SpinLock irFileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBEffectSetting)
};
