#pragma once

#include "effects/OBModulatableProcessorBase.h"
#include "engine/OBEngineConfig.h"

#include <array>
#include <atomic>

#include <memory>
#include <vector>

class OBEffectProcessorStock;
class OBTempoManager;

// An ordered list of effect processors built from a list of effect settings
// (at most 16). The sampler keeps one per bus (index -1); every wave player
// keeps one for the group it plays (the group's index and tags).
//
// Threads and locks: rebuild, prepare, clear and reset hold the chain's own
// lock, so they wait for the block being rendered. Process only tries the
// lock: a block that finds it taken passes through unchanged rather than
// wait on another thread. Bus chains are rebuilt on the message or loading
// thread, a wave player's chain on the audio thread when it starts a sound.
// Processors a rebuild makes are built before the lock is taken and those it
// drops are deleted after it is released, so the lock is held only to swap.
// Rebuild and clear of one chain are called from one thread at a time.
// Given an OBEffectProcessorStock, a rebuild takes prepared processors from
// it and hands dropped ones back to it, so a rebuild on the audio thread
// neither builds nor deletes processors while the stock has them. When the
// stock has none ready for a place (its lock busy, or more notes at once
// than it keeps spares for), a real-time rebuild keeps a processor of the
// same kind it already holds there, else leaves the place empty until its
// next rebuild (that sound passes the effect untouched) rather than build
// one while the audio waits; rendering offline it builds one, so a bounce
// sounds every effect.
class OBEffectChain
{
public:
    explicit OBEffectChain (OBTempoManager* owner = nullptr);
    ~OBEffectChain();

    // A new processor of the kind the setting's type asks for, or none for a
    // type without a processor. The tempo manager is the one the delays
    // follow (none: they run at 120 bpm).
    static std::unique_ptr<OBModulatableProcessorBase> createProcessor (const std::shared_ptr<OBEffectSetting>& setting,
                                                                        OBTempoManager* tempo);
    // The processor name that a rebuild keeps for a type ("Filter" for the
    // three filter types); empty for a type nothing is built for.
    static const juce::String& kindName (int type) noexcept;
    // The name a processor built for the type reports (empty when none is built).
    static const juce::String& processorName (int type) noexcept;
    // Whether the chain builds a processor for the type.
    static bool isBuildable (int type) noexcept;

    void rebuild (const OBEffectSetting::List& settings, OBEffectProcessorStock* stock = nullptr);
    void prepare (double sampleRate, int blockSize, int channels, bool force);
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  const std::shared_ptr<OBModulationData>& data);
    void clear();
    void reset();
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Whether the blocks are rendered offline (a bounce, faster than real
    // time): each processor is told at the next block, so those that skip
    // what the audio thread cannot wait for (a convolution's response still
    // loading, its tail stage running late) wait for it instead. Safe on the
    // audio thread.
    void setNonRealtime (bool isNonRealtime) noexcept { nonRealtime.store (isNonRealtime, std::memory_order_relaxed); }

    // The group chain's target: the group's index (-1 for a bus) and tags
    // (copied, at most 128).
    void setTarget (int groupIndex, const int* tagList, int numTags) noexcept;

    OBModulatableProcessorBase* getProcessor (int position) const noexcept;
    // Safe on any thread (kept in step with the list under the lock).
    int getNumPlaces() const noexcept { return numPlaces.load(); }
    int getNumActiveProcessors() const noexcept { return activeCount; }
    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    using Owned = std::unique_ptr<OBModulatableProcessorBase>;

    // Readies a processor for this chain (prepared at the chain's rate and
    // block size when the chain is prepared).
    void adopt (OBModulatableProcessorBase& p, bool fromStock);

    OBTempoManager* owner = nullptr;
    int index = -1;
    std::array<int, OBEngineConfig::maxTargetTags> tags {};
    int tagCount = 0;
    std::vector<Owned> processors;
    std::atomic<int> numPlaces { 0 };
    bool prepared = false;
    int activeCount = 0;
    double sampleRate = OBEffectsConfig::defaultSampleRate;
    int blockSize = 0;
    bool disableWhenNotInUse = false;
    std::atomic<bool> nonRealtime { false };
    int numChannels = OBEffectsConfig::numChannels;
    int requestedChannels = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBEffectChain)
};
