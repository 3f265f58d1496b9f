/*
 * Runs a sample-playing plug-in between the host and its engine. Each audio block passes through
 * processPiece: tempo, on-screen keys, note bindings, sequences and pitch bend shape the MIDI,
 * then the sampler and the limiter fill the buffer. On the message thread, a preset load pairs
 * host parameters with tree nodes in parameterMappings, and changes travel both ways between them,
 * with a flag that stops echoes. MIDI learn edits the same tree through the undo manager. Settings
 * are read from the user's file, clamped, and handed to the sampler or cached in flags that the
 * audio thread reads.
 */
#include "processor/OBAudioProcessor.h"
#include "model/OBAsciiCase.h"
#include "model/OBPresetValues.h"
#include "processor/OBAudioParameterFloat.h"
#include "processor/OBLogger.h"
#include "processor/OBSettingsKeys.h"
#include "model/OBIdentifiers.h"
#include "model/OBSharedTables.h"
#include "model/OBValueHelpers.h"
#include "shell/OBAudioProcessorEditor.h"

namespace
{
    // Event codes of the records the processor posts to the message thread.
    enum ProcessorEvent { hostParameterEvent = 101, learnControllerEvent };

    // The exponent range of the MPE sensitivities: 0.001..20, centre 1.
    juce::NormalisableRange<double> makeSensitivityExponentRange()
    {
        // The skew places the centre at the middle of the travel. With (1 - 0.001) / (20 - 0.001)
        // = 0.04995, log (0.5) / log (0.04995) is about 0.231, and a proportion of 0.5 raised to 1
        // / 0.231 gives 0.04995 again, which is the value 1.
        constexpr double low = 0.001, high = 20.0, centre = 1.0;
        const auto skew = std::log (0.5) / std::log ((centre - low) / (high - low));
        return { low, high, 0.001, skew };
    }

    // A test note is randomNotesBase + 12 * octave + step with octave from 0 to 3, so the lowest
    // candidate octave starts at note 36 and the highest at note 72.
    constexpr int randomNotesChannel = 1;
    constexpr int randomNotesBase = 36;
    constexpr int randomNotesOctaves = 4;
    // Random draws before the note choice falls back to a scan of every candidate.
    constexpr int randomNotesMaxDraws = 64;
}

// Turns the parameter's linear gain into decibels: 1 gives 0, 4 gives about 12.04. The text is cut
// to the length the host asks for, and a negative length counts as 0 and yields an empty text.
juce::String OBAudioProcessor::mainVolumeToText (float value, int maximumLength)
{
    // Zero has no logarithm, so silence is shown as -100; a NaN fails the comparison and takes the
    // same branch. The next line holds very small gains to the same floor.
    auto dB = value > 0.0f ? 20.0 * std::log10 ((double) value) : -100.0;
    dB = juce::jmax (-100.0, dB);
    return juce::String (dB).substring (0, juce::jmax (0, maximumLength));
}

// "-inf" (or "-∞") is how hosts and meters write the level of silence.
float OBAudioProcessor::mainVolumeFromText (const juce::String& text)
{
    // The inverse of mainVolumeToText: 6 dB gives 10 to the power 0.3, about 1.995. Everything
    // down at the -100 floor, minus infinity included, becomes a gain of exactly 0, so the text of
    // a silent parameter reads back as silence. A text without a number reads as 0 dB, which is a
    // gain of 1.
    const auto dB = OBAudioParameterFloat::readTypedNumber (text);
    return dB > -100.0 ? (float) std::pow (10.0, dB * 0.05) : 0.0f;
}

juce::AudioProcessor::BusesProperties OBAudioProcessor::makeBusesProperties()
{
    // The main output is bus 0 and starts enabled; the aux outputs follow as buses 1 and up and
    // start disabled until the host turns them on. mapHostOutputs depends on this order, because
    // it gives bus n the sampler channels 2n and 2n + 1.
    auto buses = BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i <= OBProcessorConfig::numAuxOutputBuses; ++i)
        buses = buses.withOutput ("Aux Output " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

int OBAudioProcessor::chooseStoreStartDelay (bool hostIsAbletonLive)
{
    return hostIsAbletonLive ? OBProcessorConfig::storeStartDelayLiveMs : OBProcessorConfig::storeStartDelayMs;
}

//==============================================================================
OBAudioProcessor::OBAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      sampler (*this, instrument, engineStatus, tuningManager, tempoManager),
      stateHolder (*this, nullptr, OBProcessorConfig::stateTreeType, {}),
      instrument (*this, undoManager, stateHolder.state),
      fileManager (*this, globalSettings, database),
      sequenceManager (tempoManager, instrument),
      sensitivityExponentRange (makeSensitivityExponentRange())
{
    // Without a random seed the generator would repeat the same sequence of test notes in each
    // session.
    random.setSeedRandomly();
    randomNotesOn = false;
    sampleFolders.setStateTreeSource ([this] { return getStateTree(); });

    OBLogger::acquireInstance();
    OBLogger::logDebug ("OBAudioProcessor constructor called.");

    storeStartDelay = chooseStoreStartDelay (juce::PluginHostType().isAbletonLive());
    OBLifecycleTrace::record ("hostDetected");

    // The parameters must exist before a preset can be mapped onto them:
    // updateHostParametersFromUI fetches them by index without a check, so this has to come before
    // the file manager is initialised.
    createHostParameters();
    OBLifecycleTrace::record ("hostParameters");

    // The engine gets its settings before the sampler is rebuilt further down. This call also
    // fetches the settings file and registers this object as its change listener.
    applyGlobalSettings();
    OBLifecycleTrace::record ("applySettings");

    creationTime = juce::Time::getMillisecondCounter();
    OBLifecycleTrace::record ("creationTime");

    // WAV, AIFF, FLAC and Ogg Vorbis (there is no Windows Media format here).
    audioFormats.registerFormat (new juce::WavAudioFormat(), true);
    // The second argument marks JUCE's default format. A format manager has one default, which is
    // WAV here, so the remaining registrations pass false.
    audioFormats.registerFormat (new juce::AiffAudioFormat(), false);
    audioFormats.registerFormat (new juce::FlacAudioFormat(), false);
    audioFormats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    OBLifecycleTrace::record ("audioFormats");

    sampler.addListener (this);
    OBLifecycleTrace::record ("samplerListener");
    instrument.createChildTreesNow();
    OBLifecycleTrace::record ("childTrees");
    // Listening starts after the child trees have been made, so that creating them does not run
    // valueTreePropertyChanged.
    stateHolder.state.addListener (this);
    OBLifecycleTrace::record ("treeListener");
    sampler.rebuildFromInstrument();
    OBLifecycleTrace::record ("busChains");

    fileManager.initialise();
    OBLifecycleTrace::record ("fileManagerInitialised");

    // The timer starts last, when everything its callback touches has been set up. Its first job
    // is to wait for the moment to start the store client.
    startTimer (OBProcessorConfig::timerPeriodMs);
    OBLifecycleTrace::record ("timerStarted");
}

OBAudioProcessor::~OBAudioProcessor()
{
    // The flag comes first: a timer callback that still gets through sees it and returns before it
    // touches the store client or the keyboard state.
    shuttingDown = true;
    stopTimer();
    OBLifecycleTrace::record ("shutdownBegins");

    onlineManager.prepareForShutdown();
    OBLifecycleTrace::record ("storeClientDetached");

    // The loading thread works on members of this object, so it has to end before they are
    // destroyed. The timeout bounds how long closing the plug-in can wait for it.
    fileManager.stopLoadingThread (OBProcessorConfig::loadingThreadStopTimeoutMs);
    OBLifecycleTrace::record ("loadingThreadStopped");

    // Pairs with acquireInstance in the constructor.
    OBLogger::deleteInstance();
    OBLifecycleTrace::record ("loggerDeleted");

    // Nothing may call back into a half-destroyed processor while the members go.
    if (userSettings != nullptr)
        userSettings->removeChangeListener (this);
    // The constructor added this object to the tree and to the sampler; both are still alive at
    // this point, so the registrations can be taken back.
    stateHolder.state.removeListener (this);
    sampler.removeListener (this);

    // The tempo manager goes before the sampler, and the delays in the
    // sampler's effect chains unregister from it when they are deleted.
    sampler.releaseEffects();
}

void OBAudioProcessor::createHostParameters()
{
    // The order of creation fixes the meaning of the indices: 0 is the main volume, 1 the main
    // tuning, and the generic parameters start at 2. hostParameters is filled in step with
    // addParameter, so the index that parameterValueChanged receives from the framework is also
    // the index into hostParameters. Both additions must stay paired.
    auto* mainVolume = new OBAudioParameterFloat ({ "mainVolume", 1 }, "Main Volume",
                                                  { 0.0f, 4.0f, 0.0000001f }, 1.0f, "dB",
                                                  mainVolumeToText, mainVolumeFromText);
    // addParameter passes ownership to the framework, which deletes the parameter together with
    // the processor.
    addParameter (mainVolume);
    hostParameters.add (mainVolume);

    auto* mainTuning = new OBAudioParameterFloat ({ "mainTuning", 1 }, "Main Tuning",
                                                  { -36.0f, 36.0f, 0.01f }, 0.0f, "semitones");
    addParameter (mainTuning);
    hostParameters.add (mainTuning);

    for (int i = 0; i < OBProcessorConfig::numGenericParameters; ++i)
    {
        // Hosts store automation under the ID, so the zero-padded form (param000, param001 and so
        // on) must not change between builds. The display name counts from the whole list instead:
        // the first generic parameter is created when two exist already and is called "Parameter
        // 3".
        auto* p = new OBAudioParameterFloat ({ "param" + juce::String (i).paddedLeft ('0', 3), 1 },
                                             fallbackParameterName (hostParameters.size()),
                                             { 0.0f, 1.0f, 0.01f }, 0.0f, {});
        addParameter (p);
        hostParameters.add (p);
    }
}

const juce::String OBAudioProcessor::getName() const
{
    return OBProcessorConfig::productName;
}

juce::String OBAudioProcessor::getProductNameAndVersion() const
{
    return juce::String (OBProcessorConfig::productName) + " " + OBProcessorConfig::productVersion
         + " (" + juce::AudioProcessor::getWrapperTypeDescription (wrapperType) + ")";
}

//==============================================================================
void OBAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    sampler.prepareToPlay (sampleRate, maximumBlockSize);
    // Preparing ends the voices (the sampler takes the rate again), and the
    // sequences that play into them stop with them: a host that suspended
    // us while a key held a sequence may never send that key's note-off.
    sequenceManager.stopAllSequencesAtNextBlock();

    // While a load is reading, the engine's buffers are left alone; processPiece does not call the
    // sampler during that time either.
    if (! fileManager.getLoadState().reading.load())
        initialiseBuffersIfNeeded();

    // Every bus the host may turn on is limited, also one it turns on
    // without preparing us again.
    outputLimiter.prepare (sampleRate, maximumBlockSize, 2 * OBProcessorConfig::numOutputBuses);
    tempoManager.setSampleRate (sampleRate);

    // Room for the note filter's copy of a busy block.
    filteredMidi.ensureSize (4096);
    // ensureSize counts bytes, not events. A short message takes about nine bytes in a MidiBuffer,
    // so 4096 bytes hold some 450 of them before the audio thread would have to allocate.
    pieceMidi.ensureSize (4096);
    piecesMidiOut.ensureSize (4096);
    keyboardMidi.ensureSize (4096);
    // The longest piece renderAudioRoad passes on from now on. samplerOutputs is given the same
    // length below, and renderIntoHostLayout relies on that.
    preparedBlockSize = maximumBlockSize;

    bypassFade.reset (sampleRate, OBProcessorConfig::bypassFadeSeconds);
    // The first block after preparing takes its gain at once. Otherwise playback would begin with
    // a fade that no change of the bypass called for.
    bypassFadeStartsAtTarget = true;

    samplerOutputs.setSize ((int) hostChannelOfSamplerChannel.size(), juce::jmax (1, maximumBlockSize));
    // Cleared before mapping, not after: a layout change that arrives while the mapping runs sets
    // the flag again, and the next block maps once more.
    hostLayoutChanged = false;
    mapHostOutputs();
}

void OBAudioProcessor::processorLayoutsChanged()
{
    // Some hosts turn buses on and off while we play (the framework's VST3
    // wrapper takes the new layout at once): the next block maps it.
    hostLayoutChanged = true;
}

void OBAudioProcessor::mapHostOutputs()
{
    // Finds, for each sampler channel, the channel of the host's buffer it belongs in, or -1 when
    // the bus is off or has no such side. The sampler numbers two channels for each bus, whether
    // the host uses them or not, while the host's buffer packs the enabled buses together.
    hostLayoutDiffersFromSampler = false;
    const int hostChannels = getTotalNumOutputChannels();
    for (int bus = 0; bus < OBProcessorConfig::numOutputBuses; ++bus)
    {
        const auto* b = getBus (false, bus);
        const int busChannels = b != nullptr && b->isEnabled() ? juce::jmin (2, b->getNumberOfChannels()) : 0;
        for (int side = 0; side < 2; ++side)
        {
            const int samplerChannel = 2 * bus + side;
            const int host = side < busChannels ? getChannelIndexInProcessBlockBuffer (false, bus, side) : -1;
            hostChannelOfSamplerChannel[(size_t) samplerChannel] = host;
            // The place this channel has when the sampler writes straight into the host's buffer.
            // With a mono main output and one stereo aux, the host has 3 channels: sampler
            // channels 0 to 3 belong at 0, -1, 1 and 2, but direct writing would put them at 0, 1,
            // 2 and -1, so the layouts differ. With just a stereo main output both lists agree,
            // and the detour through samplerOutputs is skipped.
            const int consecutive = samplerChannel < hostChannels ? samplerChannel : -1;
            hostLayoutDiffersFromSampler = hostLayoutDiffersFromSampler || host != consecutive;
        }
    }
}

void OBAudioProcessor::renderIntoHostLayout (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    // Blocks longer than the prepared size arrive here in pieces of it.
    if (numSamples > preparedBlockSize.load())
        return;
    // The last argument keeps the memory that prepareToPlay allocated, so a block up to the
    // prepared size changes the length without allocating on the audio thread. The contents are
    // not kept, which is why the buffer is cleared next.
    samplerOutputs.setSize (samplerOutputs.getNumChannels(), numSamples, false, false, true);
    samplerOutputs.clear();
    sampler.renderNextBlock (samplerOutputs, midi, 0, numSamples);
    for (size_t channel = 0; channel < hostChannelOfSamplerChannel.size(); ++channel)
    {
        // An index of -1, or one beyond the buffer the host passed, is skipped. Host channels that
        // receive no copy stay silent because processPiece cleared the buffer beforehand.
        const int host = hostChannelOfSamplerChannel[channel];
        if (juce::isPositiveAndBelow (host, buffer.getNumChannels()))
            buffer.copyFrom (host, 0, samplerOutputs, (int) channel, 0, numSamples);
    }
}

void OBAudioProcessor::releaseResources() {}

void OBAudioProcessor::reset()
{
    sampler.silenceAll();
    sequenceManager.stopAllSequencesAtNextBlock();
}

void OBAudioProcessor::memoryWarningReceived()
{
    fileManager.unloadPreset (true, true);
    listeners.call ([] (Listener& l) { l.lowMemoryWarning(); });
}

void OBAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The block is rendered in full before the fade is applied. The bypassed version does the
    // same, so voices, sequences and held notes advance alike in both and the sound picks up at
    // the right place when the bypass ends.
    renderAudioRoad (buffer, midi);
    applyBypassFade (buffer, false);
}

void OBAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The framework's default would leave the sampler uncalled: notes
    // released meanwhile would sound on when the bypass ends.
    renderAudioRoad (buffer, midi);
    applyBypassFade (buffer, true);
}

void OBAudioProcessor::applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // The gain aims at 0 while bypassed and at 1 otherwise. Setting the same target again on each
    // block does not restart a ramp that is under way, so one ramp can stretch over several
    // blocks.
    const auto target = bypassed ? 0.0f : 1.0f;
    if (bypassFadeStartsAtTarget.exchange (false))
        bypassFade.setCurrentAndTargetValue (target);
    else
        bypassFade.setTargetValue (target);

    // Outside a ramp no multiplication is needed: a bypassed block is cleared as a whole, an
    // active one passes unchanged.
    if (! bypassFade.isSmoothing())
    {
        if (bypassed)
            buffer.clear();
        return;
    }

    const auto channels = buffer.getNumChannels();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Fetched once per sample frame and shared by all channels. Fetching it inside the channel
        // loop would advance the ramp several times per frame and give the channels different
        // gains.
        const auto gain = bypassFade.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }
}

void OBAudioProcessor::renderAudioRoad (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    OBLogger::markAudioThread();
    juce::ScopedNoDenormals noDenormals;

    // Hosts may send a longer block than prepareToPlay announced (some do
    // when they render offline or change the buffer size on the fly). The
    // modulation data holds steps for the announced block only (past them a
    // voice would hear no modulation) and the effects are prepared for that
    // length, so a longer block is rendered in pieces of the announced size,
    // each with its MIDI.
    const auto numSamples = buffer.getNumSamples();
    // The size is 0 or less as long as nothing has been prepared; the block then goes through
    // whole, since pieces of that length would never reach its end.
    const auto pieceSize = preparedBlockSize.load();
    if (pieceSize <= 0 || numSamples <= pieceSize)
    {
        processPiece (buffer, midi);
        return;
    }

    piecesMidiOut.clear();
    // A block of 1200 samples with a prepared size of 512 is rendered as 512, 512 and 176 samples.
    for (int start = 0; start < numSamples; start += pieceSize)
    {
        const auto length = juce::jmin (pieceSize, numSamples - start);
        // This buffer refers to the host's own memory from the start position on, so what a piece
        // renders is already in place and nothing is copied back.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        pieceMidi.clear();
        // The shift by -start makes positions relative to the piece: with start at 512, an event
        // at 600 arrives at 88. After processing, adding start to the piece's outgoing events
        // restores their place in the whole block.
        pieceMidi.addEvents (midi, start, length, -start);
        processPiece (piece, pieceMidi);
        piecesMidiOut.addEvents (pieceMidi, 0, length, start);
    }
    // The outgoing events of the pieces replace the incoming ones. Swapping exchanges the storage
    // instead of copying it, and piecesMidiOut is cleared when it is used next.
    midi.swapWith (piecesMidiOut);
}

void OBAudioProcessor::mergeOnScreenKeyboard (juce::MidiBuffer& midi, int numSamples)
{
    // The keyboards send on their own channel 1; their notes sound on the
    // channel the instrument listens to. In one call (so that no key comes
    // between) the keyboard state takes the block's own notes, which light
    // its keys, and adds its own after them, from the block's end on: those
    // are the ones moved.
    const int span = juce::jmax (1, numSamples);
    // Works on a copy, so the block's own events in midi stay as they are and only the on-screen
    // notes are added to them. A span of at least 1 keeps the ranges valid for an empty block.
    keyboardMidi.clear();
    keyboardMidi.addEvents (midi, 0, span, 0);
    keyboardState.processNextMidiBuffer (keyboardMidi, span, span, true);

    const auto channel = onScreenChannel.load();
    for (const auto metadata : keyboardMidi)
        if (metadata.samplePosition >= span)
        {
            // For a span of 512, a key the keyboard state placed at 700 is a new one and enters
            // the block at 188, on the instrument's channel. An event at 100 came from the block
            // itself and is already in midi.
            auto message = metadata.getMessage();
            message.setChannel (channel);
            midi.addEvent (message, metadata.samplePosition - span);
        }
}

void OBAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto numSamples = buffer.getNumSamples();

    // The order of these steps matters. The tempo comes first so the sequences run at the current
    // one. On-screen keys are merged before the note filter, so they can trigger bindings like
    // played keys. Sequences add their notes after the filter, so those notes neither fire
    // bindings here nor get swallowed. The pitch bend state then sees the complete stream.
    tempoManager.updateFromPlayHead (getPlayHead());
    mergeOnScreenKeyboard (midi, numSamples);
    filterNoteBindings (midi);
    sequenceManager.renderAll (midi, numSamples);
    pitchBendState.processNextMidiBuffer (midi, numSamples);

    // The host's buffer may hold old content. Clearing it also makes the block silent while a load
    // is reading, when the sampler is not called.
    buffer.clear();

    if (hostLayoutChanged.exchange (false))
    {
        mapHostOutputs();
        // The limiter's channels may belong to other buses now.
        outputLimiter.reset();
    }

    // The MIDI steps above and the hand-over below run during a load as well; just the rendering,
    // the limiter and the level readings are skipped.
    if (! fileManager.getLoadState().reading.load())
    {
        if (hostLayoutDiffersFromSampler)
            renderIntoHostLayout (buffer, midi, numSamples);
        else
            sampler.renderNextBlock (buffer, midi, 0, numSamples);
        outputLimiter.processBlock (buffer, midi);

        // The main output's channels: with a mono main output the host's
        // second channel belongs to an aux output.
        const auto mainLevel = [&buffer, numSamples, this] (int side)
        {
            // Sampler channels 0 and 1 are the left and right of the main bus. A side that is
            // mapped to -1 reads as level 0.
            const int channel = hostChannelOfSamplerChannel[(size_t) side];
            return juce::isPositiveAndBelow (channel, buffer.getNumChannels()) && numSamples > 0
                       ? buffer.getMagnitude (channel, 0, numSamples) : 0.0f;
        };
        engineStatus.leftLevel  = mainLevel (0);
        engineStatus.rightLevel = mainLevel (1);
    }

    handMidiToHost (midi);
}

void OBAudioProcessor::handMidiToHost (juce::MidiBuffer& midi)
{
    // While the output is on, the events pass through unchanged and the tables just note what the
    // host has been told: held notes, pedals and bends for each channel. This record makes it
    // possible to end everything properly once the output is switched off.
    if (midiOutputEnabled.load())
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            // Messages without a channel, such as system exclusive, report channel 0 and would
            // turn into index -1 in the tables.
            if (message.getChannel() == 0)
                continue;
            const auto channel = (size_t) message.getChannel() - 1;
            // A note-on with velocity 0 is a release in MIDI; isNoteOn returns false for it, so
            // the note is recorded as no longer held.
            if (message.isNoteOnOrOff())
                notesHeldInHost[channel][(size_t) message.getNoteNumber()] = message.isNoteOn();
            else if (message.isAllNotesOff())
                notesHeldInHost[channel].reset();
            else if (message.isSustainPedalOn() || message.isSustainPedalOff())
                sustainHeldInHost[channel] = message.isSustainPedalOn();
            else if (message.isSostenutoPedalOn() || message.isSostenutoPedalOff())
                sostenutoHeldInHost[channel] = message.isSostenutoPedalOn();
            else if (message.isPitchWheel())
                bendOffCentreInHost[channel] = message.getPitchWheelValue() != 8192;
            else if (message.isResetAllControllers())
            {
                // The MIDI message that resets all controllers lifts the pedals and centres the
                // bend on the receiving side, so the record follows. Held notes are not affected
                // by it.
                sustainHeldInHost[channel] = sostenutoHeldInHost[channel] = false;
                bendOffCentreInHost[channel] = false;
            }
        }
        return;
    }

    // Switched off: the host hears the end of every note it holds, then the
    // pedals that would keep them sounding come up and a bend returns to its
    // centre; from then on it hears nothing.
    midi.clear();
    // Controllers 64 and 66 are the sustain and sostenuto pedals, and 8192 is the centre of the
    // pitch wheel's 0 to 16383. Since the tables are emptied along the way, these messages go out
    // in the first block after the switch and later blocks stay empty.
    for (int channel = 0; channel < (int) notesHeldInHost.size(); ++channel)
    {
        auto& held = notesHeldInHost[(size_t) channel];
        if (held.any())
            for (int note = 0; note < 128; ++note)
                if (held[(size_t) note])
                    midi.addEvent (juce::MidiMessage::noteOff (channel + 1, note), 0);
        held.reset();

        if (sustainHeldInHost[(size_t) channel])
            midi.addEvent (juce::MidiMessage::controllerEvent (channel + 1, 64, 0), 0);
        if (sostenutoHeldInHost[(size_t) channel])
            midi.addEvent (juce::MidiMessage::controllerEvent (channel + 1, 66, 0), 0);
        if (bendOffCentreInHost[(size_t) channel])
            midi.addEvent (juce::MidiMessage::pitchWheel (channel + 1, 8192), 0);
    }
    sustainHeldInHost.reset();
    sostenutoHeldInHost.reset();
    bendOffCentreInHost.reset();
}

void OBAudioProcessor::filterNoteBindings (juce::MidiBuffer& midi)
{
    // Runs the bindings of each note and leaves out the notes the instrument uses as switches. The
    // remaining events are gathered in a second buffer, because a MidiBuffer cannot lose events
    // while it is being iterated, and the two are swapped at the end.
    filteredMidi.clear();
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOnOrOff())
        {
            // The bindings run before the check for swallowing, so a key that serves as a switch
            // does its work although its note goes no further.
            const auto note = message.getNoteNumber();
            if (message.isNoteOn())
                instrument.handleNoteOnBindings (note, message.getFloatVelocity(), metadata.samplePosition);
            else
                instrument.handleNoteOffBindings (note, message.getFloatVelocity(), metadata.samplePosition);

            // A key that became a switch while the host held its note
            // (another preset loaded) still ends that note.
            const bool hostHoldsNote = message.isNoteOff()
                                    && notesHeldInHost[(size_t) message.getChannel() - 1][(size_t) note];
            if (instrument.isNoteSwallowed (note) && ! hostHoldsNote)
                continue;
        }
        filteredMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }
    midi.swapWith (filteredMidi);
}

//==============================================================================
juce::AudioProcessorEditor* OBAudioProcessor::createEditor()
{
    return new OBAudioProcessorEditor (*this, instrument);
}

void OBAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    fileManager.getStateInformation (destData);
}

void OBAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    fileManager.setStateInformation (data, sizeInBytes);
}

bool OBAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts a layout when the main output is mono or stereo and each aux output is mono, stereo
    // or switched off. The main output itself cannot be disabled, since a disabled set matches
    // neither of the two.
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto mainOut = layouts.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    for (int bus = 1; bus <= OBProcessorConfig::numAuxOutputBuses && bus < layouts.outputBuses.size(); ++bus)
    {
        const auto set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

//==============================================================================
void OBAudioProcessor::timerCallback()
{
    if (shuttingDown.load())
        return;

    // Each tick checks whether the start delay has passed. storeStarted lets the client start
    // once, and the timer that was running for this purpose is then stopped.
    if (! storeStarted && OBFileManager::getElapsedMilliseconds (*this) > (float) storeStartDelay)
    {
        onlineManager.initialise (*this);
        OBLifecycleTrace::record ("storeClientStarted");
        stopTimer();
        storeStarted = true;
    }

    if (randomNotesOn)
        playRandomNotesStep();
}

void OBAudioProcessor::toggleRandomNotesTest()
{
    randomNotesOn = ! randomNotesOn;

    if (randomNotesOn)
    {
        // Note 0 stands for an empty slot; the first steps send a note-off for it until the
        // history has filled with notes that were played.
        randomNotesHistory.fill (0);
        // The processor has a single timer, so starting it here replaces the start-up period with
        // the test's. The check for the store client still runs on these ticks.
        startTimer (OBProcessorConfig::randomNotesPeriodMs);
    }
    else
    {
        keyboardState.allNotesOff (randomNotesChannel);
        // The store client still waits for its start: keep the start-up tick.
        if (storeStarted)
            stopTimer();
        else
            startTimer (OBProcessorConfig::timerPeriodMs);
    }
}

void OBAudioProcessor::playRandomNotesStep()
{
    // The history is a queue with the oldest note in front. Each step releases that note, moves
    // the others forward and puts the new one at the back, so once it is full, as many notes are
    // held as the history has places.
    keyboardState.noteOff (randomNotesChannel, randomNotesHistory[0], 0.0f);
    std::move (randomNotesHistory.begin() + 1, randomNotesHistory.end(), randomNotesHistory.begin());

    auto isUnwanted = [this] (int note)
    {
        // A note is turned down when it is held already and no sample is mapped to it. A held note
        // that has a sample may be struck again.
        return keyboardState.isNoteOn (randomNotesChannel, note) && ! instrument.isNoteMapped (note);
    };

    auto draw = [this]
    {
        // For example, octave 2 and a step of 7 give 36 + 24 + 7 = note 67.
        const auto step = scaleSteps[(size_t) random.nextInt ((int) scaleSteps.size())];
        const auto octave = random.nextInt (randomNotesOctaves);
        return randomNotesBase + 12 * octave + step;
    };

    auto note = draw();
    // The first draw counts as well, so there are at most 63 further draws. The limit keeps the
    // step from looping forever when no candidate is free.
    for (int tries = 1; isUnwanted (note) && tries < randomNotesMaxDraws; ++tries)
        note = draw();

    // Every candidate may be held without a sample: take the first free one,
    // else play the drawn note again.
    if (isUnwanted (note))
        for (int octave = 0; octave < randomNotesOctaves; ++octave)
            for (auto step : scaleSteps)
                if (! isUnwanted (randomNotesBase + 12 * octave + step))
                {
                    note = randomNotesBase + 12 * octave + step;
                    // The break leaves just the inner loop; setting the counter to its limit ends
                    // the outer one too, so the first free note is kept.
                    octave = randomNotesOctaves;
                    break;
                }

    randomNotesHistory.back() = note;
    keyboardState.noteOn (randomNotesChannel, note, 100.0f / 127.0f);
}

//==============================================================================
void OBAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    OBLogger::logDebug ("Value tree property changed: " + tree.getType().toString() + " >> " + property.toString());

    // The changes that matter here are a new bend range, a value or type of a control, and the
    // main volume or tuning. Everything else in the tree returns early, before the mappings are
    // searched.
    const bool isControl = tree.hasType (OBIdentifiers::control) || tree.hasType (OBIdentifiers::labeled_knob)
                        || tree.hasType (OBIdentifiers::labeledKnob) || tree.hasType (OBIdentifiers::xyPad);
    const bool isGroups = tree.hasType (OBIdentifiers::groups);

    if (isGroups && property == OBIdentifiers::pitchBendRange)
    {
        // The framework calls the newest listener first, so the model may
        // not have read the new range yet: let it read it now.
        instrument.readGlobalSettings (property);
        // getMasterPitchBendRange falls back on the instrument's range when the user has set none,
        // so the sampler has to be given its MIDI settings again.
        loadMidiSettings();
        return;
    }

    if (! isControl && ! (isGroups && (property == OBIdentifiers::volume || property == OBIdentifiers::globalTuning)))
        return;

    // The host parameter that mirrors this node and attribute follows it.
    for (int i = 0; i < parameterMappings.size(); ++i)
    {
        // The position in parameterMappings is also the index of the host parameter. Trees compare
        // by identity, not by content, so two controls with equal properties are still told apart.
        const auto& entry = parameterMappings.getReference (i);
        if (entry.first != tree || ! (property == OBIdentifiers::valueType || entry.second == property))
            continue;

        // valueType holds no position of the control but decides the range and step, so the
        // parameter gets a new range instead of a new value.
        if (property == OBIdentifiers::valueType)
            setParameterRange (i, tree);
        else
            setParameterFromNode (i, tree, property);
        break;
    }
}

void OBAudioProcessor::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    OBLogger::logDebug ("Value tree removed: " + child.getType().toString());
}

void OBAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    OBLogger::logDebug ("Value tree redirected: " + tree.getType().toString());
}

void OBAudioProcessor::deviceTokenRefreshed (const juce::String& token)
{
    if (token.isNotEmpty())
        onlineManager.registerDeviceToken (token);
}

void OBAudioProcessor::parameterValueChanged (int parameterIndex, float)
{
    // Hosts set parameters from their own threads, the audio thread among
    // them: the mapping and the tree belong to the message thread, so the
    // write-back is handed over there.
    if (OBMessageThreadQueue::isOnMessageThread())
    {
        // When setParameterValueNotifying has caused this call, the value came from the tree a
        // moment ago, and writing it back would send the change round in a circle.
        if (! settingParameterFromNode)
            writeParameterToNode (parameterIndex);
    }
    else
    {
        // The main volume and tuning are heard from the block the host
        // changed them in (an offline bounce renders many blocks before the
        // message thread runs); the tree follows on the message thread. A
        // NaN reaches neither (writeParameterToNode puts it right).
        const float value = hostParameters.getUnchecked (parameterIndex)->get();
        // The flag is false while the mappings are being cleared or rebuilt. A host change
        // arriving then does not reach the instrument directly and is left to the queued event.
        if (mainParametersMapped.load() && (parameterIndex == 0 || parameterIndex == 1) && ! std::isnan (value))
        {
            if (parameterIndex == 0)
                instrument.setVolumeDecibels (value, false);
            else
                instrument.setGlobalTuning (value, false);
        }
        // The event carries the index but not the value. writeParameterToNode reads the parameter
        // when it runs, so after a burst of changes the tree ends at the latest value, and the
        // remaining events find nothing to write.
        instrument.getMessageThreadQueue().postEvent (*this, hostParameterEvent, parameterIndex, 0, 0.0);
    }
}

void OBAudioProcessor::handleQueuedEvent (const OBMessageThreadQueue::Record& r)
{
    if (r.code == hostParameterEvent)
        writeParameterToNode (r.first);
    else if (r.code == learnControllerEvent)
        handleControllerOnMessageThread (r.first, r.second, true);
}

void OBAudioProcessor::writeParameterToNode (int index)
{
    // A queued event may arrive after the mappings were cleared or replaced by a smaller preset,
    // so the index it carries can point past the end.
    if (! juce::isPositiveAndBelow (index, parameterMappings.size()) || ! juce::isPositiveAndBelow (index, hostParameters.size()))
        return;

    auto node = parameterMappings.getReference (index).first;
    const auto attribute = parameterMappings.getReference (index).second;
    auto* parameter = hostParameters.getUnchecked (index);
    if (! node.isValid() || parameter == nullptr)
        return;

    // A host's automation can carry NaN (values outside 0..1 the parameter
    // clamps itself): it is no position, and would silence the engine and be
    // saved with the session. The preset keeps its value and the parameter
    // goes back to it (to its default where the control has none).
    const float value = parameter->get();
    if (std::isnan (value))
    {
        if (node.hasProperty (attribute))
            setParameterFromNode (index, node, attribute);
        else
        {
            // The default is asked for through the base class, where the method is public, and
            // comes as a proportion from 0 to 1. It is converted to a plain value because
            // setParameterValueNotifying expects one.
            const auto& asHostSeesIt = static_cast<const juce::AudioProcessorParameter&> (*parameter);
            setParameterValueNotifying (*parameter, parameter->convertFrom0to1 (asHostSeesIt.getDefaultValue()));
        }
        return;
    }

    if (node.hasProperty (attribute))
    {
        const auto& current = node.getProperty (attribute);
        // The groups' volume can be stored as text in a form of its own, so it is parsed with the
        // same function that setParameterFromNode uses; other attributes are read as plain
        // numbers.
        const double held = attribute == OBIdentifiers::volume && node.hasType (OBIdentifiers::groups)
                              ? parseGainValue (current.toString()) : OBPresetValues::toNumber (current, 0.0);
        // The tree holds doubles and the parameter a float, so equality needs some room: 0.1 comes
        // back as 0.1000000015. The tolerance is 0.000001 for values up to 1 and grows with larger
        // ones, to 0.000004 for 4. A host that merely repeats a value thus creates no undo step.
        if (std::abs (held - (double) value) <= 1.0e-6 * juce::jmax (1.0, std::abs ((double) value)))
            return;
    }

    // Undoable, in the step the run of host changes keeps open.
    const OBInstrument::AutomationChange automation (instrument);
    // This object is left out of the notification, otherwise valueTreePropertyChanged would set
    // the parameter the value has just come from. Other listeners of the tree are told as usual.
    node.setPropertyExcludingListener (this, attribute, (double) value, automation.getUndoManager());
}

void OBAudioProcessor::setParameterValueNotifying (OBAudioParameterFloat& parameter, float plainValue)
{
    // Takes a plain value, fits it to the range and step, and converts it to the 0 to 1 proportion
    // that setValueNotifyingHost expects.
    const auto& range = parameter.getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    // Parameter listeners are called before setValueNotifyingHost returns, so the flag is up
    // exactly while the echo can arrive. It returns to its earlier value at the end of the scope.
    const juce::ScopedValueSetter<bool> guard (settingParameterFromNode, true);
    parameter.setValueNotifyingHost (normalised);
}

void OBAudioProcessor::setParameterFromNode (int index, const juce::ValueTree& node, const juce::Identifier& attribute)
{
    auto* parameter = juce::isPositiveAndBelow (index, hostParameters.size()) ? hostParameters.getUnchecked (index) : nullptr;
    if (parameter == nullptr)
        return;

    // A missing attribute would be read as 0 here; startAtControlsValue therefore checks for the
    // attribute before it calls this method.
    const auto& v = node.getProperty (attribute);
    const double value = attribute == OBIdentifiers::volume ? parseGainValue (v.toString()) : OBPresetValues::toNumber (v, 0.0);
    setParameterValueNotifying (*parameter, (float) value);
}

// Hosts read the parameters as soon as a preset or a saved state has loaded
// (to show them, to start automation from them): a mapped parameter then
// holds its control's value, so that a host that sends it back changes
// nothing. A control without a value leaves its parameter as it was.
void OBAudioProcessor::startAtControlsValue (int index, const juce::ValueTree& control, const juce::Identifier& attribute)
{
    if (control.hasProperty (attribute))
        setParameterFromNode (index, control, attribute);
}

void OBAudioProcessor::setParameterRange (int index, const juce::ValueTree& node)
{
    auto* parameter = juce::isPositiveAndBelow (index, hostParameters.size()) ? hostParameters.getUnchecked (index) : nullptr;
    if (parameter == nullptr)
        return;

    // The explicit valueType wins. A control without one is judged by its type attribute, and by
    // "float" when that is missing as well.
    auto valueType = node.getProperty (OBIdentifiers::valueType).toString();
    if (! node.hasProperty (OBIdentifiers::valueType))
        valueType = node.getProperty (OBIdentifiers::type, "float").toString();

    // In any letter case, as the control itself reads it: a MUSICAL_TIME
    // knob spans 0 to 20, and its parameter must too, or automation could
    // reach only the first of its divisions.
    float start = 0.0f, end = 1.0f, interval = 0.0f;
    if (OBAsciiCase::equal (valueType, "musical_time"))
    {
        // The value is an index into the tempo divisions, so the range ends at their number minus
        // one and moves in whole steps.
        end = (float) (numTempoSyncDivisions - 1);
        interval = 1.0f;
    }
    else
    {
        // The parameter holds a float: bounds beyond what one holds, or a
        // span beyond it, would give the host NaN for every value.
        constexpr double largest = std::numeric_limits<float>::max() / 2.0;
        // Each bound is held to half of the largest float, so even the widest span, from minus
        // half to plus half, still fits into a float. An interval of 0 below means a continuous
        // range.
        start = (float) juce::jlimit (-largest, largest, OBPresetValues::getNumber (node, OBIdentifiers::minValue, 0.0));
        end = (float) juce::jlimit (-largest, largest, OBPresetValues::getNumber (node, OBIdentifiers::maxValue, 1.0));
        interval = OBAsciiCase::equal (valueType, "integer") ? 1.0f : 0.0f;
    }

    // A control whose maximum does not lie above its minimum still gets a
    // range a host can use (where 1 is too small to tell, the next float).
    if (! (end > start))
        end = juce::jmax (start + 1.0f, std::nextafter (start, std::numeric_limits<float>::max()));

    parameter->setLinearRange (start, end, interval);
}

void OBAudioProcessor::beginHostGesture (const juce::ValueTree& control, const juce::Identifier& attribute)
{
    // Closes a gesture that is still open, so that each begin a host sees is matched by one end.
    // Without an attribute, each parameter mapped to the control joins in, which for an XY pad
    // means both axes.
    endHostGesture();
    if (! control.isValid())
        return;
    for (int i = 0; i < parameterMappings.size(); ++i)
        if (const auto& entry = parameterMappings.getReference (i);
            entry.first == control && (attribute.isNull() || entry.second == attribute))
        {
            // The indices are remembered instead of searched for again later: endHostGesture then
            // closes exactly the parameters opened here, even if a preset load has changed the
            // mappings in between.
            parametersInGesture.add (i);
            hostParameters.getUnchecked (i)->beginChangeGesture();
        }
}

void OBAudioProcessor::endHostGesture()
{
    for (auto i : parametersInGesture)
        hostParameters.getUnchecked (i)->endChangeGesture();
    parametersInGesture.clear();
}

juce::String OBAudioProcessor::fallbackParameterName (int parameterIndex)
{
    // Indices count from 0 and names from 1: index 2 becomes "Parameter 3".
    return "Parameter " + juce::String (parameterIndex + 1);
}

bool OBAudioProcessor::setProgramNameFromPreset (const juce::String& presetName)
{
    // An empty preset name selects the default program name. The result tells the caller whether
    // the name changed, so the host is not notified for nothing.
    return programName.set (presetName.isNotEmpty() ? presetName : juce::String (OBProcessorConfig::defaultProgramName));
}

void OBAudioProcessor::presetRenamed (const juce::String& newName)
{
    if (setProgramNameFromPreset (newName))
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void OBAudioProcessor::clearHostParameterMappings()
{
    // Lowered first, so that host changes on other threads stop going straight to the instrument
    // before the mappings disappear.
    mainParametersMapped = false;
    parameterMappings.clear();

    // Hosts list every parameter by name (VST3 requires one): with no preset,
    // the generic parameters go back to their numbered names. Ranges and
    // values stay until the next load maps them.
    bool renamed = false;
    // The call stands to the left of the ||. The other way round, the first renamed parameter
    // would keep the remaining ones from being renamed at all. The volume and the tuning at 0 and
    // 1 keep their fixed names.
    for (int p = 2; p < hostParameters.size(); ++p)
        renamed = hostParameters.getUnchecked (p)->setDisplayName (fallbackParameterName (p)) || renamed;

    const bool programChanged = setProgramNameFromPreset ({});
    if (renamed || programChanged)
        updateHostDisplay (ChangeDetails().withParameterInfoChanged (renamed).withProgramChanged (programChanged));
}

void OBAudioProcessor::updateHostParametersFromUI()
{
    namespace id = OBIdentifiers;
    // Rebuilds the whole pairing for the loaded preset. Entries are appended in parameter order,
    // volume, tuning and then the controls, so that the position of an entry equals its
    // parameter's index. Every other method that uses parameterMappings depends on this, so an
    // entry must never be left out or added out of turn.
    mainParametersMapped = false;
    parameterMappings.clear();

    juce::Array<juce::ValueTree> controls;
    for (const auto& child : instrument.getUiTree().getChildWithName (id::tab))
        if (child.hasType (id::labeled_knob) || child.hasType (id::labeledKnob) || child.hasType (id::control)
            || child.hasType (id::xyPad))
            controls.add (child);

    const auto groups = instrument.getGroupsTree();

    auto& volume = *hostParameters.getUnchecked (0);
    volume.setDisplayName ("Main Volume");
    // The interval is passed back unchanged, so a range that already has these bounds does not
    // differ and is not rewritten.
    volume.setLinearRange (0.0f, 4.0f, volume.range.interval);
    setParameterValueNotifying (volume, instrument.getVolume());
    // This runs again on each load; JUCE ignores a listener that is already registered, so one
    // change does not arrive twice.
    volume.addListener (this);
    parameterMappings.add ({ groups, id::volume });

    auto& tuning = *hostParameters.getUnchecked (1);
    tuning.setDisplayName ("Main Tuning");
    tuning.setLinearRange (-36.0f, 36.0f, tuning.range.interval);
    setParameterValueNotifying (tuning, (float) OBPresetValues::getNumber (groups, id::globalTuning, 0.0));
    tuning.addListener (this);
    parameterMappings.add ({ groups, id::globalTuning });
    // Raised once both entries are in place, and only when the groups node exists. From here on,
    // volume and tuning changes from other threads reach the instrument at once.
    mainParametersMapped = groups.isValid();

    const int count = hostParameters.size();
    auto nameOf = [] (const juce::ValueTree& node, int fallbackNumber)
    {
        // The label wins over the parameter name, and a numbered name stands in when a control has
        // neither. The number passed in counts from 1, hence the subtraction.
        if (node.hasProperty (id::label))
            return node.getProperty (id::label).toString();
        if (node.hasProperty (id::parameterName))
            return node.getProperty (id::parameterName).toString();
        return fallbackParameterName (fallbackNumber - 1);
    };

    // p counts parameters and c counts controls. They drift apart because a pad takes two
    // parameters. Controls that no longer find a free parameter are left without one.
    int p = 2;
    for (int c = 0; c < controls.size() && p < count; ++c)
    {
        const auto& control = controls.getReference (c);
        if (! control.hasType (id::xyPad))
        {
            auto& parameter = *hostParameters.getUnchecked (p);
            parameter.setDisplayName (nameOf (control, p + 1));
            // The range has to be set before the value, because startAtControlsValue snaps the
            // value to the range in force. With the old range, a control at 50 out of 100 could be
            // cut down to 1.
            setParameterRange (p, control);
            parameter.addListener (this);
            parameterMappings.add ({ control, id::value });
            startAtControlsValue (p, control, id::value);
            ++p;
        }
        else if (p + 1 < count)
        {
            // A pad needs two neighbouring parameters, X before Y. If just one is left, the pad is
            // passed over and a later simple control can still take it.
            const auto base = nameOf (control, c + 1);
            auto& x = *hostParameters.getUnchecked (p);
            auto& y = *hostParameters.getUnchecked (p + 1);
            x.setDisplayName (base + " X");
            y.setDisplayName (base + " Y");
            setParameterRange (p, control);
            setParameterRange (p + 1, control);
            x.addListener (this);
            y.addListener (this);
            parameterMappings.add ({ control, id::xValue });
            parameterMappings.add ({ control, id::yValue });
            startAtControlsValue (p, control, id::xValue);
            startAtControlsValue (p + 1, control, id::yValue);
            p += 2;
        }
    }

    // Parameters beyond the preset's controls go back to a neutral state. Removing the listener
    // keeps host changes on them from being reported here, and they have no entry in the mappings.
    for (; p < count; ++p)
    {
        auto& parameter = *hostParameters.getUnchecked (p);
        parameter.removeListener (this);
        parameter.setDisplayName (fallbackParameterName (p));
        parameter.setLinearRange (0.0f, 1.0f, parameter.range.interval);
        setParameterValueNotifying (parameter, 0.0f);
    }

    const bool programChanged = setProgramNameFromPreset (fileManager.getPresetNameValue().toString());
    // The host is told once, after names, ranges and values are complete, so it does not read the
    // list half changed.
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true).withProgramChanged (programChanged));
}

void OBAudioProcessor::samplerNoteOn (int note, float velocity)
{
    instrument.handleNoteOnBindings (note, velocity, 0);
}

void OBAudioProcessor::samplerNoteOff (int note, float velocity)
{
    instrument.handleNoteOffBindings (note, velocity, 0);
}

void OBAudioProcessor::samplerControllerMoved (int, int controller, int value)
{
    // Audio thread. A learn in progress is completed on the message thread,
    // which then runs the controller's bindings; otherwise only the bindings
    // are queued.
    if (midiLearnActive.load())
        instrument.getMessageThreadQueue().postEvent (*this, learnControllerEvent, controller, value, 0.0);
    else
        instrument.handleControllerBindings (controller, value);
}

void OBAudioProcessor::handleControllerOnMessageThread (int controller, int value, bool learn)
{
    // When the learn succeeds, the code goes on to the bindings, so the movement that taught the
    // controller already moves its new target. If the target cannot be found, the movement is
    // dropped. A learn cancelled since the event was posted leaves an ordinary controller
    // movement.
    if (learn && isMidiLearnActive() && ! completeMidiLearn (controller))
        return;
    instrument.dispatchControllerBindings (controller, value);
}

//==============================================================================
// MIDI learn.
namespace
{
    bool servesLearnKind (const juce::ValueTree& binding, int kind, int position)
    {
        namespace id = OBIdentifiers;
        // Decides whether a binding drives the thing being learned, so that learning again reuses
        // it and the menus can list it. The position matters for controls alone; main volume and
        // tuning are recognised by level, type and parameter.
        if (! binding.hasType (id::binding))
            return false;

        const auto level = binding.getProperty (id::level).toString();
        const auto type = binding.getProperty (id::type).toString();
        const auto parameter = binding.getProperty (id::parameter).toString();

        switch (kind)
        {
            case OBAudioProcessor::learnControl:
                // Both type names are accepted, although completeMidiLearn writes "control" into
                // new bindings. The position is compared as text, which works whether the tree
                // holds it as a number or as a string.
                return level == "ui" && (type == "labeled_knob" || type == "control")
                    && binding.getProperty (id::position).toString() == juce::String (position) && parameter == "VALUE";
            case OBAudioProcessor::learnMainTuning:
                return level == "instrument" && type == "amp" && parameter == "GLOBAL_TUNING";
            case OBAudioProcessor::learnMainVolume:
                return level == "instrument" && type == "amp" && parameter == "AMP_VOLUME";
            default:
                return false;
        }
    }
}

void OBAudioProcessor::startMidiLearn (const juce::ValueTree& target, int kind)
{
    midiLearnTarget = target;
    midiLearnKind = kind;
    // Set after the target and kind, because samplerControllerMoved checks this flag on the audio
    // thread and may post a learn event straight away. An invalid target leaves the learn off.
    midiLearnActive = target.isValid();
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void OBAudioProcessor::cancelMidiLearn()
{
    midiLearnTarget = juce::ValueTree();
    midiLearnActive = false;
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void OBAudioProcessor::cancelMidiLearnOfReplacedPreset()
{
    // The old preset's control is no longer in the tree: left running, the
    // learn would hold back every controller of the new preset.
    if (isMidiLearnActive() && ! midiLearnTarget.isAChildOf (getStateTree()))
        cancelMidiLearn();
}

bool OBAudioProcessor::completeMidiLearn (int controller)
{
    namespace id = OBIdentifiers;
    // A copy of the reference is needed: cancelMidiLearn empties the member, while the target's
    // range is still read further down.
    const auto target = midiLearnTarget;
    const int kind = midiLearnKind;

    int position = -1;
    if (kind == learnControl)
    {
        if (instrument.getControlIndex (target) == -1)
        {
            OBLogger::logError ("The MIDI Learn functionality was unable to find the target control. This should never happen.");
            return false;
        }
        // The binding finds its control by its place among all the tab's
        // children, and so do the menus: an element the panel does not know
        // ahead of it must not shift the learned controller onto another one.
        position = instrument.getUiTree().getChildWithName (id::tab).indexOf (target);
    }

    auto midi = instrument.getMidiTree();
    if (! midi.isValid())
    {
        cancelMidiLearn();
        return true;
    }

    // Opens a new undo step, so that one undo takes back everything the learn changed and nothing
    // that was edited before it.
    undoManager.beginNewTransaction ("MIDI Learn");

    juce::ValueTree cc;
    // The check for the number attribute matters for controller 0: a node without a number would
    // read as the fallback 0 and be mistaken for it.
    for (const auto& child : midi)
        if (child.hasType (id::cc) && child.hasProperty (id::number) && OBPresetValues::getInteger (child, id::number, 0) == controller)
        {
            cc = child;
            break;
        }

    if (! cc.isValid())
    {
        cc = juce::ValueTree (id::cc);
        // The node is not part of the tree yet, so this needs no undo entry; undoing the append
        // removes the node together with its number.
        cc.setProperty (id::number, controller, nullptr);
        midi.appendChild (cc, &undoManager);
    }

    juce::ValueTree binding;
    // A binding that already drives this target is reused, so learning the same controller twice
    // does not leave two bindings for one control.
    for (const auto& child : cc)
        if (servesLearnKind (child, kind, position))
        {
            binding = child;
            break;
        }

    if (! binding.isValid())
    {
        binding = juce::ValueTree (id::binding);
        if (kind == learnControl)
        {
            binding.setProperty (id::level, "ui", &undoManager);
            binding.setProperty (id::type, "control", &undoManager);
            binding.setProperty (id::parameter, "VALUE", &undoManager);
            binding.setProperty (id::position, position, &undoManager);
        }
        else if (kind == learnMainTuning)
        {
            binding.setProperty (id::level, "instrument", &undoManager);
            binding.setProperty (id::type, "amp", &undoManager);
            binding.setProperty (id::parameter, "GLOBAL_TUNING", &undoManager);
            // Learned tuning spans one octave down to one octave up, narrower than the parameter's
            // own range of 36 semitones each way.
            binding.setProperty (id::translation, "linear", &undoManager);
            binding.setProperty (id::translationOutputMin, "-12.0", &undoManager);
            binding.setProperty (id::translationOutputMax, "12", &undoManager);
        }
        else
        {
            binding.setProperty (id::level, "instrument", &undoManager);
            binding.setProperty (id::type, "amp", &undoManager);
            binding.setProperty (id::parameter, "AMP_VOLUME", &undoManager);
        }
        cc.appendChild (binding, &undoManager);
    }

    // Part of the learn's undo step: on a binding the preset already had,
    // these overwrite its own translation, which undoing the learn gives back.
    binding.setProperty (id::translation, "linear", &undoManager);
    if (kind == learnControl || kind == learnMainVolume)
    {
        // The controller covers the full range of its target. A target without its own bounds gets
        // 0 to 1, the same defaults setParameterRange uses.
        binding.setProperty (id::translationOutputMin, target.getProperty (id::minValue, 0), &undoManager);
        binding.setProperty (id::translationOutputMax, target.getProperty (id::maxValue, 1), &undoManager);
    }

    cancelMidiLearn();
    return true;
}

std::vector<OBAudioProcessor::MidiLearnAssignment> OBAudioProcessor::getMidiLearnAssignments (int kind, const juce::ValueTree& target) const
{
    namespace id = OBIdentifiers;
    std::vector<MidiLearnAssignment> result;

    int position = -1;
    if (kind == learnControl)
    {
        // A control that is not among the tab's children has no position, and no binding could
        // refer to it, so the list stays empty.
        position = instrument.getUiTree().getChildWithName (id::tab).indexOf (target);
        if (position < 0)
            return result;
    }

    const auto midi = instrument.getMidiTree();
    for (int c = 0; c < midi.getNumChildren(); ++c)
    {
        const auto cc = midi.getChild (c);
        // The fallback -1 marks a node without a number. The indices c and b count all children,
        // skipped ones included, because removeMidiLearnBinding looks them up in the same way.
        const int number = OBPresetValues::getInteger (cc, id::number, -1);
        if (! cc.hasType (id::cc) || number == -1)
            continue;
        for (int b = 0; b < cc.getNumChildren(); ++b)
            if (servesLearnKind (cc.getChild (b), kind, position))
                result.push_back ({ c, b, number });
    }
    return result;
}

void OBAudioProcessor::removeMidiLearnBinding (const MidiLearnAssignment& assignment)
{
    auto midi = instrument.getMidiTree();
    // The assignment is a pair of indices from an earlier moment, and the tree may have changed
    // since, hence the checks. Removing a binding moves those behind it up by one: after removing
    // index 1, the former index 2 sits at 1. Take several from the back, or fetch the list again.
    if (! juce::isPositiveAndBelow (assignment.ccIndex, midi.getNumChildren()))
        return;
    auto cc = midi.getChild (assignment.ccIndex);
    if (juce::isPositiveAndBelow (assignment.bindingIndex, cc.getNumChildren()))
        cc.removeChild (assignment.bindingIndex, &undoManager);
}

//==============================================================================
// Global settings.
namespace
{
    namespace Keys = OBSettingsKeys;

    int readInt (const juce::PropertiesFile* file, const char* key, int fallback)
    {
        return OBApplicationProperties::readInteger (file, key, fallback);
    }

    bool readBool (const juce::PropertiesFile* file, const char* key, bool fallback)
    {
        return OBApplicationProperties::readBoolean (file, key, fallback);
    }

    double readDouble (const juce::PropertiesFile* file, const char* key, double fallback)
    {
        return OBApplicationProperties::readNumber (file, key, fallback);
    }

    // Writes one key of a group that is saved as a whole: the whole group
    // reaches the file, also the values another copy of the program changed
    // there since this one read them.
    void writeClaimed (juce::PropertiesFile& file, const char* key, const juce::var& value)
    {
        file.setValue (key, value);
        OBApplicationProperties::claim (file, key);
    }

    // These limits apply to values read from the file as well as to values passed in by callers,
    // so the sampler gets the same range from both sides.
    int clampVoices (int v)       { return juce::jlimit (OBProcessorConfig::minVoices, OBProcessorConfig::maxVoices, v); }
    int clampBufferSize (int v)   { return juce::jlimit (OBProcessorConfig::minStreamingBufferSize, OBProcessorConfig::maxStreamingBufferSize, v); }
    float clampSensitivity (float v) { return juce::jlimit (-100.0f, 100.0f, v); }
}

void OBAudioProcessor::saveSettings()
{
    globalSettings.saveIfNeeded();
}

void OBAudioProcessor::refreshMidiOutputFlag()
{
    // Copies settings into flags, so that the audio thread reads midiOutputEnabled in
    // handMidiToHost without touching the settings file. This runs again whenever the file reports
    // a change.
    midiOutputEnabled = readBool (userSettings, Keys::midiOutputEnabled, false);
    selectOnAdjustedTuning = readInt (userSettings, Keys::selectSamplesBasedOnAdjustedTuning, 0) != 0;
}

void OBAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshMidiOutputFlag();
}

void OBAudioProcessor::initialiseBuffersIfNeeded()
{
    sampler.applyBufferSettings();
}

void OBAudioProcessor::applyGlobalSettings()
{
    // The file is fetched and listened to once. If it is not available yet, the pointer stays null
    // and the next call tries again.
    if (userSettings == nullptr)
    {
        userSettings = globalSettings.getUserSettings();
        if (userSettings != nullptr)
            userSettings->addChangeListener (this);
    }

    if (userSettings != nullptr)
        applyEngineSettingsFromFile();

    OBLogger::setMinimumLevel (isDetailedLoggingEnabled() ? 200 : 300);
    initialiseBuffersIfNeeded();

    loadMidiSettings();
    loadVelocityPreprocessorSettings();
    loadMpeSensitivitySettings();
    refreshMidiOutputFlag();
}

void OBAudioProcessor::applyEngineSettingsFromFile()
{
    auto& file = *userSettings;

    // Mode 1 has to be named exactly; every other number counts as mode 2, which is also the
    // default.
    sampler.setSampleEngineMode (readInt (&file, Keys::sampleEngineMode, 2) == 1 ? 1 : 2);

    // A hand-edited file cannot give the engine buffers it cannot work with.
    if (file.containsKey (Keys::diskStreamingPreloadBufferSize))
    {
        // Without the key the sampler keeps the size it already has, which is why its presence is
        // tested instead of passing a default. The read buffer size and the voices are treated
        // alike.
        sampler.setPreloadBufferSize (clampBufferSize (readInt (&file, Keys::diskStreamingPreloadBufferSize, 0)));
    }
    if (file.containsKey (Keys::diskStreamingReadBufferSize))
    {
        sampler.setReadBufferSize (clampBufferSize (readInt (&file, Keys::diskStreamingReadBufferSize, 0)));
    }

    sampler.setSampleEngineAutoMode (readBool (&file, Keys::sampleEngineAutoMode, true));

    if (file.containsKey (Keys::maxVoices))
        sampler.setMaxVoices (clampVoices (readInt (&file, Keys::maxVoices, OBMPESampler::defaultMaxVoices)));

    sampler.setDisableEffectsWhenNotInUse (readBool (&file, Keys::disableEffectsWhenNotInUse, false));
}

void OBAudioProcessor::setEngineSettings (int maxVoices, bool autoMode, int mode, int readBufferSize, int preloadBufferSize)
{
    maxVoices = clampVoices (maxVoices);
    sampler.setMaxVoices (maxVoices);

    sampler.setSampleEngineAutoMode (autoMode);

    if (autoMode)
    {
        // With the automatic mode on, the sampler's own choice counts. The caller's mode and sizes
        // are replaced by what the sampler reports, and those are the values that get stored.
        mode = sampler.getSampleEngineMode();
        readBufferSize = sampler.getReadBufferSize();
        preloadBufferSize = sampler.getPreloadBufferSize();
    }
    mode = mode == 1 ? 1 : 2;
    readBufferSize = clampBufferSize (readBufferSize);
    preloadBufferSize = clampBufferSize (preloadBufferSize);

    sampler.setSampleEngineMode (mode);
    sampler.setReadBufferSize (readBufferSize);
    sampler.setPreloadBufferSize (preloadBufferSize);

    // One set, as the engine preferences show it: another copy's "Auto" kept
    // beside these buffer sizes would throw them away at the next start.
    if (userSettings != nullptr)
    {
        // Written after the clamping, so the file holds the values in force and not the ones asked
        // for.
        writeClaimed (*userSettings, Keys::maxVoices, maxVoices);
        writeClaimed (*userSettings, Keys::sampleEngineAutoMode, autoMode);
        writeClaimed (*userSettings, Keys::sampleEngineMode, mode);
        writeClaimed (*userSettings, Keys::diskStreamingReadBufferSize, readBufferSize);
        writeClaimed (*userSettings, Keys::diskStreamingPreloadBufferSize, preloadBufferSize);
    }

    initialiseBuffersIfNeeded();

    if (userSettings != nullptr)
        OBApplicationProperties::saveIfNeeded (*userSettings);
}

int OBAudioProcessor::getMaxVoices() const
{
    return clampVoices (readInt (userSettings, Keys::maxVoices, OBMPESampler::defaultMaxVoices));
}

float OBAudioProcessor::estimateMemoryMiB (int engineMode, juce::int64 readBufferSize, juce::int64 numVoices,
                                           juce::int64 preloadSamples, juce::int64 inMemorySamples)
{
    // Mode 2 adds the voices' read buffers to the preloaded samples at four bytes each: 32 voices
    // with 65536 make 2 MiB, 262144 preloaded samples add 1 MiB, and with the fixed 10 the
    // estimate is 13. Mode 1 counts the samples held in memory: 1048576 of them give 4 + 10 = 14.
    // Other modes report the fixed part alone. The 64-bit types keep the products from
    // overflowing.
    constexpr juce::int64 bytesPerSample = (juce::int64) sizeof (float);
    juce::int64 bytes = 0;

    if (engineMode == 2)
        bytes = readBufferSize * numVoices + preloadSamples * bytesPerSample;
    else if (engineMode == 1)
        bytes = inMemorySamples * bytesPerSample;
    else
        return 10.0f;

    return (float) ((double) bytes / 1048576.0 + 10.0);
}

float OBAudioProcessor::getEstimatedMemoryUsage() const
{
    return estimateMemoryMiB (sampler.getSampleEngineMode(), sampler.getReadBufferSize(), sampler.getNumVoices(),
                              sampler.getPreloadSampleCount(), waveCache.getInMemorySampleCount());
}

void OBAudioProcessor::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    if (userSettings != nullptr)
    {
        userSettings->setValue (Keys::disableEffectsWhenNotInUse, shouldDisable);
        saveSettings();
    }
    sampler.setDisableEffectsWhenNotInUse (shouldDisable);
}

bool OBAudioProcessor::getDisableEffectsWhenNotInUse() const
{
    return readBool (userSettings, Keys::disableEffectsWhenNotInUse, false);
}

bool OBAudioProcessor::isDetailedLoggingEnabled() const
{
    return readBool (userSettings, Keys::detailedLoggingEnabled, false);
}

void OBAudioProcessor::setDetailedLoggingEnabled (bool enabled)
{
    if (userSettings != nullptr)
    {
        userSettings->setValue (Keys::detailedLoggingEnabled, enabled);
        saveSettings();
    }
    OBLogger::setMinimumLevel (enabled ? 200 : 300);
}

bool OBAudioProcessor::isMpeEnabled() const
{
    return readBool (userSettings, Keys::mpeEnabled, false);
}

void OBAudioProcessor::setMpeEnabled (bool enabled)
{
    if (userSettings == nullptr)
        return;
    // The value must be stored before loadMidiSettings runs, because that method reads all MIDI
    // settings back through the getters. The other MIDI setters follow the same order.
    userSettings->setValue (Keys::mpeEnabled, enabled);
    loadMidiSettings();
    saveSettings();
}

int OBAudioProcessor::getNumMPEChannels() const
{
    // Limited on reading as well as on writing, since the file may hold a number that did not pass
    // through the setter.
    return juce::jlimit (0, 15, readInt (userSettings, Keys::numMPEChannels, 15));
}

void OBAudioProcessor::setNumMPEChannels (int channels)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::numMPEChannels, juce::jlimit (0, 15, channels));
    loadMidiSettings();
    saveSettings();
}

int OBAudioProcessor::getNotePitchBendRange() const
{
    return juce::jlimit (0, 96, readInt (userSettings, Keys::notePitchBendRange, 48));
}

void OBAudioProcessor::setNotePitchBendRange (int semitones)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::notePitchBendRange, juce::jlimit (0, 96, semitones));
    loadMidiSettings();
    saveSettings();
}

int OBAudioProcessor::getMasterPitchBendRange() const
{
    if (userSettings == nullptr)
        return 2;
    // Until the user stores a range, the one of the loaded preset applies. Once stored, the user's
    // range takes precedence over every preset.
    return juce::jlimit (0, 96, readInt (userSettings, Keys::masterPitchBendRange, instrument.getPitchBendRange()));
}

void OBAudioProcessor::setMasterPitchBendRange (int semitones)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::masterPitchBendRange, juce::jlimit (0, 96, semitones));
    loadMidiSettings();
    saveSettings();
}

int OBAudioProcessor::getMidiInputChannel() const
{
    // 0 stands for all channels, and 1 to 16 for a single one.
    return juce::jlimit (0, 16, readInt (userSettings, Keys::midiInputChannel, 0));
}

void OBAudioProcessor::setMidiInputChannel (int channel)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::midiInputChannel, juce::jlimit (0, 16, channel));
    loadMidiSettings();
    saveSettings();
}

void OBAudioProcessor::loadMidiSettings()
{
    OBMPESampler::MidiSettings settings;
    settings.mpe = isMpeEnabled();
    settings.numMpeChannels = getNumMPEChannels();
    settings.notePitchBendRange = getNotePitchBendRange();
    settings.masterPitchBendRange = getMasterPitchBendRange();

    const auto channel = getMidiInputChannel();
    // The end of a juce::Range is exclusive: 1 to 17 covers the channels 1 to 16, and channel 5
    // alone is the range from 5 to 6.
    settings.legacyChannels = channel == 0 ? juce::Range<int> (1, 17) : juce::Range<int> (channel, channel + 1);

    sampler.applyMidiSettings (settings);
    // On-screen notes go to the first channel the instrument listens to. With an MPE zone in use
    // this is channel 1, the master channel of the lower zone. The pitch wheel state follows the
    // same channel.
    onScreenChannel = settings.playsMpeZone() ? 1 : settings.legacyChannels.getStart();
    pitchBendState.setWheelChannel (onScreenChannel);
}

void OBAudioProcessor::loadVelocityPreprocessorSettings()
{
    velocityPreprocessor.outLow = juce::jlimit (0, 127, readInt (userSettings, Keys::velocityPreprocessorOutLow, 0));
    velocityPreprocessor.outHigh = juce::jlimit (0, 127, readInt (userSettings, Keys::velocityPreprocessorOutHigh, 127));
    velocityPreprocessor.drive = (float) juce::jlimit (-1.0, 1.0, readDouble (userSettings, Keys::velocityPreprocessorDrive, 0.0));
    velocityPreprocessor.compression = (float) juce::jlimit (-1.0, 1.0, readDouble (userSettings, Keys::velocityPreprocessorCompression, 0.0));
    // The limits are applied while the number is still a double, so a huge entry cannot overflow
    // the conversion to int. The fraction is then dropped: 12.7 becomes 12.
    velocityPreprocessor.randomisation = (int) juce::jlimit (0.0, 64.0, readDouble (userSettings, Keys::velocityPreprocessorRandom, 0.0));
}

void OBAudioProcessor::saveVelocityPreprocessorSettings()
{
    if (userSettings == nullptr)
        return;
    // The five values form one curve and are written as one group, so that the file does not end
    // up with a mixture from two running copies.
    writeClaimed (*userSettings, Keys::velocityPreprocessorOutLow, velocityPreprocessor.outLow.load());
    writeClaimed (*userSettings, Keys::velocityPreprocessorOutHigh, velocityPreprocessor.outHigh.load());
    writeClaimed (*userSettings, Keys::velocityPreprocessorDrive, velocityPreprocessor.drive.load());
    writeClaimed (*userSettings, Keys::velocityPreprocessorCompression, velocityPreprocessor.compression.load());
    writeClaimed (*userSettings, Keys::velocityPreprocessorRandom, velocityPreprocessor.randomisation.load());
    saveSettings();
}

void OBAudioProcessor::loadMpeSensitivitySettings()
{
    mpePressureSensitivity = clampSensitivity ((float) readDouble (userSettings, Keys::mpePressureSensitivity, 0.0));
    mpeTimbreSensitivity = clampSensitivity ((float) readDouble (userSettings, Keys::mpeTimbreSensitivity, 0.0));
}

void OBAudioProcessor::saveMpeSensitivitySettings()
{
    if (userSettings == nullptr)
        return;
    writeClaimed (*userSettings, Keys::mpePressureSensitivity, mpePressureSensitivity.load());
    writeClaimed (*userSettings, Keys::mpeTimbreSensitivity, mpeTimbreSensitivity.load());
    saveSettings();
}

// These setters change the value in memory, which takes effect at once; saveMpeSensitivitySettings
// writes it to the file.
void OBAudioProcessor::setMpePressureSensitivity (float value) { mpePressureSensitivity = clampSensitivity (value); }
void OBAudioProcessor::setMpeTimbreSensitivity (float value)   { mpeTimbreSensitivity = clampSensitivity (value); }

double OBAudioProcessor::getSensitivityExponent (float sensitivity) const
{
    // Maps -100 to 100 onto 0 to 1 and then through the skewed range: -100 gives the exponent
    // 0.001, 0 gives 0.5 and so the exponent 1, and 100 gives 20.
    const auto proportion = ((double) clampSensitivity (sensitivity) + 100.0) / 200.0;
    return sensitivityExponentRange.convertFrom0to1 (proportion);
}

bool OBAudioProcessor::getForceBarebonesLayout() const
{
    return readBool (userSettings, Keys::forceBarebonesLayout, false);
}

void OBAudioProcessor::setForceBarebonesLayout (bool value)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::forceBarebonesLayout, value);
    saveSettings();
}

bool OBAudioProcessor::getSelectSamplesBasedOnAdjustedTuning() const
{
    // The setter stores a bool, which a JUCE settings file keeps as 1 or 0, so reading it as an
    // integer gives the same answer.
    return readInt (userSettings, Keys::selectSamplesBasedOnAdjustedTuning, 0) != 0;
}

void OBAudioProcessor::setSelectSamplesBasedOnAdjustedTuning (bool value)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::selectSamplesBasedOnAdjustedTuning, value);
    // The cached flag is updated along with the file, so the change applies without waiting for
    // the change message.
    selectOnAdjustedTuning = value;
    saveSettings();
}

bool OBAudioProcessor::isMidiOutputEnabled() const
{
    return readBool (userSettings, Keys::midiOutputEnabled, false);
}

void OBAudioProcessor::setMidiOutputEnabled (bool value)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::midiOutputEnabled, value);
    // Brings the audio thread's flag up to date immediately; the next block then either passes
    // MIDI on or ends what the host still holds.
    refreshMidiOutputFlag();
    saveSettings();
}

bool OBAudioProcessor::getOnscreenKeyboardRespondsToComputerKeyboard() const
{
    return readBool (userSettings, Keys::onscreenKeyboardShouldRespondToComputerKeyboard, true);
}

void OBAudioProcessor::setOnscreenKeyboardRespondsToComputerKeyboard (bool value)
{
    if (userSettings == nullptr)
        return;
    userSettings->setValue (Keys::onscreenKeyboardShouldRespondToComputerKeyboard, value);
    // The editor picks the value up when it is built; a live editor's
    // keyboard flag follows once the editor offers it.
    saveSettings();
}

bool OBAudioProcessor::isQueryForUpdateEnabled() const
{
    // The file stores the opposite of what callers ask for, so a missing key means that update
    // queries are enabled.
    return ! readBool (userSettings, Keys::dontQueryForUpdate, false);
}

void OBAudioProcessor::setQueryForUpdateEnabled (bool value)
{
    if (userSettings != nullptr)
        userSettings->setValue (Keys::dontQueryForUpdate, ! value);
}

//==============================================================================
// The wrappers' factory: detailed logging while a processor is built.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The detailed level covers the start of the constructor. applyGlobalSettings, which the
    // constructor calls, then sets the level from the user's setting. The caller owns the returned
    // processor.
    OBLogger::setMinimumLevel (200);
    return new OBAudioProcessor();
}
