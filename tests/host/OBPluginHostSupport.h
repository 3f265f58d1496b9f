#pragma once

// What the host check's parts share: the pass/fail count, loading an
// instance, the processor state as each format carries it, and waiting for
// the plug-in's own message thread (OBPluginHostCheck.cpp defines them).
#include <JuceHeader.h>
#include <functional>
#include <memory>

namespace obhost
{
    extern int failures;
    extern int passes;

    // Counts one check; prints what failed.
    void check (bool condition, const juce::String& what);

    enum class Format { vst3, vst2 };
    juce::String formatName (Format);

    struct Loaded
    {
        Format format;
        juce::AudioPluginFormat* pluginFormat = nullptr;
        juce::PluginDescription description;
    };

    std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormatManager&,
                                                               const juce::PluginDescription&,
                                                               double sampleRate, int blockSize);

    // The processor's own state (the VST2 chunk, the VST3 component state
    // without the wrapper's trailer), and handing such a state in.
    juce::MemoryBlock processorState (Format, juce::AudioPluginInstance&);
    void setProcessorState (Format, juce::AudioPluginInstance&, const juce::MemoryBlock&);
    std::unique_ptr<juce::XmlElement> stateDocument (Format, juce::AudioPluginInstance&);

    // Wait (up to 15 s) until the state satisfies the condition, the one
    // program carries the name, or a probe note sounds.
    std::unique_ptr<juce::XmlElement> waitForState (Format, juce::AudioPluginInstance&,
                                                    const std::function<bool (const juce::XmlElement&)>& ready);
    juce::StringArray programNames (Format, juce::AudioPluginInstance&);
    bool waitForProgram (Format, juce::AudioPluginInstance&, const juce::String& name);
    bool waitUntilSounding (juce::AudioPluginInstance&, double sampleRate, int blockSize);

    // Where the plug-in keeps its global settings: $XDG_CONFIG_HOME, else ~/.config.
    juce::File pluginSettingsFolder();
    bool writeWav (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate);

    // OBPluginHostSessions.cpp: the plug-in driven the way hosts drive it
    // over a session (rates, blocks, restores while playing, several
    // instances, bypass, offline render, automation from other threads,
    // layouts); withEditor: instead, the editor opened and closed while the
    // audio runs (needs a display).
    void checkHostSessions (juce::AudioPluginFormatManager&, const Loaded&, bool withEditor);

    // Instances created and destroyed `rounds` times in this process, each
    // playing (with its editor open when withEditor, which needs a display):
    // descriptors, threads and resident memory level off.
    void checkInstanceChurn (juce::AudioPluginFormatManager&, const Loaded&, int rounds, bool withEditor);

    // The editor in a window of its own, playing, until the window is
    // closed (needs a display): for scripts that drive it.
    void showEditorWindow (juce::AudioPluginFormatManager&, const Loaded&);
}
