#pragma once

#include <atomic>
#include <memory>
#include <vector>

class OBEffectSetting;

// What a sound reads of the group that owns it.
class OBSoundGroup
{
public:
    virtual ~OBSoundGroup() = default;

    // The group's position among the instrument's groups.
    virtual int getGroupIndex() const = 0;

    // `groupTuning`, semitones.
    virtual float getGroupTuning() const = 0;

    // The group's tag indices.
    virtual const int* getGroupTags() const = 0;
    virtual int getGroupTagCount() const = 0;

    // What a wave player reads when it plays one of the group's sounds (audio
    // thread): `volume` x `modVolume`, `groupPan` (-1..1), and the group's
    // effect settings as an unchanging snapshot (null: no effects). The three
    // values are read inline, without a virtual call: a player reads them
    // every block and step.
    float getGroupVolume() const noexcept    { return groupVolume.load (std::memory_order_relaxed); }
    float getGroupModVolume() const noexcept { return groupModVolume.load (std::memory_order_relaxed); }
    float getGroupPan() const noexcept       { return groupPan.load (std::memory_order_relaxed); }
    using EffectList = std::vector<std::shared_ptr<OBEffectSetting>>;
    virtual std::shared_ptr<const EffectList> getGroupEffects() const { return {}; }

    // True when the group passes every attribute change of its own element
    // and of the `groups` element on to its sounds: they then listen only
    // to their own sample element. Otherwise each sound listens to the whole
    // tree above it and picks out its three elements itself.
    virtual bool passesOnInheritedChanges() const { return false; }

protected:
    // Written by the group that owns the values (message or loading thread).
    std::atomic<float> groupVolume { 1.0f }, groupModVolume { 1.0f }, groupPan { 0.0f };
};
