/*
 * Resolves the attributes of a sample, its group and the groups element into values a voice can
 * read while playing, and prepares the frames a voice starts from. A tree change enters at
 * valueTreePropertyChanged, which renews the file attribute snapshot if needed and passes the name
 * to updateProperty. The constructor reads what needs no file; loadFile then binds one, and its
 * opening leads through waveFileLoaded to updateFileInfo, where end and loop points are settled.
 * Only after that can setPreloadSize fill the buffers, which share soundLock with the file and
 * name. readLooped continues from the file on the streaming thread.
 */
#include "engine/OBSamplerSound.h"
#include "model/OBAsciiCase.h"
#include "engine/OBMessageThreadWork.h"
#include "engine/OBSoundGroup.h"
#include "engine/OBSoundInstrument.h"
#include "engine/OBWaveCache.h"
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBLogger.h"

#include <algorithm>
#include <cmath>

namespace ids = OBIdentifiers;

namespace
{
    // Attribute text readers (the preset format's own). Bad text never
    // fails: numbers that do not parse read as 0 and unknown words take the
    // fallback value.
    juce::String toText (const juce::var& v)     { return OBPresetValues::toText (v); }
    int toInt (const juce::var& v)               { return OBPresetValues::toInteger (v, 0); }
    double toDouble (const juce::var& v)         { return OBPresetValues::toNumber (v, 0.0); }
    bool toBool (const juce::var& v)             { return OBPresetValues::toBoolean (v, false); }
    double toGain (const juce::var& v)           { return OBPresetValues::toGain (v, 1.0); }
    int toNote (const juce::var& v)              { return OBPresetValues::toNote (v, 0); }
    juce::StringArray toTokens (const juce::var& v) { return OBPresetValues::toList (v); }

    // The controller number after a prefix ("loCC7" -> 7), or -1.
    int controllerNumber (const juce::String& name, const char* prefix)
    {
        // The match is case-sensitive and starts at the first letter, so "onLoCC7" is not taken
        // for a "loCC" attribute and the two families of ranges stay apart.
        if (! name.startsWith (prefix))
            return -1;
        const auto digits = name.substring ((int) strlen (prefix));
        // At most three digits are let through, so the conversion cannot overflow an int; 999
        // still parses and is then turned away by the comparison with numControllers.
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 3)
            return -1;
        const int n = digits.getIntValue();
        return n < OBSamplerSound::numControllers ? n : -1;
    }
}

//==============================================================================
OBSamplerSound::OBSamplerSound (OBSoundInstrument& inst, OBSoundGroup* g,
                                juce::ValueTree sample, juce::ValueTree groupTree, juce::ValueTree groupsTree)
    : instrument (inst), group (g),
      sampleElement (sample), groupElement (groupTree), groupsElement (groupsTree)
{
    // The slots are attack, decay, sustain, release, then the curves of attack, decay and release,
    // in the order updateProperty writes them. These values last only until readAllProperties
    // below: with no attributes given, attack becomes 0.0 and release 0.5.
    envelope[0] = 0.1f; envelope[1] = 0.1f; envelope[2] = 1.0f; envelope[3] = 0.1f;
    envelope[4] = -100.0f; envelope[5] = 100.0f; envelope[6] = 100.0f;

    for (int i = 0; i < numOutputs; ++i)
    {
        // Target 0 means not connected, as updateActiveOutputs reads it, so at first only the
        // first slot sounds.
        outputTargets[(size_t) i] = i == 0 ? 1 : 0;
        outputVolumes[(size_t) i] = 1.0f;
    }

    // Comes last because it ends by registering the sound with the tree: from then on changes can
    // call back, and the fields must already hold usable values.
    readAllProperties();
}

namespace
{
    // One hook shared by all sounds, null until set. It is atomic so that one thread can set it
    // while a sound is being destroyed on another.
    std::atomic<OBSamplerSound::DestructionHook> destructionHook { nullptr };
}

void OBSamplerSound::setDestructionHook (DestructionHook hook) noexcept
{
    destructionHook.store (hook);
}

OBSamplerSound::~OBSamplerSound()
{
    // Loaded once, so the pointer tested is the pointer called. The hook runs before anything is
    // disconnected and still sees a whole sound.
    if (auto hook = destructionHook.load())
        hook (*this);

    // The tree keeps a bare pointer to its listener, so it must be taken out before the object
    // goes, or the next change would call into freed memory. The same goes for the wave file
    // below.
    if (listenedElement.isValid())
        listenedElement.removeListener (this);

    if (file != nullptr)
        file->removeListener (this);
}

// Cuts the sound off from the tree while the object lives on. The flag is raised before the
// listener is removed, so a change that still reaches valueTreePropertyChanged is dropped there.
// Clearing listenedElement tells the destructor that nothing is left to remove. The wave file
// listener stays until destruction.
void OBSamplerSound::retire()
{
    retired = true;
    if (listenedElement.isValid())
    {
        listenedElement.removeListener (this);
        listenedElement = {};
    }
}

juce::ValueTree OBSamplerSound::getGroupsElement() const
{
    // Looked up afresh on each call, so a groups element replaced under the preset root is found
    // at once. The one given to the constructor serves only when the root has none.
    auto fromRoot = instrument.getPresetRoot().getChildWithName (ids::groups);
    return fromRoot.isValid() ? fromRoot : groupsElement;
}

//==============================================================================
juce::var OBSamplerSound::getInheritedProperty (const juce::Identifier& id, bool fromGroup, bool fromGroups,
                                                const juce::var& defaultValue) const
{
    // The nearest level wins: sample, then group, then groups. Having the property is what counts,
    // not what it says, so an empty or unreadable value on the sample still hides a good one on
    // the group.
    if (sampleElement.hasProperty (id))
        return sampleElement.getProperty (id);

    if (fromGroup && groupElement.hasProperty (id))
        return groupElement.getProperty (id);

    if (fromGroups)
    {
        const auto groups = getGroupsElement();
        if (groups.hasProperty (id))
            return groups.getProperty (id);
    }

    return defaultValue;
}

juce::StringArray OBSamplerSound::getInheritedTokens (const juce::Identifier& id, bool fromGroup, bool fromGroups) const
{
    // Lists add up instead of replacing each other, outermost level first: groups with a, group
    // with b and sample with a and c give a, b, a, c. Repeats are left in; the callers drop them
    // by marking notes or comparing tag numbers.
    juce::StringArray tokens;

    if (fromGroups)
    {
        const auto groups = getGroupsElement();
        if (groups.hasProperty (id))
            tokens.addArray (toTokens (groups.getProperty (id)));
    }

    if (fromGroup && groupElement.hasProperty (id))
        tokens.addArray (toTokens (groupElement.getProperty (id)));

    if (sampleElement.hasProperty (id))
        tokens.addArray (toTokens (sampleElement.getProperty (id)));

    return tokens;
}

void OBSamplerSound::readAllProperties()
{
    if (listenedElement.isValid())
        listenedElement.removeListener (this);

    // The snapshot has to exist before anything asks getFileAttribute. The path, end and loop
    // values are only collected here; they are applied once loadFile has bound a file, because
    // their limits depend on its length.
    readFileAttributes();

    for (auto* id : { &ids::enabled, &ids::start, &ids::seqMode, &ids::seqLength, &ids::seqPosition })
        updateProperty (*id, true);

    updateProperty (ids::volume, false);
    updateProperty (ids::rootNote, true);
    // Reads both ends of the velocity range, so hiVel needs no call of its own.
    updateProperty (ids::loVel, true);
    readControllerRanges();

    for (auto* id : { &ids::tuning, &ids::pan, &ids::playbackMode, &ids::loNote, &ids::hiNote,
                      &ids::ampEnvEnabled, &ids::attack, &ids::attackCurve, &ids::decay, &ids::decayCurve,
                      &ids::sustain, &ids::release, &ids::releaseCurve, &ids::pitchKeyTrack, &ids::trigger,
                      &ids::loopCrossfadeMode, &ids::tags, &ids::legatoInterval, &ids::silencedByTags,
                      &ids::silencingMode, &ids::previousNote, &ids::previousNotes, &ids::ampVelTrack,
                      &ids::glideTime, &ids::glideMode })
        updateProperty (*id, true);

    for (int slot = 1; slot <= numOutputs; ++slot)
    {
        updateProperty (ids::outputTarget (slot), true);
        updateProperty (ids::outputVolume (slot), true);
    }

    // A listener on an element hears every change below it too. Inside a
    // group that passes on the changes of its own element and of `groups`,
    // the sound listens to its sample element alone, so a change reaches the
    // sounds it concerns and no others (listening to the whole `groups`
    // element would take every sound through every change of every sample,
    // which makes a load grow with the square of the sounds). A sound outside
    // such a group listens to the top of what it has and filters itself.
    const auto* g = group.load();
    if (g != nullptr && g->passesOnInheritedChanges())
        listenedElement = sampleElement;
    else
        listenedElement = getGroupsElement();
    // Without a groups element the group is listened to, and without a group the sample itself, so
    // the sound still hears changes of its own attributes.
    if (! listenedElement.isValid())
        listenedElement = groupElement.isValid() ? groupElement : sampleElement;
    listenedElement.addListener (this);
}

namespace
{
    std::atomic<juce::int64> treeChangeCalls { 0 };
}

juce::int64 OBSamplerSound::getTreeChangeCallCount() noexcept
{
    return treeChangeCalls.load (std::memory_order_relaxed);
}

// These are the attributes served from the snapshot. The list has to agree with readFileAttributes
// and getFileAttribute: a name missing here would keep its old value after a change, because
// valueTreePropertyChanged would not renew the snapshot for it.
bool OBSamplerSound::isFileAttribute (const juce::Identifier& id)
{
    return id == ids::path || id == ids::end || id == ids::loopStart || id == ids::loopEnd
        || id == ids::loopCrossfade || id == ids::loopEnabled;
}

void OBSamplerSound::readFileAttributes()
{
    // Filled from the tree into a local first and moved over under the lock at the end, so the
    // loading thread waits for a move at most, never for the tree lookups.
    FileAttributes a;
    a.path = toText (getInheritedProperty (ids::path, true, true, juce::String()));
    a.sampleName = sampleElement.getProperty (ids::name).toString();

    for (const auto& level : { sampleElement, groupElement, getGroupsElement() })
        if (level.hasProperty (ids::path))
        {
            // The search order must match getInheritedProperty, so that the owner is the element
            // whose path is really in use. Its text is kept as written for waveFileLoaded to
            // compare with the relative path.
            a.pathOwner = level;
            a.pathOwnerText = level.getProperty (ids::path).toString();
            break;
        }

    // An empty optional means that no level has the attribute. That cannot be filled in yet,
    // because the default may depend on the file: a missing loopEnd takes the loop end stored in
    // the file, known only once it is open.
    auto read = [this] (const juce::Identifier& id) -> std::optional<juce::var>
    {
        static const juce::var absent;
        const auto v = getInheritedProperty (id, true, true, absent);
        if (sampleElement.hasProperty (id) || groupElement.hasProperty (id) || getGroupsElement().hasProperty (id))
            return v;
        return std::nullopt;
    };

    a.end = read (ids::end);
    a.loopStart = read (ids::loopStart);
    a.loopEnd = read (ids::loopEnd);
    a.loopCrossfade = read (ids::loopCrossfade);
    a.loopEnabled = read (ids::loopEnabled);

    const juce::ScopedLock sl (fileAttributesLock);
    fileAttributes = std::move (a);
}

OBSamplerSound::FileAttributes OBSamplerSound::getFileAttributes() const
{
    const juce::ScopedLock sl (fileAttributesLock);
    return fileAttributes;
}

juce::var OBSamplerSound::getFileAttribute (const juce::Identifier& id, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (fileAttributesLock);
    const std::optional<juce::var>* slot = id == ids::end ? &fileAttributes.end
                                         : id == ids::loopStart ? &fileAttributes.loopStart
                                         : id == ids::loopEnd ? &fileAttributes.loopEnd
                                         : id == ids::loopCrossfade ? &fileAttributes.loopCrossfade
                                         : id == ids::loopEnabled ? &fileAttributes.loopEnabled
                                         : nullptr;
    jassert (slot != nullptr);
    // The value is copied into the result while the lock is still held, so a snapshot renewed
    // straight afterwards does not touch it.
    return slot != nullptr && slot->has_value() ? **slot : defaultValue;
}

void OBSamplerSound::readControllerRanges()
{
    for (int i = 0; i < numControllers; ++i)
    {
        // High bounds are exclusive throughout. The pair -1 and -1 therefore matches no value, and
        // 0 to 128 accepts all of 0 to 127, so a controller without attributes never triggers and
        // never blocks the sound.
        triggerLow[(size_t) i] = -1; triggerHigh[(size_t) i] = -1;
        rangeLow[(size_t) i] = 0;    rangeHigh[(size_t) i] = 128;
    }

    const juce::ValueTree levels[] = { sampleElement, groupElement, getGroupsElement() };

    auto collect = [&levels] (const char* lowPrefix, const char* highPrefix)
    {
        // Gathers the controller numbers that occur at any of the three levels, so only those are
        // looked up. A number counts once even if loCC7 stands on the sample and hiCC7 on the
        // group; readControllerPair then finds each end at its own nearest level.
        juce::Array<int> found;
        for (const auto& level : levels)
            for (int i = 0; i < level.getNumProperties(); ++i)
            {
                const auto name = level.getPropertyName (i).toString();
                int n = controllerNumber (name, lowPrefix);
                if (n < 0)
                    n = controllerNumber (name, highPrefix);
                if (n >= 0)
                    found.addIfNotAlreadyThere (n);
            }
        return found;
    };

    for (int n : collect ("loCC", "hiCC"))
        readControllerPair (n, false, true);

    for (int n : collect ("onLoCC", "onHiCC"))
        readControllerPair (n, true, true);
}

void OBSamplerSound::readControllerPair (int c, bool onTrigger, bool inherit)
{
    if (c < 0 || c >= numControllers)
        return;

    if (onTrigger)
    {
        const int lo = toInt (getInheritedProperty (ids::onLoCC (c), inherit, inherit, -1));
        const int hi = toInt (getInheritedProperty (ids::onHiCC (c), inherit, inherit, -1));
        // A trigger needs both ends: with only one given, or a negative one, it stays off. Given
        // 64 and 127, the bounds become 64 and 128, so the value 127 still triggers. With the ends
        // reversed, as in 100 and 50, the result is 100 to 100, which matches nothing.
        const bool off = lo < 0 || hi < 0;
        triggerLow[(size_t) c]  = off ? -1 : lo;
        triggerHigh[(size_t) c] = off ? -1 : juce::jmax (lo, hi + 1);
    }
    else
    {
        // Unlike a trigger, a range may give one end only: loCC 64 alone becomes 64 to 128, which
        // lets the values 64 to 127 pass.
        const int lo = toInt (getInheritedProperty (ids::loCC (c), inherit, inherit, 0));
        const int hi = toInt (getInheritedProperty (ids::hiCC (c), inherit, inherit, 127));
        rangeLow[(size_t) c]  = lo;
        rangeHigh[(size_t) c] = juce::jmax (lo, hi + 1);
    }
}

void OBSamplerSound::readNoteRange (bool inherit)
{
    const int lo = toNote (getInheritedProperty (ids::loNote, inherit, inherit, 0));
    const int hi = toNote (getInheritedProperty (ids::hiNote, inherit, inherit, 127));
    noteLow = lo;
    noteHigh = hi;

    // Only the marking is clipped to 0 to 127, which keeps a wide range from marking notes that do
    // not exist; noteLow and noteHigh keep what was read. If low is above high, nothing is marked
    // and appliesToNote accepts no note.
    for (int n = juce::jmax (0, lo); n <= juce::jmin (127, hi); ++n)
        instrument.markNoteMapped (n);
}

void OBSamplerSound::readVelocityRange (bool inherit)
{
    const float lo = (float) toInt (getInheritedProperty (ids::loVel, inherit, inherit, 0)) / 127.0f;
    const float hi = (float) toInt (getInheritedProperty (ids::hiVel, inherit, inherit, 127)) / 127.0f;
    lowVelocity = lo;
    // A high end below the low one is raised to it. Since velocityMatches adds one step of 1/127,
    // loVel 100 with hiVel 50 leaves the sound playing at velocity 100 rather than at none.
    highVelocity = juce::jmax (hi, lo);
}

// A later change of the attribute replaces the earlier list. The sound
// belongs to each tag once: a name that the sample repeats from its group
// (or the group from the groups element) adds nothing, so that the tag's
// volume is applied once and the sound counts once against its voice limit.
void OBSamplerSound::readTagList (const juce::Identifier& id, std::array<std::atomic<int>, maxTags>& list,
                                  std::atomic<int>& count)
{
    std::array<int, maxTags> fresh {};
    int n = 0;
    for (const auto& name : getInheritedTokens (id, true, true))
    {
        // Names beyond maxTags are dropped. Tokens come outermost level first, so the sample's own
        // names are the first to be lost.
        if (n >= maxTags)
            break;
        const int tag = instrument.getOrAddTag (name);
        if (std::find (fresh.begin(), fresh.begin() + n, tag) == fresh.begin() + n)
            fresh[(size_t) n++] = tag;
    }

    // Readers on the audio thread take the count first: shrink it before the
    // entries change, grow it after they are written.
    if (n < count.load())
        count = n;
    for (int i = 0; i < n; ++i)
        list[(size_t) i] = fresh[(size_t) i];
    count = n;
}

// `previousNote` and `previousNotes` fill one table; a change of either
// rebuilds it from both.
void OBSamplerSound::readPreviousNotes()
{
    std::array<bool, 128> marks {};

    const auto single = toText (getInheritedProperty (ids::previousNote, true, true, {}));
    // Empty text has to be caught here: toNote reads what it cannot parse as note 0, which would
    // then be marked as a previous note.
    if (single.isNotEmpty())
    {
        const int n = toNote (single);
        if (n >= 0 && n < 128)
            marks[(size_t) n] = true;
    }

    for (const auto& token : getInheritedTokens (ids::previousNotes, true, true))
    {
        const int n = toNote (token);
        if (n >= 0 && n < 128)
            marks[(size_t) n] = true;
    }

    bool any = false;
    for (size_t i = 0; i < 128; ++i)
    {
        previousNotes[i] = marks[i];
        any = any || marks[i];
    }
    // Written after the table. When a sound gets its first previous notes, previousNotesMatch goes
    // on accepting everything until the marks are all in place, instead of testing against a
    // half-filled table.
    hasPreviousNotes = any;
}

// Serves both the first reading and later changes: the name selects one branch, which reads the
// value again from the nearest level and stores it. Attributes that form a pair or share a table
// are rebuilt together whichever of them changed. A name that matches nothing falls through to the
// end without effect. The inherit flag covers group and groups alike; volume and the snapshot
// attributes do not look at it.
void OBSamplerSound::updateProperty (const juce::Identifier& id, bool inherit)
{
    auto read = [this, &id, inherit] (const juce::var& def) { return getInheritedProperty (id, inherit, inherit, def); };

    if (id == ids::path)                 { updatePath(); return; }
    if (id == ids::enabled)              { enabled = toBool (read (true)); return; }
    if (id == ids::start)                { setStart (toInt (read (0))); return; }
    // The end and loop attributes are also read when the file opens on the
    // loading thread: they come from the snapshot, never from the tree.
    auto readFileAttribute = [this, &id] (const juce::var& def) { return getFileAttribute (id, def); };

    if (id == ids::end)
    {
        // setEnd and rereadLoopLimits take this lock again, which works because
        // juce::CriticalSection is re-entrant. Holding it across both keeps another holder of the
        // lock from finding the new end with loop limits that were cut to the old one.
        const juce::ScopedLock sl (soundLock);
        setEnd (toInt (readFileAttribute (-1)));
        rereadLoopLimits();
        return;
    }
    if (id == ids::rootNote)             { rootNote = toNote (read (48)); return; }
    if (id == ids::loNote || id == ids::hiNote) { readNoteRange (inherit); return; }
    if (id == ids::loVel || id == ids::hiVel)   { readVelocityRange (inherit); return; }

    {
        const auto name = id.toString();
        int c = controllerNumber (name, "loCC");
        if (c < 0) c = controllerNumber (name, "hiCC");
        if (c >= 0) { readControllerPair (c, false, inherit); return; }

        c = controllerNumber (name, "onLoCC");
        if (c < 0) c = controllerNumber (name, "onHiCC");
        if (c >= 0) { readControllerPair (c, true, inherit); return; }
    }

    if (id == ids::trigger)
    {
        const auto t = OBAsciiCase::toLower (toText (read ("attack")));
        triggerKind = t == "release" ? releaseTrigger : t == "cc" ? controllerTrigger
                    : t == "first" ? firstTrigger : t == "legato" ? legatoTrigger : attackTrigger;
        return;
    }
    if (id == ids::seqMode)
    {
        // Compared exactly as written, unlike the trigger above, which ignores case. A word that
        // is not known here means that the sound always plays.
        const auto t = toText (read ("always"));
        seqMode = t == "round_robin" ? roundRobinSequence : t == "true_random" ? trueRandomSequence
                : t == "random" ? randomSequence : alwaysSequence;
        return;
    }
    if (id == ids::seqLength)            { setSeqLength (toInt (read (0))); return; }
    if (id == ids::seqPosition)          { seqPosition = toInt (read (1)); return; }
    if (id == ids::tags)                 { readTagList (ids::tags, tags, tagCount); return; }
    if (id == ids::silencedByTags)       { readTagList (ids::silencedByTags, silencedBy, silencedByCount); return; }
    if (id == ids::silencingMode)
    {
        silencingMode = OBAsciiCase::toLower (toText (read ("fast"))) == "normal" ? normalSilencing : fastSilencing;
        return;
    }
    if (id == ids::legatoInterval)       { legatoInterval = toInt (read (anyLegatoInterval)); return; }
    if (id == ids::previousNote || id == ids::previousNotes) { readPreviousNotes(); return; }
    if (id == ids::volume)
    {
        // The sample's own level: never inherited.
        const auto v = sampleElement.hasProperty (ids::volume) ? toGain (sampleElement.getProperty (ids::volume)) : 1.0;
        // A gain of 16 is about 24 dB, the most a sample can add by itself.
        volume = (float) juce::jlimit (0.0, 16.0, v);
        return;
    }
    if (id == ids::ampVelTrack)          { velocityTracking = (float) juce::jlimit (0.0, 1.0, toDouble (read (1.0))); return; }
    if (id == ids::tuning)               { tuning = toDouble (read (0.0)); return; }
    // The attribute runs from -100 to 100 and the field from -1 to 1, so 50 becomes 0.5. Values
    // outside are clamped in setPan.
    if (id == ids::pan)                  { setPan ((float) (toDouble (read (0.0)) / 100.0)); return; }
    if (id == ids::pitchKeyTrack)        { pitchKeyTracking = (float) juce::jlimit (0.0, 1.0, toDouble (read (1.0))); return; }
    if (id == ids::playbackMode)         { setEngineMode (OBAsciiCase::toLower (toText (read ("auto"))) == "memory" ? 1 : 0); return; }
    if (id == ids::ampEnvEnabled)        { envelopeEnabled = toBool (read (true)); return; }
    if (id == ids::attack)               { envelope[0] = (float) toDouble (read (0.0)); return; }
    if (id == ids::decay)                { envelope[1] = (float) toDouble (read (0.0)); return; }
    if (id == ids::sustain)              { envelope[2] = (float) juce::jlimit (0.0, 1.0, toDouble (read (1.0))); return; }
    if (id == ids::release)              { envelope[3] = (float) toDouble (read (0.5)); return; }
    if (id == ids::attackCurve)          { envelope[4] = (float) toDouble (read (-100.0)); return; }
    if (id == ids::decayCurve)           { envelope[5] = (float) toDouble (read (100.0)); return; }
    if (id == ids::releaseCurve)         { envelope[6] = (float) toDouble (read (100.0)); return; }
    if (id == ids::glideTime)            { setGlideTime ((float) toDouble (read (0.0))); return; }
    if (id == ids::glideMode)
    {
        const auto t = toText (read ("legato"));
        glideMode = t == "off" ? glideOff : t == "always" ? glideAlways : glideLegato;
        return;
    }
    if (id == ids::loopEnabled)
    {
        const juce::ScopedLock sl (soundLock);
        // With no attribute, the sound loops if it has a loop end above 0, so a file that brings
        // its own loop points loops by itself. loopEnd therefore has to be up to date before this
        // runs.
        loopEnabled = toBool (readFileAttribute (loopEnd.load() > 0));
        // Switched on for a sample without loop points, it loops the whole
        // sample, as a load does (a loop ending at frame 0 would hold it).
        if (loopEnabled.load() && loopEnd.load() == 0 && file != nullptr && file->isOpened())
            loopToTheEnd();
        return;
    }
    if (id == ids::loopStart)
    {
        const juce::ScopedLock sl (soundLock);
        // Without an attribute the start comes from the file's own loop points, or is 0 while no
        // file is bound. applyLoopStart then holds it within the loop end and the end.
        applyLoopStart (toInt (readFileAttribute (file != nullptr ? file->getLoopStart() : 0)));
        return;
    }
    if (id == ids::loopEnd)
    {
        const juce::ScopedLock sl (soundLock);
        loopEnd = toInt (readFileAttribute (file != nullptr ? file->getLoopEnd() : 0));
        rereadLoopLimits();
        return;
    }
    if (id == ids::loopCrossfade)
    {
        const juce::ScopedLock sl (soundLock);
        applyLoopCrossfade (toInt (readFileAttribute (0)));
        return;
    }
    if (id == ids::loopCrossfadeMode)
    {
        setLoopCrossfadeMode (OBAsciiCase::toLower (toText (read ("equal_power"))) == "linear" ? linearCrossfade : equalPowerCrossfade);
        return;
    }

    for (int slot = 1; slot <= numOutputs; ++slot)
    {
        // Slots are numbered from 1 in attribute names and accessors but from 0 in the arrays,
        // hence the minus one. The first slot defaults to the main output and the others to none.
        // Either attribute can switch a slot on or off, so both refresh the mask.
        if (id == ids::outputTarget (slot))
        {
            outputTargets[(size_t) slot - 1] = OBAudioBusSetting::busIndexFromName (toText (read (slot == 1 ? "MAIN_OUTPUT" : "NO_OUTPUT")), true);
            updateActiveOutputs();
            return;
        }
        if (id == ids::outputVolume (slot))
        {
            outputVolumes[(size_t) slot - 1] = (float) toDouble (read (1.0));
            updateActiveOutputs();
            return;
        }
    }
}

void OBSamplerSound::valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& id)
{
    // Counted before any filtering, so calls that turn out not to concern this sound are included.
    // Relaxed order is enough, as nothing else is synchronised through the number.
    treeChangeCalls.fetch_add (1, std::memory_order_relaxed);
    if (retired.load())
        return;

    // ValueTree compares by the node it refers to, not by content, so an identical sibling sample
    // or another group does not pass. This filter is needed where the sound listens to a whole
    // groups element and hears changes of all samples below it.
    const bool mine = (element == sampleElement && element.hasType (ids::sample))
                   || (element == groupElement && element.hasType (ids::group))
                   || (element == getGroupsElement() && element.hasType (ids::groups));
    if (mine)
    {
        // The snapshot must be renewed first: updateProperty takes these attributes from it and
        // would otherwise apply the old value once more.
        if (isFileAttribute (id))
            readFileAttributes();
        // The value is looked up again from the sample outwards rather than taken from the changed
        // element, so a change on the group has no effect where the sample has its own value.
        updateProperty (id, id != ids::volume);
    }
}

//==============================================================================
void OBSamplerSound::loadFile()
{
    updateProperty (ids::path, true);
}

void OBSamplerSound::loadFileOrThrow()
{
    loadFile();

    // The file is expected to be open when loadFile returns; one that is not counts as failed. The
    // file's own message is preferred, with a general one if it gives none.
    if (! isFileLoaded())
    {
        const auto f = getFilePtr();
        auto reason = f != nullptr ? f->getOpenError() : juce::String();
        if (reason.isEmpty())
            reason = "the sample file could not be opened";
        throw LoadingError (getName(), reason);
    }
}

void OBSamplerSound::updatePath()
{
    const auto attributes = getFileAttributes();
    const auto& text = attributes.path;

    // A sample that names no file (one just added in the editor) has no file
    // name to go by: its own name tells which one it is.
    const auto nameOf = [&attributes] (const OBWaveCacheFile& f)
    {
        if (f.getPath().isNotEmpty())
            return f.getFileName();

        return attributes.sampleName.isNotEmpty() ? attributes.sampleName : juce::String ("Unnamed sample");
    };

    OBWaveCacheFile::Ptr old;
    {
        const juce::ScopedLock sl (soundLock);
        // The path already in use is left alone, so calling loadFile again neither reopens the
        // file nor sends another round of notifications.
        if (file != nullptr && file->getPath() == text)
            return;
        // The counted pointer keeps the old file alive until the sound has been removed from its
        // listeners, although the member is about to be replaced.
        old = file;
    }

    if (old != nullptr)
        old->removeListener (this);

    auto next = instrument.getWaveCache().getOrCreate (text);
    {
        const juce::ScopedLock sl (soundLock);
        file = next;
        name = nameOf (*next);
    }
    // Registered before open() is called, so that the end of the opening cannot be missed. A file
    // that is open already, such as one shared through the cache, has no opening left to report,
    // so waveFileLoaded is called directly.
    next->addListener (this);

    if (next->isOpened())
        waveFileLoaded (*next);
    else
        next->open();

    const juce::ScopedLock sl (soundLock);
    // updateFileInfo puts in the plain file name while the file opens. The name is set again here
    // so that a sample without a path ends up with its own name or the placeholder.
    name = nameOf (*next);
}

void OBSamplerSound::postSampleWrite (juce::ValueTree element, const juce::Identifier& id, juce::var value)
{
    auto* self = static_cast<juce::ValueTree::Listener*> (this);
    // The tree is changed on the message thread only. self serves as an address to leave out of
    // the notification, so the sound does not answer its own write by reading the attribute again.
    // It is cast here because the tree compares Listener pointers.
    OBMessageThreadWork::post ([handle = OBMessageThreadWork::TreeHandle (element), id, value, self]() mutable
    {
        handle.tree.setPropertyExcludingListener (self, id, value, nullptr);
    });
}

void OBSamplerSound::waveFileLoaded (OBWaveCacheFile& f)
{
    // A notice can come from a file that updatePath has replaced in the meantime; its length and
    // loop points must not be applied to the new one.
    if (&f != getFile())
        return;

    updateFileInfo (f);

    // Write the path back relative to the preset folder, when the sound's
    // own element supplies it. A path inherited from the group or the
    // `groups` element is shared by sibling sounds: rewriting it would make
    // every one of them bind its file again, possibly after the load has
    // reported complete, so it stays as written (either separator reads).
    // This may run on the loading thread: the owner and its text come from
    // the snapshot, and the tree is checked again where the write happens.
    const auto attributes = getFileAttributes();
    auto owner = attributes.pathOwner;

    const auto presetFolder = instrument.getPresetFolder();
    if (owner.isValid() && owner == sampleElement && presetFolder.getFullPathName().isNotEmpty())
    {
        // With the preset in /presets/a, the file /presets/a/Samples/x.wav is stored as
        // Samples/x.wav, so the folder can be moved as a whole.
        const auto relative = juce::File (f.getResolvedPath()).getRelativePathFrom (presetFolder);
        if (relative != attributes.pathOwnerText)
        {
            auto* self = static_cast<juce::ValueTree::Listener*> (this);
            OBMessageThreadWork::post ([handle = OBMessageThreadWork::TreeHandle (owner), relative, self]() mutable
            {
                auto& tree = handle.tree;
                if (tree.getProperty (ids::path).toString() != relative)
                    tree.setPropertyExcludingListener (self, ids::path, relative, nullptr);
            });
        }
    }

    // Called last, so listeners find the end and loop points already fitted to the file. The tree
    // writes are only posted and may follow later.
    callListeners();
}

void OBSamplerSound::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void OBSamplerSound::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (l);
}

bool OBSamplerSound::hasListener (Listener* l) const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.contains (l);
}

void OBSamplerSound::callListeners()
{
    // Listeners are called from a copy and without the lock, so one of them may add or remove
    // listeners from inside soundChanged. Before each call the live list is asked again, which
    // skips a listener that an earlier one has removed.
    juce::Array<Listener*> toCall;
    {
        const juce::ScopedLock sl (listenerLock);
        toCall = listeners;
    }

    for (auto* l : toCall)
    {
        {
            const juce::ScopedLock sl (listenerLock);
            if (! listeners.contains (l))
                continue;
        }
        l->soundChanged (*this);
    }
}

void OBSamplerSound::updateFileInfo (OBWaveCacheFile& f)
{
    if (&f != getFile())
        return;

    {
        const juce::ScopedLock sl (soundLock);
        name = f.getFileName();
    }

    if (f.isOpened())
    {
        // Copied out now, so the posted work needs neither the file nor the sound, which may have
        // moved on to another file by the time it runs.
        const int fileLen = f.getLength();
        const double rate = f.getSampleRate();
        const int fileLoopStart = f.getLoopStart();
        const int fileLoopEnd = f.getLoopEnd();
        auto* self = static_cast<juce::ValueTree::Listener*> (this);

        OBMessageThreadWork::post ([handle = OBMessageThreadWork::TreeHandle (sampleElement),
                                    fileLen, rate, fileLoopStart, fileLoopEnd, self]() mutable
        {
            auto& element = handle.tree;
            auto setIfDifferent = [&] (const juce::Identifier& id, const juce::var& value, bool differs)
            {
                if (differs)
                    element.setPropertyExcludingListener (self, id, value, nullptr);
            };

            // Compares as numbers, because a tree read from XML holds text: writing the number
            // 48000 over the text "48000" would count as a change and notify the tree's listeners
            // for nothing. A missing property reads as -1.
            auto storedInt = [&element] (const juce::Identifier& id) -> juce::int64
            {
                return element.hasProperty (id) ? parseLeadingInteger64 (element.getProperty (id).toString()) : -1;
            };

            setIfDifferent (ids::_fileLength, fileLen, ! element.hasProperty (ids::_fileLength) || storedInt (ids::_fileLength) != fileLen);
            setIfDifferent (ids::_fileSampleRate, rate, ! element.hasProperty (ids::_fileSampleRate) || (double) storedInt (ids::_fileSampleRate) != rate);
            setIfDifferent (ids::_fileLoopStart, fileLoopStart, ! element.hasProperty (ids::_fileLoopStart) || storedInt (ids::_fileLoopStart) != fileLoopStart);
            setIfDifferent (ids::_fileLoopEnd, fileLoopEnd, ! element.hasProperty (ids::_fileLoopEnd) || storedInt (ids::_fileLoopEnd) != fileLoopEnd);
        });
    }

    // The order matters. The end comes first because the loop points are held within it, the loop
    // end before the start and crossfade that are cut to it, and loopEnabled last because its
    // default asks whether there is a loop end.
    for (auto* id : { &ids::end, &ids::loopEnd, &ids::loopStart, &ids::loopCrossfade, &ids::loopEnabled })
        updateProperty (*id, true);

    const juce::ScopedLock sl (soundLock);
    if (loopEnabled.load() && loopEnd.load() == 0)
        loopToTheEnd();
}

void OBSamplerSound::loopToTheEnd()
{
    const juce::ScopedLock sl (soundLock);
    loopEnd = getEnd();
    rereadLoopLimits();
}

void OBSamplerSound::rereadLoopLimits()
{
    // The loop start and crossfade are stored within the loop end and the
    // end as they were when read: once either moves, they are read again, so
    // a loop moved later (its start first) or one that grows from a loop end
    // of 0 keeps the start and crossfade it was given.
    const juce::ScopedLock sl (soundLock);
    updateProperty (ids::loopStart, true);
    updateProperty (ids::loopCrossfade, true);
}

bool OBSamplerSound::isFileLoaded() const
{
    const juce::ScopedLock sl (soundLock);
    return file != nullptr && file->isOpened();
}

OBWaveCacheFile::Ptr OBSamplerSound::getFilePtr() const
{
    const juce::ScopedLock sl (soundLock);
    return file;
}

juce::String OBSamplerSound::getName() const
{
    const juce::ScopedLock sl (soundLock);
    return name;
}

//==============================================================================
int OBSamplerSound::getStart() const
{
    const int s = start.load();
    // A negative fileLength() means the length is not known yet. The end is then not settled
    // either, so the start is given as stored instead of being cut to it.
    return fileLength() < 0 ? s : juce::jmin (s, getEnd());
}

bool OBSamplerSound::isLoopEnabled() const noexcept
{
    if (! loopEnabled.load())
        return false;
    // Once the file is open, a loop whose end is not above its start counts as no loop at all.
    // Before that the points are not final and only the flag is answered.
    auto* f = file.get();
    return f == nullptr || ! f->isOpened() || getLoopEnd() > getLoopStart();
}

int OBSamplerSound::getLoopEnd() const      { return juce::jmin (getEnd(), loopEnd.load()); }
// Points are cut on every reading and the end points are inclusive. With an end of 500, a loop
// from 600 to 800 reads as 500 to 500, which isLoopEnabled reports as off for an open file.
int OBSamplerSound::getLoopStart() const    { return juce::jmin (getEnd(), loopEnd.load(), loopStart.load()); }

int OBSamplerSound::getLoopCrossfade() const
{
    // At most the loop's own length: a longer blend would begin before the
    // loop and the wrap would land inside it, a click where it should hide one.
    const int loopLength = getLoopEnd() - getLoopStart() + 1;
    // A loop from 1000 to 1199 with a stored crossfade of 500 gets the smaller of 500 and 200, its
    // own length.
    return juce::jmin (storedLoopCrossfadeLimit (loopCrossfade.load()), loopLength);
}

int OBSamplerSound::storedLoopCrossfadeLimit (int v) const
{
    // The blend uses frames that lie before the loop start, so there can be no more of them than
    // the start's position: a loop starting at 300 holds a crossfade of 500 to 300.
    return juce::jmin (juce::jmin (loopStart.load(), loopEnd.load()), juce::jmin (getEnd(), v));
}

void OBSamplerSound::updateActiveOutputs() noexcept
{
    // Built aside and stored in one go, so a reader never sees half a mask. Slots 1 and 3 in use
    // give bits 0 and 2, the value 5. A slot with a target but no volume counts as unused.
    unsigned mask = 0;
    for (int slot = 1; slot <= numOutputs; ++slot)
        if (getOutputTarget (slot) != 0 && getOutputVolume (slot) > 0.0f)
            mask |= 1u << (slot - 1);
    activeOutputs.store (mask, std::memory_order_relaxed);
}

void OBSamplerSound::applyLoopStart (int v)
{
    // getLoopStart works on the stored field, so the raw value goes in first and is replaced by
    // the cut one if they differ.
    loopStart = v;
    const int effective = getLoopStart();
    if (effective != v)
        loopStart = effective;
}

void OBSamplerSound::applyLoopCrossfade (int v)
{
    // Stored within the loop start and the end, not the loop's length: a
    // loop made longer later gets back the crossfade it was given.
    loopCrossfade = v;
    const int limited = storedLoopCrossfadeLimit (v);
    if (limited != v)
        loopCrossfade = limited;
}

// The start and loop points are stored as given by these setters; the getters hold them within
// their limits when they are read.
void OBSamplerSound::setStart (int v)             { const juce::ScopedLock sl (soundLock); start = v; }
void OBSamplerSound::setLoopStart (int v)         { const juce::ScopedLock sl (soundLock); loopStart = v; }
void OBSamplerSound::setLoopEnd (int v)           { const juce::ScopedLock sl (soundLock); loopEnd = v; }
void OBSamplerSound::setLoopCrossfade (int v)     { const juce::ScopedLock sl (soundLock); loopCrossfade = v; }
void OBSamplerSound::setLoopCrossfadeMode (int v) { const juce::ScopedLock sl (soundLock); loopCrossfadeMode = v; }
void OBSamplerSound::setLoopEnabled (bool v)      { const juce::ScopedLock sl (soundLock); loopEnabled = v; }
void OBSamplerSound::setEngineMode (int v)        { const juce::ScopedLock sl (soundLock); engineMode = v; }
void OBSamplerSound::setSeqLength (int v)         { seqLength = juce::jlimit (0, 99, v); }
void OBSamplerSound::setGlideTime (float v)       { glideTime = juce::jlimit (0.0f, 10.0f, v); }

void OBSamplerSound::setEnd (int v)
{
    const juce::ScopedLock sl (soundLock);
    const int L = fileLength();
    // For a file of 1000 frames, both -1 and 5000 become 999, the last frame, while 500 stays.
    // With the length unknown the value is kept as it is and settled when updateFileInfo reads the
    // attribute again.
    end = (L >= 0 && (v == -1 || v > L - 1)) ? L - 1 : v;
}

void OBSamplerSound::setPan (float v)
{
    const auto clamped = juce::jlimit (-1.0f, 1.0f, v);
    if (clamped != pan.load())
        pan = clamped;
}

//==============================================================================
bool OBSamplerSound::appliesToNote (int note)
{
    return note >= 0 && note >= noteLow.load() && note <= noteHigh.load();
}

bool OBSamplerSound::controllerValuesMatch (const int* values) const noexcept
{
    // Expects numControllers values. A single controller outside its range rules the sound out;
    // those without attributes hold 0 to 128 and let any value from 0 to 127 pass.
    for (size_t i = 0; i < (size_t) numControllers; ++i)
        if (values[i] < rangeLow[i].load() || values[i] >= rangeHigh[i].load())
            return false;
    return true;
}

bool OBSamplerSound::triggerControllerMatches (int controller, int value) const noexcept
{
    if (controller < 0 || controller >= numControllers)
        return false;
    return value >= triggerLow[(size_t) controller].load() && value < triggerHigh[(size_t) controller].load();
}

bool OBSamplerSound::velocityMatches (float velocity) const noexcept
{
    // The extra step makes the high end inclusive and closes the gap to the next layer: a sound up
    // to 63 also takes a velocity of 63.5/127, which lies below the start of one that begins at
    // 64.
    return velocity >= lowVelocity.load() && velocity < highVelocity.load() + 1.0f / 127.0f;
}

bool OBSamplerSound::legatoIntervalMatches (const bool* held, int note) const noexcept
{
    const int interval = legatoInterval.load();
    if (interval == anyLegatoInterval)
        return true;

    // The interval has a sign: 2 asks for a held note two semitones below the new one, as with 60
    // held and 62 played, and -2 for one above. Any one held note that fits is enough. The table
    // must have 128 entries.
    for (int h = 0; h < 128; ++h)
        if (held[h] && note - h == interval)
            return true;
    return false;
}

bool OBSamplerSound::previousNotesMatch (const bool* held) const noexcept
{
    if (! hasPreviousNotes.load())
        return true;

    // One marked note among those passed in is enough; the others may be anything.
    for (size_t n = 0; n < 128; ++n)
        if (held[n] && previousNotes[n].load())
            return true;
    return false;
}

//==============================================================================
std::array<float, 7> OBSamplerSound::getEnvelopeParameters() const noexcept
{
    std::array<float, 7> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = envelope[i].load();
    return values;
}

OBSamplerSound::Range OBSamplerSound::getControllerRange (int c) const noexcept
{
    // An unknown controller gets the same answer as one without attributes: here a range that
    // accepts everything, in getTriggerRange one that matches nothing.
    if (c < 0 || c >= numControllers) return { 0, 128 };
    return { rangeLow[(size_t) c].load(), rangeHigh[(size_t) c].load() };
}

OBSamplerSound::Range OBSamplerSound::getTriggerRange (int c) const noexcept
{
    if (c < 0 || c >= numControllers) return { -1, -1 };
    return { triggerLow[(size_t) c].load(), triggerHigh[(size_t) c].load() };
}

int OBSamplerSound::getTag (int i) const noexcept
{
    // Tested against the count at this moment, so a caller still looping while readTagList
    // shortens the list gets -1 instead of a leftover entry.
    return i >= 0 && i < tagCount.load() ? tags[(size_t) i].load() : -1;
}

int OBSamplerSound::getSilencedByTag (int i) const noexcept
{
    return i >= 0 && i < silencedByCount.load() ? silencedBy[(size_t) i].load() : -1;
}

bool OBSamplerSound::isPreviousNote (int note) const noexcept
{
    return note >= 0 && note < 128 && previousNotes[(size_t) note].load();
}

// Each of these loads the group pointer once, so the pointer tested is the one used even if the
// member changes in between. Without a group they give -1, null and 0.
int OBSamplerSound::getGroupIndex() const              { auto* g = group.load(); return g != nullptr ? g->getGroupIndex() : -1; }
const int* OBSamplerSound::getGroupTags() const        { auto* g = group.load(); return g != nullptr ? g->getGroupTags() : nullptr; }
int OBSamplerSound::getGroupTagCount() const           { auto* g = group.load(); return g != nullptr ? g->getGroupTagCount() : 0; }

float OBSamplerSound::getTotalTuning (const OBModulationRecord* records, int numRecords) const
{
    auto* const group = this->group.load();
    double groupTuning = group != nullptr ? group->getGroupTuning() : 0.0;
    double globalTuning = instrument.getGlobalTuning();

    auto apply = [] (double& value, const OBModulationRecord& r)
    {
        // Records take effect in the order given. Adding 2 to a tuning of 1 and then multiplying
        // by 0.5 gives 1.5, the other way round 2.5. A record in neither mode replaces whatever
        // came before it.
        switch (r.mode)
        {
            case OBModulationTarget::addMode:      value += r.value; break;
            case OBModulationTarget::multiplyMode: value *= r.value; break;
            default:                               value = r.value; break;
        }
    };

    for (int i = 0; i < numRecords; ++i)
    {
        const auto& r = records[i];

        if (group != nullptr
            && r.target.matches (OBModulationTarget::ampKind, OBModulationTarget::groupLevel,
                                 OBModulationTarget::groupTuning, group->getGroupIndex(), -1,
                                 group->getGroupTags(), group->getGroupTagCount()))
            apply (groupTuning, r);

        if (r.target.level == OBModulationTarget::instrumentLevel && r.target.kind == OBModulationTarget::ampKind
            && r.target.parameter == OBModulationTarget::globalTuning)
            apply (globalTuning, r);
    }

    // The three levels are summed after modulation. The records here act on the group and global
    // parts only; the sample's own tuning goes in as stored.
    return (float) groupTuning + (float) globalTuning + (float) tuning.load();
}

//==============================================================================
void OBSamplerSound::setPreloadSize (int n)
{
    // Held for the whole rebuild, disk reads included. OBSampleLoader::startStreaming only tries
    // this lock, so a voice that starts meanwhile does not wait here but streams from the disk.
    const juce::ScopedLock sl (soundLock);

    // Kept exactly as asked, even if the file turns out not to be open. When positive,
    // startStreaming uses it as an upper limit on how much of the playback buffer a voice plays.
    requestedPreloadSize = n;

    if (file == nullptr || ! file->isOpened())
    {
        OBLogger::log (500, "Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen.");
        return;
    }

    const int L = file->getLength();
    const int storedStart = start.load();
    // In 64 bits: a start read from a hostile preset can be INT_MIN.
    const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(),
                                              (juce::int64) L - (juce::int64) getStart());
    // With 1000 frames and a start of 200 there are 800 available: -1 or 900 gives 800, 500 stays
    // 500, and other negative sizes give an empty buffer.
    const int frames = (n == -1 || n > available) ? available : juce::jmax (0, n);

    // A buffer whose allocation failed has let its old frames go but still
    // gives their length: it is emptied, so that a voice starting the sound
    // reads no freed memory but streams from the disk instead.
    try
    {
        preloadBuffer.setSize (2, frames, false, true, false);
    }
    catch (const std::bad_alloc&)
    {
        preloadBuffer = juce::AudioBuffer<float>();
        preloadLength = 0;
        streamStart = storedStart;
        loopBufferInUse = false;
        throw LoadingError (name, "out of Memory!");
    }

    preloadLength = frames;
    file->readSamples (preloadBuffer, 0, frames, storedStart);
    // The file frame that follows the preload: a start of 200 and 500 frames give 700. If the loop
    // is rendered below, this is replaced.
    streamStart = (juce::int64) storedStart + frames;

    // The buffer plays from the start: the loop is rendered into it when its
    // end comes within the first n frames from there (the loop end is a frame
    // of the file, the start may lie far into it), else the preload would run
    // on past the loop end.
    const int effectiveLoopEnd = getLoopEnd();
    // For example, with a start of 1000, a loop end of 3000 and n of 4096, the end is 2000 frames
    // away and falls inside the buffer. A size of -1 never gets here, so a sound loaded whole
    // keeps the plain preload.
    if (isLoopEnabled() && n > 0 && effectiveLoopEnd >= 0 && (juce::int64) effectiveLoopEnd - storedStart < n)
    {
        try
        {
            loopBuffer.setSize (2, n, false, true, false);
        }
        catch (const std::bad_alloc&)
        {
            loopBuffer = juce::AudioBuffer<float>();
            loopBufferInUse = false;
            throw LoadingError (name, "out of Memory!");
        }

        juce::int64 position = storedStart;
        int written = 0;

        // With a start of 0, a loop from 100 to 299 and n of 600, this writes frames 0 to 299,
        // then 100 to 299, then 100 to 199. It stops at position 200, which becomes streamStart.
        while (written < n)
        {
            const int le = getLoopEnd();
            const int ls = getLoopStart();

            if (position > le)
                position = ls;

            const int chunk = (int) juce::jmin ((juce::int64) (n - written), (juce::int64) le - position + 1);
            // Without progress the loop would never finish, so it gives up; the frames still
            // missing are cleared below and play as silence.
            if (chunk <= 0)
                break;

            copyLoopSegment (loopBuffer, chunk, position, written, true);
            written += chunk;
            position += chunk;
        }

        if (written < n)
            loopBuffer.clear (written, n - written);

        streamStart = position;
        loopBufferInUse = true;
    }
    else
    {
        loopBufferInUse = false;
    }
}

const juce::AudioBuffer<float>* OBSamplerSound::getPlaybackBuffer() const
{
    const juce::ScopedLock sl (soundLock);
    // The lock covers only the choice between the two. The buffer stays the sound's own and is
    // refilled by the next setPreloadSize, so reading it must not overlap with that.
    return loopBufferInUse.load() ? &loopBuffer : &preloadBuffer;
}

// Copies count frames from file frame p, in up to three runs: plain frames before the crossfade
// zone, the blended zone at the end of the loop, and plain frames after it. It does not wrap:
// callers split their reads at the loop end.
void OBSamplerSound::copyLoopSegment (juce::AudioBuffer<float>& dest, int count, juce::int64 p, int offset, bool crossfade,
                                      bool fromPreload)
{
    if (count <= 0)
        return;

    auto copyPlain = [this, fromPreload] (juce::AudioBuffer<float>& into, int n, juce::int64 position, int intoOffset)
    {
        if (n <= 0)
            return;

        const juce::int64 s = start.load();
        // Memory is used only if the whole run lies inside the preload; a run that touches either
        // edge goes to the file, which holds the same frames. readLooped passes false, so the
        // streaming thread never reads a preload that setPreloadSize may be rebuilding.
        if (fromPreload && s < position && position + n - s < preloadLength.load())
        {
            for (int ch = 0; ch < juce::jmin (2, into.getNumChannels()); ++ch)
                into.copyFrom (ch, intoOffset, preloadBuffer, ch, (int) (position - s), n);
            return;
        }

        if (auto* f = file.get())
            f->readSamples (into, intoOffset, n, position);
        else
            for (int ch = 0; ch < into.getNumChannels(); ++ch)
                into.clear (ch, intoOffset, n);
    };

    const int x = getLoopCrossfade();
    const juce::int64 s = getLoopStart();
    const juce::int64 m = juce::jmax ((juce::int64) 0, s - x);
    const juce::int64 h = s - m;   // the crossfade length that fits before the loop start

    // A loop that starts at frame 0 has nothing leading up to it, so h is 0 and it wraps without a
    // blend.
    if (! (crossfade && isLoopEnabled() && x > 0 && h > 0))
    {
        copyPlain (dest, count, p, offset);
        return;
    }

    // The last h frames of the loop (from z) fade into the h frames that lead
    // up to the loop start (from m), so the wrap to the loop start is seamless.
    const juce::int64 z = (juce::int64) getLoopEnd() + 1 - h;

    // Take a loop from 300 to 999 with a crossfade of 100: m is 200, h is 100 and z is 900. Asking
    // for 120 frames from 850 copies 50 plainly and leaves 70 for the blend. A position already
    // inside the zone gives 0 here.
    const int plain = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, z - p);
    copyPlain (dest, plain, p, offset);

    const int remaining = count - plain;
    if (remaining <= 0)
        return;

    const juce::int64 pz = p + plain;   // first frame inside the crossfade zone
    const int destAt = offset + plain;
    const int mixed = (int) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) remaining, h - (pz - z)));

    if (mixed > 0)
    {
        juce::AudioBuffer<float> tail (2, mixed), head (2, mixed);
        copyPlain (tail, mixed, pz, 0);
        // Reads at the same distance into the lead-up as pz has into the zone. In the example
        // above, starting at 950 blends frame 950 with frame 250, and frame 999 with 299, after
        // which the wrap to 300 carries straight on.
        copyPlain (head, mixed, m + (pz - z), 0);

        const bool linear = loopCrossfadeMode.load() == linearCrossfade;
        const auto& g = crossfadeTable;   // entry k is sqrt (1 - k / 100)
        const int channels = juce::jmin (2, dest.getNumChannels());

        for (int i = 0; i < mixed; ++i)
        {
            // Runs from 0 to just below 1: with h of 100 the last frame gets 0.99. The full step
            // is the loop start itself, which is played next.
            const double f = (double) (pz - z + i) / (double) h;
            float headGain, tailGain;

            if (linear)
            {
                headGain = (float) f;
                tailGain = (float) (1.0 - f);
            }
            else
            {
                // Nearest table entry, halves rounded away from zero.
                const int k = juce::jlimit (0, 100, (int) std::lround (f * 100.0));
                // Entry 100 - k is sqrt (k / 100), so the squares of both gains add up to 1 and
                // the loudness holds through the blend. Half-way, both are about 0.707, where the
                // linear fade has 0.5.
                headGain = g[(size_t) (100 - k)];
                tailGain = g[(size_t) k];
            }

            for (int ch = 0; ch < channels; ++ch)
                dest.setSample (ch, destAt + i, headGain * head.getSample (ch, i) + tailGain * tail.getSample (ch, i));
        }
    }

    // Callers stop at the loop end; anything past the zone reads plainly.
    copyPlain (dest, remaining - mixed, pz + mixed, destAt + mixed);
}

juce::int64 OBSamplerSound::readLooped (juce::AudioBuffer<float>& dest, int count, juce::int64 p)
{
    // Fills count frames starting at file frame p, wrapping as often as needed, and returns the
    // file frame that comes next. An empty request leaves the position as it was.
    if (count < 1)
        return p;

    int written = 0;

    while (written < count)
    {
        const int rest = count - written;
        // Read again on each pass, so a loop point moved during a long read takes effect at the
        // next wrap.
        const juce::int64 le = getLoopEnd();
        const juce::int64 ls = getLoopStart();
        const juce::int64 loopLength = le - ls + 1;

        if (! isLoopEnabled() || loopLength <= 0)
        {
            copyLoopSegment (dest, rest, p, written, false, false);
            return p + rest;
        }

        // Brings a position from later passes back into the loop: for 100 to 299, 750 becomes 100
        // + 650 % 200 = 150.
        if (p > le)
            p = ls + (p - ls) % loopLength;

        // True only if the frame after this read is still in the loop. A read that ends exactly on
        // the loop end goes on below instead, so that the returned position is the loop start and
        // not one past the end.
        if (le >= p + rest)
        {
            copyLoopSegment (dest, rest, p, written, true, false);
            return p + rest;
        }

        // With a loop from 100 to 299, asking for 100 frames from 250 copies 50 up to the loop
        // end, goes back to 100 for the other 50 and returns 150.
        const int upToEnd = (int) (le - p + 1);
        copyLoopSegment (dest, upToEnd, p, written, true, false);
        written += upToEnd;
        p = ls;
    }

    return p;
}

bool OBSamplerSound::hasFramesAt (juce::int64 position) const
{
    auto* f = file.get();
    if (f == nullptr)
        return false;
    // A looping sound has a frame for any position, since positions wrap, so this is answered
    // before asking whether the file is ready. Without a loop, a file that is not ready has
    // nothing to give yet.
    if (isLoopEnabled())
        return true;
    if (! f->isReady())
        return false;
    return position < getEnd();
}
