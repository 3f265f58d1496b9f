#pragma once

// What the host check's parts share: the pass/fail count, loading an
// instance, the processor state as each format carries it, and waiting for
// the plug-in's own message thread (OBPluginHostCheck.cpp defines them).
#include <JuceHeader.h>
#include <functional>
#include <map>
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
    // Checks the names a host lists: `named` (index to name) for the generic
    // parameters that mirror controls, the others numbered; one program.
    void checkNamesShown (Format, juce::AudioPluginInstance&, const juce::String& when,
                          const std::map<int, juce::String>& named, const juce::String& program);
    bool waitForProgram (Format, juce::AudioPluginInstance&, const juce::String& name);
    bool waitUntilSounding (juce::AudioPluginInstance&, double sampleRate, int blockSize);

    // Where the plug-in keeps its global settings: $XDG_CONFIG_HOME, else ~/.config.
    juce::File pluginSettingsFolder();
    bool writeWav (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate);

    // Runs the host's own message loop for a while (OBPluginHostSessions.cpp).
    void runHostMessages (int milliseconds);

    // What a process holds: open descriptors, threads and resident memory (kB).
    struct Holdings
    {
        int fds = 0, threads = 0;
        long residentKb = 0;

        static int entriesOf (const char* folder)
        {
            return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
        }

        static Holdings now()
        {
            Holdings h;
            h.fds = entriesOf ("/proc/self/fd");
            h.threads = entriesOf ("/proc/self/task");
            juce::StringArray lines;
            lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
            for (auto& line : lines)
                if (line.startsWith ("VmRSS:"))
                    h.residentKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            return h;
        }

        juce::String describe() const
        {
            return juce::String (fds) + " descriptors, " + juce::String (threads) + " threads, "
                 + juce::String (residentKb / 1024) + " MB resident";
        }
    };

    // OBPluginHostSessions.cpp: the plug-in driven the way hosts drive it
    // over a session (rates, blocks, restores while playing, several
    // instances, bypass, offline render, automation from other threads,
    // layouts); withEditor: instead, the editor opened and closed while the
    // audio runs (needs a display).
    void checkHostSessions (juce::AudioPluginFormatManager&, const Loaded&, bool withEditor);

    // OBPluginHostOutputs.cpp: a drum kit routed over the main and auxiliary
    // outputs, each key measured on every bus, in layouts hosts choose and
    // change.
    void checkRoutedOutputs (juce::AudioPluginFormatManager&, const Loaded&);

    // Instances created and destroyed `rounds` times in this process, each
    // playing (with its editor open when withEditor, which needs a display):
    // descriptors, threads and resident memory level off.
    void checkInstanceChurn (juce::AudioPluginFormatManager&, const Loaded&, int rounds, bool withEditor);

    // OBPluginHostProject.cpp: a host project of `count` instances of both
    // formats opened, played, saved, closed and opened again (editors
    // opened and closed when withEditor, which needs a display; the states
    // handed in one by one, each once the one before has named its program,
    // when oneByOne, for the bench to compare).
    void checkHostProject (juce::AudioPluginFormatManager&, const Loaded& vst3, const Loaded& vst2, int count,
                           bool withEditor, bool oneByOne);

    // The editor in a window of its own, playing, until the window is
    // closed (needs a display): for scripts that drive it.
    void showEditorWindow (juce::AudioPluginFormatManager&, const Loaded&);
}
