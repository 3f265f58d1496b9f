#include "engine/OBMPESamplerVoice.h"

#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "engine/OBVelocityCurve.h"
#include "engine/OBWavePlayer.h"
#include "model/OBInstrument.h"
#include "model/OBSampleTag.h"
#include "processor/OBAudioProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
    constexpr int reservedTags = 1024;
}

OBMPESamplerVoice::OBMPESamplerVoice (OBAudioProcessor& p, OBMPESampler& s, OBInstrument& i, int n)
    : processor (p), sampler (s), instrument (i), number (n),
      modulationSet (s.getWavetables(), s.getControllerValues(), &i)
{
    OBVelocityCurve::sharedShapeTables();
    tagCounts.reserve (reservedTags);
    reserveWavePlayers (OBMPESampler::defaultMaxVoices);
    random.setSeedRandomly();
}

OBMPESamplerVoice::~OBMPESamplerVoice() = default;

//==============================================================================
float OBMPESamplerVoice::velocityFrom7Bit (int v) noexcept
{
    v = juce::jlimit (0, 127, v);
    const int value14 = v <= 64 ? v * 128 : 8192 + (int) ((double) (v - 64) * 8191.0 / 63.0);
    return (float) value14 / 16383.0f;
}

int OBMPESamplerVoice::velocityTo7Bit (float v) noexcept
{
    // The 14-bit form is at most half a step from v / 127.
    return juce::jlimit (0, 127, (int) std::lround ((double) v * 127.0));
}

int OBMPESamplerVoice::mpeResponse (int value, double exponent) noexcept
{
    const double x = juce::jlimit (0.0, 1.0, (double) value / 16383.0);
    return (int) std::nearbyint (16383.0 * std::pow (x, exponent));
}

void OBMPESamplerVoice::storeMpeResponses()
{
    const auto& note = currentlyPlayingNote;
    timbreResponse = mpeResponse ((int) note.timbre.as14BitInt(),
                                  processor.getSensitivityExponent (processor.getMpeTimbreSensitivity()));
    pressureResponse = mpeResponse ((int) note.pressure.as14BitInt(),
                                    processor.getSensitivityExponent (processor.getMpePressureSensitivity()));
    modulationSet.setTimbre (timbreResponse);
    modulationSet.setPressure (pressureResponse);
}

//==============================================================================
bool OBMPESamplerVoice::isActive() const
{
    return ! wavePlayers.empty();
}

int OBMPESamplerVoice::getNumWavePlayers() const
{
    return (int) wavePlayers.size();
}

OBWavePlayer* OBMPESamplerVoice::getWavePlayer (int index) const
{
    return juce::isPositiveAndBelow (index, getNumWavePlayers()) ? wavePlayers[(size_t) index].get() : nullptr;
}

void OBMPESamplerVoice::noteStarted()
{
    const auto& note = currentlyPlayingNote;
    // A struck key always sounds: where the curve takes a note-on down to 0
    // (randomisation under a soft note, a reversed or lowered range) it plays
    // at the softest velocity instead of being dropped.
    const int mapped = std::max (1, OBVelocityCurve::map ((int) note.noteOnVelocity.as7BitInt(),
                                                          processor.getVelocityPreprocessor().getSettings(),
                                                          OBVelocityCurve::sharedShapeTables(),
                                                          random.nextFloat()));
    velocity = velocityFrom7Bit (mapped);
    keyHeld = true;

    // The modulators the attack starts see this note's responses.
    storeMpeResponses();

    if (triggerSamples (OBSamplerSound::attackTrigger, note.midiChannel, note.initialNote, velocity, -1, -1,
                        note.totalPitchbendInSemitones))
        sampler.setPreviousNote (note.initialNote);

    storeMpeResponses();
}

void OBMPESamplerVoice::notePressureChanged()
{
    pressureResponse = mpeResponse ((int) currentlyPlayingNote.pressure.as14BitInt(),
                                    processor.getSensitivityExponent (processor.getMpePressureSensitivity()));
    modulationSet.setPressure (pressureResponse);
}

void OBMPESamplerVoice::noteTimbreChanged()
{
    timbreResponse = mpeResponse ((int) currentlyPlayingNote.timbre.as14BitInt(),
                                  processor.getSensitivityExponent (processor.getMpeTimbreSensitivity()));
    modulationSet.setTimbre (timbreResponse);
}

void OBMPESamplerVoice::notePitchbendChanged()
{
    // Players that an older key started here before this note took the
    // voice over keep that key's bend.
    const double bend = currentlyPlayingNote.totalPitchbendInSemitones;
    const int id = (int) currentlyPlayingNote.noteID;
    forEachOwnPlayer ([bend, id] (OBWavePlayer& player)
    {
        if (player.getKeyNoteID() == id)
            player.setPitchBend (bend);
    });
}

void OBMPESamplerVoice::noteStopped (bool allowTailOff)
{
    // The framework tells every voice whose note has the key's channel and
    // number, so a voice still sounding an earlier stroke of the key (its
    // release tail, its release sounds) hears the key let go again: that
    // stroke was let go already, and only a cut still reaches its players.
    const bool letGo = std::exchange (keyHeld, false);
    if (! letGo && allowTailOff)
        return;

    modulationSet.noteOff();

    // A player another voice has started since belongs to that note now.
    // The let-go releases what this key started; what the voice still
    // sounds for other keys (a key whose voice this note took over, the
    // release sounds of earlier let-gos) rings on, and a cut stops it all.
    const int id = (int) currentlyPlayingNote.noteID;
    forEachOwnPlayer ([allowTailOff, id] (OBWavePlayer& player)
    {
        if (player.getKeyNoteID() == id)
        {
            player.stop (allowTailOff);
            player.setKeyNoteID (-1);
        }
        else if (! allowTailOff)
        {
            player.stop (false);
        }
    });

    if (allowTailOff && sampler.startsReleaseSounds())
    {
        const auto& note = currentlyPlayingNote;
        triggerSamples (OBSamplerSound::releaseTrigger, note.midiChannel, note.initialNote, 1.0f, -1, -1,
                        note.totalPitchbendInSemitones);
    }
}

bool OBMPESamplerVoice::releaseKeyTakenOver (const juce::MPENote& key, bool allowTailOff)
{
    if (isCurrentlyPlayingNote (key))
        return false;

    bool found = false;
    forEachOwnPlayer ([&key, &found, allowTailOff] (OBWavePlayer& player)
    {
        if (player.getKeyNoteID() == (int) key.noteID)
        {
            player.stop (allowTailOff);
            player.setKeyNoteID (-1);
            found = true;
        }
    });

    if (found && allowTailOff && sampler.startsReleaseSounds())
        triggerSamples (OBSamplerSound::releaseTrigger, key.midiChannel, key.initialNote, 1.0f, -1, -1,
                        key.totalPitchbendInSemitones);
    return found;
}

void OBMPESamplerVoice::bendKeyTakenOver (const juce::MPENote& key)
{
    if (isCurrentlyPlayingNote (key))
        return;

    const double bend = key.totalPitchbendInSemitones;
    forEachOwnPlayer ([&key, bend] (OBWavePlayer& player)
    {
        if (player.getKeyNoteID() == (int) key.noteID)
            player.setPitchBend (bend);
    });
}

//==============================================================================
bool OBMPESamplerVoice::triggerSamples (int kind, int channel, int note, float noteVelocity,
                                        int controllerNumber, int controllerValue, double pitchBend)
{
    const juce::ScopedLock voiceScope (voiceLock);

    // 1. The note the sounds are chosen for.
    int selectionNote = note;
    // A pitch beyond the keyboard (the tuning reaches up to 13 kHz, above
    // key 127) is chosen for as the end key it lies past.
    if (note >= 0 && processor.selectsSamplesOnAdjustedTuning())
        selectionNote = juce::jlimit (0, 127, (int) std::nearbyint (processor.getTuningManager().getAdjustedNote (note)));

    // 2. A new attack or controller move starts the voice's modulators anew
    // (built on the message thread when the preset loaded: a rebuild here
    // would read the tree, allocate and add tree listeners on this thread).
    if (kind == OBSamplerSound::attackTrigger || kind == OBSamplerSound::controllerTrigger)
    {
        // A voice that sounds nothing starts from the new note's pressure,
        // not from where an earlier note (of any key or channel) left its
        // smoothing; one taken over while its tails still play lets the
        // pressure glide on under them.
        bool sounding = false;
        forEachOwnPlayer ([&sounding] (OBWavePlayer&) { sounding = true; });
        modulationSet.noteOn();
        if (! sounding)
            modulationSet.restartMpeModulators();
    }

    // 3. The notes of the other keys held (down or under the pedal), also
    // when their sounds have ended or their voice went to a later key. An
    // attack leaves out its own key; a release's key is let go already.
    std::array<bool, 128> held {};
    const bool otherNoteHeld = sampler.markHeldKeys (held.data(), kind == OBSamplerSound::attackTrigger
                                                                      ? (int) currentlyPlayingNote.noteID : -1);

    // 4. The sequences move before any sound is tested. An attack is also a
    // "first" trigger (nothing else held) or a "legato" one: the sounds of
    // that kind take their turns with it.
    const bool legato = kind == OBSamplerSound::attackTrigger && otherNoteHeld;
    sampler.advanceSequences (kind);
    if (kind == OBSamplerSound::attackTrigger)
        sampler.advanceSequences (legato ? OBSamplerSound::legatoTrigger : OBSamplerSound::firstTrigger);
    bool started = false;
    // The players this trigger starts have a later serial: the layers of
    // one note do not silence each other by tag.
    const int lastSerialBefore = sampler.getStartSerial();

    const int numSounds = sampler.getNumSounds();
    for (int s = 0; s < numSounds; ++s)
    {
        OBSamplerSound::Ptr sound (sampler.getSound (s));
        if (sound == nullptr)
            continue;

        // 5. Does this sound answer?
        int playNote = note;
        float playVelocity = noteVelocity;
        bool matches = false;

        switch (kind)
        {
            case OBSamplerSound::releaseTrigger:
                matches = sampler.soundMatchesNote (*sound, channel, selectionNote, noteVelocity,
                                                    OBSamplerSound::releaseTrigger, held.data());
                break;

            case OBSamplerSound::controllerTrigger:
                matches = sampler.soundMatchesController (*sound, channel, controllerNumber, controllerValue);
                playNote = sound->getRootNote();
                playVelocity = 1.0f;
                break;

            case OBSamplerSound::attackTrigger:
                if (! otherNoteHeld)
                    matches = sampler.soundMatchesNote (*sound, channel, selectionNote, noteVelocity,
                                                        OBSamplerSound::attackTrigger, held.data())
                           || sampler.soundMatchesNote (*sound, channel, selectionNote, noteVelocity,
                                                        OBSamplerSound::firstTrigger, held.data());
                else
                    matches = sampler.soundMatchesNote (*sound, channel, selectionNote, noteVelocity,
                                                        OBSamplerSound::attackTrigger, held.data())
                           || sampler.soundMatchesNote (*sound, channel, note, noteVelocity,
                                                        OBSamplerSound::legatoTrigger, held.data());
                break;

            default:
                break;
        }

        if (! matches)
            continue;

        // 6.1 The new sound's tags, counted once each.
        const int numTags = instrument.getNumTags();
        if ((int) tagCounts.capacity() < numTags)
            tagCounts.reserve ((size_t) numTags);
        tagCounts.assign ((size_t) numTags, 0);
        for (int t = 0; t < sound->getNumTags(); ++t)
            if (juce::isPositiveAndBelow (sound->getTag (t), numTags))
                tagCounts[(size_t) sound->getTag (t)] = 1;

        auto newSoundHasTag = [&sound] (int tag)
        {
            for (int t = 0; t < sound->getNumTags(); ++t)
                if (sound->getTag (t) == tag)
                    return true;
            return false;
        };

        // 6.2 Players already sounding: the same sound at the same note is
        // released (but for the key another finger holds on its own MPE
        // channel, whose note sounds on); the others may be silenced by tag
        // or by tag polyphony.
        const int numPlayers = sampler.getNumWavePlayers();
        for (int p = 0; p < numPlayers; ++p)
        {
            OBWavePlayer::Ptr player (sampler.getWavePlayer (p));
            if (player == nullptr)
                continue;
            OBSamplerSound::Ptr playing (player->getSound());
            if (playing == nullptr)
                continue;

            if (playing == sound && player->getNote() == playNote
                && ! sampler.isKeyHeldOnOtherChannel (player->getKeyNoteID(), channel))
            {
                player->stop (true);
                continue;
            }

            if (player->getNote() == -1)
                continue;

            const bool sounding = ! player->isEnvelopeEnabled() || player->getEnvelopeStage() != OBADSREnvelope::idle;
            const bool releasingNormally = playing->getSilencingMode() == OBSamplerSound::normalSilencing
                                        && player->isReleasing();
            if (! sounding || releasingNormally)
                continue;

            auto silence = [&player, &playing]
            {
                player->stop (playing->getSilencingMode() == OBSamplerSound::normalSilencing);
            };

            const bool startedByThisTrigger = player->getStartSerial() > lastSerialBefore;
            for (int t = 0; t < playing->getNumSilencedByTags() && ! startedByThisTrigger; ++t)
                if (newSoundHasTag (playing->getSilencedByTag (t)))
                {
                    silence();
                    break;
                }

            for (int t = 0; t < playing->getNumTags(); ++t)
            {
                const int tag = playing->getTag (t);
                if (! juce::isPositiveAndBelow (tag, numTags))
                    continue;
                auto& count = tagCounts[(size_t) tag];
                ++count;
                const auto* tagObject = instrument.getTag (tag);
                const int polyphony = tagObject != nullptr ? tagObject->getPolyphony() : -1;
                if (polyphony >= 0 && polyphony < count)
                {
                    silence();
                    --count;
                }
            }
        }

        // 6.3 A free player, else the one started longest ago.
        OBWavePlayer::Ptr chosen (chooseWavePlayer());
        if (chosen == nullptr)
            continue;

        // 6.4 Stealing cuts the old note at once.
        if (chosen->getNote() != -1
            && (! chosen->isEnvelopeEnabled() || chosen->getEnvelopeStage() != OBADSREnvelope::idle))
            chosen->stop (false);

        // 6.5 Glide and the voice.
        const int glideMode = sound->getGlideMode();
        const bool glides = glideMode == OBSamplerSound::glideAlways
                         || (glideMode == OBSamplerSound::glideLegato && legato);
        chosen->setPreviousNote (sampler.getPreviousNote());
        chosen->setGlideTime (glides ? sound->getGlideTime() : 0.0f);
        chosen->setVoice (this);

        // 6.6 Start. The player starts on whole semitones of bend; the exact
        // bend follows at once, so a note struck while the wheel (or its MPE
        // channel) is already bent sounds at that bend from its first sample
        // instead of the bend cut to whole semitones until the next bend message.
        const int serial = sampler.nextStartSerial();
        chosen->start (playNote, playVelocity, sound.get(), (int) pitchBend, serial);
        chosen->setPitchBend (pitchBend);
        // Only an attack belongs to the key (a pooled player may still carry
        // the key of an earlier start).
        chosen->setKeyNoteID (kind == OBSamplerSound::attackTrigger ? (int) currentlyPlayingNote.noteID : -1);

        // 6.7 The voice renders what it started.
        if (chosen->getNote() != -1)
        {
            addWavePlayer (chosen);
            started = true;
        }
    }

    if (started)
        sampler.updateEngineStatus();

    return started;
}

//==============================================================================
void OBMPESamplerVoice::renderVoice (juce::AudioBuffer<float>& output, OBOutputBusRenderers& busRenderers,
                                     int startSample, int numSamples,
                                     const std::shared_ptr<OBModulationData>& globalModulation,
                                     int globalOffset)
{
    if (modulationData == nullptr)
        prepareModulators();

    modulationData->clear();
    if (globalModulation != nullptr)
        modulationData->mergeFrom (*globalModulation, globalOffset, numSamples);
    modulationSet.setTimbre (timbreResponse);
    modulationSet.setPressure (pressureResponse);
    modulationSet.process (*modulationData, numSamples);

    // As forEachOwnPlayer, without a reference a player: the sampler's pool
    // holds every player, and it changes only under the voice lock that the
    // render holds (two atomic operations a player a block add up).
    for (int i = getNumWavePlayers(); --i >= 0;)
    {
        auto* player = wavePlayers[(size_t) i].get();
        if (player == nullptr)
            continue;
        if (player->getNote() == -1 || player->getVoice() != this)
            dropWavePlayer (i);
        else
            player->renderNextBlock (output, busRenderers, startSample, numSamples, modulationData);
    }
}

void OBMPESamplerVoice::prepareModulators()
{
    modulationSet.setBlockSize (blockSize);
    modulationSet.rebuild (instrument.getModulatorsTree(), getSampleRate(), OBModulationSet::voiceScope);
    modulationSet.setTimbre (timbreResponse);
    modulationSet.setPressure (pressureResponse);
    OBModulationData::prepareHeld (modulationData, blockSize,
                                   sampler.getGlobalModulationSet().countBindings() + modulationSet.countBindings());
}

void OBMPESamplerVoice::prepare (double sampleRate, int newBlockSize)
{
    setCurrentSampleRate (sampleRate);
    blockSize = juce::jmax (1, newBlockSize);
    prepareModulators();
}

void OBMPESamplerVoice::turnOff (bool allowTailOff)
{
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

OBWavePlayer::Ptr OBMPESamplerVoice::chooseWavePlayer() const
{
    const juce::ScopedLock sl (sampler.getPlayerAndSoundLock());
    OBWavePlayer::Ptr oldest;
    for (int p = 0; p < sampler.getNumWavePlayers(); ++p)
    {
        OBWavePlayer::Ptr player (sampler.getWavePlayer (p));
        if (player == nullptr)
            continue;
        if (player->getNote() == -1)
            return player;
        if (oldest == nullptr || player->getStartSerial() < oldest->getStartSerial())
            oldest = player;
    }
    return oldest;
}

void OBMPESamplerVoice::removeWavePlayer (OBWavePlayer* player)
{
    if (player == nullptr)
        return;
    OBWavePlayer::Ptr hold (player);
    const auto found = std::find (wavePlayers.begin(), wavePlayers.end(), hold);
    if (found != wavePlayers.end())
        dropWavePlayer ((int) (found - wavePlayers.begin()));
    player->reset();
    sampler.updateEngineStatus();
}

void OBMPESamplerVoice::addWavePlayer (OBWavePlayer::Ptr player)
{
    if (player != nullptr && std::find (wavePlayers.begin(), wavePlayers.end(), player) == wavePlayers.end())
        wavePlayers.push_back (std::move (player));
}

void OBMPESamplerVoice::dropWavePlayer (int index)
{
    wavePlayers.erase (wavePlayers.begin() + index);
}

void OBMPESamplerVoice::reserveWavePlayers (int count)
{
    wavePlayers.reserve ((size_t) juce::jmax (0, count));
}
