#include "engine/OBMPESampler.h"

#include <algorithm>

#include <unordered_set>

#include "engine/OBEngineConfig.h"
#include "engine/OBGroup.h"
#include "engine/OBMPESamplerVoice.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBEngineStatusCounters.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

namespace
{
    using Target = OBModulationTarget;
}

OBMPESampler::OBMPESampler (OBAudioProcessor& p, OBInstrument& i, OBEngineStatusCounters& s,
                            OBTuningManager& t, OBTempoManager& tm)
    : processor (p), instrument (i), engineStatus (s), tuning (t), tempoManager (tm),
      streamingPool (std::make_shared<OBStreamingPool> (juce::SystemStats::getNumCpus())),
      globalModulation (wavetables, controllerValues.data(), &i),
      effectStock (&tm)
{
    setCurrentPlaybackSampleRate (44100.0); // until the host prepares us

    // No other thread can see the sampler before its constructor returns, so
    // the players, controller voices and sequence counters are set up without
    // this class's locks (taking them here would only add lock-order edges
    // the rest of the class does not follow). The framework's addVoice takes
    // its voice lock on its own, with nothing else held.
    wavePlayers.addArray (makeWavePlayers (1, defaultMaxVoices));

    setVoiceStealingEnabled (true);
    for (int n = 1; n <= numMPEVoices; ++n)
        addVoice (new OBMPESamplerVoice (processor, *this, instrument, n));
    voicesToSteal.reserve ((size_t) numMPEVoices);

    for (int n = 1; n <= numControllerVoices; ++n)
    {
        auto* v = new OBMPESamplerVoice (processor, *this, instrument, n);
        v->setCurrentSampleRate (getSampleRate());
        controllerVoices.add (v);
    }

    resetSequenceCounters();

    volumeRamp.current = volumeRamp.target = 1.0f;
    volumeRamp.length = OBWavePlayer::rampLength;

    for (int n = 0; n < numBusRenderers; ++n)
        busRenderers.add (new OBOutputBusRenderer (tempoManager));
}

OBMPESampler::~OBMPESampler()
{
    stopTimer();
    cancelPendingUpdate();
    if (listenedBuses.isValid())
        listenedBuses.removeListener (this);

    // The sounds may outlive the sampler (the model holds them too). Those
    // still listed go only once no player or streaming job can hold them.
    juce::ReferenceCountedArray<OBSamplerSound> remaining;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        for (auto* sound : sounds)
            sound->removeListener (this);
        remaining.swapWith (sounds);
    }

    // Voices first: they point at the players.
    {
        const juce::ScopedLock sl (voicesLock);
        clearVoices();
    }
    {
        const juce::ScopedLock sl (controllerVoiceLock);
        controllerVoices.clear();
    }

    // A player's loader waits for its streaming job as it goes, and the
    // streaming threads end with the last loader.
    juce::ReferenceCountedArray<OBWavePlayer> players;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        players.swapWith (wavePlayers);
    }
    for (auto* player : players)
        player->reset();
    players.clear();
    streamingPool.reset();

    remaining.clear();
    soundPool->releaseAll();
}

juce::ReferenceCountedArray<OBWavePlayer> OBMPESampler::makeWavePlayers (int firstNumber, int count)
{
    juce::ReferenceCountedArray<OBWavePlayer> made;
    const int size = blockSize.load();
    const int frames = getLoaderBufferFrames();
    int withoutRoom = 0;
    for (int k = 0; k < count; ++k)
    {
        auto* player = new OBWavePlayer (*this, tuning, tempoManager, streamingPool, firstNumber + k);
        player->prepare (getSampleRate(), size > 0 ? size : 32);
        if (engineMode.load() == streamingMode && ! player->getLoader().setReadBufferSize (frames))
            ++withoutRoom;
        made.add (player);
    }
    logPlayersWithoutReadBuffers (withoutRoom, frames);
    return made;
}

void OBMPESampler::logPlayersWithoutReadBuffers (int count, int frames)
{
    if (count > 0)
        OBLogger::logError ("No room for the streaming buffers of " + juce::String (count) + " voices ("
                            + juce::String (frames) + " frames each): they play no more of a sample than its preload.");
}

//==============================================================================
void OBMPESampler::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    setCurrentPlaybackSampleRate (sampleRate);
    const bool blockSizeChanged = blockSize.exchange (maximumBlockSize) != maximumBlockSize;
    globalModulation.setBlockSize (maximumBlockSize);

    {
        const juce::ScopedLock sl (voicesLock);

        playerScratch.prepare (maximumBlockSize);
        for (int i = 0; i < getNumWavePlayers(); ++i)
            if (auto player = getWavePlayer (i))
                player->prepare (sampleRate, maximumBlockSize);

        for (auto* v : voices)
            if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
                voice->prepare (sampleRate, maximumBlockSize);

        const juce::ScopedLock cl (controllerVoiceLock);
        for (auto* voice : controllerVoices)
            voice->prepare (sampleRate, maximumBlockSize);
    }

    // The read buffers hold two of the longest blocks' reading: sized here,
    // never on the audio thread.
    if (blockSizeChanged)
        resizeLoaders();

    applyAutoEngineSettings();

    if (! groupEffectSettings.empty())
        effectStock.prepare (groupEffectSettings, OBEngineConfig::groupEffectSpares, sampleRate, maximumBlockSize,
                             maxVoices.load());

    // The voices ended above (setting the rate turns them off), and with
    // them what the buses' effects still held of them: a host that stopped
    // us and resumes at the same rate and block size hears no echo of the
    // notes played before.
    for (auto* bus : busRenderers)
    {
        bus->prepare (maximumBlockSize);
        auto& chain = bus->getEffectChain();
        if (chain.getSampleRate() != sampleRate || chain.getBlockSize() != maximumBlockSize || ! chain.isPrepared())
            chain.prepare (sampleRate, maximumBlockSize, OBOutputBusRenderer::numChannels, false);
        else
            chain.reset();
    }

    {
        const juce::ScopedLock sl (globalModulationLock);
        if ((int) sampleRate != globalModulation.getSampleRate())
            globalModulation.setSampleRate (sampleRate);
        OBModulationData::prepareHeld (modulationData, maximumBlockSize, globalModulation.countBindings());
    }
}

//==============================================================================
void OBMPESampler::renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                    int startSample, int numSamples)
{
    if (numSamples <= 0)
    {
        // Some hosts hand over MIDI with a block of no samples: its notes
        // start and end here, as at the start of the next block (the
        // framework would drop them, and a lost note-off leaves its note on).
        const juce::ScopedLock ml (globalModulationLock);
        for (const auto metadata : midi)
            handleMidiEvent (metadata.getMessage());
        return;
    }

    const juce::ScopedLock ml (globalModulationLock);

    for (auto* bus : busRenderers)
        bus->beginBlock (startSample + numSamples);

    if (modulationData == nullptr)
        OBModulationData::prepareHeld (modulationData, juce::jmax (numSamples, blockSize.load()), globalModulation.countBindings());
    modulationData->clear();
    globalModulation.process (*modulationData, numSamples);
    modulationStartSample = startSample;

    juce::MPESynthesiserBase::renderNextBlock (output, midi, startSample, numSamples);

    const bool offline = rendersOffline();
    for (auto* bus : busRenderers)
    {
        bus->getEffectChain().setNonRealtime (offline);
        bus->process (modulationData);
    }

    mixBusesIntoOutput (output, startSample, numSamples);
    applyMainVolume (output, startSample, numSamples);
}

void OBMPESampler::renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    const juce::ScopedLock sl (voicesLock);

    for (auto* v : voices)
    {
        if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
        {
            if (voice->isActive())
                voice->renderVoice (output, busRenderers, startSample, numSamples,
                                    modulationData, startSample - modulationStartSample);
        }
        else if (v->isActive())
        {
            // A voice of the framework's own kind renders as the framework's do.
            v->renderNextBlock (output, startSample, numSamples);
        }
    }

    const juce::ScopedLock cl (controllerVoiceLock);
    for (auto* voice : controllerVoices)
        if (voice->isActive())
            voice->renderVoice (output, busRenderers, startSample, numSamples,
                                modulationData, startSample - modulationStartSample);
}

void OBMPESampler::mixBusesIntoOutput (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    const int channels = output.getNumChannels();
    if (startSample + numSamples > output.getNumSamples())
        numSamples = output.getNumSamples() - startSample;
    if (numSamples <= 0)
        return;

    auto addBus = [&] (OBOutputBusRenderer& bus, int firstChannel, bool stereoToMain, float gain)
    {
        auto& buffer = bus.getBuffer();
        if (buffer.getNumSamples() < startSample + numSamples)
            return;
        if (stereoToMain)
        {
            if (channels >= 1)
                output.addFrom (0, startSample, buffer, 0, startSample, numSamples, gain);
            if (channels >= 2)
                output.addFrom (1, startSample, buffer, 1, startSample, numSamples, gain);
            return;
        }
        output.addFrom (firstChannel, startSample, buffer, 0, startSample, numSamples, gain);
        output.addFrom (firstChannel + 1, startSample, buffer, 1, startSample, numSamples, gain);
    };

    if (auto* main = busRenderers[0]; main != nullptr && ! main->isClear())
        addBus (*main, 0, true, 1.0f);

    const int numBuses = juce::jmin (numBusMix.load (std::memory_order_acquire), maxPresetBuses);
    for (int i = 0; i < numBuses; ++i)
    {
        auto* bus = busRenderers[i + 1];
        if (bus == nullptr || bus->isClear())
            continue;

        const auto& mix = busMix[(size_t) i];
        const float volume = mix.volume.load (std::memory_order_relaxed);

        for (int o = 0; o < OBAudioBusSetting::numOutputs; ++o)
        {
            const int target = mix.targets[(size_t) o].load (std::memory_order_relaxed);
            const float gain = volume * mix.volumes[(size_t) o].load (std::memory_order_relaxed);
            if (target == OBAudioBusSetting::noOutput || ! (gain > 0.0f))
                continue;

            if (target == OBAudioBusSetting::mainOutput)
                addBus (*bus, 0, true, gain);
            else if (target >= OBAudioBusSetting::firstAuxOutput && target < OBAudioBusSetting::firstBusOutput)
            {
                if (channels >= 2 * target)
                    addBus (*bus, 2 * (target - 1), false, gain);
            }
            // Bus-to-bus targets add nothing.
        }
    }
}

void OBMPESampler::applyMainVolume (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (startSample + numSamples > output.getNumSamples())
        numSamples = output.getNumSamples() - startSample;
    if (numSamples <= 0)
        return;

    const float base = instrument.getVolume();
    const auto* data = modulationData.get();
    const bool modulated = data != nullptr
                        && findModulationRouting (*data, Target::ampKind, Target::instrumentLevel, Target::ampVolume,
                                                  -1, -1, nullptr, 0);
    auto& ramp = volumeRamp;

    if (! modulated && ramp.current == base && ramp.countdown == 0)
    {
        ramp.target = base;
        if (base != 1.0f)
            output.applyGain (startSample, numSamples, base);
        return;
    }

    const int channels = output.getNumChannels();
    for (int k = 0, step = 0; k < numSamples; k += OBEngineConfig::modulationStepSize, ++step)
    {
        const int n = juce::jmin (OBEngineConfig::modulationStepSize, numSamples - k);

        double target = base;
        if (modulated && step < data->getNumSteps())
            for (const auto& r : data->getStep (step))
                if (r.target.level == Target::instrumentLevel && r.target.kind == Target::ampKind
                    && r.target.parameter == Target::ampVolume)
                {
                    switch (r.mode)
                    {
                        case Target::addMode:      target += r.value; break;
                        case Target::multiplyMode: target *= r.value; break;
                        default:                   target = r.value; break;
                    }
                }

        if ((float) target != ramp.target)
        {
            ramp.target = (float) target;
            if (ramp.length <= 0)
            {
                ramp.current = ramp.target;
                ramp.countdown = 0;
            }
            else
            {
                ramp.step = (ramp.target - ramp.current) / (float) ramp.length;
                ramp.countdown = ramp.length;
            }
        }

        for (int i = 0; i < n; ++i)
        {
            if (ramp.countdown > 0)
            {
                ramp.current += ramp.step;
                if (--ramp.countdown == 0)
                    ramp.current = ramp.target;
            }
            for (int ch = 0; ch < channels; ++ch)
                output.getWritePointer (ch)[startSample + k + i] *= ramp.current;
        }
    }
}

//==============================================================================
void OBMPESampler::handleController (int channel, int number, int value)
{
    listeners.call ([&] (Listener& l) { l.samplerControllerMoved (channel, number, value); });

    if (! juce::isPositiveAndBelow (number, 128))
        return;
    if (controllerValues[(size_t) number] == value)
        return;
    controllerValues[(size_t) number] = value;

    // One lock order everywhere: the framework's voice lock before the
    // controller-voice lock (the note road takes the former again inside).
    const juce::ScopedLock fl (voicesLock);
    const juce::ScopedLock cl (controllerVoiceLock);

    OBMPESamplerVoice* chosen = nullptr;
    for (auto* v : controllerVoices)
        if (! v->isActive())
        {
            chosen = v;
            break;
        }

    if (chosen == nullptr)
        for (auto* v : controllerVoices)
            if (chosen == nullptr || v->noteOnTime < chosen->noteOnTime)
                chosen = v;

    if (chosen != nullptr)
        chosen->triggerSamples (OBSamplerSound::controllerTrigger, channel, -1, -1.0f, number, value, 0.0);
}

juce::MPESynthesiserVoice* OBMPESampler::findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const
{
    // Called under the voice lock with every voice active.
    voicesToSteal.clear();
    juce::MPESynthesiserVoice* low = nullptr;   // the lowest and highest notes not let go
    juce::MPESynthesiserVoice* top = nullptr;
    for (auto* voice : voices)
    {
        voicesToSteal.push_back (voice);
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote().initialNote;
            if (low == nullptr || note < low->getCurrentlyPlayingNote().initialNote)
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote().initialNote)
                top = voice;
        }
    }
    if (voicesToSteal.empty())
        return nullptr;

    std::sort (voicesToSteal.begin(), voicesToSteal.end(),
               [] (const juce::MPESynthesiserVoice* a, const juce::MPESynthesiserVoice* b) noexcept
               { return a->noteOnTime < b->noteOnTime; });

    // One note held: it is the lowest, and it is kept.
    if (top == low)
        top = nullptr;

    if (noteToStealVoiceFor.isValid())
        for (auto* voice : voicesToSteal)
            if (voice->getCurrentlyPlayingNote().initialNote == noteToStealVoiceFor.initialNote)
                return voice;

    for (auto* voice : voicesToSteal)
        if (voice != low && voice != top && voice->isPlayingButReleased())
            return voice;

    for (auto* voice : voicesToSteal)
    {
        const auto state = voice->getCurrentlyPlayingNote().keyState;
        if (voice != low && voice != top && state != juce::MPENote::keyDown && state != juce::MPENote::keyDownAndSustained)
            return voice;
    }

    for (auto* voice : voicesToSteal)
        if (voice != low && voice != top)
            return voice;

    return top != nullptr ? top : low;
}

void OBMPESampler::turnOffAllVoices (bool allowTailOff)
{
    // The framework releases its MPE notes without a lock of its own, while
    // a block reads them: off the audio thread this waits for the block in
    // progress (renderNextBlock holds this lock, so there it only re-enters).
    const juce::ScopedLock ml (globalModulationLock);
    {
        const juce::ScopedLock fl (voicesLock);
        const juce::ScopedLock cl (controllerVoiceLock);
        for (auto* v : controllerVoices)
            v->turnOff (false);
    }

    {
        const juce::ScopedValueSetter<bool> done (turningOffVoices, true);
        juce::MPESynthesiser::turnOffAllVoices (allowTailOff);
    }
    updateEngineStatus();
}

void OBMPESampler::silenceAll()
{
    const juce::ScopedLock ml (globalModulationLock);
    turnOffAllVoices (false);
    for (auto* bus : busRenderers)
        bus->getEffectChain().reset();
}

void OBMPESampler::noteReleased (juce::MPENote finishedNote)
{
    const bool tailOff = ! cuttingNotes;
    const juce::ScopedLock fl (voicesLock);

    // The framework tells only the voices that still sound; the key's own
    // voice hears the let-go also when the key's sounds have ended.
    bool letGo = false;
    for (auto i = voices.size(); --i >= 0;)
    {
        auto* v = voices.getUnchecked (i);
        auto* voice = dynamic_cast<OBMPESamplerVoice*> (v);
        const bool holdsKey = voice != nullptr && voice->isKeyHeld()
                           && v->getCurrentlyPlayingNote().noteID == finishedNote.noteID;
        letGo = letGo || holdsKey;
        if (holdsKey || v->isCurrentlyPlayingNote (finishedNote))
            stopVoice (v, finishedNote, tailOff);
    }

    for (auto* v : voices)
        if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
            letGo = voice->releaseKeyTakenOver (finishedNote, tailOff) || letGo;

    // A key whose voice went to a later key after the key's sounds had ended
    // starts its release sounds on a free voice.
    if (letGo || ! tailOff || turningOffVoices || ! startsReleaseSounds())
        return;
    for (auto* v : voices)
        if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v); voice != nullptr && ! voice->isActive())
        {
            voice->triggerSamples (OBSamplerSound::releaseTrigger, finishedNote.midiChannel, finishedNote.initialNote,
                                   1.0f, -1, -1, finishedNote.totalPitchbendInSemitones);
            return;
        }
}

void OBMPESampler::notePitchbendChanged (juce::MPENote changedNote)
{
    juce::MPESynthesiser::notePitchbendChanged (changedNote);

    const juce::ScopedLock fl (voicesLock);
    for (auto* v : voices)
        if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
            voice->bendKeyTakenOver (changedNote);
}

void OBMPESampler::handleMidiEvent (const juce::MidiMessage& m)
{
    auto& mpe = juce::MPESynthesiserBase::instrument;
    const int channel = m.getChannel();

    if (m.isAllSoundOff())
    {
        // The MPE instrument takes the channel's notes out as for All Notes
        // Off; noteReleased stops their players at once.
        {
            const juce::ScopedValueSetter<bool> cut (cuttingNotes, true);
            mpe.processNextMidiEvent (juce::MidiMessage::allNotesOff (channel));
        }

        const bool legacy = mpe.isLegacyModeEnabled();
        if (legacy ? mpe.isUsingChannel (channel) : mpe.isMasterChannel (channel))
        {
            // The keys let go of before ring on in their tails and release
            // samples, which the MPE instrument no longer knows of: the
            // voices that played them on the channel (the zone) end too.
            const auto layout = mpe.getZoneLayout();
            const auto zone = channel == 1 ? layout.getLowerZone() : layout.getUpperZone();
            const juce::ScopedLock fl (voicesLock);
            for (auto* v : voices)
                if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v); voice != nullptr && voice->isActive())
                {
                    const int noteChannel = voice->getCurrentlyPlayingNote().midiChannel;
                    if (legacy ? noteChannel == channel : zone.isUsing (noteChannel))
                        voice->turnOff (false);
                }

            const juce::ScopedLock cl (controllerVoiceLock);
            for (auto* v : controllerVoices)
                v->turnOff (false);
        }
        updateEngineStatus();
    }

    if (m.isController() && isParameterController (m.getControllerNumber()))
    {
        handleController (channel, m.getControllerNumber(), m.getControllerValue());
        handleParameterController (channel, m.getControllerNumber(), m.getControllerValue());
        return;
    }

    if (m.isAftertouch() && mpe.isLegacyModeEnabled())
    {
        // A keyboard's key pressure is its note's pressure: the framework's
        // MPE instrument hears it on a zone's master channel only, so on one
        // channel it reached no note.
        if (mpe.isUsingChannel (channel))
            mpe.polyAftertouch (channel, m.getNoteNumber(), juce::MPEValue::from7BitInt (m.getAfterTouchValue()));
        return;
    }

    {
        const juce::ScopedValueSetter<bool> restrike (restrikingKey,
                                                      m.isNoteOn() && mpe.getNote (channel, m.getNoteNumber()).isValid());
        juce::MPESynthesiser::handleMidiEvent (m);
    }

    if (m.isResetAllControllers())
    {
        // The framework releases the channel's notes for it but keeps the
        // channel's last bend, pressure, timbre and pedal states, which
        // every later note on the channel would start from.
        mpe.pitchbend (channel, juce::MPEValue::centreValue());
        mpe.pressure (channel, juce::MPEValue::minValue());
        mpe.timbre (channel, juce::MPEValue::centreValue());
        mpe.sustainPedal (channel, false);
        mpe.sostenutoPedal (channel, false);
        // It deselects the channel's parameter too: later data entry is for none.
        if (juce::isPositiveAndBelow (channel - 1, 16))
            selectedParameters[(size_t) (channel - 1)] = {};
    }
}

bool OBMPESampler::isParameterController (int number) noexcept
{
    return number == 6 || number == 38 || (number >= 98 && number <= 101);
}

void OBMPESampler::handleParameterController (int channel, int number, int value)
{
    if (! juce::isPositiveAndBelow (channel - 1, 16))
        return;

    auto& selected = selectedParameters[(size_t) (channel - 1)];
    switch (number)
    {
        case 99:  selected.msb = value; selected.registered = false; return;
        case 98:  selected.lsb = value; selected.registered = false; return;
        case 101: selected.msb = value; selected.registered = true;  return;
        case 100: selected.lsb = value; selected.registered = true;  return;
        case 6:   break;
        default:  return;   // 38: cents of a bend range, or the LSB of what is ignored
    }

    constexpr int pitchBendRangeParameter = 0;
    const int parameter = (selected.msb << 7) + selected.lsb;
    if (! selected.registered
        || (parameter != pitchBendRangeParameter && parameter != juce::MPEMessages::zoneLayoutMessagesRpnNumber))
        return;

    const bool isLayout = parameter == juce::MPEMessages::zoneLayoutMessagesRpnNumber;
    value = juce::jlimit (0, isLayout ? 15 : 96, value);

    auto& mpe = juce::MPESynthesiserBase::instrument;
    const auto before = mpe.getZoneLayout();
    mpe.processNextMidiEvent (juce::MidiMessage::controllerEvent (channel, 101, 0));
    mpe.processNextMidiEvent (juce::MidiMessage::controllerEvent (channel, 100, parameter));
    mpe.processNextMidiEvent (juce::MidiMessage::controllerEvent (channel, 6, value));

    if (! isLayout)
        return;

    const auto after = mpe.getZoneLayout();
    const bool anyZone = after.getLowerZone().isActive() || after.getUpperZone().isActive();

    if (mpe.isLegacyModeEnabled())
    {
        if (anyZone && midiSettings.mpe)
        {
            setZoneLayout (after);
            setExpressionTracking (true);
        }
    }
    else if (! anyZone)
    {
        enableLegacyMode (midiSettings.masterPitchBendRange, midiSettings.legacyChannels);
        setExpressionTracking (false);
    }
    else if (after.getLowerZone().numMemberChannels != before.getLowerZone().numMemberChannels
             || after.getUpperZone().numMemberChannels != before.getUpperZone().numMemberChannels)
    {
        mpe.releaseAllNotes();
    }
    updateEngineStatus();
}

void OBMPESampler::setExpressionTracking (bool mpe)
{
    const auto mode = mpe ? juce::MPEInstrument::lastNotePlayedOnChannel : juce::MPEInstrument::allNotesOnChannel;
    setPitchbendTrackingMode (mode);
    setPressureTrackingMode (mode);
    setTimbreTrackingMode (mode);
}

void OBMPESampler::setCurrentPlaybackSampleRate (double newRate)
{
    juce::MPESynthesiserBase::setCurrentPlaybackSampleRate (newRate);
    turnOffAllVoices (false);

    const juce::ScopedLock fl (voicesLock);
    for (auto* v : voices)
        v->setCurrentSampleRate (newRate);
}

void OBMPESampler::applyMidiSettings (const MidiSettings& settings)
{
    // renderNextBlock holds this lock for the whole block, around everything
    // the framework does with the MPE instrument.
    const juce::ScopedLock sl (globalModulationLock);
    midiSettings = settings;

    // A zone of no member channels would hear channel 1 alone, with a wheel
    // that bends nothing: it plays as the single-channel mode, as a layout
    // message that leaves no zone does.
    if (settings.playsMpeZone())
    {
        juce::MPEZoneLayout layout;
        layout.setLowerZone (settings.numMpeChannels, settings.notePitchBendRange, settings.masterPitchBendRange);
        setZoneLayout (layout);
        setExpressionTracking (true);
        return;
    }

    if (isLegacyModeEnabled())
    {
        setLegacyModePitchbendRange (settings.masterPitchBendRange);
        // The channel may have changed too: a new input channel applies at once.
        if (getLegacyModeChannelRange() != settings.legacyChannels)
            setLegacyModeChannelRange (settings.legacyChannels);
    }
    else
    {
        enableLegacyMode (settings.masterPitchBendRange, settings.legacyChannels);
    }
    setExpressionTracking (false);
}

void OBMPESampler::updateEngineStatus()
{
    // The voice lock keeps every voice's and player's state still; the
    // audio thread holds it already whenever it gets here.
    const juce::ScopedLock fl (voicesLock);

    int mpe = 0, controller = 0, busy = 0;
    for (auto* v : voices)
        if (v->isActive())
            ++mpe;
    for (auto* v : controllerVoices)
        if (v->isActive())
            ++controller;

    {
        const juce::ScopedLock sl (playerAndSoundLock);
        for (auto* player : wavePlayers)
            if (player->getNote() != -1)
                ++busy;
    }

    engineStatus.activeVoices = mpe;
    engineStatus.activeControllerVoices = controller;
    engineStatus.busyWavePlayers = busy;
}

//==============================================================================
OBSamplerSound* OBMPESampler::addSound (OBSamplerSound::Ptr sound)
{
    if (sound == nullptr)
        return nullptr;

    // A sound loaded a second time (queued by two loads) may already be
    // playing: its buffers change as they do for new settings. One that is
    // not in the list yet has no player to mind.
    bool listed = false;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        listed = sound->hasListener (this);
    }
    if (listed)
        rebuildPlayingBuffers (*sound);
    else
        initPreloadBuffer (*sound);

    const juce::ScopedLock sl (playerAndSoundLock);
    // A sound taken out of the preset while its file loaded stays out: its
    // removal marks it retired before it takes this lock.
    if (sound->isRetired())
        return nullptr;
    if (sound->getSeqLength() == 0)
    {
        auto& counter = getSequenceCounter (0, sound->getTriggerKind(), sound->getSeqMode());
        counter.length = juce::jmax (counter.length, sound->getSeqPosition());
    }
    // The sampler listens to exactly the sounds of its list: asking the
    // sound is quicker than searching a list of thousands.
    if (! sound->hasListener (this))
    {
        sound->addListener (this);
        sounds.add (sound);
    }
    return sound.get();
}

void OBMPESampler::removeSound (OBSamplerSound* sound)
{
    OBSamplerSound::Ptr removed;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        if (sound != nullptr && sounds.contains (sound))
        {
            sound->removeListener (this);
            removed = sound;
            sounds.removeObject (sound);
        }
    }
    retireSound (std::move (removed));
}

void OBMPESampler::removeSound (int index)
{
    removeSound (getSound (index).get());
}

void OBMPESampler::removeSounds (const juce::ReferenceCountedArray<OBSamplerSound>& gone)
{
    std::unordered_set<const OBSamplerSound*> goneSet;
    for (auto* s : gone)
        goneSet.insert (s);

    std::vector<OBSamplerSound::Ptr> removed;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        juce::ReferenceCountedArray<OBSamplerSound> kept;
        kept.ensureStorageAllocated (sounds.size());
        for (auto* s : sounds)
        {
            if (goneSet.count (s) != 0)
            {
                s->removeListener (this);
                removed.emplace_back (s);
            }
            else
            {
                kept.add (s);
            }
        }
        if (! removed.empty())
            sounds.swapWith (kept);
    }
    retireSounds (std::move (removed));
}

void OBMPESampler::retireSound (OBSamplerSound::Ptr sound)
{
    if (sound != nullptr)
        soundPool->retire (std::move (sound));
}

void OBMPESampler::retireSounds (std::vector<OBSamplerSound::Ptr> many, bool collectNow)
{
    if (! many.empty())
        soundPool->retire (std::move (many), collectNow);
}

void OBMPESampler::resetSequenceCounters()
{
    for (int length = 0; length < numSequenceLengths; ++length)
        for (auto& kind : sequenceCounters[(size_t) length])
            for (auto& counter : kind)
                counter = { length, 1 };
}

void OBMPESampler::clearSounds()
{
    juce::ReferenceCountedArray<OBSamplerSound> dropped;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        for (auto* sound : sounds)
            sound->removeListener (this);
        dropped.swapWith (sounds);
        resetSequenceCounters();
    }
    previousNote = -1;
    std::vector<OBSamplerSound::Ptr> retiring (dropped.begin(), dropped.end());
    dropped.clear();
    retireSounds (std::move (retiring));
}

void OBMPESampler::clear()
{
    turnOffAllVoices (false);
    clearSounds();
    for (auto* bus : busRenderers)
        bus->getEffectChain().clear();
    const juce::ScopedLock sl (globalModulationLock);
    globalModulation.clear();
}

int OBMPESampler::getNumSounds() const
{
    const juce::ScopedLock sl (playerAndSoundLock);
    return sounds.size();
}

OBSamplerSound::Ptr OBMPESampler::getSound (int index) const
{
    const juce::ScopedLock sl (playerAndSoundLock);
    return sounds[index];
}

int OBMPESampler::getNumWavePlayers() const
{
    const juce::ScopedLock sl (playerAndSoundLock);
    return wavePlayers.size();
}

OBWavePlayer::Ptr OBMPESampler::getWavePlayer (int index) const
{
    const juce::ScopedLock sl (playerAndSoundLock);
    return wavePlayers[index];
}

OBMPESamplerVoice* OBMPESampler::getMPEVoice (int index) const
{
    return dynamic_cast<OBMPESamplerVoice*> (getVoice (index));
}

juce::int64 OBMPESampler::getPreloadSampleCount() const
{
    const juce::ScopedLock sl (playerAndSoundLock);
    juce::int64 total = 0;
    for (auto* sound : sounds)
    {
        const auto* file = sound->getFile();
        const int channels = file != nullptr ? juce::jlimit (1, 2, file->getNumChannels()) : 2;
        total += (juce::int64) channels * sound->getPreloadLength();
    }
    return total;
}

void OBMPESampler::soundChanged (OBSamplerSound& sound)
{
    // An edit (a new file, new points) whose buffers cannot be had leaves the
    // sound without them, playing nothing from memory or streaming without a
    // preload; the error does not leave the change of the tree that made it.
    try
    {
        rebuildPlayingBuffers (sound);
    }
    catch (const LoadingError& e)
    {
        OBLogger::logError (e.loadingErrorName + ": " + e.loadingErrorMessage);
    }
}

void OBMPESampler::rebuildPlayingBuffers (OBSamplerSound& sound)
{
    juce::ReferenceCountedArray<OBSamplerSound> changing;
    changing.add (&sound);
    const auto change = beginPlaybackBufferChange (changing);
    initPreloadBuffer (sound);
}

OBMPESampler::PlaybackBufferChange::~PlaybackBufferChange()
{
    for (auto* sound : sounds)
        sound->endPlaybackBufferChange();
}

std::unique_ptr<OBMPESampler::PlaybackBufferChange> OBMPESampler::beginPlaybackBufferChange (juce::ReferenceCountedArray<OBSamplerSound> changing)
{
    auto change = std::make_unique<PlaybackBufferChange>();
    change->sounds = std::move (changing);

    // A streaming player reads its sound's preload or loop buffer without a
    // lock while it plays. The marks come first: a note that starts after
    // this streams from the disk; the players already on the buffers stop,
    // under the lock the audio thread renders under, before they change.
    for (auto* sound : change->sounds)
        sound->beginPlaybackBufferChange();

    const juce::ScopedLock fl (voicesLock);
    for (int i = 0; i < getNumWavePlayers(); ++i)
    {
        auto player = getWavePlayer (i);
        if (player == nullptr || player->getNote() == -1 || player->getEngineMode() != OBWavePlayer::streamingMode)
            continue;
        if (auto* playing = player->getSound())
            if (playing->arePlaybackBuffersChanging())
                player->stop (false);
    }
    return change;
}

//==============================================================================
void OBMPESampler::rebuildFromInstrument()
{
    ++rebuildCount;

    prepareEffectStock();

    busRenderers[0]->getEffectChain().rebuild (instrument.getEffectSettings());
    const auto& buses = instrument.getBusSettings();
    for (int i = 0; i < maxPresetBuses; ++i)
    {
        auto& chain = busRenderers[i + 1]->getEffectChain();
        if (i < buses.size())
            chain.rebuild (buses[i]->getEffects());
        else
            chain.clear();
    }

    {
        const juce::ScopedLock sl (globalModulationLock);
        globalModulation.rebuild (instrument.getModulatorsTree(), getSampleRate(), OBModulationSet::globalScope);
        OBModulationData::prepareHeld (modulationData, juce::jmax (1, blockSize.load()), globalModulation.countBindings());

        // The voice-scope modulators too: a note start only restarts them.
        const juce::ScopedLock fl (voicesLock);
        for (auto* v : voices)
            if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
                voice->prepareModulators();
        const juce::ScopedLock cl (controllerVoiceLock);
        for (auto* voice : controllerVoices)
            voice->prepareModulators();
    }

    auto busesTree = instrument.getBusesTree();
    if (busesTree != listenedBuses)
    {
        if (listenedBuses.isValid())
            listenedBuses.removeListener (this);
        listenedBuses = busesTree;
        if (listenedBuses.isValid())
            listenedBuses.addListener (this);
    }
    refreshBusMix();
}

void OBMPESampler::prepareEffectStock()
{
    groupEffectSettings.clear();
    for (auto* group : instrument.getGroups())
        if (const auto effects = group != nullptr ? group->getGroupEffects() : nullptr)
            for (const auto& setting : *effects)
                if (setting != nullptr)
                    groupEffectSettings.push_back (setting);

    effectStock.prepare (groupEffectSettings, OBEngineConfig::groupEffectSpares, getSampleRate(), blockSize.load(),
                         maxVoices.load());

    // Runs without group effects too: effects added to the open preset later
    // (an `effects` element, a group with its effects) get their spares there.
    if (! isTimerRunning())
        startTimer (OBEngineConfig::effectStockMaintenanceMs);
}

bool OBMPESampler::groupEffectsChanged() const
{
    size_t n = 0;
    for (auto* group : instrument.getGroups())
        if (const auto effects = group != nullptr ? group->getGroupEffects() : nullptr)
            for (const auto& setting : *effects)
                if (setting != nullptr)
                {
                    if (n >= groupEffectSettings.size() || groupEffectSettings[n] != setting)
                        return true;
                    ++n;
                }
    return n != groupEffectSettings.size();
}

void OBMPESampler::timerCallback()
{
    if (groupEffectsChanged())
        prepareEffectStock();
    else
        effectStock.maintain();
}

void OBMPESampler::releaseEffects()
{
    turnOffAllVoices (false);

    for (auto* bus : busRenderers)
        bus->getEffectChain().clear();

    {
        const juce::ScopedLock fl (voicesLock);
        for (int i = 0; i < getNumWavePlayers(); ++i)
            if (auto player = getWavePlayer (i))
                player->getEffectChain().clear();
    }

    stopTimer();
    groupEffectSettings.clear();
    effectStock.prepare ({}, 0, effectStock.getSampleRate(), effectStock.getBlockSize());
    effectStock.maintain();
    settingPool->collect();
}

void OBMPESampler::refreshBusMix()
{
    const auto& buses = instrument.getBusSettings();
    const int n = juce::jmin (buses.size(), maxPresetBuses);
    for (int i = 0; i < n; ++i)
    {
        auto& mix = busMix[(size_t) i];
        const auto* setting = buses[i];
        mix.volume.store (setting->getBusVolume(), std::memory_order_relaxed);
        for (int o = 0; o < OBAudioBusSetting::numOutputs; ++o)
        {
            mix.targets[(size_t) o].store (setting->getOutputTarget (o), std::memory_order_relaxed);
            mix.volumes[(size_t) o].store (setting->getOutputVolume (o), std::memory_order_relaxed);
        }
    }
    numBusMix.store (n, std::memory_order_release);
}

void OBMPESampler::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The bus settings follow their own elements first (they listen to them
    // directly, and a tree tells an element's listeners before its parents').
    refreshBusMix();
}

//==============================================================================
void OBMPESampler::setMaxVoices (int count)
{
    count = juce::jmax (1, count);
    if (count == getNumWavePlayers())
        return;

    // Silence first, without the voice lock: the framework's MPE instrument
    // takes its own lock and then the voice lock, so the voice lock must not
    // be held around it.
    turnOffAllVoices (false);

    const int current = getNumWavePlayers();
    auto made = count > current ? makeWavePlayers (current + 1, count - current)
                                : juce::ReferenceCountedArray<OBWavePlayer>();
    juce::ReferenceCountedArray<OBWavePlayer> removed;

    {
        const juce::ScopedLock fl (voicesLock);
        if (count > current)
        {
            const juce::ScopedLock sl (playerAndSoundLock);
            wavePlayers.addArray (made);
        }
        else
        {
            for (int i = wavePlayers.size(); --i >= count;)
            {
                OBWavePlayer::Ptr player = getWavePlayer (i);
                if (player == nullptr)
                    continue;
                player->stop (false);
                const juce::ScopedLock sl (playerAndSoundLock);
                player->reset();
                removed.add (player);
                wavePlayers.remove (i);
            }
        }
        maxVoices = count;

        for (auto* v : voices)
            if (auto* voice = dynamic_cast<OBMPESamplerVoice*> (v))
                voice->reserveWavePlayers (count);
        const juce::ScopedLock cl (controllerVoiceLock);
        for (auto* voice : controllerVoices)
            voice->reserveWavePlayers (count);
    }

    // The removed players (and their streaming jobs) go outside the locks.
    removed.clear();

    // As many notes can now start at once: the group effects' spares follow.
    if (! groupEffectSettings.empty())
        effectStock.prepare (groupEffectSettings, OBEngineConfig::groupEffectSpares, effectStock.getSampleRate(),
                             effectStock.getBlockSize(), count);
    updateEngineStatus();
}

void OBMPESampler::setSampleEngineMode (int mode)
{
    if (mode == engineMode.load())
        return;
    engineMode = mode;
    buffersNeedInitialising = true;
    turnOffAllVoices (false);
}

void OBMPESampler::setPreloadBufferSize (int frames)
{
    if (frames == preloadSize.load())
        return;
    preloadSize = frames;
    buffersNeedInitialising = true;
}

void OBMPESampler::setReadBufferSize (int frames)
{
    if (frames == readBufferSize.load())
        return;
    readBufferSize = frames;
    buffersNeedInitialising = true;
}

void OBMPESampler::setSampleEngineAutoMode (bool shouldBeAuto)
{
    autoMode = shouldBeAuto;
    buffersNeedInitialising = true;
    applyAutoEngineSettings();
}

void OBMPESampler::applyAutoEngineSettings()
{
    if (! autoMode.load())
        return;

    if (engineMode.load() != streamingMode)
    {
        engineMode = streamingMode;
        buffersNeedInitialising = true;
        turnOffAllVoices (false);
    }
    if (readBufferSize.load() != autoBufferSize)  { readBufferSize = autoBufferSize;  buffersNeedInitialising = true; }
    if (preloadSize.load() != autoBufferSize)     { preloadSize = autoBufferSize;     buffersNeedInitialising = true; }
}

void OBMPESampler::applyBufferSettings()
{
    if (! buffersNeedInitialising.load())
        return;
    // The sounds' own buffers first: with more read buffers asked for than
    // there is room for, the voices that find none stream nothing past a
    // preload, while a sound that found no room for its preload plays
    // nothing at all.
    initPreloadBuffers();
    resizeStreamingBuffers();
    buffersNeedInitialising = false;
}

int OBMPESampler::getLoaderBufferFrames() const noexcept
{
    return juce::jmax (readBufferSize.load(), 2 * OBWavePlayer::stagingFramesFor (juce::jmax (1, blockSize.load())));
}

void OBMPESampler::resizeStreamingBuffers()
{
    ++resizeCount;
    resizeLoaders();
}

void OBMPESampler::resizeLoaders()
{
    const bool streaming = engineMode.load() != memoryMode;
    const int size = streaming ? getLoaderBufferFrames() : 0;

    // A loader's buffers are what a streaming player reads: the players whose
    // loader changes are stopped first, under the voice lock.
    int withoutRoom = 0;
    {
        const juce::ScopedLock fl (voicesLock);
        for (int i = 0; i < getNumWavePlayers(); ++i)
        {
            auto player = getWavePlayer (i);
            if (player == nullptr || player->getLoader().getReadBufferSize() == size)
                continue;
            if (player->getNote() != -1)
                player->stop (false);
            if (! player->getLoader().setReadBufferSize (size))
                ++withoutRoom;
            player->prepare (getSampleRate(), juce::jmax (1, blockSize.load()));
        }
    }
    logPlayersWithoutReadBuffers (withoutRoom, size);
}

void OBMPESampler::initPreloadBuffer (OBSamplerSound& sound)
{
    const int mode = sound.getEngineMode() == memoryMode ? memoryMode : engineMode.load();
    auto file = sound.getFilePtr();

    if (mode == memoryMode)
    {
        sound.setPreloadSize (0);
        if (file != nullptr && file->isOpened())
            file->loadIntoMemory();
    }
    else
    {
        sound.setPreloadSize (juce::jmax (preloadSize.load(), readBufferSize.load()));
        if (file != nullptr && file->isInMemory())
        {
            // Players started before the switch still read the file's memory:
            // they stop, under the lock the audio thread renders under, before
            // it is freed. New players of this sound stream.
            {
                const juce::ScopedLock fl (voicesLock);
                for (int i = 0; i < getNumWavePlayers(); ++i)
                {
                    auto player = getWavePlayer (i);
                    if (player == nullptr || player->getNote() == -1)
                        continue;
                    if (auto* playing = player->getSound())
                        if (playing->getFilePtr() == file)
                            player->stop (false);
                }
            }
            file->releaseMemory();
        }
    }
}

void OBMPESampler::initPreloadBuffers()
{
    ++preloadInitCount;

    juce::ReferenceCountedArray<OBSamplerSound> all;
    {
        const juce::ScopedLock sl (playerAndSoundLock);
        all.addArray (sounds);
    }

    const auto change = beginPlaybackBufferChange (all);
    for (int i = 0; i < all.size(); ++i)
    {
        auto* sound = all.getUnchecked (i).get();
        if (sound == nullptr)
        {
            OBLogger::log (600, "Init preload buffers was called, but one of the sounds in `synth` was nullptr. This should never happen.");
            continue;
        }
        // New engine settings can ask for more memory than there is (a whole
        // instrument held in memory in a 32-bit host). A sound whose buffers
        // cannot be had plays nothing (from memory) or streams without a
        // preload; the sounds after it still get theirs, and the caller (the
        // engine preferences closing, the end of a load) goes on.
        try
        {
            initPreloadBuffer (*sound);
        }
        catch (const LoadingError& e)
        {
            OBLogger::logError (e.loadingErrorName + ": " + e.loadingErrorMessage);
        }
    }
}

void OBMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;
    for (auto* bus : busRenderers)
        bus->getEffectChain().setDisableEffectsWhenNotInUse (shouldDisable);

    const juce::ScopedLock fl (voicesLock);
    for (int i = 0; i < getNumWavePlayers(); ++i)
        if (auto player = getWavePlayer (i))
            player->getEffectChain().setDisableEffectsWhenNotInUse (shouldDisable);
}

bool OBMPESampler::rendersOffline() const noexcept
{
    return processor.isNonRealtime();
}
