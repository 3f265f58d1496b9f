// Loads the built plug-ins the way a host does: the VST3 bundle and the VST2
// library. For each it checks what the plug-in offers, renders audio with MIDI
// at two sample rates and round-trips its state; then it checks that both
// formats render the same audio and read each other's processor state.
//
//   ob_plugin_host --vst3 PATH/Ombrellophone.vst3 --vst2 PATH/Ombrellophone.so
//                  [--render-dir DIR] [--reference-dir DIR] [--sessions [--editor]]
//   ob_plugin_host --vst3 ... --vst2 ... --outputs
//   ob_plugin_host --vst3 ... --vst2 ... --churn N [--editor]
//   ob_plugin_host --vst3 ... --vst2 ... --project N [--one-by-one] [--editor]
//   ob_plugin_host --vst3 ... --vst2 ... --window vst3|vst2
//   ob_plugin_host ... --locale NAME
//   ob_plugin_host --compare A.wav B.wav
//
// With --sessions, only the host-session checks of OBPluginHostSessions.cpp
// run (rates, blocks, restores while playing, several instances, bypass,
// offline render, automation, layouts); with --editor as well, only the
// editor opened and closed while the audio runs (it needs a display).
// With --outputs, only a drum kit routed over the output buses
// (OBPluginHostOutputs.cpp), in layouts hosts choose and change.
// With --churn N, only instances created, played and destroyed N times in
// this process (with their editor open when --editor is given), checked for
// descriptors, threads and memory that do not level off.
// With --project N, only a host project of N instances (both formats, each
// with a state of its own) opened, played, saved, closed and opened again,
// with their editors opened and closed when --editor is given; with
// --one-by-one the states are handed in one at a time, for the bench.
// With --window, only the editor of the one format in a window of its own
// while the audio runs, until the window is closed, for a script that plays
// it with the mouse ("window shown" once it shows, then "sound on" and
// "sound off" as the plug-in starts and stops sounding; it needs a display).
//
// With --render-dir, the rendered main output of each format is written there
// as "vst3.wav" and "vst2.wav" (32-bit float), with the processor state after
// the host set every parameter as "state.bin". With --reference-dir, the same
// files from another build (x86-64, when this one is i386) must match: the
// renders within rounding, the state byte for byte, and that state must load.
// --compare compares two renders.
// With --locale NAME the host takes that C locale for the whole process
// before it loads anything, as Qt and GTK hosts take the user's at start
// ("de_DE.UTF-8" writes numbers with a decimal comma, "tr_TR.UTF-8" folds
// "i" to a dotted capital I); exit status 77 when it is not installed.
#include "OBPluginHostSupport.h"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <clocale>
#include <iostream>
#include <map>
#include <sys/utsname.h>

namespace obhost
{
    int failures = 0;
    int passes = 0;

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

    // The first few of a list of mismatches, for a failure message.
    juce::String firstOf (const juce::StringArray& wrong)
    {
        constexpr int shown = 4;
        juce::StringArray first (wrong);
        first.removeRange (shown, first.size());
        return first.joinIntoString ("; ") + (wrong.size() > shown ? "; and " + juce::String (wrong.size() - shown) + " more" : "");
    }

    // Renders from different builds may differ by rounding in the maths
    // libraries, never by more.
    constexpr float renderTolerance = 1.0e-5f;

    constexpr double renderSampleRate = 44100.0;
    constexpr int renderBlockSize = 256;
    constexpr int renderBlocks = 400;

    juce::String formatName (Format f) { return f == Format::vst3 ? "VST3" : "VST2"; }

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

    // The same MIDI for every format and build: notes, releases and the
    // modulation wheel at fixed positions in fixed-size blocks. When `out` is
    // given, the first two output channels (the main output) are kept there.
    bool renderBlocksOf (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numBlocks,
                         juce::AudioBuffer<float>* out = nullptr)
    {
        plugin.setPlayConfigDetails (0, plugin.getTotalNumOutputChannels(), sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        bool finite = true;

        if (out != nullptr)
            out->setSize (2, blockSize * numBlocks);

        for (int block = 0; block < numBlocks; ++block)
        {
            midi.clear();
            const int note = 48 + (block % 24);
            if (block % 10 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), block % blockSize);
            if (block % 10 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), 0);
            if (block % 7 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), blockSize / 2);

            buffer.clear();
            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;

            if (out != nullptr)
                for (int ch = 0; ch < 2; ++ch)
                    out->copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
        }

        plugin.releaseResources();
        return finite;
    }

    // A restored or freshly loaded preset reads its samples on the plug-in's
    // own threads: a note played before they are in sounds nothing. Plays a
    // short probe note (and lets it end) until the instance sounds, giving up
    // after 15 s, so that two instances compared afterwards have both played
    // exactly one audible probe. The probe moves no controller.
    bool waitUntilSounding (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
    {
        const auto end = juce::Time::getMillisecondCounter() + 15000;
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        for (;;)
        {
            plugin.setPlayConfigDetails (0, plugin.getTotalNumOutputChannels(), sampleRate, blockSize);
            plugin.prepareToPlay (sampleRate, blockSize);
            bool sounded = false;
            for (int block = 0; block < 60; ++block)
            {
                midi.clear();
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                if (block == 20)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                buffer.clear();
                plugin.processBlock (buffer, midi);
                sounded = sounded || buffer.getMagnitude (0, blockSize) > 1.0e-3f;
            }
            plugin.releaseResources();
            if (sounded)
                return true;
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (20);
        }
    }

    // The processor's own state as each format hands it over: a VST2 chunk is
    // that state as it stands; a VST3 component state is followed by JUCE's
    // private trailer, and the host wraps it in XML.
    juce::MemoryBlock processorStateInVst3HostState (const juce::MemoryBlock& wrapped)
    {
        juce::MemoryBlock state;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                state.fromBase64Encoding (component->getAllSubText());

        // Trailer: 8 zero bytes, the private data, its size (8 bytes), "JUCEPrivateData".
        const juce::String magic ("JUCEPrivateData");
        const auto magicSize = (size_t) magic.length();
        if (state.getSize() > magicSize + 16
            && std::memcmp (static_cast<const char*> (state.getData()) + state.getSize() - magicSize,
                            magic.toRawUTF8(), magicSize) == 0)
        {
            const auto sizeOffset = state.getSize() - magicSize - 8;
            const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (state.getData()) + sizeOffset);
            if (privateSize + 8 <= sizeOffset)
                state.setSize (sizeOffset - privateSize - 8);
        }
        return state;
    }

    juce::MemoryBlock processorState (Format format, juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        if (format == Format::vst2)
        {
            juce::VSTPluginFormat::getChunkData (&plugin, state, false);
            return state;
        }

        juce::MemoryBlock wrapped;
        plugin.getStateInformation (wrapped);
        return processorStateInVst3HostState (wrapped);
    }

    // The processor's document inside a state as a host stores it: a VST3
    // host's XML around the component state, a VST2 bank around the chunk.
    std::unique_ptr<juce::XmlElement> processorDocumentInHostState (Format format, const juce::MemoryBlock& hostState)
    {
        if (format == Format::vst3)
        {
            const auto state = processorStateInVst3HostState (hostState);
            return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        }

        // The chunk is the processor's binary XML, which starts with "VC2!".
        const auto* bytes = static_cast<const char*> (hostState.getData());
        for (size_t i = 0; i + 8 <= hostState.getSize(); ++i)
            if (std::memcmp (bytes + i, "VC2!", 4) == 0)
                return juce::AudioProcessor::getXmlFromBinary (bytes + i, (int) (hostState.getSize() - i));
        return nullptr;
    }

    // Where two processor documents differ: attributes and children, element
    // by element, each line "path: name: wanted -> got".
    void listDifferences (const juce::XmlElement* want, const juce::XmlElement* got, const juce::String& path,
                          juce::StringArray& lines)
    {
        if (want == nullptr || got == nullptr)
        {
            if (want != got)
                lines.add (path + ": " + (want == nullptr ? "unexpected element" : "element missing"));
            return;
        }
        const auto here = path + "/" + want->getTagName();
        if (want->getTagName() != got->getTagName())
        {
            lines.add (path + ": element " + want->getTagName() + " -> " + got->getTagName());
            return;
        }

        juce::StringArray names;
        for (const auto* e : { want, got })
            for (int i = 0; i < e->getNumAttributes(); ++i)
                names.addIfNotAlreadyThere (e->getAttributeName (i));
        for (const auto& name : names)
        {
            const auto a = want->hasAttribute (name) ? "\"" + want->getStringAttribute (name) + "\"" : juce::String ("(none)");
            const auto b = got->hasAttribute (name) ? "\"" + got->getStringAttribute (name) + "\"" : juce::String ("(none)");
            if (a != b)
                lines.add (here + ": " + name + ": " + a + " -> " + b);
        }

        if (want->getAllSubText() != got->getAllSubText() && want->getNumChildElements() == 0)
            lines.add (here + ": text differs");
        const int children = juce::jmax (want->getNumChildElements(), got->getNumChildElements());
        for (int i = 0; i < children; ++i)
            listDifferences (want->getChildElement (i), got->getChildElement (i), here + "[" + juce::String (i) + "]", lines);
    }

    // For a failed comparison of two host states: what differs between them.
    juce::String stateDifferences (Format format, const juce::MemoryBlock& want, const juce::MemoryBlock& got)
    {
        const auto a = processorDocumentInHostState (format, want);
        const auto b = processorDocumentInHostState (format, got);
        if (a == nullptr || b == nullptr)
            return juce::String ("the processor's document cannot be read from the ") + (a == nullptr ? "first" : "second") + " state";

        juce::StringArray lines;
        listDifferences (a.get(), b.get(), {}, lines);
        if (lines.isEmpty())
            return "the processor's documents match (" + juce::String ((int) want.getSize()) + " and "
                   + juce::String ((int) got.getSize()) + " bytes): the format's wrapping differs";
        return lines.joinIntoString ("\n    ");
    }

    void setProcessorState (Format format, juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        if (format == Format::vst2)
        {
            juce::VSTPluginFormat::setChunkData (&plugin, state.getData(), (int) state.getSize(), false);
            return;
        }

        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
        plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    // The plug-in restores a state once its start-up delay has passed, on
    // its own message thread: waits (up to 10 s) until it hands the same
    // state back.
    bool restoresState (Format format, juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        setProcessorState (format, plugin, state);
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (processorState (format, plugin) != state)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }

    juce::String stateTextWithoutPresetName (const juce::MemoryBlock& state)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr)
            return {};
        xml->removeAttribute ("_presetName");
        return xml->toString (juce::XmlElement::TextFormat().singleLine());
    }

    // A VST3 bundle keeps its library in a folder named after the
    // architecture: "x86_64-linux" or "i386-linux". JUCE's VST3 host picks
    // the folder by the kernel's machine name instead of its own
    // architecture, so a 32-bit host on a 64-bit kernel looks in
    // "x86_64-linux". After checking the bundle's own layout, such a host is
    // given a scratch bundle whose folder of that name points at the i386
    // library.
    juce::File hostViewFolder; // removed at the end

    juce::String vst3BundleForThisHost (const juce::File& bundle)
    {
        const juce::String ownFolder = sizeof (void*) == 4 ? "i386-linux" : "x86_64-linux";
        const auto library = bundle.getChildFile ("Contents").getChildFile (ownFolder)
                                   .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        check (library.existsAsFile(), "VST3: the bundle holds " + ownFolder + "/" + library.getFileName());

        struct utsname machine;
        if (uname (&machine) != 0 || juce::String (machine.machine) + "-linux" == ownFolder)
            return bundle.getFullPathName();

        hostViewFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("ob-host-view", {}, false);
        const auto scratchBundle = hostViewFolder.getChildFile (bundle.getFileName());
        const auto folder = scratchBundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux");
        folder.createDirectory();
        library.createSymbolicLink (folder.getChildFile (library.getFileName()), true);
        return scratchBundle.getFullPathName();
    }

    // Each output pin as a host reads it (effGetOutputProperties), with the
    // interface's flag values. All 34 belong to the 17 stereo buses: every pin
    // is active and has a speaker arrangement (stereo), and the first of each
    // pair, the left one, is marked as the start of a stereo pair.
    template <typename Dispatcher>
    void checkVst2OutputPins (Dispatcher dispatcher, void* effect)
    {
        constexpr std::int32_t effGetOutputProperties = 34;
        constexpr std::int32_t pinIsActive = 1 << 0, pinIsStereo = 1 << 1, pinUseSpeaker = 1 << 2;
        constexpr std::int32_t speakerArrangementStereo = 1;
        struct PinProperties
        {
            char label[64];
            std::int32_t flags, arrangementType;
            char shortLabel[8];
            char reserved[48];
        };
        static_assert (sizeof (PinProperties) == 128, "the pin record of the interface");

        juce::StringArray wrong;
        for (int pin = 0; pin < 34; ++pin)
        {
            PinProperties properties {};
            const auto answered = dispatcher (effect, effGetOutputProperties, pin, 0, &properties, 0.0f);
            const auto expected = pinIsActive | pinUseSpeaker | (pin % 2 == 0 ? pinIsStereo : 0);
            if (answered != 1 || properties.flags != expected || properties.arrangementType != speakerArrangementStereo)
                wrong.add ("pin " + juce::String (pin) + " \"" + juce::String (properties.label) + "\": answered "
                           + juce::String ((int) answered) + ", flags " + juce::String (properties.flags)
                           + " (want " + juce::String (expected) + "), arrangement " + juce::String (properties.arrangementType));
        }
        check (wrong.isEmpty(), "VST2 binary interface: every output pin is active, stereo and speaker-arranged, left first"
                                + (wrong.isEmpty() ? juce::String() : ": " + firstOf (wrong)));
    }

    // The VST2 library as a host that knows nothing but the binary interface
    // sees it: its entry point and the effect record at the byte offsets
    // every VST2 host uses, for this word size. JUCE's host below is built on
    // the same headers as the plug-in, so this is what shows that those
    // headers lay the record out as hosts expect.
    void checkVst2BinaryInterface (const juce::String& path)
    {
        using Dispatcher = std::intptr_t (*) (void*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
        using HostCallback = std::intptr_t (*) (void*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
        using Entry = void* (*) (HostCallback);

        const auto what = juce::String ("VST2 binary interface: ");
        juce::DynamicLibrary library;
        check (library.open (path), what + "the library opens");
        auto entry = reinterpret_cast<Entry> (library.getFunction ("VSTPluginMain"));
        check (entry != nullptr, what + "it exports VSTPluginMain");
        if (entry == nullptr)
            return;

        HostCallback host = [] (void*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) -> std::intptr_t
        {
            constexpr std::int32_t audioMasterVersion = 1;
            return opcode == audioMasterVersion ? 2400 : 0;
        };

        auto* effect = static_cast<const char*> (entry (host));
        check (effect != nullptr, what + "VSTPluginMain returns an effect");
        if (effect == nullptr)
            return;

        const auto p = sizeof (void*);
        const auto align = [p] (size_t offset) { return (offset + p - 1) / p * p; };
        const auto int32At = [effect] (size_t offset) { std::int32_t v; std::memcpy (&v, effect + offset, sizeof (v)); return v; };
        const auto pointerAt = [effect] (size_t offset) { void* v; std::memcpy (&v, effect + offset, sizeof (v)); return v; };

        // magic, then dispatcher and three more functions, then int32 counts,
        // flags, two reserved pointer-sized fields, four 32-bit fields, two
        // pointers, the unique id and version, then processReplacing.
        const size_t numParams = 5 * p + 4, numInputs = 5 * p + 8, numOutputs = 5 * p + 12, flags = 5 * p + 16;
        const size_t reserved1 = align (flags + 4);
        const size_t initialDelay = reserved1 + 2 * p;
        const size_t object = align (initialDelay + 16);
        const size_t uniqueID = object + 2 * p;
        const size_t processReplacing = align (uniqueID + 8);

        check (int32At (0) == 0x56737450, what + "magic is 'VstP'");
        check (int32At (numParams) == 34, what + "34 parameters, got " + juce::String (int32At (numParams)));
        check (int32At (numInputs) == 0, what + "no inputs");
        check (int32At (numOutputs) == 34, what + "34 outputs, got " + juce::String (int32At (numOutputs)));
        check (int32At (uniqueID) == (std::int32_t) juce::ByteOrder::bigEndianInt ("Obrp"), what + "unique id is 'Obrp'");
        const auto f = int32At (flags);
        check ((f & (1 << 0)) != 0, what + "flags: has an editor");
        check ((f & (1 << 4)) != 0, what + "flags: replacing processing");
        check ((f & (1 << 5)) != 0, what + "flags: state as chunks");
        check ((f & (1 << 8)) != 0, what + "flags: a synth");
        check (pointerAt (processReplacing) != nullptr, what + "processReplacing is set");

        auto dispatcher = reinterpret_cast<Dispatcher> (pointerAt (p));
        check (dispatcher != nullptr, what + "dispatcher is set");
        if (dispatcher != nullptr)
        {
            checkVst2OutputPins (dispatcher, const_cast<char*> (effect));
            constexpr std::int32_t effClose = 1;
            dispatcher (const_cast<char*> (effect), effClose, 0, 0, nullptr, 0.0f);
        }
    }

    bool findPlugin (juce::AudioPluginFormatManager& formats, Format format, const juce::String& path, Loaded& loaded)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        loaded.format = format;
        loaded.pluginFormat = formats.getFormat (format == Format::vst3 ? 0 : 1);

        juce::OwnedArray<juce::PluginDescription> types;
        loaded.pluginFormat->findAllTypesForFile (types, format == Format::vst3 ? vst3BundleForThisHost (file)
                                                                                : file.getFullPathName());
        check (types.size() == 1, formatName (format) + ": the file holds one plug-in (found " + juce::String (types.size()) + ")");
        if (types.isEmpty())
            return false;

        loaded.description = *types.getFirst();
        const auto& d = loaded.description;
        const auto what = formatName (format) + ": ";
        check (d.name == "Ombrellophone", what + "plug-in name is Ombrellophone, got " + d.name);
        check (d.isInstrument, what + "plug-in is an instrument");
        check (d.manufacturerName == "Quorvane", what + "manufacturer is Quorvane, got " + d.manufacturerName);
        if (format == Format::vst2)
            check (d.uniqueId == (int) juce::ByteOrder::bigEndianInt ("Obrp"),
                   what + "unique id is the plug-in code Obrp, got " + juce::String::toHexString (d.uniqueId));
        return true;
    }

    // The programs a host lists. A VST2 host asks the plug-in for them.
    // JUCE's VST3 host lists programs only where a program-change parameter
    // exists, which a plug-in with one program does not have, while other
    // VST3 hosts read the program list: it is read here as they read it.
    juce::StringArray programNames (Format format, juce::AudioPluginInstance& plugin)
    {
        juce::StringArray names;
        if (format == Format::vst2)
        {
            for (int i = 0; i < plugin.getNumPrograms(); ++i)
                names.add (plugin.getProgramName (i));
            return names;
        }

        struct Component : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        plugin.getExtensions (visitor);

        Steinberg::Vst::IUnitInfo* units = nullptr;
        if (visitor.component == nullptr
            || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)) != Steinberg::kResultOk
            || units == nullptr)
            return names;

        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;
            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                Steinberg::Vst::String128 name {};
                units->getProgramName (info.id, k, name);
                names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
            }
        }
        units->release();
        return names;
    }

    // What a host lists by name: every parameter and the one program have a
    // name. The generic parameters that `named` leaves out (index to name)
    // mirror no control of the preset and carry their numbers.
    void checkNamesShown (Format format, juce::AudioPluginInstance& plugin, const juce::String& when,
                          const std::map<int, juce::String>& named, const juce::String& program)
    {
        const auto what = formatName (format) + ": " + when + ": ";
        const auto& params = plugin.getParameters();

        juce::StringArray wrong;
        for (int i = 0; i < params.size(); ++i)
        {
            const auto name = params[i]->getName (64);
            juce::String expected;
            if (i >= 2 && i < 34)
                expected = named.count (i) != 0 ? named.at (i) : "Parameter " + juce::String (i + 1);
            if (name.isEmpty() || (expected.isNotEmpty() && name != expected))
                wrong.add (juce::String (i) + " \"" + name + "\"" + (expected.isNotEmpty() ? " (want \"" + expected + "\")" : ""));
        }
        check (params.size() >= 34 && wrong.isEmpty(),
               what + "every parameter has its name" + (wrong.isEmpty() ? juce::String() : ": " + firstOf (wrong)));

        const auto programs = programNames (format, plugin);
        check (programs.size() == 1 && programs[0] == program,
               what + "one program, named \"" + program + "\" (got " + juce::String (programs.size()) + ": \""
                   + programs.joinIntoString ("\", \"") + "\")");
    }

    void checkBuses (Format format, juce::AudioPluginInstance& plugin)
    {
        const auto what = formatName (format) + ": ";
        check (plugin.getTotalNumInputChannels() == 0, what + "no inputs");

        if (format == Format::vst2)
        {
            // VST2 has no buses: the host sees every output channel, main first.
            check (plugin.getTotalNumOutputChannels() == 34,
                   what + "34 output channels (17 stereo outputs), got " + juce::String (plugin.getTotalNumOutputChannels()));
            return;
        }

        check (plugin.getBusCount (true) == 0, what + "no input buses");
        check (plugin.getBusCount (false) == 17, what + "17 output buses, got " + juce::String (plugin.getBusCount (false)));
        if (auto* main = plugin.getBus (false, 0))
        {
            check (main->isEnabled(), what + "main output enabled by default");
            check (main->getName() == "Main Output", what + "main output name, got " + main->getName());
        }
        if (auto* aux = plugin.getBus (false, 1))
            check (aux->getName() == "Aux Output 1", what + "first aux name, got " + aux->getName());
        if (auto* aux = plugin.getBus (false, 16))
        {
            check (aux->getName() == "Aux Output 16", what + "last aux name, got " + aux->getName());
            check (! aux->isEnabled(), what + "aux outputs off by default");
        }
    }

    void checkParameters (Format format, juce::AudioPluginInstance& plugin)
    {
        const auto what = formatName (format) + ": ";
        const auto& params = plugin.getParameters();

        // A VST3 host also sees the bypass parameter VST3 requires and the
        // parameters that carry MIDI controllers; ours come first. A VST2 host
        // sees ours alone.
        if (format == Format::vst2)
            check (params.size() == 34, what + "34 parameters, got " + juce::String (params.size()));
        else
            check (params.size() >= 34, what + "at least 34 parameters, got " + juce::String (params.size()));

        if (params.size() >= 34)
        {
            check (params[0]->getName (64) == "Main Volume", what + "parameter 0 is Main Volume, got " + params[0]->getName (64));
            check (params[1]->getName (64) == "Main Tuning", what + "parameter 1 is Main Tuning, got " + params[1]->getName (64));
            check (std::abs (params[0]->getValue() - 0.25f) < 1.0e-6f, what + "Main Volume defaults to unity gain");
            check (std::abs (params[1]->getValue() - 0.5f) < 1.0e-6f, what + "Main Tuning defaults to 0 semitones");

            // The list a host shows: name and the texts at both ends of the range.
            std::cout << what << "parameters as the host sees them:" << std::endl;
            for (int i = 0; i < 34; ++i)
                std::cout << "  " << i << " \"" << params[i]->getName (64) << "\" " << params[i]->getText (0.0f, 32)
                          << " .. " << params[i]->getText (1.0f, 32) << " " << params[i]->getLabel()
                          << " (default " << params[i]->getDefaultValue() << ")" << std::endl;

            // A VST2 host can only show the current value's text.
            if (format == Format::vst3)
            {
                check (params[0]->getText (0.0f, 32) == "-100" && params[0]->getText (1.0f, 32).startsWith ("12.04"),
                       what + "Main Volume runs from -100 to about 12.04 dB, got " + params[0]->getText (0.0f, 32)
                           + " .. " + params[0]->getText (1.0f, 32));
                check (params[0]->getLabel() == "dB", what + "Main Volume is labelled dB");
                check (params[1]->getText (0.0f, 32).startsWith ("-36") && params[1]->getText (1.0f, 32).startsWith ("36"),
                       what + "Main Tuning runs from -36 to 36 semitones, got " + params[1]->getText (0.0f, 32)
                           + " .. " + params[1]->getText (1.0f, 32));
                check (params[1]->getLabel() == "semitones", what + "Main Tuning is labelled semitones");
            }

            bool genericOk = true;
            for (int i = 2; i < 34; ++i)
                genericOk = genericOk && params[i]->getDefaultValue() == 0.0f
                            && params[i]->getText (0.0f, 32).startsWith ("0") && params[i]->getText (1.0f, 32).startsWith ("1");
            check (genericOk, what + "the 32 generic parameters run from 0 to 1, default 0, before a preset maps them");
        }
        checkNamesShown (format, plugin, "fresh instance", {}, "Default");

        // Beyond ours, a VST3 host sees only the wrapper's bypass and the
        // parameters that carry MIDI controllers.
        int bypass = 0, controllers = 0, others = 0;
        for (int i = 34; i < params.size(); ++i)
        {
            const auto name = params[i]->getName (64);
            if (name == "Bypass")
                ++bypass;
            else if (name.startsWith ("MIDI CC "))
                ++controllers;
            else
                ++others;
        }
        if (format == Format::vst3)
        {
            std::cout << what << (params.size() - 34) << " wrapper parameters: " << bypass << " bypass, "
                      << controllers << " MIDI controller carriers, " << others << " others" << std::endl;
            check (bypass == 1 && others == 0 && controllers == 16 * 130,
                   what + "the wrapper adds one bypass and the MIDI controller carriers only");
        }
    }

    // With MIDI output on, what reaches the processor comes back out of it:
    // controllers the host sends (as parameter changes under VST3) must
    // arrive as controllers.
    void checkControllersReachProcessor (juce::AudioPluginFormatManager& formats, const Loaded& loaded)
    {
        const auto what = formatName (loaded.format) + ": ";
        // The plug-in keeps its settings under $XDG_CONFIG_HOME, else ~/.config.
        const auto* xdg = std::getenv ("XDG_CONFIG_HOME");
        const auto configRoot = xdg != nullptr && *xdg != 0 ? juce::File (xdg) : juce::File ("~/.config");
        const auto settings = configRoot.getChildFile ("Quorvane/Ombrellophone/Ombrellophone.xml");
        settings.getParentDirectory().createDirectory();
        juce::MemoryBlock previous;
        const bool hadSettings = settings.loadFileAsData (previous);
        settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="midiOutputEnabled" val="1"/></PROPERTIES>)");

        auto plugin = createInstance (formats, loaded.description, renderSampleRate, renderBlockSize);
        check (plugin != nullptr, what + "instance for the controller check");
        if (plugin != nullptr)
        {
            plugin->setPlayConfigDetails (0, plugin->getTotalNumOutputChannels(), renderSampleRate, renderBlockSize);
            plugin->prepareToPlay (renderSampleRate, renderBlockSize);
            juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), renderBlockSize);

            int seen1 = -1, seen7 = -1;
            for (int block = 0; block < 4; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 1)
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 20);
                }
                buffer.clear();
                plugin->processBlock (buffer, midi);
                for (const auto m : midi)
                {
                    const auto message = m.getMessage();
                    if (message.isController() && message.getControllerNumber() == 1)
                        seen1 = message.getControllerValue();
                    if (message.isController() && message.getControllerNumber() == 7)
                        seen7 = message.getControllerValue();
                }
            }
            check (seen1 == 64, what + "CC1 sent by the host reaches the processor (came back as " + juce::String (seen1) + ")");
            check (seen7 == 100, what + "CC7 sent by the host reaches the processor (came back as " + juce::String (seen7) + ")");
            plugin->releaseResources();
        }

        if (hadSettings)
            settings.replaceWithData (previous.getData(), previous.getSize());
        else
            settings.deleteFile();
    }

    void checkOneFormat (juce::AudioPluginFormatManager& formats, const Loaded& loaded)
    {
        const auto what = formatName (loaded.format) + ": ";

        for (const double sampleRate : { 44100.0, 48000.0 })
        {
            auto plugin = createInstance (formats, loaded.description, sampleRate, 512);
            check (plugin != nullptr, what + "instance created at " + juce::String (sampleRate));
            if (plugin == nullptr)
                continue;

            check (plugin->getName() == "Ombrellophone", what + "instance name");
            check (plugin->acceptsMidi(), what + "accepts MIDI");
            checkBuses (loaded.format, *plugin);
            checkParameters (loaded.format, *plugin);

            check (renderBlocksOf (*plugin, sampleRate, 512, 200), what + "200 blocks at " + juce::String (sampleRate) + " are finite");
            check (renderBlocksOf (*plugin, sampleRate, 37, 200), what + "200 odd-sized blocks are finite");

            // State round trip through a second instance, as the host stores it.
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            check (state.getSize() > 0, what + "state is not empty");

            auto second = createInstance (formats, loaded.description, sampleRate, 512);
            if (second != nullptr)
            {
                second->setStateInformation (state.getData(), (int) state.getSize());
                juce::MemoryBlock restored;
                second->getStateInformation (restored);
                check (restored == state, what + "state survives a round trip"
                                              + (restored == state ? juce::String()
                                                                   : ":\n    " + stateDifferences (loaded.format, state, restored)));
            }
        }
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                               (unsigned int) buffer.getNumChannels(),
                                                                               32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer)
    {
        // A file that is not there has no stream (the reader must not be given none).
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr || reader->lengthInSamples > (1 << 24))
            return false;
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        return reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    // Largest difference between two renders, or a negative value when they
    // cannot be compared (different shapes).
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return -1.0f;
        float worst = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                const auto d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
                if (! (d <= worst)) // NaN counts as the worst
                    worst = std::isfinite (d) ? d : std::numeric_limits<float>::infinity();
            }
        return worst;
    }

    juce::File pluginSettingsFolder()
    {
        // The plug-in keeps its settings under $XDG_CONFIG_HOME, else ~/.config.
        const auto* xdg = std::getenv ("XDG_CONFIG_HOME");
        const auto configRoot = xdg != nullptr && *xdg != 0 ? juce::File (xdg) : juce::File ("~/.config");
        return configRoot.getChildFile ("Quorvane/Ombrellophone");
    }

    std::unique_ptr<juce::XmlElement> stateDocument (Format format, juce::AudioPluginInstance& plugin)
    {
        const auto block = processorState (format, plugin);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Waits (the plug-in runs its own message thread) until its state
    // document satisfies the condition and reads the same twice 200 ms
    // apart (a load names its sample folder in the state as soon as it has
    // found it, while what it writes into the tree may still be on its way
    // to the message thread); gives up after 15 s.
    std::unique_ptr<juce::XmlElement> waitForState (Format format, juce::AudioPluginInstance& plugin,
                                                    const std::function<bool (const juce::XmlElement&)>& ready)
    {
        const auto end = juce::Time::getMillisecondCounter() + 15000;
        std::unique_ptr<juce::XmlElement> previous;
        for (;;)
        {
            auto xml = stateDocument (format, plugin);
            const bool isReady = xml != nullptr && ready (*xml);
            if ((isReady && previous != nullptr && previous->isEquivalentTo (xml.get(), false))
                || juce::Time::getMillisecondCounter() > end)
                return xml;
            previous = isReady ? std::move (xml) : nullptr;
            juce::Thread::sleep (isReady ? 200 : 20);
        }
    }

    // Waits (up to 15 s) until the host sees the one program under this name.
    bool waitForProgram (Format format, juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        const auto end = juce::Time::getMillisecondCounter() + 15000;
        for (;;)
        {
            const auto programs = programNames (format, plugin);
            if (programs.size() == 1 && programs[0] == name)
                return true;
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (20);
        }
    }

    // A preset loaded in one instance comes back, with its per-instance
    // settings, in a fresh instance given that instance's state: the default
    // bundle of the sample-library folder opens in the first instance; the
    // second, made with other global settings, restores the saved state.
    // Both then render the same, audible, audio from the same MIDI (random
    // velocity stays off among the settings: it would make them differ).
    void checkPresetStateRoundTrip (juce::AudioPluginFormatManager& formats, const Loaded& loaded)
    {
        const auto what = formatName (loaded.format) + ": preset state: ";
        const int failuresBefore = failures, passesBefore = passes;
        const auto folder = pluginSettingsFolder();
        const auto settings = folder.getChildFile ("Ombrellophone.xml");
        const auto bundle = folder.getChildFile ("Sample Libraries/Tarnwell.obbundle");
        folder.createDirectory();
        juce::MemoryBlock previous;
        const bool hadSettings = settings.loadFileAsData (previous);

        bundle.createDirectory();
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.0627f));
        check (writeWav (bundle.getChildFile ("Samples/tone.wav"), tone, 44100.0), what + "sample written");
        bundle.getChildFile ("five.scl").replaceWithText ("! five.scl\nfive\n5\n240.\n480.\n720.\n960.\n2/1\n");
        bundle.getChildFile ("Piano.obpreset").replaceWithText (
            R"(<Ombrellophone tuningSclFile="five.scl"><ui><tab><labeled-knob label="Cutoff"/></tab></ui>)"
            R"(<groups><group><sample path="Samples/tone.wav" rootNote="60" loNote="0" hiNote="127"/></group></groups></Ombrellophone>)");

        settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="velocityPreprocessorOutLow" val="10"/><VALUE name="velocityPreprocessorOutHigh" val="110"/>
<VALUE name="velocityPreprocessorDrive" val="5"/><VALUE name="mpePressureSensitivity" val="40.0"/>
<VALUE name="mpeTimbreSensitivity" val="-20.0"/></PROPERTIES>)");

        juce::MemoryBlock saved;
        juce::AudioBuffer<float> renderA, renderB;
        std::unique_ptr<juce::XmlElement> first;
        {
            auto a = createInstance (formats, loaded.description, renderSampleRate, renderBlockSize);
            check (a != nullptr, what + "first instance");
            if (a == nullptr)
                return;
            first = waitForState (loaded.format, *a, [] (const juce::XmlElement& x)
            {
                return x.getStringAttribute ("_presetName") == "Piano" && x.hasAttribute ("_samplePath");
            });
            check (first != nullptr && first->getStringAttribute ("_presetName") == "Piano",
                   what + "the default bundle's preset loads in the first instance");
            checkNamesShown (loaded.format, *a, "preset state: after loading a preset with one control",
                             { { 2, "Cutoff" } }, "Piano");
            saved = processorState (loaded.format, *a);
            check (waitUntilSounding (*a, renderSampleRate, renderBlockSize), what + "the first instance sounds");
            check (renderBlocksOf (*a, renderSampleRate, renderBlockSize, 100, &renderA), what + "first render is finite");
        }

        // The second instance starts from other settings and no default bundle.
        settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES/>)");
        // Without its preset the bundle cannot open by itself: what loads is the state.
        bundle.getChildFile ("Piano.obpreset").deleteFile();

        auto b = createInstance (formats, loaded.description, renderSampleRate, renderBlockSize);
        check (b != nullptr, what + "second instance");
        if (b != nullptr && first != nullptr)
        {
            setProcessorState (loaded.format, *b, saved);
            // Until its restore has built the preset the plug-in hands back the
            // state it was given: the program's name tells the restore is done.
            check (waitForProgram (loaded.format, *b, "Piano"), what + "the restore names the program");
            auto restored = waitForState (loaded.format, *b, [] (const juce::XmlElement& x)
            {
                return x.getStringAttribute ("_presetName") == "Piano" && x.hasAttribute ("_samplePath");
            });
            check (restored != nullptr && restored->getStringAttribute ("_presetName") == "Piano",
                   what + "the preset comes back in a fresh instance");
            if (restored != nullptr)
            {
                for (const char* name : { "_libraryUrl", "_libraryCanonicalUrl", "_tuningSclFile", "_tuningA69Frequency",
                                          "_velocityPreprocessorOutLow", "_velocityPreprocessorOutHigh",
                                          "_velocityPreprocessorDrive", "_mpePressureSensitivity", "_mpeTimbreSensitivity" })
                    check (restored->getStringAttribute (name) == first->getStringAttribute (name),
                           what + name + " comes back (" + first->getStringAttribute (name) + ", got "
                               + restored->getStringAttribute (name) + ")");
                check (restored->getStringAttribute ("_velocityPreprocessorOutLow") == "10",
                       what + "the per-instance velocity setting wins over the global settings");
                check (restored->getStringAttribute ("_tuningSclFile").endsWith ("five.scl"), what + "the scale file comes back");
                check (restored->getNumChildElements() == first->getNumChildElements()
                           && restored->getChildByName ("groups") != nullptr
                           && restored->getChildByName ("groups")->isEquivalentTo (first->getChildByName ("groups"), false),
                       what + "the same preset tree comes back");
            }
            checkNamesShown (loaded.format, *b, "preset state: after restoring it", { { 2, "Cutoff" } }, "Piano");
            // The samples may still be loading when the restore has named the program.
            check (waitUntilSounding (*b, renderSampleRate, renderBlockSize), what + "the second instance sounds");
            check (renderBlocksOf (*b, renderSampleRate, renderBlockSize, 100, &renderB), what + "second render is finite");
            check (renderA.getMagnitude (0, renderA.getNumSamples()) > 1.0e-3f, what + "the preset sounds");
            const auto diff = maxDifference (renderA, renderB);
            check (diff >= 0.0f && diff <= renderTolerance,
                   what + "both instances render the same audio (largest difference " + juce::String (diff) + ")");

            // A host empties the plug-in with a state that holds no preset:
            // the preset goes, and with it the names it gave.
            juce::MemoryBlock empty;
            juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Ombrellophone"), empty);
            setProcessorState (loaded.format, *b, empty);
            check (waitForProgram (loaded.format, *b, "Default"), what + "the restore of the empty state names the program");
            auto emptied = waitForState (loaded.format, *b, [] (const juce::XmlElement& x)
            {
                return x.getStringAttribute ("_presetName").isEmpty();
            });
            check (emptied != nullptr && emptied->getStringAttribute ("_presetName").isEmpty(),
                   what + "a state without a preset empties the instance");
            checkNamesShown (loaded.format, *b, "preset state: after the preset was unloaded", {}, "Default");
        }
        b.reset();

        bundle.deleteRecursively();
        std::cout << what << (passes - passesBefore) << " passed, " << (failures - failuresBefore) << " failed" << std::endl;
        if (hadSettings)
            settings.replaceWithData (previous.getData(), previous.getSize());
        else
            settings.deleteFile();
    }

    void checkAcrossFormats (juce::AudioPluginFormatManager& formats, const Loaded& vst3, const Loaded& vst2,
                             const juce::File& renderDir, const juce::File& referenceDir)
    {
        auto a = createInstance (formats, vst3.description, renderSampleRate, renderBlockSize);
        auto b = createInstance (formats, vst2.description, renderSampleRate, renderBlockSize);
        check (a != nullptr && b != nullptr, "both formats create an instance for the comparison");
        if (a == nullptr || b == nullptr)
            return;

        // One processor behind both wrappers: the same parameter values and
        // texts, by default and after the host sets them.
        const auto& pa = a->getParameters();
        const auto& pb = b->getParameters();
        if (pa.size() >= 34 && pb.size() >= 34)
        {
            for (int i = 0; i < 34; ++i)
            {
                const auto textA = pa[i]->getCurrentValueAsText();
                const auto textB = pb[i]->getCurrentValueAsText();
                check (std::abs (pa[i]->getValue() - pb[i]->getValue()) < 1.0e-6f && textA == textB,
                       "parameter " + juce::String (i) + " has the same default in both formats (\""
                           + textA + "\" and \"" + textB + "\")");
            }

            // A VST2 host reads back the value the processor snapped to its
            // step; a VST3 host keeps the value it sent: they differ by less
            // than half the coarsest step (0.01), and the texts agree.
            for (int i = 0; i < 34; ++i)
            {
                const auto value = (float) ((i * 7) % 34) / 33.0f;
                pa[i]->setValue (value);
                pb[i]->setValue (value);
            }
            for (int i = 0; i < 34; ++i)
            {
                const auto textA = pa[i]->getCurrentValueAsText();
                const auto textB = pb[i]->getCurrentValueAsText();
                check (std::abs (pa[i]->getValue() - pb[i]->getValue()) <= 0.005f && textA == textB,
                       "parameter " + juce::String (i) + " has the same value and text in both formats once set (\""
                           + textA + "\" and \"" + textB + "\", " + juce::String (pa[i]->getValue(), 7)
                           + " and " + juce::String (pb[i]->getValue(), 7) + ")");
            }
        }

        // Same processor state, and each format reads the other's. Until a
        // preset is loaded the preset name is the product's name with the
        // wrapper's: that alone may differ.
        const auto stateA = processorState (Format::vst3, *a);
        const auto stateB = processorState (Format::vst2, *b);
        const auto textA = stateTextWithoutPresetName (stateA), textB = stateTextWithoutPresetName (stateB);
        check (textA.isNotEmpty() && textA == textB, "both formats hand over the same processor state ("
                   + juce::String ((int) stateA.getSize()) + " and " + juce::String ((int) stateB.getSize()) + " bytes)");
        if (textA != textB)
            std::cerr << "  " << textA << "\n  " << textB << std::endl;

        check (restoresState (Format::vst3, *a, stateB), "the VST3 plug-in restores a VST2 plug-in's state");
        check (restoresState (Format::vst2, *b, stateA), "the VST2 plug-in restores a VST3 plug-in's state");

        // Same audio from the same MIDI.
        juce::AudioBuffer<float> renderA, renderB;
        check (renderBlocksOf (*a, renderSampleRate, renderBlockSize, renderBlocks, &renderA), "VST3 render is finite");
        check (renderBlocksOf (*b, renderSampleRate, renderBlockSize, renderBlocks, &renderB), "VST2 render is finite");
        const auto diff = maxDifference (renderA, renderB);
        check (diff >= 0.0f && diff <= renderTolerance, "both formats render the same audio (largest difference " + juce::String (diff) + ")");

        if (renderDir != juce::File())
        {
            check (writeWav (renderDir.getChildFile ("vst3.wav"), renderA, renderSampleRate), "VST3 render written");
            check (writeWav (renderDir.getChildFile ("vst2.wav"), renderB, renderSampleRate), "VST2 render written");
            check (renderDir.getChildFile ("state.bin").replaceWithData (stateB.getData(), stateB.getSize()), "state written");
        }

        if (referenceDir != juce::File())
        {
            const auto what = "reference build " + referenceDir.getFullPathName() + ": ";
            for (auto [name, render] : { std::pair { "vst3.wav", &renderA }, std::pair { "vst2.wav", &renderB } })
            {
                juce::AudioBuffer<float> reference;
                const bool read = readWav (referenceDir.getChildFile (name), reference);
                check (read, what + name + " is readable (that build's host test writes it)");
                if (read)
                {
                    const auto d = maxDifference (*render, reference);
                    check (d >= 0.0f && d <= renderTolerance,
                           what + name + " matches this build's render (largest difference " + juce::String (d) + ")");
                }
            }

            juce::MemoryBlock referenceState;
            const bool read = referenceDir.getChildFile ("state.bin").loadFileAsData (referenceState);
            check (read && referenceState.getSize() > 0, what + "state.bin is readable");
            if (read && referenceState.getSize() > 0)
            {
                check (referenceState == stateB, what + "its state is the same, byte for byte");
                check (restoresState (Format::vst3, *a, referenceState), what + "the VST3 plug-in restores its state");
                check (restoresState (Format::vst2, *b, referenceState), what + "the VST2 plug-in restores its state");
            }
        }
    }

    int compareRenders (const juce::String& pathA, const juce::String& pathB)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        juce::AudioBuffer<float> a, b;
        if (! readWav (cwd.getChildFile (pathA), a) || ! readWav (cwd.getChildFile (pathB), b))
        {
            std::cerr << "Could not read " << pathA << " or " << pathB
                      << " (the render of the other build is made by that build's host test)" << std::endl;
            return 1;
        }
        const auto diff = maxDifference (a, b);
        if (diff < 0.0f)
        {
            std::cerr << "The renders differ in shape: " << a.getNumChannels() << "x" << a.getNumSamples()
                      << " and " << b.getNumChannels() << "x" << b.getNumSamples() << std::endl;
            return 1;
        }
        std::cout << "largest difference " << diff << " over " << a.getNumSamples() << " frames" << std::endl;
        if (diff > renderTolerance)
        {
            std::cerr << "FAILED: the renders differ by more than " << renderTolerance << std::endl;
            return 1;
        }
        return 0;
    }

    void pointHomeAtScratch()
    {
        if (auto* scratch = std::getenv ("OB_SCRATCH"))
        {
            juce::File root (scratch);
            root.getChildFile ("config").createDirectory();
            root.getChildFile ("tmp").createDirectory();
            setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
            setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        }
    }

    int usage()
    {
        std::cerr << "usage: ob_plugin_host --vst3 PATH/Ombrellophone.vst3 --vst2 PATH/Ombrellophone.so\n"
                     "                      [--render-dir DIR] [--reference-dir DIR] [--sessions [--editor]] [--outputs]\n"
                     "                      [--churn N [--editor]] [--project N [--one-by-one] [--editor]]\n"
                     "                      [--window vst3|vst2] [--locale NAME]\n"
                     "       ob_plugin_host --compare A.wav B.wav" << std::endl;
        return 2;
    }
}

using namespace obhost;

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() == 3 && args[0] == "--compare")
        return compareRenders (args[1], args[2]);

    // --sessions: only the host-session checks; with --editor, only the
    // editor's (under a display).
    const bool sessions = args.contains ("--sessions"), withEditor = args.contains ("--editor");
    args.removeString ("--sessions");
    args.removeString ("--editor");
    const bool outputs = args.contains ("--outputs");
    args.removeString ("--outputs");
    int churnRounds = 0;
    if (const int at = args.indexOf ("--churn"); at >= 0 && at + 1 < args.size())
    {
        churnRounds = args[at + 1].getIntValue();
        args.removeRange (at, 2);
        if (churnRounds <= 0)
            return usage();
    }

    int projectInstances = 0;
    const bool oneByOne = args.contains ("--one-by-one");
    args.removeString ("--one-by-one");
    if (const int at = args.indexOf ("--project"); at >= 0 && at + 1 < args.size())
    {
        projectInstances = args[at + 1].getIntValue();
        args.removeRange (at, 2);
        if (projectInstances <= 0)
            return usage();
    }

    juce::String windowFormat;
    if (const int at = args.indexOf ("--window"); at >= 0 && at + 1 < args.size())
    {
        windowFormat = args[at + 1];
        args.removeRange (at, 2);
        if (windowFormat != "vst3" && windowFormat != "vst2")
            return usage();
    }

    if (const int at = args.indexOf ("--locale"); at >= 0 && at + 1 < args.size())
    {
        const auto locale = args[at + 1];
        args.removeRange (at, 2);
        if (std::setlocale (LC_ALL, locale.toRawUTF8()) == nullptr)
        {
            std::cout << "the locale " << locale << " is not installed: skipped" << std::endl;
            return 77;
        }
        std::cout << "host locale: " << locale << std::endl;
    }

    juce::String vst3Path, vst2Path, renderPath, referencePath;
    for (int i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--vst3")                vst3Path = args[i + 1];
        else if (args[i] == "--vst2")           vst2Path = args[i + 1];
        else if (args[i] == "--render-dir")     renderPath = args[i + 1];
        else if (args[i] == "--reference-dir")  referencePath = args[i + 1];
        else return usage();
    }
    if (args.size() % 2 != 0 || vst3Path.isEmpty() || vst2Path.isEmpty())
        return usage();

    pointHomeAtScratch();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    checkVst2BinaryInterface (juce::File::getCurrentWorkingDirectory().getChildFile (vst2Path).getFullPathName());

    Loaded vst3, vst2;
    const bool haveVst3 = findPlugin (formats, Format::vst3, vst3Path, vst3);
    const bool haveVst2 = findPlugin (formats, Format::vst2, vst2Path, vst2);

    const bool window = windowFormat.isNotEmpty();
    if (window)
    {
        if (windowFormat == "vst3" ? haveVst3 : haveVst2)
            showEditorWindow (formats, windowFormat == "vst3" ? vst3 : vst2);
    }
    else if (projectInstances > 0)
    {
        if (haveVst3 && haveVst2)
            checkHostProject (formats, vst3, vst2, projectInstances, withEditor, oneByOne);
    }
    else if (churnRounds > 0)
    {
        for (const auto* loaded : { haveVst3 ? &vst3 : nullptr, haveVst2 ? &vst2 : nullptr })
            if (loaded != nullptr)
                checkInstanceChurn (formats, *loaded, churnRounds, withEditor);
    }
    else if (outputs)
    {
        for (const auto* loaded : { haveVst3 ? &vst3 : nullptr, haveVst2 ? &vst2 : nullptr })
            if (loaded != nullptr)
                checkRoutedOutputs (formats, *loaded);
    }
    else if (sessions)
    {
        for (const auto* loaded : { haveVst3 ? &vst3 : nullptr, haveVst2 ? &vst2 : nullptr })
            if (loaded != nullptr)
                checkHostSessions (formats, *loaded, withEditor);
    }
    else if (haveVst3)
    {
        checkOneFormat (formats, vst3);
        checkControllersReachProcessor (formats, vst3);
        checkPresetStateRoundTrip (formats, vst3);
    }
    if (haveVst2 && ! sessions && ! outputs && churnRounds == 0 && projectInstances == 0 && ! window)
    {
        checkOneFormat (formats, vst2);
        checkControllersReachProcessor (formats, vst2);
        checkPresetStateRoundTrip (formats, vst2);
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto renderDir = renderPath.isEmpty() ? juce::File() : cwd.getChildFile (renderPath);
    const auto referenceDir = referencePath.isEmpty() ? juce::File() : cwd.getChildFile (referencePath);
    if (haveVst3 && haveVst2 && ! sessions && ! outputs && churnRounds == 0 && projectInstances == 0 && ! window)
        checkAcrossFormats (formats, vst3, vst2, renderDir, referenceDir);

    if (hostViewFolder != juce::File())
        hostViewFolder.deleteRecursively();

    std::cout << "Ombrellophone host check (" << (sizeof (void*) * 8) << "-bit): "
              << passes << " passed, " << failures << " failed" << std::endl;
    return failures == 0 ? 0 : 1;
}
