#include "engine/OBGroup.h"

#include <unordered_set>

#include "engine/OBMPESampler.h"
#include "engine/OBWaveCache.h"
#include "files/OBFileManager.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBPresetValues.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

namespace id = OBIdentifiers;

OBGroup::OBGroup (OBAudioProcessor& p, OBMPESampler& s, OBInstrument& i,
                  const juce::ValueTree& groups, int groupIndex, const juce::ValueTree& groupElement)
    : processor (p), sampler (s), instrument (i), groupsElement (groups), index (groupIndex), element (groupElement),
      effectSettings (std::make_shared<const OBEffectSetting::List>()),
      settingPool (s.getEffectSettingPool())
{
    for (const auto& attribute : { id::volume, id::modVolume, id::groupPan, id::groupTuning, id::tags })
        refreshProperties (attribute);

    element.addListener (this);
    effectsElement = element.getChildWithName (id::effects);

    for (const auto& child : element)
    {
        if (child.hasType (id::sample))
            sounds.add (makeSound (child));
        else if (child.hasType (id::effects))
            addEffectSettings (child);
    }
}

OBGroup::~OBGroup()
{
    element.removeListener (this);
    removeAllSounds();

    publishEffectSettings (nullptr);
}

//==============================================================================
void OBGroup::refreshProperties (const juce::Identifier& attribute)
{
    const auto value = element.getProperty (attribute);
    const bool present = element.hasProperty (attribute);

    if (attribute == id::volume || attribute == id::modVolume)
    {
        const double gain = present ? parseGainValue (value.toString()) : 1.0;
        (attribute == id::volume ? groupVolume : groupModVolume) = (float) juce::jlimit (0.0, 16.0, gain);
    }
    else if (attribute == id::groupPan)
    {
        setGroupPan (present ? (float) OBPresetValues::toNumber (value, 0.0) / 100.0f : 0.0f);
    }
    else if (attribute == id::groupTuning)
    {
        setGroupTuning (present ? (float) OBPresetValues::toNumber (value, 0.0) : 0.0f);
    }
    else if (attribute == id::tags)
    {
        // The list follows the attribute: a name taken out of it leaves the
        // list, and editing it again does not repeat the names already there.
        std::array<int, maxTags> fresh {};
        int n = 0;
        for (const auto& name : OBPresetValues::toList (value))
        {
            if (n >= maxTags)
                break;
            const int tag = instrument.getOrAddTag (name);
            if (std::find (fresh.begin(), fresh.begin() + n, tag) == fresh.begin() + n)
                fresh[(size_t) n++] = tag;
        }

        // Readers take the count first: shrink it before the entries change,
        // grow it after they are written.
        if (n < tagCount.load())
            tagCount = n;
        std::copy (fresh.begin(), fresh.begin() + n, tags.begin());
        tagCount = n;
    }
}

bool OBGroup::hasTag (int tagIndex) const noexcept
{
    const int n = tagCount.load();
    for (int t = 0; t < n; ++t)
        if (tags[(size_t) t] == tagIndex)
            return true;
    return false;
}

void OBGroup::setGroupTuning (float semitones)
{
    semitones = juce::jlimit (-36.0f, 36.0f, semitones);
    if (semitones != tuning.load())
        tuning = semitones;
}

void OBGroup::setGroupPan (float newPan)
{
    newPan = juce::jlimit (-1.0f, 1.0f, newPan);
    if (newPan != groupPan.load())
        groupPan = newPan;
}

std::shared_ptr<const OBEffectSetting::List> OBGroup::getEffectSettings() const
{
    const juce::SpinLock::ScopedLockType sl (effectsLock);
    return effectSettings;
}

//==============================================================================
OBSamplerSound::Ptr OBGroup::makeSound (const juce::ValueTree& sampleElement)
{
    OBSamplerSound::Ptr sound (new OBSamplerSound (processor.getFileManager().getSoundInstrument(), this,
                                                   sampleElement, element, groupsElement));
    sound->readAllProperties();
    return sound;
}

void OBGroup::addEffectSettings (const juce::ValueTree& effects)
{
    auto list = std::make_shared<OBEffectSetting::List> (*getEffectSettings());
    for (const auto& effect : effects)
        if (effect.hasType (id::effect))
            list->push_back (std::make_shared<OBEffectSetting> (processor.getFileManager().getPathResolver(), effect));

    publishEffectSettings (std::move (list));
}

void OBGroup::publishEffectSettings (std::shared_ptr<const OBEffectSetting::List> published)
{
    {
        const juce::SpinLock::ScopedLockType sl (effectsLock);
        std::swap (effectSettings, published);
    }
    settingPool->retire (std::move (published));
}

OBSamplerSound::Ptr OBGroup::getSoundForSample (const juce::ValueTree& sampleElement) const
{
    for (auto* sound : sounds)
        if (sound->getSampleElement() == sampleElement)
            return sound;
    return {};
}

int OBGroup::positionAmongSamples (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    int position = 0;
    for (const auto& c : parent)
    {
        if (c == child)
            return position;
        if (c.hasType (id::sample))
            ++position;
    }
    return -1;
}

//==============================================================================
void OBGroup::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& attribute)
{
    // Changes of the samples below reach this listener too: their sounds
    // hear those themselves.
    if (tree == element && tree.hasType (id::group))
    {
        refreshProperties (attribute);
        passOnToSounds (tree, attribute);
    }
}

void OBGroup::groupsAttributeChanged (juce::ValueTree& groupsTree, const juce::Identifier& attribute)
{
    passOnToSounds (groupsTree, attribute);
}

void OBGroup::passOnToSounds (juce::ValueTree& tree, const juce::Identifier& attribute)
{
    // A sound's answer may rebind its file and rebuild its buffers, never
    // this list; it is walked by index all the same.
    for (int i = 0; i < sounds.size(); ++i)
        if (auto* sound = sounds.getUnchecked (i).get())
            sound->valueTreePropertyChanged (tree, attribute);
}

void OBGroup::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != element)
        return;

    if (child.hasType (id::sample))
    {
        auto sound = makeSound (child);
        const int position = positionAmongSamples (parent, child);
        if (position < 0)
        {
            OBLogger::logError ("Unable to find newly added sample!!!!");
            return;
        }
        sounds.insert (position, sound.get());
        processor.getFileManager().loadAddedSound (sound);
    }
    else if (child.hasType (id::effects))
    {
        effectsElement = child;
        addEffectSettings (child);
    }
}

void OBGroup::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != element)
    {
        OBLogger::logError ("valueTreeChildRemoved(): Being notified about someone else's child being removed!");
        return;
    }

    if (child.hasType (id::effects))
    {
        // New notes no longer run the effects of a removed `effects` child
        // (the notes sounding keep the chains they were started with).
        auto kept = std::make_shared<OBEffectSetting::List>();
        for (const auto& setting : *getEffectSettings())
            if (setting->getTree().getParent().getParent() == element)
                kept->push_back (setting);

        publishEffectSettings (std::move (kept));
        if (effectsElement == child)
            effectsElement = element.getChildWithName (id::effects);
        return;
    }

    if (! child.hasType (id::sample))
        return;

    auto sound = getSoundForSample (child);
    if (sound == nullptr)
    {
        OBLogger::logError ("valueTreeChildRemoved(): We were just asked to remove a sample that seemingly wasn't in the preset!");
        return;
    }
    removeSound (sound.get());
}

//==============================================================================
void OBGroup::removeSound (OBSamplerSound* sound)
{
    OBSamplerSound::Ptr hold (sound);
    sound->retire();
    sampler.removeSound (sound);
    // The processor's members go in reverse order of declaration, and the
    // file manager goes before the instrument that owns the groups: once
    // the processor is shutting down its waiting list is gone with it.
    if (! processor.isShuttingDown())
        processor.getFileManager().forgetWaitingSound (sound);
    sounds.removeObject (sound);
    // A player, a streaming job or a load task may still hold the sound:
    // the sampler's pool deletes it once they let go, on this thread.
    sampler.retireSound (sound);

    auto file = sound->getFilePtr();
    if (file != nullptr && ! isFileStillUsed (file.get()))
    {
        auto& cache = processor.getWaveCache();
        const juce::ScopedLock sl (cache.getLock());
        cache.remove (file.get());
    }
}

void OBGroup::removeAllSounds()
{
    // No new note may start these sounds...
    for (auto* sound : sounds)
        sound->retire();
    sampler.removeSounds (sounds);

    // ...and whatever still plays a sound of this group stops now: the
    // players read the group while they render.
    stopPlayersOfThisGroup();

    // The rest as removeSound does it, for all the sounds at once: a group of
    // thousands must not search every list once a sound.
    juce::ReferenceCountedArray<OBSamplerSound> gone;
    gone.swapWith (sounds);
    if (! processor.isShuttingDown())
        processor.getFileManager().forgetWaitingSounds (gone);

    std::unordered_set<const OBWaveCacheFile*> files;
    for (auto* sound : gone)
        if (auto f = sound->getFilePtr())   // under the sound's lock: a load may be binding it
            files.insert (f.get());

    std::vector<OBSamplerSound::Ptr> retiring (gone.begin(), gone.end());
    gone.clear();
    // When the whole instrument goes, it collects the pool and lets go of
    // the files itself, once.
    const bool allGroupsGo = instrument.isRemovingAllGroups();
    sampler.retireSounds (std::move (retiring), ! allGroupsGo);
    if (files.empty() || allGroupsGo)
        return;
    for (auto* group : instrument.getGroups())
        if (group != this)
            for (auto* s : group->getSounds())
                if (auto f = s->getFilePtr())
                    files.erase (f.get());
    processor.getWaveCache().remove (files);
}

void OBGroup::stopPlayersOfThisGroup()
{
    // The audio thread renders, starts notes and answers controllers under
    // these two locks: once they are held no player is in the middle of
    // using this group. Sounds whose samples were removed earlier may still
    // play on, and they too point at this group.
    const juce::ScopedLock voices (sampler.getVoicesLock());
    const juce::ScopedLock controllerVoices (sampler.getControllerVoiceLock());

    // Several players may share a sound: detach only once all have stopped.
    juce::ReferenceCountedArray<OBSamplerSound> stopped;
    for (int i = 0; i < sampler.getNumWavePlayers(); ++i)
        if (auto player = sampler.getWavePlayer (i))
            if (auto* sound = player->getSound(); sound != nullptr && sound->getGroup() == this)
            {
                stopped.addIfNotAlreadyThere (sound);
                player->stop (false);
            }

    for (auto* sound : stopped)
        sound->detachFromGroup();
    for (auto* sound : sounds)
        sound->detachFromGroup();
}

bool OBGroup::isFileStillUsed (const OBWaveCacheFile* file) const
{
    // A sound may be binding its file on the loading thread: read it under
    // the sound's lock.
    for (auto* s : sounds)
        if (s->getFilePtr().get() == file)
            return true;

    for (auto* group : instrument.getGroups())
        if (group != this)
            for (auto* s : group->getSounds())
                if (s->getFilePtr().get() == file)
                    return true;
    return false;
}
