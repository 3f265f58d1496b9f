#pragma once

#include <JuceHeader.h>
#include <memory>
#include <vector>

#include "effects/OBEffectChain.h"
#include "engine/OBADSREnvelope.h"
#include "engine/OBOutputBusRenderer.h"
#include "engine/OBSampleLoader.h"
#include "engine/OBSamplerSound.h"
#include "engine/OBSoundGroup.h"
#include "engine/OBModulationStep.h"

class OBMPESampler;
class OBMPESamplerVoice;
class OBTuningManager;
class OBTempoManager;
class OBModulationData;
class OBBinding;

// Plays one sound once: reads the sample (from the file's in-memory data or
// through its own streaming loader), resamples it to the note's pitch with
// linear interpolation, loops it with an optional crossfade, shapes it with
// its envelope, pan and gains, runs it through a private copy of its group's
// effect chain and adds it to the outputs the sound names.
//
// The sampler owns a fixed pool of players; the note road starts, steals and
// silences them, and the voice that started a player renders it.
//
// Threads: start, stop, reset and rendering run on the audio thread; prepare
// on the message thread while the sampler's voice lock is held.
class OBWavePlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OBWavePlayer>;

    enum EngineMode { memoryMode = 1, streamingMode = 2 };

    // Gains, pitch and envelope move once per step of this many samples;
    // every gain change (and every note's fade-in) is a linear ramp over it.
    static constexpr int rampLength = 64;
    static constexpr float maxPitchRatio = 32.0f;
    // Frames kept from one block to the next for the interpolation.
    static constexpr int carryFrames = 5;

    // One linear gain ramp.
    struct Ramp
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int countdown = 0, length = rampLength;

        void setTarget (float newTarget) noexcept;
        void jumpTo (float value) noexcept;
        float next() noexcept;
    };

    // The blend of a loop's last frames with the frames before its start.
    struct CrossfadeRegion
    {
        bool active = false;
        int sourceStart = 0, length = 0, start = 0;
    };

    // What a player needs only while it renders a block: the work buffer,
    // the amplitude gains, the per-frame pitch and pan-gain arrays and the
    // stream path's staging buffer. The sampler renders its players one
    // after another on its audio thread, so they share one set, which stays
    // in the cache from one player to the next (a set per player is
    // megabytes that every block walks through).
    struct Scratch
    {
        juce::AudioBuffer<float> work { 2, 0 }, gains { 1, 0 }, staging { 2, 0 };
        std::vector<float> increments, leftGains, rightGains;
        int preparedFrames = 0;   // the longest block prepare has made room for

        // Message thread, or the audio thread when a block is longer than
        // announced: room for a block of this length (sizes only grow).
        void prepare (int blockSize);
    };

    OBWavePlayer (OBMPESampler& sampler, OBTuningManager& tuning, OBTempoManager& tempoManager,
                  std::shared_ptr<OBStreamingPool> streamingPool, int number);
    ~OBWavePlayer() override;

    //==============================================================================
    // Starts the sound at the note. A sound that is not a sampler sound or
    // has no sample file starts nothing (the player stays free).
    void start (int note, float velocity, juce::SynthesiserSound* sound, int pitchBendSemitones, int startSerial);

    // With tail-off the envelope enters its release (the player ends when it
    // is idle); without, the player is taken from its voice and freed at once.
    void stop (bool allowTailOff);

    // Back to free: no note, no sound, envelope idle, effects reset, no voice.
    void reset();

    // Renders numSamples into the outputs the sound names, at startSample.
    void renderNextBlock (juce::AudioBuffer<float>& output, OBOutputBusRenderers& busRenderers,
                          int startSample, int numSamples, const std::shared_ptr<OBModulationData>& modulation);

    void prepare (double sampleRate, int blockSize);

    void setPitchBend (double semitones) noexcept     { pitchBend = semitones; }
    void setVoice (OBMPESamplerVoice* v) noexcept     { voice = v; }
    void setGlideTime (float seconds) noexcept        { glideTime = seconds; }
    void setPreviousNote (int note) noexcept          { previousNote = note; }
    // The key (MPE note id) that started this player; -1 for none.
    void setKeyNoteID (int id) noexcept               { keyNoteID = id; }

    // True when free, or the envelope is enabled and idle; with releasing
    // counts, also when the envelope is enabled and releasing.
    bool isFreeOrReleasing (bool releasingCounts) const noexcept;

    //==============================================================================
    OBMPESamplerVoice* getVoice() const noexcept      { return voice; }
    int getNumber() const noexcept                    { return number; }
    int getNote() const noexcept                      { return note; }
    int getStartSerial() const noexcept               { return startSerial; }
    int getKeyNoteID() const noexcept                 { return keyNoteID; }
    OBSamplerSound* getSound() const noexcept         { return sound.get(); }
    bool hasSound() const noexcept                    { return sound != nullptr; }
    int getEngineMode() const noexcept                { return engineMode; }
    bool isEnvelopeEnabled() const noexcept           { return envelopeEnabled; }
    int getEnvelopeStage() const noexcept             { return envelope.getStage(); }
    bool isReleasing() const noexcept                 { return envelopeEnabled && envelope.getStage() == OBADSREnvelope::releaseStage; }
    double getPitchBend() const noexcept              { return pitchBend; }
    float getGlideTime() const noexcept               { return glideTime; }
    int getPreviousNote() const noexcept              { return previousNote; }
    double getMemoryPosition() const noexcept         { return memoryPosition; }
    double getStreamPosition() const noexcept         { return streamPosition; }
    int getSamplesPlayed() const noexcept             { return samplesPlayed; }
    double getSampleRate() const noexcept             { return sampleRate; }
    int getBlockSize() const noexcept                 { return blockSize; }
    float getVelocityAmplitude (int side) const noexcept { return velocityAmplitude[side & 1]; }
    const CrossfadeRegion& getCrossfadeRegion() const noexcept { return crossfade; }
    int getStagingLength() const noexcept;

    OBEffectChain& getEffectChain() noexcept          { return chain; }
    OBSampleLoader& getLoader() noexcept              { return loader; }
    OBADSREnvelope& getEnvelope() noexcept            { return envelope; }

    //==============================================================================
    // The equal-power gain of one side (0 left, 1 right) for a pan value in
    // -1..1, read from the sampler's sine table.
    float panSideGain (float panValue, int side) const noexcept;

    // The frames the stream path asks the loader for in one block of the
    // given length at the pitch cap, carry included: what the staging
    // buffer must hold.
    static int stagingFramesFor (int blockSize) noexcept;

private:
    friend class OBWavePlayerTestAccess;

    // Where a block's frames go: the work buffer, or (with one output, no
    // effects and one amplitude for the block) added straight into that
    // output at its gain.
    struct FrameTarget
    {
        float* out0;
        float* out1;
        bool accumulate;
        float gain;
    };

    // One output a block is added to: two channels from firstChannel of dest.
    struct Route
    {
        juce::AudioBuffer<float>* dest = nullptr;
        int firstChannel = 0;
        float gain = 0.0f;
        OBOutputBusRenderer* bus = nullptr;   // marked as sounding when added to
    };

    void renderFromMemory (int count, const std::shared_ptr<OBModulationData>& modulation);
    void renderFromStream (int count, const std::shared_ptr<OBModulationData>& modulation);
    void renderSamples (int count, int samplesPlayedBase, const std::shared_ptr<OBModulationData>& modulation);
    void computeAmplitude (int count, const OBModulationData* modulation);
    void panGains (const OBModulationData* modulation, int step, float (&gains)[2]) noexcept;
    float readWithCrossfade (const float* data, int frame) const noexcept;
    void updateCrossfadeRegion (const OBSamplerSound::PlayRegion& region, int last) noexcept;
    void updateMemoryPlan (const OBSamplerSound::PlayRegionKey& key, const juce::AudioBuffer<float>* memory) noexcept;
    void findRoutes (juce::AudioBuffer<float>& hostOutput, OBOutputBusRenderers& busRenderers, int startSample, int numSamples) noexcept;
    FrameTarget frameTarget() noexcept;
    void addToRoutes (int numSamples) noexcept;
    void prepareWorkBuffers (int channels, int count);
    void prepareStreamingBuffers();
    Scratch& scratch() const noexcept;
    void applyVelocityBindings (float velocity, float ampVelocityTrack);
    void finishWorkBuffer (int count, const std::shared_ptr<OBModulationData>& modulation);
    void clearWorkFrom (int first, int count) noexcept;
    void setBindingRecord (int parameter, double value) noexcept;
    int lastFrame() const noexcept;
    int lastFrame (const OBSamplerSound::PlayRegion& region) const noexcept;

    // What a block reads comes first, packed into as few cache lines as it
    // will go: at small blocks and many voices a player's state is fetched
    // again every block, and the cold parts (the stream path's loader and
    // carry, the effect chain) are large.
    OBMPESampler& sampler;
    OBTuningManager& tuning;
    OBSamplerSound::Ptr sound;
    OBMPESamplerVoice* voice = nullptr;
    double sampleRate = 0.0;
    double memoryPosition = 0.0;
    double pitchBend = 0.0;
    int blockSize = 32;
    int note = -1;
    int previousNote = -1;
    float glideTime = 0.0f;
    float velocityAmplitude[2] = { 1.0f, 1.0f };
    int engineMode = memoryMode;
    int frameMask = -1;   // applied to the frame index into the per-frame arrays
    int samplesPlayed = 0;
    bool envelopeEnabled = true;
    bool rendered = false;        // this block left a signal in the work buffer
    bool amplitudeEqual = true;   // one amplitude for the whole block (routeGain)
    bool addedToRoute = false;    // the block went straight into its one route
    bool endsThisBlock = false;
    float routeGain = 1.0f;       // the amplitude still to apply when it is routed
    int numRoutes = 0;
    int routeStart = 0;
    Ramp leftRamp, rightRamp, amplitudeRamp;
    // The last step's pans and pitch exponent with what they gave.
    struct { bool valid = false; float pans[3] {}; float gains[2] {}; } panCache;
    struct { bool valid = false; double exponent = 0.0, power = 1.0; } ratioCache;

    // What a block from memory reads of the sound's play region and of the
    // file's frames: worked out again only when the values it came from
    // move (they seldom do while a note sounds).
    struct MemoryPlan
    {
        bool valid = false;
        OBSamplerSound::PlayRegionKey key;
        const juce::AudioBuffer<float>* memory = nullptr;
        const float* ch0 = nullptr;
        const float* ch1 = nullptr;
        int available = 0, channels = 0, last = -1, loopEnd = 0, loopTarget = 0;
        bool looping = false, fadeInRange = false, playable = false;
        double plainEnd = 0.0;
    } memoryPlan;
    CrossfadeRegion crossfade;
    Route routes[OBSamplerSound::numOutputs];
    OBADSREnvelope envelope;

    const int number;
    int startSerial = 0;
    int keyNoteID = -1;
    int fileChannels = 2;
    double streamPosition = 0.0;
    juce::int64 carryStart = 0;
    int carryCount = 0;
    juce::int64 streamFetchedEnd = 0;   // the next stream frame the loader delivers
    juce::AudioBuffer<float> carry { 2, carryFrames };
    OBSampleLoader loader;
    OBEffectChain chain;
    juce::MidiBuffer noMidi;
    std::shared_ptr<const OBSoundGroup::EffectList> groupEffects;
    OBModulationStep bindingStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWavePlayer)
};
