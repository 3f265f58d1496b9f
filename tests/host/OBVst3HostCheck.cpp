// Loads the built VST3 bundle the way a host does, checks what it offers,
// renders audio with MIDI at two sample rates and round-trips its state.
#include <JuceHeader.h>
#include <iostream>

namespace
{
    // Both counters live for the whole run. main prints them at the end and turns any failure into
    // exit code 1.
    int failures = 0;
    int passes = 0;

    // A failed check is counted and reported but doesn't stop the run, so one run can list several
    // failures. Code that depends on the checked condition needs its own guard.
    void check (bool condition, const juce::String& what)
    {
        if (condition)
            ++passes;
        else
        {
            ++failures;
            std::cerr << "FAILED: " << what << std::endl;
        }
    }

    // Returns null when the plug-in can't be created, after printing the reason the format manager
    // gave. The caller owns the instance and has to test for null.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormatManager& formats,
                                                               const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
        if (instance == nullptr)
            std::cerr << "Could not create the plug-in: " << error << std::endl;
        return instance;
    }

    // Renders numBlocks blocks and returns false if any output sample was NaN or infinite. Each
    // call prepares and releases the plug-in itself, so the same instance can be rendered again
    // with another block size.
    bool renderBlocks (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks)
    {
        plugin.setPlayConfigDetails (0, plugin.getTotalNumOutputChannels(), sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);

        // processBlock writes into this buffer in place, so it needs a channel for each plug-in
        // output; it never has fewer than two.
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        bool finite = true;

        for (int block = 0; block < numBlocks; ++block)
        {
            midi.clear();
            const int note = 48 + (block % 24);
            // The remainder keeps the event inside the block: with 37 samples, block 40 starts its
            // note at sample 3.
            if (block % 10 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), block % blockSize);
            if (block % 10 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), 0);
            // Controller values stay within 0 to 127: block 133 sends 5. The event lands
            // mid-block, at sample 18 of 37.
            if (block % 7 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), blockSize / 2);

            // Without this, the previous block's output would still be in the buffer when the
            // plug-in is called.
            buffer.clear();
            plugin.processBlock (buffer, midi);

            // A bad sample clears the flag for good, but rendering goes on, so releaseResources is
            // still reached.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
        }

        plugin.releaseResources();
        return finite;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ob_vst3_host PATH/Ombrellophone.vst3" << std::endl;
        return 2;
    }

    // The variables have to change before JUCE starts and the plug-in loads, so that folders
    // looked up from them resolve inside the scratch folder. Without OB_SCRATCH the caller's
    // environment stays as it is.
    if (auto* scratch = std::getenv ("OB_SCRATCH"))
    {
        juce::File root (scratch);
        root.getChildFile ("config").createDirectory();
        root.getChildFile ("tmp").createDirectory();
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    }

    // Declared before the format manager and the instances, so it is destroyed after them and JUCE
    // stays initialised while they exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format. It is the only one added, hence index 0 below.
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, bundle.getFullPathName());
    check (types.size() == 1, "the bundle holds one plug-in (found " + juce::String (types.size()) + ")");
    if (types.isEmpty())
        return 1;

    // This refers to an element owned by types, so types has to outlive every use of it.
    const auto& description = *types.getFirst();
    check (description.name == "Ombrellophone", "plug-in name is Ombrellophone, got " + description.name);
    check (description.isInstrument, "plug-in is an instrument");
    check (description.manufacturerName == "Quorvane", "manufacturer is Quorvane, got " + description.manufacturerName);

    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        auto plugin = createInstance (formats, description, sampleRate, 512);
        check (plugin != nullptr, "instance created at " + juce::String (sampleRate));
        // The failure is already counted; the other sample rate still gets its turn.
        if (plugin == nullptr)
            continue;

        check (plugin->getName() == "Ombrellophone", "instance name");
        check (plugin->getBusCount (true) == 0, "no input buses");
        check (plugin->getBusCount (false) == 17, "17 output buses, got " + juce::String (plugin->getBusCount (false)));
        // getBus gives null for an index that doesn't exist, so a missing bus fails the count
        // check above instead of crashing here. Index 0 is the main output and 1 to 16 are the
        // auxiliaries, 17 in all.
        if (auto* main = plugin->getBus (false, 0))
        {
            check (main->isEnabled(), "main output enabled by default");
            check (main->getName() == "Main Output", "main output name, got " + main->getName());
        }
        if (auto* aux = plugin->getBus (false, 1))
            check (aux->getName() == "Aux Output 1", "first aux name, got " + aux->getName());
        if (auto* aux = plugin->getBus (false, 16))
        {
            check (aux->getName() == "Aux Output 16", "last aux name, got " + aux->getName());
            check (! aux->isEnabled(), "aux outputs off by default");
        }

        // The host also sees the bypass parameter VST3 requires and the
        // parameters that carry MIDI controllers; ours come first.
        const auto& params = plugin->getParameters();
        check (params.size() >= 34, "at least 34 parameters, got " + juce::String (params.size()));
        // Guards the indexing, since a failed check doesn't stop the run.
        if (params.size() >= 34)
        {
            check (params[0]->getName (64) == "Main Volume", "parameter 0 is Main Volume, got " + params[0]->getName (64));
            check (params[1]->getName (64) == "Main Tuning", "parameter 1 is Main Tuning, got " + params[1]->getName (64));
        }

        check (plugin->acceptsMidi(), "accepts MIDI");
        check (renderBlocks (*plugin, sampleRate, 512, 200), "200 blocks at " + juce::String (sampleRate) + " are finite");
        // Prepares the same instance again with a block length that isn't a power of two: 200
        // blocks make 7400 samples, against 102400 above.
        check (renderBlocks (*plugin, sampleRate, 37, 200), "200 odd-sized blocks are finite");

        // State round trip through a second instance.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        check (state.getSize() > 0, "state is not empty");

        auto second = createInstance (formats, description, sampleRate, 512);
        if (second != nullptr)
        {
            second->setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock restored;
            second->getStateInformation (restored);
            // Compares size and bytes, so a state that means the same but is written differently
            // fails too.
            check (restored == state, "state survives a round trip");
        }
    }

    std::cout << passes << " passed, " << failures << " failed" << std::endl;
    return failures == 0 ? 0 : 1;
}
