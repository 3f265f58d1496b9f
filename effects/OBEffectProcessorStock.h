#pragma once

#include "effects/OBModulatableProcessorBase.h"

#include <memory>
#include <vector>

class OBTempoManager;

// Spare effect processors, built and prepared ahead for the settings of the
// groups' effects, so that a wave player's chain, rebuilt on the audio thread
// when a sound starts, takes a ready processor (delay lines and all) instead
// of building one, and hands the ones it drops back instead of deleting them.
//
// The stock follows the type of every setting it keeps spares for: when one
// changes, its spares are built again for the new type.
//
// How many: a chord can start as many notes at once as there are players,
// each taking one processor for every effect of its group, so every setting
// keeps one spare for each of those notes. The processors with lines sized
// for the rate (delay, reverb, chorus) share a memory budget and keep fewer
// each when it would be passed, and a convolution (its own convolver threads
// and response read per processor) keeps the fixed count; no setting keeps
// fewer than that.
//
// Threads: prepare and maintain run on the message or loading thread; they
// build, prepare and delete processors outside the stock's lock and hold it
// only to move them in and out. take and giveBack run on the audio thread and
// only try the lock: when it is busy, take gives nothing (the chain then
// does without it, see OBEffectChain) and giveBack refuses (the chain
// deletes it).
class OBEffectProcessorStock : private OBEffectSetting::Listener
{
public:
    explicit OBEffectProcessorStock (OBTempoManager* tempo = nullptr);
    ~OBEffectProcessorStock() override;

    // Keeps prepared processors for every setting of the list that a chain
    // builds a processor for: one for each of `notesAtOnce` notes within the
    // memory budget, and never fewer than `sparesPerSetting`. Spares of
    // settings no longer listed, of a changed type or for another rate or
    // block size go.
    void prepare (const OBEffectSetting::List& settings, int sparesPerSetting, double sampleRate, int blockSize,
                  int notesAtOnce = 0);

    // Tops every setting up to its spares again and deletes what the audio
    // thread handed back beyond them (call it from a timer).
    void maintain();

    // A prepared processor that follows this setting, or none.
    std::unique_ptr<OBModulatableProcessorBase> take (const std::shared_ptr<OBEffectSetting>& setting) noexcept;

    // Takes a processor back (reset, as a new one) when there is room; false
    // when the stock keeps no spares for its setting and has no room to hold
    // it for deletion.
    bool giveBack (std::unique_ptr<OBModulatableProcessorBase>& processor) noexcept;

    int getNumSpares (const OBEffectSetting* setting) const;
    // The count the stock tops this setting up to (0 for one it does not keep).
    int getTargetSpares (const OBEffectSetting* setting) const;
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    using Owned = std::unique_ptr<OBModulatableProcessorBase>;

    struct Entry
    {
        std::shared_ptr<OBEffectSetting> setting;
        int type = 0;
        std::vector<Owned> spares; // capacity reserved for the most it may keep
        int target = 0;            // the count topped up to
        size_t bytes = 0;          // one processor's prepared state
        bool measured = false;     // bytes read from a prepared processor
    };

    void effectSettingChanged (OBEffectSetting& changed) override;
    Owned make (const std::shared_ptr<OBEffectSetting>& setting, double rate, int block) const;
    // Prepared for the stock's current rate and block size (call under the lock).
    bool isForThisSize (const OBModulatableProcessorBase& p) const noexcept;
    void topUp (std::vector<Owned>& trash);
    Entry* find (const OBEffectSetting* setting) noexcept;
    void updateTargets() noexcept;

    OBTempoManager* tempo = nullptr;
    std::vector<Entry> entries;
    OBEffectSetting::List listed;
    std::vector<Owned> returned; // handed back with no place; capacity reserved
    int sparesPerSetting = 0;
    int notesAtOnce = 0;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBEffectProcessorStock)
};
