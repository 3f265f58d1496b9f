#pragma once

#include <JuceHeader.h>
#include <array>
#include <atomic>
#include <memory>

#include "effects/OBEffectSetting.h"
#include "effects/OBEffectSettingReleasePool.h"
#include "engine/OBSamplerSound.h"
#include "engine/OBSoundGroup.h"

class OBAudioProcessor;
class OBMPESampler;
class OBInstrument;

// The engine side of one `group` element: its own attributes (volume, mod
// volume, pan, tuning, tags), one sound per `sample` child and the effect
// settings of its `effects` child. It follows the element as a tree
// listener, and passes each attribute change of its element (and of the
// `groups` element, which the instrument hands it) on to its sounds, which
// themselves listen only to their own sample elements: added samples become sounds that are loaded and handed to the
// sampler, removed samples take their sounds out of the sampler and free the
// sample files nobody uses any more. The group's reference to a removed sound
// goes to the sampler's release pool, since a player or a streaming job may
// still hold the sound.
//
// Threads: built, changed and destroyed on the message thread (or on the
// thread that loads a preset). The wave players read volume, pan, tuning,
// tags, index and the effect settings on the audio thread: the numbers are
// atomics, the tag list is written entries first and count last, and the
// effect settings are published as an immutable list that readers take a
// reference to.
//
// A group that goes away while its notes sound (its element deleted, the
// instrument cleared) first stops every wave player still playing one of its
// sounds, under the sampler's voice locks, so nothing on the audio thread
// touches the group after it is gone.
class OBGroup : public juce::ValueTree::Listener,
                public OBSoundGroup
{
public:
    static constexpr int maxTags = 128;

    OBGroup (OBAudioProcessor& processor, OBMPESampler& sampler, OBInstrument& instrument,
             const juce::ValueTree& groupsElement, int index, const juce::ValueTree& groupElement);
    ~OBGroup() override;

    // Reads one of volume, modVolume, groupPan, groupTuning, tags from the
    // element; any other identifier does nothing.
    void refreshProperties (const juce::Identifier& attribute);

    // The sound made for this sample element, or none.
    OBSamplerSound::Ptr getSoundForSample (const juce::ValueTree& sampleElement) const;

    void setGroupTuning (float semitones);
    void setGroupPan (float pan);

    // Takes every sound out of the sampler and this group, last first.
    void removeAllSounds();

    //==============================================================================
    const juce::ValueTree& getElement() const noexcept       { return element; }
    const juce::ValueTree& getGroupsElement() const noexcept { return groupsElement; }
    int getIndex() const noexcept                            { return index.load(); }
    void setIndex (int newIndex) noexcept                    { index = newIndex; }

    float getVolume() const noexcept      { return getGroupVolume(); }
    float getModVolume() const noexcept   { return getGroupModVolume(); }
    float getPan() const noexcept         { return getGroupPan(); }
    float getTuning() const noexcept      { return tuning.load(); }
    int getNumTags() const noexcept       { return tagCount.load(); }
    int getTag (int i) const noexcept     { return juce::isPositiveAndBelow (i, tagCount.load()) ? tags[(size_t) i] : -1; }
    bool hasTag (int tagIndex) const noexcept;

    // The sounds, in the order of their sample elements (message thread).
    const juce::ReferenceCountedArray<OBSamplerSound>& getSounds() const noexcept { return sounds; }

    // The effect settings of the `effects` child. The list object itself
    // never changes once published: an added `effects` child publishes a new
    // one, so a caller on any thread may hold and read the list it took.
    std::shared_ptr<const OBEffectSetting::List> getEffectSettings() const;

    //==============================================================================
    // OBSoundGroup
    int getGroupIndex() const override       { return getIndex(); }
    float getGroupTuning() const override    { return getTuning(); }
    const int* getGroupTags() const override { return tags.data(); }
    int getGroupTagCount() const override    { return getNumTags(); }
    std::shared_ptr<const EffectList> getGroupEffects() const override { return getEffectSettings(); }
    bool passesOnInheritedChanges() const override { return true; }

    // An attribute of the `groups` element changed: every sound of this group
    // inherits it (the instrument calls this, once a group and change).
    void groupsAttributeChanged (juce::ValueTree& groupsTree, const juce::Identifier& attribute);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& attribute) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}

private:
    OBSamplerSound::Ptr makeSound (const juce::ValueTree& sampleElement);
    void addEffectSettings (const juce::ValueTree& effectsElement);
    // Swaps the published list and hands the old one to the release pool.
    void publishEffectSettings (std::shared_ptr<const OBEffectSetting::List> list);
    void removeSound (OBSamplerSound* sound);
    void stopPlayersOfThisGroup();
    void passOnToSounds (juce::ValueTree& tree, const juce::Identifier& attribute);
    bool isFileStillUsed (const OBWaveCacheFile* file) const;
    static int positionAmongSamples (const juce::ValueTree& parent, const juce::ValueTree& child);

    OBAudioProcessor& processor;
    OBMPESampler& sampler;
    OBInstrument& instrument;
    juce::ValueTree groupsElement;
    std::atomic<int> index { 0 };
    juce::ValueTree element;
    juce::ValueTree effectsElement;

    // (volume, mod volume and pan are the OBSoundGroup's, read inline.)
    std::atomic<float> tuning { 0.0f };
    std::array<int, maxTags> tags {};
    std::atomic<int> tagCount { 0 };

    juce::ReferenceCountedArray<OBSamplerSound> sounds;

    mutable juce::SpinLock effectsLock;
    std::shared_ptr<const OBEffectSetting::List> effectSettings;
    // Lists given up go here, so the audio thread never deletes a setting.
    std::shared_ptr<OBEffectSettingReleasePool> settingPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBGroup)
};
