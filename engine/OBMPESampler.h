#pragma once

#include <JuceHeader.h>
#include <array>
#include <atomic>
#include <memory>

#include "effects/OBEffectProcessorStock.h"
#include "effects/OBEffectSettingReleasePool.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationSet.h"
#include "engine/OBOutputBusRenderer.h"
#include "engine/OBSamplerSound.h"
#include "engine/OBSoundReleasePool.h"
#include "engine/OBWavePlayer.h"
#include "engine/OBWavetables.h"

class OBAudioProcessor;
class OBInstrument;
class OBTuningManager;
class OBTempoManager;
class OBMPESamplerVoice;
struct OBEngineStatusCounters;

// The sampling synthesiser of one processor. It owns the pool of wave
// players, the 15 MPE voices (in the framework's voice list) and 4 voices
// that controller moves trigger, the flat list of playable sounds, the
// global modulators, the 17 output-bus renderers with their effect chains,
// the oscillator tables, the last value of every MIDI controller and the
// round-robin sequence counters. It decides the engine mode (memory or
// disk streaming) and the streaming buffer sizes, renders each block into
// the host buffers and reacts to controllers.
//
// The constructor only stores its references: the instrument, the tuning
// state and the tempo manager are built after the sampler.
//
// Threads: rendering, controllers and the note road run on the audio
// thread; settings, setMaxVoices and rebuildFromInstrument on the message
// thread; addSound and initPreloadBuffers on the loading thread.
//
// Locks, always taken in this order (each re-entrant for its holder):
//   global modulation lock -> the framework's note-state and MPE instrument
//   locks -> the framework voice lock -> the controller-voice lock -> a
//   voice's own lock -> the player-and-sound lock -> effect-chain and loader
//   locks -> sound and file locks.
class OBMPESampler : public juce::MPESynthesiser,
                     public OBSamplerSound::Listener,
                     private juce::ValueTree::Listener,
                     private juce::AsyncUpdater,
                     private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void samplerNoteOn (int /*note*/, float /*velocity*/) {}
        virtual void samplerNoteOff (int /*note*/, float /*velocity*/) {}
        virtual void samplerControllerMoved (int /*channel*/, int /*controller*/, int /*value*/) {}
    };

    static constexpr int defaultBufferSize = 44000;
    static constexpr int autoBufferSize = 16384;
    static constexpr int defaultMaxVoices = 100;
    static constexpr int numMPEVoices = 15;
    static constexpr int numControllerVoices = 4;
    static constexpr int numBusRenderers = 17;
    static constexpr int maxPresetBuses = 16;

    // Round-robin and random sequence state, indexed
    // [sequence length 0..99][trigger kind 0..4][sequence mode 0..3].
    static constexpr int numSequenceLengths = 100;
    static constexpr int numTriggerKinds = 5;
    static constexpr int numSequenceModes = 4;
    struct SequenceCounter { int length = 0; int position = 1; };

    enum EngineMode { memoryMode = 1, streamingMode = 2 };

    OBMPESampler (OBAudioProcessor& processor, OBInstrument& instrument, OBEngineStatusCounters& engineStatus,
                  OBTuningManager& tuning, OBTempoManager& tempoManager);
    ~OBMPESampler() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumBlockSize);
    // Audio thread, once per block, after the processor cleared the output.
    void renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples);
    using juce::MPESynthesiser::renderNextBlock;

    void turnOffAllVoices (bool allowTailOff) override;
    // Ends every voice at once, and the echoes of them the buses' effects
    // still hold: nothing of what sounded comes back when the host
    // processes again (the pedals stay as the player left them, as through
    // a preset switch). Any thread; off the audio thread it waits for the
    // block in progress.
    void silenceAll();

    // As the framework's, and the players of that key on voices that new
    // notes have taken over since release too.
    void noteReleased (juce::MPENote finishedNote) override;
    // As the framework's, and the players of that key on voices that new
    // notes have taken over follow its bend.
    void notePitchbendChanged (juce::MPENote changedNote) override;

    // As the framework's, but silencing the voices without holding the voice
    // lock: the MPE instrument's lock is always taken before it.
    void setCurrentPlaybackSampleRate (double newRate) override;

    // The framework's choice of the voice a note takes when none is free
    // (the oldest note of the same key, else the oldest let go, the oldest
    // without a finger on it, the oldest one; the lowest and the highest
    // held notes kept as long as others remain), made in a list reserved
    // here: the framework's own empties its list, giving back the storage,
    // and allocates again at every note played beyond the voices.
    juce::MPESynthesiserVoice* findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const override;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;
    void handleProgramChange (int, int) override {}

    // The framework's MIDI dispatch, plus two channel messages its MPE
    // instrument leaves out: All Sound Off ends the channel's notes (a zone's,
    // from its master channel) as All Notes Off does but at once, without
    // tails or release samples, cuts the tails and release samples of the
    // keys already let go there, and the controller-triggered sounds;
    // Reset All Controllers also brings the channel's pitch bend, pressure,
    // timbre and pedals back to rest, so the next note is not bent; key
    // pressure (polyphonic aftertouch) on one channel reaches its note.
    // Registered parameters are read here rather than by the framework's MPE
    // instrument (see handleParameterController).
    void handleMidiEvent (const juce::MidiMessage&) override;

    // Switches between an MPE lower zone and the single-channel (legacy) mode,
    // and sets the pitch-bend ranges and input channels (message thread).
    // A block renders under the global modulation lock, so the change is
    // made under it too: it waits for the current block and holds the lock
    // only while the held notes are released.
    struct MidiSettings
    {
        bool mpe = false;
        int numMpeChannels = 15, notePitchBendRange = 48, masterPitchBendRange = 2;
        juce::Range<int> legacyChannels { 1, 17 };

        // A zone of no member channels (a settings file edited by hand)
        // plays as the single-channel mode.
        bool playsMpeZone() const noexcept { return mpe && numMpeChannels > 0; }
    };
    void applyMidiSettings (const MidiSettings& settings);

    //==============================================================================
    // Sounds. addSound turns away a retired sound (nullptr). The sounds that
    // removeSound and clearSounds take out of the list go to the release
    // pool, which deletes each one on the message thread once no player,
    // streaming job or load task holds it any more.
    OBSamplerSound* addSound (OBSamplerSound::Ptr sound);
    void removeSound (OBSamplerSound* sound);
    void removeSound (int index);
    // Many at once (a whole group), in one pass over the list.
    void removeSounds (const juce::ReferenceCountedArray<OBSamplerSound>& gone);
    void clearSounds();

    // Message thread: hands a reference the caller lets go of (a group's) to
    // the release pool, so that it is never the last one.
    void retireSound (OBSamplerSound::Ptr sound);
    void retireSounds (std::vector<OBSamplerSound::Ptr> sounds, bool collectNow = true);
    std::shared_ptr<OBSoundReleasePool> getSoundReleasePool() const noexcept { return soundPool; }
    void clear();
    int getNumSounds() const;
    OBSamplerSound::Ptr getSound (int index) const;

    void rebuildFromInstrument();

    // Drops every effect processor (bus and group chains, and the spares):
    // some listen to the tempo manager, which the processor destroys before
    // the sampler. Message thread, when the processor shuts down.
    void releaseEffects();

    //==============================================================================
    // Engine settings.
    void setMaxVoices (int count);
    int getMaxVoices() const noexcept { return maxVoices.load(); }
    void setSampleEngineMode (int mode);
    int getSampleEngineMode() const noexcept { return engineMode.load(); }
    void setSampleEngineAutoMode (bool shouldBeAuto);
    bool getSampleEngineAutoMode() const noexcept { return autoMode.load(); }
    void setPreloadBufferSize (int frames);
    int getPreloadBufferSize() const noexcept { return preloadSize.load(); }
    void setReadBufferSize (int frames);
    int getReadBufferSize() const noexcept { return readBufferSize.load(); }

    // The frames each of a streaming player's two read buffers holds: the
    // read buffer size, or two blocks' reading at the pitch cap when that is
    // more. A block never needs more than one buffer swap, and the read
    // queued at the swap has a whole block to finish.
    int getLoaderBufferFrames() const noexcept;
    void applyAutoEngineSettings();
    void applyBufferSettings();
    bool getBufferSettingsChanged() const noexcept { return buffersNeedInitialising.load(); }

    void initPreloadBuffer (OBSamplerSound& sound);
    void initPreloadBuffers();
    void resizeStreamingBuffers();
    void resizeLoaders();

    void setDisableEffectsWhenNotInUse (bool shouldDisable);
    bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse.load(); }

    void soundChanged (OBSamplerSound& sound) override;
    void updateEngineStatus();

    // Channels x (preload + loop-buffer length) summed over the sounds.
    juce::int64 getPreloadSampleCount() const;

    //==============================================================================
    // What the voices and the note road read.
    int getNumWavePlayers() const;
    OBWavePlayer::Ptr getWavePlayer (int index) const;
    juce::CriticalSection& getPlayerAndSoundLock() const noexcept { return playerAndSoundLock; }
    juce::CriticalSection& getControllerVoiceLock() const noexcept { return controllerVoiceLock; }
    juce::CriticalSection& getVoicesLock() noexcept { return voicesLock; }

    // The buffers the players render a block in, one after another.
    OBWavePlayer::Scratch& getPlayerScratch() noexcept { return playerScratch; }

    int getNumControllerVoices() const noexcept { return controllerVoices.size(); }
    OBMPESamplerVoice* getControllerVoice (int index) const noexcept { return controllerVoices[index]; }
    OBMPESamplerVoice* getMPEVoice (int index) const;

    const OBWavetables& getWavetables() const noexcept { return wavetables; }
    const OBWavetables::Table& getSineTable() const noexcept { return wavetables.getSineTable(); }
    const OBWavetables::TableSet& getSawTables() const noexcept { return wavetables.getSawTables(); }
    const OBWavetables::TableSet& getSquareTables() const noexcept { return wavetables.getSquareTables(); }
    float fastSine (float x) const noexcept { return wavetables.fastSine (x); }

    const int* getControllerValues() const noexcept { return controllerValues.data(); }
    int getControllerValue (int controller) const noexcept
        { return juce::isPositiveAndBelow (controller, 128) ? controllerValues[(size_t) controller] : 0; }

    SequenceCounter& getSequenceCounter (int length, int kind, int mode) noexcept
        { return sequenceCounters[(size_t) juce::jlimit (0, numSequenceLengths - 1, length)]
                                 [(size_t) juce::jlimit (0, numTriggerKinds - 1, kind)]
                                 [(size_t) juce::jlimit (0, numSequenceModes - 1, mode)]; }

    // The note gliding sounds glide from: the last attack that started a
    // sound, -1 for none. Clearing the sounds (a preset load, a state
    // restore) forgets it, so the next preset's first note does not glide
    // from the last note of the one before.
    int getPreviousNote() const noexcept { return previousNote.load(); }
    void setPreviousNote (int note) noexcept { previousNote = note; }

    // False while the framework ends a note because its key is struck again
    // (held by the sustain pedal, or without a note-off in between): the key
    // was never let go of, so that note starts no release sounds; the new
    // note's let-go (or the pedal's lift) does (audio thread).
    bool startsReleaseSounds() const noexcept { return ! restrikingKey; }

    // Increments the start serial and gives the new value (audio thread).
    int nextStartSerial() noexcept { return ++startSerial; }
    int getStartSerial() const noexcept { return startSerial; }

    // The note road (audio thread).
    bool soundMatchesNote (OBSamplerSound& sound, int channel, int note, float velocity, int kind,
                           const bool* heldNotes128);
    bool soundMatchesController (OBSamplerSound& sound, int channel, int controllerNumber, int value);
    void advanceSequences (int kind);
    // Marks the notes of the keys down or held by the pedal, but the key of
    // the given note id (-1 for none), whether their sounds still play or
    // not; true when there is one (audio thread).
    bool markHeldKeys (bool* heldNotes128, int exceptNoteID) const;
    // In MPE, true when the key of the given note id (-1 for none) is down
    // or held by the pedal on a channel other than the given one: another
    // finger's note, which a stroke of the same key on this channel leaves
    // sounding. Always false on one channel (MPE off) (audio thread).
    bool isKeyHeldOnOtherChannel (int noteID, int channel) const;

    OBOutputBusRenderers& getBusRenderers() noexcept { return busRenderers; }
    OBOutputBusRenderer* getBusRenderer (int index) const noexcept { return busRenderers[index]; }
    const std::shared_ptr<OBModulationData>& getGlobalModulationData() const noexcept { return modulationData; }
    OBModulationSet& getGlobalModulationSet() noexcept { return globalModulation; }

    // Prepared processors for the wave players' group chains (may be empty).
    OBEffectProcessorStock& getEffectStock() noexcept { return effectStock; }
    // Where the groups put the effect settings they give up (see the pool).
    const std::shared_ptr<OBEffectSettingReleasePool>& getEffectSettingPool() const noexcept { return settingPool; }
    std::shared_ptr<OBStreamingPool> getStreamingPool() const noexcept { return streamingPool; }

    OBAudioProcessor& getProcessor() noexcept { return processor; }
    // The host renders offline (a bounce): nobody listens in real time, so
    // the audio thread may wait for the disk rather than play silence.
    bool rendersOffline() const noexcept;
    OBInstrument& getInstrument() noexcept { return instrument; }
    OBTuningManager& getTuningManager() noexcept { return tuning; }
    OBTempoManager& getTempoManager() noexcept { return tempoManager; }
    OBEngineStatusCounters& getEngineStatus() noexcept { return engineStatus; }
    int getBlockSize() const noexcept { return blockSize.load(); }

    //==============================================================================
    // The steps of a block after the voices rendered, public for the tools
    // and tests: the bus mix into the host outputs and the main volume.
    void mixBusesIntoOutput (juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void applyMainVolume (juce::AudioBuffer<float>& output, int startSample, int numSamples);

    // The bus mix as the audio thread sees it: copied from the instrument's
    // bus settings on the message thread (rebuildFromInstrument, and when a
    // bus element changes), read without locks.
    void refreshBusMix();
    float getMainVolumeRampValue() const noexcept { return volumeRamp.current; }

    //==============================================================================
    void addListener (Listener* l)           { if (! listeners.contains (l)) listeners.add (l); }
    void removeListener (Listener* l)        { listeners.remove (l); }
    bool hasListener (Listener* l) const     { return listeners.contains (l); }

    // Settings the processor and the file manager read and write (atomics:
    // the engine preference screen and the loading thread read them).
    std::atomic<int> engineMode { streamingMode };
    std::atomic<bool> autoMode { false };
    std::atomic<bool> buffersNeedInitialising { true };
    std::atomic<int> preloadSize { defaultBufferSize };
    std::atomic<int> readBufferSize { defaultBufferSize };

    // Counters of what the engine did (for the processor's tests and tools).
    std::atomic<int> resizeCount { 0 }, preloadInitCount { 0 }, rebuildCount { 0 };

protected:
    void renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::MPESynthesiser::renderNextSubBlock;

private:
    struct BusMix
    {
        std::atomic<float> volume { 1.0f };
        std::array<std::atomic<int>, 8> targets {};
        std::array<std::atomic<float>, 8> volumes {};
    };

    struct LinearRamp
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int countdown = 0, length = 64;
    };

    // The controllers that select a registered or non-registered parameter
    // and carry its value (data entry MSB and LSB).
    static bool isParameterController (int controllerNumber) noexcept;

    // Audio thread. The zone layout (RPN 6) and pitch-bend range (RPN 0)
    // messages of MPE, read per channel: the value is the data entry MSB
    // alone (the LSB of RPN 0 holds cents, in whichever order it comes), a
    // non-registered parameter or the null parameter (127/127) is no RPN,
    // and ranges are held to 0..96 semitones. What arrives goes on to the
    // MPE instrument as a plain 7-bit RPN; a layout that changes its zones
    // releases the notes held, which could otherwise no longer be let go.
    // A layout left without a zone (the controller turned MPE off) plays as
    // the single-channel mode of the settings, until a layout message brings
    // a zone back while the settings have MPE on.
    void handleParameterController (int channel, int controllerNumber, int value);

    // Which notes a channel's bend, pressure and controller 74 reach: in MPE
    // the last note played on the channel (a member channel carries one
    // note); on one channel (MPE off) every note it plays, as a keyboard's
    // wheel, channel pressure and controller 74 move its whole chord.
    void setExpressionTracking (bool mpe);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override      { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override      { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshBusMix(); }
    // Tops the effect stock up and deletes what the audio thread handed back.
    void timerCallback() override;
    // Message thread: spares for every effect of the groups.
    void prepareEffectStock();
    bool groupEffectsChanged() const;

    juce::ReferenceCountedArray<OBWavePlayer> makeWavePlayers (int firstNumber, int count);
    // Logs how many players found no room for their streaming buffers.
    static void logPlayersWithoutReadBuffers (int count, int frames);

    // Marks the sounds whose preload and loop buffers are about to be
    // rebuilt and stops the streaming players that read them; the marks go
    // when the returned object does.
    struct PlaybackBufferChange
    {
        juce::ReferenceCountedArray<OBSamplerSound> sounds;
        ~PlaybackBufferChange();
    };
    std::unique_ptr<PlaybackBufferChange> beginPlaybackBufferChange (juce::ReferenceCountedArray<OBSamplerSound> changing);
    // One sound's buffers rebuilt while its streaming players may read them.
    void rebuildPlayingBuffers (OBSamplerSound& sound);
    void resetSequenceCounters();

    juce::ListenerList<Listener> listeners;
    std::array<std::array<std::array<SequenceCounter, numSequenceModes>, numTriggerKinds>, numSequenceLengths> sequenceCounters;
    int startSerial = 0;
    OBWavetables wavetables;
    OBAudioProcessor& processor;
    OBInstrument& instrument;
    OBEngineStatusCounters& engineStatus;
    OBTuningManager& tuning;
    OBTempoManager& tempoManager;
    std::shared_ptr<OBStreamingPool> streamingPool;
    OBWavePlayer::Scratch playerScratch;
    juce::ReferenceCountedArray<OBWavePlayer> wavePlayers;
    std::array<int, 128> controllerValues {};
    bool cuttingNotes = false;   // audio thread: notes released now end without tails
    bool restrikingKey = false;  // audio thread: the note released now is its key struck again
    bool turningOffVoices = false;  // the voices were stopped: the notes released now are done with
    // Audio thread: the parameter each channel has selected (127/127 none).
    struct SelectedParameter { int msb = 127, lsb = 127; bool registered = false; };
    std::array<SelectedParameter, 16> selectedParameters {};
    MidiSettings midiSettings;   // the last applied; under the global modulation lock
    OBModulationSet globalModulation;
    std::shared_ptr<OBModulationData> modulationData;
    int modulationStartSample = 0;   // audio thread: where the block of modulationData starts
    juce::CriticalSection globalModulationLock;
    std::atomic<bool> disableEffectsWhenNotInUse { false };
    std::atomic<int> maxVoices { defaultMaxVoices };
    std::atomic<int> blockSize { 0 };
    std::atomic<int> previousNote { -1 };   // written on the audio thread, reset on the message thread
    mutable juce::CriticalSection playerAndSoundLock;
    mutable juce::CriticalSection controllerVoiceLock;
    juce::ReferenceCountedArray<OBSamplerSound> sounds;
    LinearRamp volumeRamp;
    OBOutputBusRenderers busRenderers;
    std::array<BusMix, maxPresetBuses> busMix;
    std::atomic<int> numBusMix { 0 };
    juce::OwnedArray<OBMPESamplerVoice> controllerVoices;
    mutable std::vector<juce::MPESynthesiserVoice*> voicesToSteal; // audio thread, under the voice lock
    OBEffectProcessorStock effectStock;
    OBEffectSetting::List groupEffectSettings; // what the stock keeps spares for
    std::shared_ptr<OBEffectSettingReleasePool> settingPool = std::make_shared<OBEffectSettingReleasePool>();
    // Emptied by the destructor, after the players and streaming jobs end.
    std::shared_ptr<OBSoundReleasePool> soundPool = std::make_shared<OBSoundReleasePool>();
    juce::MidiBuffer noMidi;
    juce::ValueTree listenedBuses;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMPESampler)
};
