/*
 * Keeps a live model of a preset's ValueTree and turns changes of controls, MIDI controllers and
 * notes into writes of other properties in that tree. Loading reads the tree into groups, tags,
 * buses, effects and binding lists; afterwards the listener callbacks keep the model in step with
 * edits. Note and controller events pass through a queue, and the bindings they select go to
 * applyBinding, which translates the value and routes it by level. A property written this way can
 * call the listener again, so chains of bindings run recursively up to a depth limit. Undo steps
 * are grouped by source change, held control or run of automation.
 */
#include "model/OBInstrument.h"
#include "model/OBPresetValues.h"

#include <limits>
#include <unordered_set>

#include "effects/OBEffectSetting.h"
#include "engine/OBGroup.h"
#include "engine/OBSoundReleasePool.h"
#include "model/OBIdentifiers.h"
#include "model/OBSampleTag.h"
#include "model/OBTreeHelpers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

#include <cmath>
#include <limits>

namespace id = OBIdentifiers;

namespace
{
    constexpr int queueDrainIntervalMs = 5;

    // Three element names stand for the same kind of control, so code that tests for just one of
    // them would miss knobs.
    bool isKnobType (const juce::ValueTree& t)
    {
        return t.hasType (id::labeled_knob) || t.hasType (id::labeledKnob) || t.hasType (id::control);
    }

    // A `ui` element without a tab gives an invalid tree. That has no children and no properties,
    // so callers can loop over the result or compare with it without a check of their own.
    juce::ValueTree firstTab (const juce::ValueTree& ui)
    {
        return ui.getChildWithName (id::tab);
    }

    // A control's minValue or maxValue as its knob and host parameter hold
    // it: within a float's range, halved, so that the span stays finite (a
    // span beyond a double's, "-1e308" to "1e308", made every value of a
    // linear translation NaN).
    double controlBound (const juce::ValueTree& control, const juce::Identifier& name, double defaultValue)
    {
        constexpr double largest = std::numeric_limits<float>::max() / 2.0;
        // NaN is sorted out before the clamp, because comparisons with it are false both ways and
        // jlimit would let it through. A bound of 1e308 comes back as about 1.7e38, small enough
        // for the casts to float made later.
        const auto bound = OBPresetValues::getNumber (control, name, defaultValue);
        return std::isnan (bound) ? defaultValue : juce::jlimit (-largest, largest, bound);
    }

    // An XY pad's value on one axis as the pad holds it: 0 when missing, and
    // within the pad's edges (the marker never leaves the pad).
    double padAxisValue (const juce::ValueTree& pad, const juce::Identifier& axis)
    {
        // NaN is handed on rather than clamped, so that the caller can tell it from a real
        // position and leave the targets alone. A value of 1.4 becomes 1.0 and -0.2 becomes 0.0.
        const auto value = OBPresetValues::getNumber (pad, axis, 0.0);
        return std::isnan (value) ? value : juce::jlimit (0.0, 1.0, value);
    }
}

// Sets up empty tables and registers the listener and the queue callback, but reads nothing of the
// preset: that is the work of loadFromValueTree.
OBInstrument::OBInstrument (OBAudioProcessor& p, juce::UndoManager& um, juce::ValueTree& tree)
    : processor (p), undoManager (um), state (tree)
{
    resetNoteTable();
    for (auto& s : swallowedNotes)
        s = 0;
    // An empty list rather than a null pointer, so velocityBindings has something to walk before a
    // preset is read.
    setVelocityBindings (std::make_shared<OBBinding::List>());
    startListening();
    // Controller moves that found the queue full are kept aside by handleControllerBindings; this
    // callback is what dispatches them. It captures `this`, so the queue must not call it once the
    // model is gone.
    queue.setDrainedCallback ([this] { dispatchDroppedControllers(); });

    // The check uses the call that does not create a message manager, so building a model in a
    // program without one starts no timed draining and makes no manager as a side effect.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        queue.startDraining (queueDrainIntervalMs);
}

// Listening stops first, so that nothing the teardown does to the tree comes back into the
// callbacks while the groups are going away.
OBInstrument::~OBInstrument()
{
    stopListening();
    removeAllGroups();
}

// Destroys the groups and then drops the files their sounds used from the wave cache. The files
// have to be gathered beforehand, because the sounds that know them can go with the groups.
void OBInstrument::removeAllGroups()
{
    std::unordered_set<const OBWaveCacheFile*> files;
    for (auto* group : groups)
        for (auto* sound : group->getSounds())
            if (auto f = sound->getFilePtr())
                files.insert (f.get());

    // The flag covers the whole of clear(), so it is set for anything the groups' destructors call
    // back into, and it is lowered before the cache is touched.
    removingAllGroups = true;
    groups.clear();
    removingAllGroups = false;

    // No sound of any group uses these any more.
    processor.getWaveCache().remove (files);
    // Collecting comes last, when the groups have let go of their sounds and the cache has been
    // told about the files.
    if (auto pool = processor.getSampler().getSoundReleasePool())
        pool->collect();
}

void OBInstrument::startListening()
{
    // The flag records whether this object is registered, so starting twice or stopping twice does
    // nothing and callers need not pair the two calls exactly.
    if (! listening)
    {
        state.addListener (this);
        listening = true;
    }
}

void OBInstrument::stopListening()
{
    if (listening)
    {
        state.removeListener (this);
        listening = false;
    }
}

//==============================================================================
void OBInstrument::cacheChildTrees (bool createMissing, bool writeNow)
{
    // Looks a section up by type and, if asked to, makes a missing one, though not under an
    // invalid root. Without writeNow the append goes to the queue, so the returned child is cached
    // at once while it may not hang under the root yet.
    auto fetch = [this, createMissing, writeNow] (const juce::Identifier& type)
    {
        auto child = state.getChildWithName (type);
        if (! child.isValid() && createMissing && state.isValid())
        {
            // Made by the program, not by the user: not undoable.
            child = juce::ValueTree (type);
            if (writeNow)
                state.appendChild (child, nullptr);
            else
                queue.appendChild (state, child, nullptr);
        }
        return child;
    };

    uiTree            = fetch (id::ui);
    effectsTree       = fetch (id::effects);
    groupsTree        = fetch (id::groups);
    tagsTree          = fetch (id::tags);
    busesTree         = fetch (id::buses);
    midiTree          = fetch (id::midi);
    {
        // Swapped so the tree given up is let go after the lock is released.
        auto modulators = fetch (id::modulators);
        // The section was fetched before the lock is taken, so neither the lookup nor the creation
        // of a missing child happens while another thread may be spinning on it.
        const juce::SpinLock::ScopedLockType sl (modulatorsTreeLock);
        std::swap (modulatorsTree, modulators);
    }
    noteSequencesTree = fetch (id::noteSequences);
}

// Returns the volume to unity gain and empties the note table, so that a preset about to be read
// does not start from the values of the last one. Missing sections are appended through the queue.
void OBInstrument::refreshChildTrees()
{
    volume = 1.0f;
    resetNoteTable();
    cacheChildTrees (true);
}

// Does the same as refreshChildTrees, except that missing sections hang under the root by the time
// this returns, for callers that go on to use the tree itself.
void OBInstrument::createChildTreesNow()
{
    volume = 1.0f;
    resetNoteTable();
    cacheChildTrees (true, true);
}

void OBInstrument::resetNoteTable()
{
    for (auto& b : mappedNotes)
        b = 0;
}

// A note outside 0 to 127 counts as unmapped, so callers may pass any number without checking it
// against the array.
bool OBInstrument::isNoteMapped (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && mappedNotes[(size_t) note].load() != 0;
}

void OBInstrument::setNoteMapped (int note, bool mapped) noexcept
{
    if (juce::isPositiveAndBelow (note, 128))
        mappedNotes[(size_t) note] = mapped ? 1 : 0;
}

// Marks each note that lies in some sample's range, using attributes inherited from the elements
// above it, with 0 and 127 as the fallbacks. Samples covering 60 to 62 and 62 to 64 together map
// 60 to 64, and notes that no sample covers are set to unmapped.
void OBInstrument::refreshNoteTableFromGroups()
{
    // Worked out whole first, so a reader never sees the table emptied.
    std::array<bool, 128> mapped {};
    for (const auto& group : groupsTree)
    {
        if (! group.hasType (id::group))
            continue;
        for (const auto& sample : group)
        {
            if (! sample.hasType (id::sample))
                continue;
            const int lo = OBPresetValues::toNote (OBPresetValues::findInherited (sample, id::loNote), 0);
            const int hi = OBPresetValues::toNote (OBPresetValues::findInherited (sample, id::hiNote), 127);
            // The limits keep a range such as -5 to 200 inside the array, and a low note above the
            // high one gives no pass of the loop, so that sample marks nothing.
            for (int n = juce::jmax (0, lo); n <= juce::jmin (127, hi); ++n)
                mapped[(size_t) n] = true;
        }
    }
    for (int n = 0; n < 128; ++n)
        setNoteMapped (n, mapped[(size_t) n]);
}

//==============================================================================
void OBInstrument::loadFromValueTree (OBMPESampler& sampler, const juce::ValueTree& tree)
{
    // Listening is off until the model is fully read. Assigning another tree to `state` would
    // otherwise call valueTreeRedirected, and property writes would reach the callbacks while the
    // lists they use are half built.
    stopListening();

    if (tree != state)
        state = tree;

    // The sections must be cached again before any reader runs, since each of them walks a cached
    // section rather than the root.
    refreshChildTrees();

    readGlobalSettings (id::globalTuning);
    readGlobalSettings (id::globalPan);
    readGlobalSettings (id::pitchBendRange);
    readGlobalSettings (id::volume);

    // The readers of buses, groups and effects append to their lists, so those must have been
    // emptied with clear() before another preset is read. The control and controller lists are
    // emptied by their own readers.
    readBuses();
    readTags();
    readGroups (sampler);
    readUIBindings();
    readControllerBindings();
    readEffects();

    startListening();
}

// Empties the model but not the tree: sections may be added by refreshChildTrees and none is taken
// away. The swallow table comes last because it is worked out, along with the sequence triggers,
// from the note mappings emptied just before it.
void OBInstrument::clear()
{
    refreshChildTrees();
    controlBindings.clear();
    removeAllGroups();
    effectSettings.clear();
    tags.clear();
    busSettings.clear();
    resetNoteTable();
    setVelocityBindings (std::make_shared<OBBinding::List>());
    noteMappings.clear();
    controllerBindings.clear();
    refreshSwallowTable();
}

// Reports a faulty element in the load messages and the debug log without ending the load; the
// caller decides whether to skip the element or leave its reader.
void OBInstrument::addLoadMessage (const juce::String& text)
{
    processor.getFileManager().addLoadMessage (text);
    OBLogger::logDebug (text);
}

//==============================================================================
void OBInstrument::readGlobalSettings (const juce::Identifier& attribute)
{
    // Handles one attribute per call, so the loader and the property callback share the same
    // conversions; an attribute not named here is ignored. Missing values give centre pan, a bend
    // range of 2, no tuning and unity gain.
    const auto& g = groupsTree;

    // The tree holds pan from -100 to 100 and the model from -1 to 1: 50 becomes 0.5, and 250
    // becomes 2.5 and is then clamped to 1.
    if (attribute == id::globalPan)
        setGlobalPan ((float) OBPresetValues::getNumber (g, id::globalPan, 0.0) / 100.0f);
    else if (attribute == id::pitchBendRange)
        setPitchBendRange (OBPresetValues::getInteger (g, id::pitchBendRange, 2));
    else if (attribute == id::globalTuning)
    {
        // Tuning is held within three octaves either way, so a preset asking for 48 semitones gets
        // 36.
        const float tuning = juce::jlimit (-36.0f, 36.0f, (float) OBPresetValues::getNumber (g, id::globalTuning, 0.0));
        if (tuning != globalTuning.load())
            globalTuning = tuning;
    }
    else if (attribute == id::volume)
    {
        // Volume is read as text because it may carry a unit, as in the "dB" form that
        // setVolumeDecibels writes. The resulting gain is held between silence and 16, which is
        // about 24 dB.
        const double gain = g.hasProperty (id::volume) ? parseGainValue (g.getProperty (id::volume).toString()) : 1.0;
        volume = (float) juce::jlimit (0.0, 16.0, gain);
    }
}

void OBInstrument::setGlobalPan (float pan)
{
    pan = juce::jlimit (-1.0f, 1.0f, pan);
    if (pan != globalPan.load())
        globalPan = pan;
}

void OBInstrument::setPitchBendRange (int semitones)
{
    semitones = juce::jlimit (0, 48, semitones);
    if (semitones != pitchBendRange.load())
        pitchBendRange = semitones;
}

// With `write` the clamped value also goes into the tree, past this object's own listener, which
// would otherwise read back what was just set. No undo manager is passed, so the change adds
// nothing to the history.
void OBInstrument::setGlobalTuning (float semitones, bool write)
{
    if (semitones == globalTuning.load())
        return;

    globalTuning = juce::jlimit (-36.0f, 36.0f, semitones);
    if (write && groupsTree.isValid())
        groupsTree.setPropertyExcludingListener (this, id::globalTuning, (double) globalTuning.load(), nullptr);
}

// Takes a linear gain, whatever the name suggests; decibels are made for the tree alone. A gain of
// 0.5 is written as about -6.02dB. Unlike the tuning, this write goes into the undo history.
void OBInstrument::setVolumeDecibels (float gain, bool write)
{
    volume = juce::jlimit (0.0f, 16.0f, gain);

    if (write && groupsTree.isValid())
    {
        const float v = volume.load();
        // Zero has no finite logarithm, so silence is written as -100 dB, and tiny gains whose
        // level would fall below that are held at the same floor.
        const double decibels = v > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) v)) : -100.0;
        groupsTree.setPropertyExcludingListener (this, id::volume, juce::String (decibels) + "dB", &undoManager);
    }
}

//==============================================================================
void OBInstrument::readBuses()
{
    for (const auto& bus : busesTree)
        if (bus.hasType (id::bus))
            busSettings.add (new OBAudioBusSetting (&processor.getFileManager(), &undoManager, bus, &queue));
}

void OBInstrument::readTags()
{
    // The note road reads the list on the audio thread while an edit may
    // add a tag: room reserved here keeps the list from moving.
    tags.ensureStorageAllocated (reservedTags);

    // The first tag of a name is kept and repeats are passed over, so findTagIndex has one answer
    // for each name.
    for (const auto& tag : tagsTree)
        if (tag.hasType (id::tag) && findTagIndex (tag.getProperty (id::name).toString()) == -1)
            tags.add (new OBSampleTag (tag));
}

// k counts the `group` children alone, so a group's index equals its place in the list even when
// other elements stand between the groups.
void OBInstrument::readGroups (OBMPESampler& sampler)
{
    int k = 0;
    for (const auto& group : groupsTree)
        if (group.hasType (id::group))
            groups.add (new OBGroup (processor, sampler, *this, groupsTree, k++, group));
}

// Must follow an insert or a removal in the middle of the list, where the groups behind it move by
// one and their stored indices would no longer match.
void OBInstrument::renumberGroups()
{
    for (int g = 0; g < groups.size(); ++g)
        groups.getUnchecked (g)->setIndex (g);
}

void OBInstrument::readEffects()
{
    for (const auto& effect : effectsTree)
        if (effect.hasType (id::effect))
            effectSettings.push_back (std::make_shared<OBEffectSetting> (processor.getFileManager().getPathResolver(), effect));
}

// Appends one OBBinding for each `binding` child and gives it the range its input is declared to
// move in: the knob's own bounds for a knob, 0 to 1 for elements of the MIDI section. The list is
// not emptied here, so a caller rereading an element has to do that first.
void OBInstrument::addBindingsOf (const juce::ValueTree& element, OBInstrument* owner, OBBinding::List& list,
                                  double inputMin, double inputMax)
{
    for (const auto& child : element)
    {
        if (! child.hasType (id::binding))
            continue;
        auto b = std::make_unique<OBBinding> (owner);
        b->setBindingTree (child);
        b->inputMin = inputMin;
        b->inputMax = inputMax;
        list.push_back (std::move (b));
    }
}

// Builds the lists for the first tab, keyed by child position. Each child gets an entry, but
// bindings are collected for knobs alone: buttons, menus and XY pads read theirs from the tree
// when their value changes (applyChildBindings).
void OBInstrument::readUIBindings()
{
    controlBindings.clear();

    const auto tab = firstTab (uiTree);
    if (! tab.isValid())
        return;

    for (int n = 0; n < tab.getNumChildren(); ++n)
    {
        auto child = tab.getChild (n);
        // The position is noted on the element itself, so that getControlBindingIndex can answer
        // later without a walk. It counts all children of the tab, and being bookkeeping it is
        // kept out of the undo history.
        queue.setProperty (child, id::_index, n, nullptr, this);

        auto list = std::make_shared<OBBinding::List>();
        if (isKnobType (child))
        {
            const double minValue = controlBound (child, id::minValue, 0.0);
            const double maxValue = controlBound (child, id::maxValue, 1.0);
            addBindingsOf (child, this, *list, minValue, maxValue);
        }
        controlBindings[n] = std::move (list);
    }
}

// The list is taken by value, so after the swap the parameter owns the old one and lets go of it
// on return, when the lock is already free.
void OBInstrument::setVelocityBindings (BindingListPtr list)
{
    {
        const juce::SpinLock::ScopedLockType lock (velocityBindingsLock);
        std::swap (velocityBindings, list);
    }
    // The old list goes here, outside the lock and off the audio thread.
}

// Reads the whole MIDI section again. The velocity list is filled privately and published at the
// end, so another thread sees the old list or the full new one, not a part of it. Note elements
// keep the mappings they already have, which readNoteBindings finds by uid.
void OBInstrument::readControllerBindings()
{
    auto velocity = std::make_shared<OBBinding::List>();
    controllerBindings.clear();

    for (const auto& child : midiTree)
    {
        if (child.hasType (id::velocity))
        {
            addBindingsOf (child, this, *velocity, 0.0, 1.0);
        }
        else if (child.hasType (id::cc))
        {
            const float number = (float) OBPresetValues::getNumber (child, id::number, 0.0);
            // Checked while still a float, because converting NaN or a huge number to int is
            // undefined. 127.5 and -0.5 are refused, while 64.7 passes and becomes controller 64
            // below.
            if (number < 0.0f || number > 127.0f || std::isnan (number))
            {
                addLoadMessage ("Invalid CC Number " + juce::String (number) + " in MIDI bindings.");
                continue;
            }
            auto list = std::make_shared<OBBinding::List>();
            addBindingsOf (child, this, *list, 0.0, 1.0);
            // The map holds one list per controller number, so a further `cc` element with the
            // same number replaces the list read before it.
            controllerBindings[(int) number] = std::move (list);
        }
        else if (child.hasType (id::note))
        {
            readNoteBindings (child);
        }
    }

    setVelocityBindings (std::move (velocity));
    refreshSwallowTable();
}

// Turns one `note` element into a mapping over a range of notes, or updates the mapping made for
// it earlier. A bad event type or note number ends the read with a load message, before any
// earlier mapping has been touched.
void OBInstrument::readNoteBindings (const juce::ValueTree& element)
{
    const auto noteText = element.getProperty (id::note).toString();
    const bool swallow = OBPresetValues::getBoolean (element, id::swallowNotes, false);
    const bool isEnabled = OBPresetValues::getBoolean (element, id::enabled, true);
    const auto eventType = element.getProperty (id::eventType, "any").toString();

    if (eventType != "note_on" && eventType != "note_off" && eventType != "any")
    {
        addLoadMessage ("Invalid eventType " + eventType + " in MIDI bindings.");
        return;
    }

    juce::StringArray parts;
    // A text such as "36-48" splits into a low and a high note; "60" gives a single part and
    // becomes the range 60 to 60.
    parts.addTokens (noteText, "-", "");
    int lo, hi;
    if (parts.size() < 2)
        lo = hi = parseNoteNumber (noteText);
    else
    {
        lo = parseNoteNumber (parts[0]);
        hi = parseNoteNumber (parts[1]);
    }

    // Each end is checked on its own. A reversed pair such as "48-36" passes, but the lookups ask
    // for loNote <= note <= hiNote, so it matches no note.
    if (! juce::isPositiveAndBelow (lo, 128) || ! juce::isPositiveAndBelow (hi, 128))
    {
        addLoadMessage ("Invalid MIDI Note " + noteText + " in MIDI bindings.");
        return;
    }

    std::shared_ptr<MIDINoteMapping> mapping;
    // The uid ties the element to its mapping across rereads. Without it, each change of `enabled`
    // would add a second mapping, and the note's bindings would run twice.
    if (element.hasProperty (id::_uid))
    {
        const auto uid = element.getProperty (id::_uid).toString();
        for (auto& m : noteMappings)
            if (m->uid == uid)
                mapping = m;
    }

    const bool isNew = mapping == nullptr;
    if (isNew)
    {
        mapping = std::make_shared<MIDINoteMapping>();
        // A uid that came with the element but matches no mapping of this model is replaced by a
        // fresh one, so the two always agree from here on.
        mapping->uid = generateUniqueId();
        queue.setProperty (element, id::_uid, mapping->uid, nullptr);
    }

    // A re-read replaces the mapping's bindings rather than adding them again.
    mapping->bindings.clear();
    // The bindings are built anew from the element, so edits made to them since the last read are
    // taken over too.
    addBindingsOf (element, this, mapping->bindings, 0.0, 1.0);

    mapping->onNoteOn = eventType == "note_on" || eventType == "any";
    mapping->onNoteOff = eventType == "note_off" || eventType == "any";
    mapping->loNote = lo;
    mapping->hiNote = hi;
    mapping->swallowNotes = swallow;
    mapping->enabled = isEnabled;

    if (isNew)
        noteMappings.push_back (mapping);

    // The swallow table and the sequence triggers are both derived from the mappings, and this one
    // call brings both up to date after an edit of a single element.
    refreshSwallowTable();
}

void OBInstrument::refreshSwallowTable()
{
    // The triggers hold copies of the mappings' bindings, so they have to be rebuilt at the same
    // moments as this table.
    refreshSequenceTriggers();

    // Folds the mappings into one flag per note, so that isNoteSwallowed needs a single atomic
    // read instead of a walk over lists the message thread may be changing. A mapping that is
    // disabled, or that reacts to note-off alone, swallows nothing.
    for (int note = 0; note < 128; ++note)
    {
        bool swallowed = false;
        for (const auto& m : noteMappings)
            if (m->loNote <= note && note <= m->hiNote && m->enabled && m->onNoteOn && m->swallowNotes)
                swallowed = true;
        swallowedNotes[(size_t) note] = swallowed ? 1 : 0;
    }
}

//==============================================================================
int OBInstrument::findTagIndex (const juce::String& name) const
{
    // Names are compared exactly and the first match wins; -1 means there is no such tag.
    for (int i = 0; i < tags.size(); ++i)
        if (tags.getUnchecked (i)->getName() == name)
            return i;
    return -1;
}

// Returns the tag's position in the list and makes the tag, at volume 1 and centre pan, when the
// name is new. The element reaches the tree through the queue, but the list entry exists at once,
// so the position can be used straight away.
int OBInstrument::getOrAddTag (const juce::String& name)
{
    const int found = findTagIndex (name);
    if (found >= 0)
        return found;

    juce::ValueTree element (id::tag);
    element.setProperty (id::name, name, nullptr);
    element.setProperty (id::volume, 1, nullptr);
    element.setProperty (id::pan, 0, nullptr);
    queue.appendChild (tagsTree, element, nullptr);

    // New tags go at the end, so positions handed out earlier keep their meaning; bindings hold
    // such positions in tagIndices.
    tags.add (new OBSampleTag (element));
    return tags.size() - 1;
}

// Gives null for a position outside the list, which callers walking a binding's tag indices have
// to check.
OBSampleTag* OBInstrument::getTag (int position) const
{
    return juce::isPositiveAndBelow (position, tags.size()) ? tags.getUnchecked (position) : nullptr;
}

int OBInstrument::getNumTags() const
{
    return tags.size();
}

//==============================================================================
OBInstrument::BindingListPtr OBInstrument::getControllerBindings (int controller, bool store)
{
    // The shared pointer keeps a list alive for its caller even if the map is rebuilt while the
    // bindings in it run.
    if (auto it = controllerBindings.find (controller); it != controllerBindings.end())
        return it->second;

    // A controller without bindings gets an empty list rather than null. It goes into the map only
    // with `store`: an incoming event passes false, so that controllers nobody has bound do not
    // fill the map, while adding a binding passes true to keep what it adds.
    auto list = std::make_shared<OBBinding::List>();
    if (store)
        controllerBindings[controller] = list;
    return list;
}

// An index that is not in the map, including the -1 of getControlBindingIndex, gives an empty
// list, so the caller can loop without a check.
OBInstrument::BindingListPtr OBInstrument::getControlBindings (int controlIndex) const
{
    if (auto it = controlBindings.find (controlIndex); it != controlBindings.end())
        return it->second;
    return std::make_shared<OBBinding::List>();
}

int OBInstrument::getControlBindingIndex (const juce::ValueTree& control)
{
    // Only the first tab's controls carry bindings (readUIBindings): a
    // control of another tab numbered n must not find the first tab's n-th
    // control's bindings.
    const auto first = firstTab (uiTree);
    // An element that has its index already is answered without a walk. The parent still has to be
    // compared, because controls of other tabs are numbered from 0 as well.
    if (control.hasProperty (id::_index))
        return control.getParent() == first ? OBPresetValues::getInteger (control, id::_index, 0) : -1;

    for (const auto& tab : uiTree)
    {
        if (! tab.hasType (id::tab))
            continue;
        for (int n = 0; n < tab.getNumChildren(); ++n)
        {
            auto child = tab.getChild (n);
            // Children passed on the way to the wanted one are numbered too, so that later
            // questions about them take the short way above.
            if (! child.hasProperty (id::_index))
                queue.setProperty (child, id::_index, n, nullptr, this);
            if (child == control)
                return tab == first ? n : -1;
        }
    }
    return -1;
}

// Counts only what isUIControlType accepts, so the result can differ from `_index`, which counts
// all children. When a tab holds an element that is no control and then a knob, the knob has
// `_index` 1 but control index 0.
int OBInstrument::getControlIndex (const juce::ValueTree& control) const
{
    int count = 0;
    for (const auto& child : firstTab (uiTree))
    {
        if (! isUIControlType (child))
            continue;
        if (child == control)
            return count;
        ++count;
    }
    return -1;
}

// The inverse of getControlIndex, using the same count. An index that is negative or too large
// gives an invalid tree.
juce::ValueTree OBInstrument::getControlAt (int index) const
{
    int count = 0;
    for (const auto& child : firstTab (uiTree))
    {
        if (! isUIControlType (child))
            continue;
        if (count == index)
            return child;
        ++count;
    }
    return {};
}

void OBInstrument::refreshAllControlValues()
{
    // The program's own writing (as a preset loads): the targets follow the
    // values the controls show, and nothing of it is the user's to undo.
    const juce::ScopedValueSetter<bool> programWrites (reapplyingValues, true);
    // All pages are walked, yet a knob outside the first tab finds no bindings, as
    // getControlBindingIndex gives -1 for it. Buttons, menus and pads carry their bindings as
    // children and apply them on any page.
    for (const auto& page : uiTree)
        for (auto child : page)
        {
            // The callback is called by hand because the stored value has not changed, and the
            // tree tells its listeners about changes only.
            if (child.hasProperty (id::value))
                valueTreePropertyChanged (child, id::value);
            // A knob without a value stands at its minimum (the panel
            // writes it there when it shows the knob).
            else if (isKnobType (child))
                applyKnobBindings (child, controlBound (child, id::minValue, 0.0));
            // A button without a value is in its first state (the panel
            // writes it there when it shows the button).
            else if (child.hasType (id::button))
                valueTreePropertyChanged (child, id::value);
            // An XY pad holds its place in two values of its own; without
            // them it stands at the bottom-left corner (the panel writes it
            // there when it shows the pad).
            if (child.hasType (id::xyPad))
                for (const auto& axis : { id::xValue, id::yValue })
                    valueTreePropertyChanged (child, axis);
        }
}

// Only marks that a control is held. The undo step begins with the first change (applyBinding or
// beginAutomationChange), so pressing a control without moving it leaves the history alone.
void OBInstrument::beginControlGesture()
{
    controlGestureActive = true;
    controlGestureStepBegun = false;
}

// Opens the step at once under the given name and marks it as begun; otherwise the first binding
// applied would open an unnamed transaction and take the changes away from it.
void OBInstrument::beginNamedControlGesture (const juce::String& stepName)
{
    controlGestureActive = true;
    undoManager.beginNewTransaction (stepName);
    controlGestureStepBegun = true;
}

// From here on each change of a control begins a step of its own again.
void OBInstrument::endControlGesture()
{
    controlGestureActive = false;
    controlGestureStepBegun = false;
}

// One step of the history holding a run of automation changes. The changes
// go into a history of the step's own, as one transaction, so the run can
// go on growing after a new transaction was begun in the preset's history
// with nothing put into it, and is undone and redone whole.
struct OBInstrument::AutomationStep : public juce::UndoableAction
{
    // Performed when it goes into the history, after its first changes were
    // made; performed again, it redoes them.
    bool perform() override { return ! changes.canRedo() || changes.redo(); }
    // Marks the step as undone before anything is reverted. The mark is not taken back, so isOpen
    // stays false after a redo and later automation starts a new step.
    bool undo() override
    {
        undone = true;
        return ! changes.canUndo() || changes.undo();
    }

    // The history sums a step's size when it goes in and again when it goes
    // out, so it is the size of a full one from the start.
    int getSizeInUnits() override { return maxAutomationStepActions * unitsPerChange; }
    static constexpr int unitsPerChange = 64;

    // Once undone the run is over: a redo brings it back as it was.
    bool isOpen() const { return ! undone && changes.getNumActionsInCurrentTransaction() < maxAutomationStepActions; }

    bool undone = false;

    // This inner history is given the largest size limit and keeps at least one transaction, so it
    // does not drop the start of a long run while the run grows.
    juce::UndoManager changes { std::numeric_limits<int>::max(), 1 };
};

OBInstrument::AutomationStep* OBInstrument::findOpenAutomationStep() const
{
    // Still open while the history's last step is the one the run keeps and
    // it was not undone: any other edit since is a step of its own. The step
    // is known by its name (the history shows no step's actions once a new
    // transaction was begun), and while it is the last one it is alive.
    if (automationStep == nullptr || ! undoManager.canUndo() || undoManager.canRedo()
        || undoManager.getUndoDescription() != automationStepName)
        return nullptr;
    // The history owns the step and may have deleted it, so the pointer must not be followed until
    // the checks above have shown that the step is still the last one there.
    return automationStep->isOpen() ? automationStep : nullptr;
}

// Picks the history that writes made during automation go to. A control held by the user comes
// first, then the step this change has opened but not yet handed over, then the step of a run
// still going on. With none of these it is the preset's own history.
juce::UndoManager* OBInstrument::automationUndoManager() noexcept
{
    if (automationInControlGesture)
        return &undoManager;
    if (newAutomationStep != nullptr)
        return &newAutomationStep->changes;
    if (auto* step = findOpenAutomationStep())
        return &step->changes;
    return &undoManager;
}

void OBInstrument::beginAutomationChange()
{
    // Only the outermost change decides where the writes go; nested ones raise the count and use
    // that choice.
    if (automationDepth++ > 0)
        return;

    // While the user holds a control with the mouse its step takes in what
    // automation writes meanwhile, so that undoing the drag gives back what
    // was there before it.
    if (controlGestureActive)
    {
        // The transaction is opened at most once per gesture, whichever comes first, the user's
        // own change or automation.
        if (! controlGestureStepBegun)
            undoManager.beginNewTransaction();
        controlGestureStepBegun = true;
        automationInControlGesture = true;
        return;
    }

    // The new step waits outside the history until something has been written into it, so a
    // controller event that has no bindings leaves no empty undo step behind.
    if (findOpenAutomationStep() == nullptr)
        newAutomationStep = std::make_unique<AutomationStep>();
}

void OBInstrument::endAutomationChange()
{
    // Inner changes only lower the count; the outermost one hands over the step.
    if (--automationDepth > 0)
        return;

    // Inside a held gesture the changes already sit in the user's step. Beginning a transaction
    // here would cut the drag in two, so the method leaves without doing so and lowers the flag
    // for the next change.
    if (std::exchange (automationInControlGesture, false))
        return;

    // A change that opened a step and wrote something puts the step into
    // the history, a step of its own.
    if (auto step = std::move (newAutomationStep); step != nullptr && step->changes.canUndo())
    {
        // The plain pointer is noted before ownership passes to the history below. The rising
        // number makes the step's name unique, which findOpenAutomationStep needs to tell this run
        // from an earlier one.
        automationStep = step.get();
        automationStepName = "Automation " + juce::String (++automationSteps);
        undoManager.beginNewTransaction (automationStepName);
        // UndoManager::perform calls the step's own perform(), which finds nothing to redo at this
        // point, so the changes are not made a second time.
        undoManager.perform (step.release());
    }

    // Whatever comes next, the user's own edit above all, begins a step.
    undoManager.beginNewTransaction();
}

//==============================================================================
struct OBInstrument::SourceChange
{
    // Spans everything one source sets off, including sources changed by its bindings. Only the
    // outermost object clears sourceChangeStepBegun, so the bindings of one knob share a single
    // undo step instead of opening one each.
    explicit SourceChange (OBInstrument& m) : model (m)
    {
        if (model.sourceChangeDepth++ == 0)
            model.sourceChangeStepBegun = false;
    }
    ~SourceChange() { --model.sourceChangeDepth; }

    OBInstrument& model;
};

// Applies the knob's bindings to a value given by the caller, so that a knob with no stored value
// can be applied at its minimum. The bounds go through controlBound and are finite.
void OBInstrument::applyKnobBindings (const juce::ValueTree& knob, double value)
{
    const SourceChange change (*this);
    const float minValue = (float) controlBound (knob, id::minValue, 0.0);
    const float maxValue = (float) controlBound (knob, id::maxValue, 1.0);

    const auto list = getControlBindings (getControlBindingIndex (knob));
    // The bindings are copied before any of them runs, because a write to the tree can come back
    // through the listener and change the list or the bindings in it.
    std::vector<OBBinding> copies;
    for (const auto& b : *list)
        copies.push_back (*b);
    for (auto& b : copies)
        applyBinding (b, value, minValue, maxValue, EventKind::control);
}

// Starts the note's sequences on the spot when it can and queues the event for the remaining
// bindings. The event code records whether the sequences were started, so that the dispatcher
// neither starts them twice nor leaves them out.
void OBInstrument::handleNoteOnBindings (int note, float velocity, int samplePosition)
{
    const bool started = startNoteSequencesNow (EventKind::noteOn, note, velocity, samplePosition);
    queue.postEvent (*this, started ? noteOnSequencesStartedEvent : noteOnEvent, note, samplePosition, velocity);
}

// Splits the work as for a note-on, with the event codes that lead to the bindings reacting to
// note-off.
void OBInstrument::handleNoteOffBindings (int note, float velocity, int samplePosition)
{
    const bool started = startNoteSequencesNow (EventKind::noteOff, note, velocity, samplePosition);
    queue.postEvent (*this, started ? noteOffSequencesStartedEvent : noteOffEvent, note, samplePosition, velocity);
}

// The one test both roads share: what it accepts is collected for startNoteSequencesNow and left
// out later by dispatchNoteBindings. Two differing tests would start a sequence twice or not at
// all. RATE is excluded because it writes a property and starts nothing.
bool OBInstrument::startsNoteSequence (const OBBinding& b) noexcept
{
    return b.enabled && b.level == OBBinding::instrumentLevel && b.type == OBBinding::noteSequenceType
        && b.parameter != OBBinding::RATE && b.seqIndex >= 0;
}

// Returns false when nothing was handled here, which leaves the sequences to the queued event.
// True says that the triggers were gone through, even if none of them matched the note.
bool OBInstrument::startNoteSequencesNow (EventKind kind, int note, float velocity, int samplePosition) noexcept
{
    // Only tries the lock, so the caller does not wait while refreshSequenceTriggers swaps the
    // list; a failed try sends the note's sequences by way of the queue.
    const juce::SpinLock::ScopedTryLockType lock (sequenceTriggersLock);
    if (! lock.isLocked())
        return false;
    // Right after a load or an edit of the sequences, until their new copy is
    // out, the message thread (which brings it out first) starts them.
    if (sequenceTriggers.empty() || ! processor.getSequenceManager().isSnapshotCurrent())
        return false;

    for (const auto& t : sequenceTriggers)
    {
        const bool wanted = kind == EventKind::noteOn ? t.onNoteOn : t.onNoteOff;
        if (! (t.loNote <= note && note <= t.hiNote && wanted))
            continue;

        // As applyInstrumentBinding starts a note-triggered run.
        const auto& b = t.binding;
        // A fixed value goes in as the number stored with the binding; otherwise the note's
        // velocity is translated from the range 0 to 1.
        const double translated = b.translationKind == OBBinding::fixedValueTranslation
                                      ? b.fixedNumber
                                      : (double) b.translateValue ((double) velocity, 0.0, 1.0);
        OBSequenceManager::Settings settings;
        settings.playbackRate = b.seqPlaybackRate;
        // A root note of zero or more makes the transposition follow the key: root 60 and a played
        // 64 give 4. A negative root note means the plain seqTranspose is used.
        settings.transpose = b.seqTransposeWithRootNote < 0 ? b.seqTranspose : note - b.seqTransposeWithRootNote;
        // Blends between the translated velocity and full velocity. With tracking at 0.25 and a
        // translated 0.4 this gives 0.4 * 0.25 + 0.75 = 0.85; tracking 0 gives 1 whatever was
        // played.
        settings.velocity = (float) translated * b.seqTrackMidiInputVelocity + (1.0f - b.seqTrackMidiInputVelocity);
        settings.loopMode = static_cast<OBSequenceManager::LoopMode> ((int) b.seqLoopMode);
        settings.startOffset = juce::jmax (0, samplePosition);
        settings.followsGlobalTempo = b.seqFollowGlobalTempo;

        const auto behaviour = b.seqTriggerBehavior == OBBinding::triggerOn    ? OBSequenceManager::TriggerBehaviour::on
                             : b.seqTriggerBehavior == OBBinding::triggerOff   ? OBSequenceManager::TriggerBehaviour::off
                                                                               : OBSequenceManager::TriggerBehaviour::midiKey;
        processor.getSequenceManager().triggerFromNoteNow (b.seqIndex, note, kind == EventKind::noteOn, behaviour, settings);
    }
    return true;
}

// Flattens the enabled mappings into copies of the bindings that start a sequence, so the note
// road does not touch mappings the message thread may be editing. Any change of a mapping or its
// bindings has to be followed by this call, or notes go on using the old settings.
void OBInstrument::refreshSequenceTriggers()
{
    std::vector<NoteSequenceTrigger> fresh;
    for (const auto& m : noteMappings)
    {
        if (! m->enabled)
            continue;
        for (const auto& b : m->bindings)
            if (b != nullptr && startsNoteSequence (*b))
                fresh.push_back ({ m->loNote, m->hiNote, m->onNoteOn, m->onNoteOff, *b });
    }

    {
        // The list was built beforehand, so the lock is held for the swap alone, and a note
        // arriving at that moment has little chance of missing it.
        const juce::SpinLock::ScopedLockType lock (sequenceTriggersLock);
        std::swap (sequenceTriggers, fresh);
    }
    // The old copy goes here, off the audio thread.
}

// Numbers each move of a controller and queues it. A move the queue refuses is kept aside, the
// latest one for each controller, and is dispatched after the next drain.
void OBInstrument::handleControllerBindings (int controller, int value)
{
    // There is no counter for such a number, so it is sent with serial 0, which lets
    // dispatchControllerEvent pass it on without an order check.
    if (! juce::isPositiveAndBelow (controller, 128))
    {
        queue.postEvent (*this, controllerEvent, controller, value, 0.0);
        return;
    }

    // fetch_add returns the count before the addition, hence the 1 added to get this move's own
    // serial.
    auto serial = controllerSerials[(size_t) controller].fetch_add (1) + 1;
    if (serial == 0)   // 0 means "no serial": skip it when the count wraps
        serial = controllerSerials[(size_t) controller].fetch_add (1) + 1;

    // Serial and value share one atomic word, so they cannot be read apart: serial 5 with value 64
    // is stored as 5 * 65536 + 64 = 327744. As the serial is not 0, a stored word is not 0 either,
    // and 0 can mean an empty slot.
    if (! queue.postEvent (*this, controllerEvent, controller, value, (double) serial))
        droppedControllerMoves[(size_t) controller].store (((juce::int64) serial << 16) | (juce::int64) (value & 0xffff));
}

// Lets a move through only if it is newer than the last one dispatched for that controller. Moves
// kept aside and moves from the queue can arrive out of order, and an old value must not overwrite
// a newer one.
void OBInstrument::dispatchControllerEvent (int controller, int value, juce::uint32 serial)
{
    if (serial != 0 && juce::isPositiveAndBelow (controller, 128))
    {
        auto& dispatched = dispatchedControllerSerials[(size_t) controller];
        // The difference is read as signed, so the order survives the wrap of the counter. Serial
        // 2 after 4294967295 gives 3 and is later; 7 after 9 gives -2 and is dropped. A stored 0
        // means nothing was dispatched yet.
        if (dispatched != 0 && (juce::int32) (serial - dispatched) <= 0)
            return;   // a later move of this controller was dispatched already
        dispatched = serial;
    }
    dispatchControllerBindings (controller, value);
}

// The exchange takes the kept move and empties the slot in one step, so a move stored meanwhile is
// either taken now or left for the next drain. One that is older than what the queue has delivered
// is refused by the serial check.
void OBInstrument::dispatchDroppedControllers()
{
    for (int c = 0; c < 128; ++c)
        if (const auto move = droppedControllerMoves[(size_t) c].exchange (0); move != 0)
            dispatchControllerEvent (c, (int) (move & 0xffff), (juce::uint32) (move >> 16));
}

// Reads the table worked out by refreshSwallowTable; notes outside 0 to 127 are not swallowed.
bool OBInstrument::isNoteSwallowed (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && swallowedNotes[(size_t) note].load() != 0;
}

void OBInstrument::handleQueuedEvent (const OBMessageThreadQueue::Record& r)
{
    // The record's fields change meaning with the code. For notes, `first` is the note, `second`
    // the sample position and `number` the velocity; for controllers they are the controller, its
    // value and its serial.
    switch (r.code)
    {
        case noteOnEvent:     dispatchNoteBindings (EventKind::noteOn, r.first, (float) r.number, r.second); break;
        case noteOffEvent:    dispatchNoteBindings (EventKind::noteOff, r.first, (float) r.number, r.second); break;
        case noteOnSequencesStartedEvent:  dispatchNoteBindings (EventKind::noteOn, r.first, (float) r.number, r.second, true); break;
        case noteOffSequencesStartedEvent: dispatchNoteBindings (EventKind::noteOff, r.first, (float) r.number, r.second, true); break;
        // The serial travelled as a double, which holds each 32-bit number exactly, so the cast
        // gives back the serial that was posted.
        case controllerEvent: dispatchControllerEvent (r.first, r.second, (juce::uint32) r.number); break;
        default: break;
    }
}

// Runs the bindings of the mappings that match the note and the kind of event, all inside one
// automation change and one source change, so that one note does not spread over several undo
// steps.
void OBInstrument::dispatchNoteBindings (EventKind kind, int note, float velocity, int samplePosition,
                                        bool sequencesStarted)
{
    const AutomationChange automation (*this);
    const SourceChange change (*this);
    // The mappings may change while their bindings run (a binding can toggle
    // a mapping's `enabled`): walk a snapshot of the list.
    const auto mappings = noteMappings;
    for (const auto& m : mappings)
    {
        const bool wanted = kind == EventKind::noteOn ? m->onNoteOn : m->onNoteOff;
        // Checked when the mapping's turn comes, on the mapping shared with the model, so one that
        // an earlier mapping's binding has just disabled is skipped.
        if (! (m->loNote <= note && note <= m->hiNote && m->enabled && wanted))
            continue;

        // Copied by value, since a binding that toggles this mapping's `enabled` makes
        // readNoteBindings clear the list while it would still be walked.
        std::vector<OBBinding> copies;
        for (const auto& b : m->bindings)
            if (! (sequencesStarted && startsNoteSequence (*b)))
                copies.push_back (*b);
        for (auto& b : copies)
            applyBinding (b, (double) velocity, 0.0f, 1.0f, kind, note, samplePosition);
    }
}

void OBInstrument::dispatchControllerBindings (int controller, int value)
{
    const AutomationChange automation (*this);
    const SourceChange change (*this);
    // Looked up without storing, so an unbound controller costs an empty list and leaves the map
    // as it is.
    const auto list = getControllerBindings (controller, false);
    std::vector<OBBinding> copies;
    for (const auto& b : *list)
        copies.push_back (*b);
    // The raw controller value is passed with its full range of 0 to 127, and the translation
    // scales from there.
    for (auto& b : copies)
        applyBinding (b, value, 0.0f, 127.0f, EventKind::controller, controller, 0);
}

// The common path for bindings, apart from sequences started directly by a note: check, open an
// undo step if one is due, translate, tell the listeners, write the target. The binding is taken
// by value because the write may change or remove the one it was copied from.
void OBInstrument::applyBinding (OBBinding binding, const juce::var& value, float minimum, float maximum,
                                 EventKind kind, int note, int position)
{
    if (! binding.enabled)
        return;

    // Two knobs bound to each other can call back in here through the property listener for as
    // long as their values keep changing. The depth counts these nested calls, and the chain is
    // cut, counted and logged when it reaches maxBindingDepth.
    if (bindingDepth >= maxBindingDepth)
    {
        ++bindingsStopped;
        OBLogger::logDebug ("OBInstrument::applyBinding() stopped bindings that feed each other at depth "
                            + juce::String (bindingDepth) + ".");
        return;
    }

    // Each change of a source is one step of the undo history (and an
    // application outside any, one of its own), so the history is trimmed as
    // it grows. A source written through the history itself (a host
    // write-back, a button) has begun the step already: beginning it again
    // before anything is in it keeps that write and these in the one step.
    // A control held by the mouse begins its step once, at its first change;
    // automation, controllers and notes keep to the step their run has open.
    if (bindingDepth == 0 && ! (sourceChangeDepth > 0 && sourceChangeStepBegun) && ! reapplyingValues
        && ! (controlGestureActive && controlGestureStepBegun) && automationDepth == 0
        && juce::MessageManager::existsAndIsCurrentThread())
    {
        undoManager.beginNewTransaction();
        // Each mark is set only if its span is open. Outside any source change or gesture both
        // stay false, so the next application opens a step of its own.
        sourceChangeStepBegun = sourceChangeDepth > 0;
        controlGestureStepBegun = controlGestureActive;
    }

    const auto translated = binding.translateValue ((double) value, (double) minimum, (double) maximum);
    OBLogger::logDebug ("Translation: " + value.toString() + " ----> " + translated.toString());

    // The count is raised around both the listeners and the write, since either may set off
    // further bindings. Only an application at depth 0 may open an undo step, so whatever follows
    // from it stays in the same step.
    ++bindingDepth;
    listeners.call ([&] (Listener& l) { l.bindingApplied (binding, translated, kind, note, position); });
    applyToTarget (binding, translated, kind, note, position);
    --bindingDepth;
}

void OBInstrument::applyToTarget (const OBBinding& binding, const juce::var& translated, EventKind kind, int note, int position)
{
    switch (binding.level)
    {
        case OBBinding::busLevel:        applyBusBinding (binding, translated); break;
        case OBBinding::groupLevel:      applyGroupBinding (binding, translated); break;
        case OBBinding::instrumentLevel: applyInstrumentBinding (binding, translated, kind, note, position); break;
        case OBBinding::midiLevel:       applyMidiBinding (binding, translated); break;
        case OBBinding::tagLevel:        applyTagBinding (binding, translated); break;
        case OBBinding::uiLevel:         applyControlBinding (binding, translated); break;
        case OBBinding::noLevel:
        default: break;
    }
}

// An invalid target or attribute is passed over, which lets callers hand on the result of a failed
// lookup as it is. Otherwise the write reaches the listeners before this returns, and they may run
// more bindings.
void OBInstrument::writeTarget (juce::ValueTree target, const juce::Identifier& attribute, const juce::var& value)
{
    if (target.isValid() && attribute.isValid())
        target.setProperty (attribute, value, bindingUndoManager());
}

namespace
{
    // Relies on the output parameters standing next to each other in the enum; one inserted
    // between them would be taken for an output.
    bool isOutputParameter (int p) noexcept
    {
        return p >= OBBinding::OUTPUT_1_VOLUME && p <= OBBinding::OUTPUT_8_TARGET;
    }

    // OUTPUT_n_VOLUME and OUTPUT_n_TARGET come in pairs, volume first.
    const juce::Identifier& outputAttribute (int p)
    {
        // OUTPUT_3_TARGET lies 5 past the first: 5 / 2 + 1 gives output 3, and the odd offset
        // picks the target rather than the volume.
        const int offset = p - OBBinding::OUTPUT_1_VOLUME;
        const int output = offset / 2 + 1;
        return offset % 2 == 0 ? id::outputVolume (output) : id::outputTarget (output);
    }

    // The envelope, loop, glide and sample-range attributes that groups and
    // the groups element share; an invalid identifier for anything else.
    juce::Identifier sharedAmpAttribute (int p)
    {
        switch (p)
        {
            case OBBinding::AMP_VEL_TRACK:     return id::ampVelTrack;
            case OBBinding::ENV_ATTACK:        return id::attack;
            case OBBinding::ENV_ATTACK_CURVE:  return id::attackCurve;
            case OBBinding::ENV_DECAY:         return id::decay;
            case OBBinding::ENV_DECAY_CURVE:   return id::decayCurve;
            case OBBinding::ENV_RELEASE:       return id::release;
            case OBBinding::ENV_RELEASE_CURVE: return id::releaseCurve;
            case OBBinding::ENV_SUSTAIN:       return id::sustain;
            case OBBinding::LOOP_START:        return id::loopStart;
            case OBBinding::LOOP_END:          return id::loopEnd;
            case OBBinding::GLIDE_TIME:        return id::glideTime;
            case OBBinding::SAMPLE_START:      return id::start;
            case OBBinding::SAMPLE_END:        return id::end;
            default:                           return {};
        }
    }

    // A translated value is a number, or a fixed value's text from the
    // preset: text goes through the preset's own readers.
    juce::var asBool (const juce::var& v) { return v.isString() ? OBPresetValues::toBoolean (v, false) : (bool) v; }
    // The pass through float rounds to single precision before the value is stored as a double,
    // and text that gives no number falls back to 0.
    juce::var asFloat (const juce::var& v) { return (double) (float) (v.isString() ? OBPresetValues::toNumber (v, 0.0) : (double) v); }
    juce::var asInt (const juce::var& v) { return v.isString() ? OBPresetValues::toInteger (v, 0) : (int) v; }

    bool isAmpOrGeneral (const OBBinding& b)
    {
        return b.type == OBBinding::ampType || b.type == OBBinding::generalType;
    }
}

// The bus is chosen by its index among the `bus` elements, and a binding to a bus the preset lacks
// does nothing.
void OBInstrument::applyBusBinding (const OBBinding& binding, const juce::var& translated)
{
    auto bus = getChildOfTypeAtIndex (busesTree, id::bus, binding.busIndex);
    if (! bus.isValid())
        return;

    if (binding.type == OBBinding::ampType)
    {
        if (binding.parameter == OBBinding::BUS_VOLUME)
            writeTarget (bus, id::busVolume, translated);
        else if (isOutputParameter (binding.parameter))
            writeTarget (bus, outputAttribute (binding.parameter), translated);
    }
    else if (binding.type == OBBinding::effectType)
    {
        // A bus without an `effects` section is left as it is, whereas a group gets an empty one
        // (applyGroupBinding).
        const auto effects = bus.getChildWithName (id::effects);
        if (effects.isValid())
            applyEffectBinding (binding, translated, getChildOfTypeAtIndex (effects, id::effect, binding.effectIndex));
    }
}

void OBInstrument::applyGroupBinding (const OBBinding& binding, const juce::var& translated)
{
    for (int position = 0; position < groups.size(); ++position)
    {
        const auto* group = groups.getUnchecked (position);

        // A group is a target by its position or by carrying one of the binding's tags. The loop
        // ends at the first hit, so a group that matches in several ways is written once.
        bool target = position == binding.groupIndex;
        for (int t = 0; ! target && t < binding.tagCount; ++t)
            target = group->hasTag (binding.tagIndices[t]);
        if (! target)
            continue;

        // The group's own element (the model's list follows the `group`
        // children in order): looking it up among all of them again for
        // each target made a binding over many groups cost their square.
        auto element = group->getElement();
        // Passes over a group whose element no longer hangs under the current `groups` section, so
        // the write cannot land in a detached element.
        if (! element.isValid() || element.getParent() != groupsTree)
            continue;

        if (isAmpOrGeneral (binding))
        {
            const auto p = binding.parameter;
            // ENABLED is stored as a bool, while the other values are written as translated. A
            // parameter unknown to the last branch gives an invalid identifier, which writeTarget
            // ignores.
            if (p == OBBinding::AMP_VOLUME)          writeTarget (element, id::modVolume, translated);
            else if (p == OBBinding::ENABLED)        writeTarget (element, id::enabled, asBool (translated));
            else if (p == OBBinding::GROUP_TUNING)   writeTarget (element, id::groupTuning, translated);
            else if (p == OBBinding::PAN)            writeTarget (element, id::groupPan, translated);
            else if (isOutputParameter (p))          writeTarget (element, outputAttribute (p), translated);
            else                                     writeTarget (element, sharedAmpAttribute (p), translated);
        }
        else if (binding.type == OBBinding::effectType && binding.effectIndex >= 0)
        {
            auto effects = element.getChildWithName (id::effects);
            if (! effects.isValid())
            {
                // The new section is added under the same undo manager as the writes of this
                // binding, so undoing them can take it away again.
                effects = juce::ValueTree (id::effects);
                element.appendChild (effects, bindingUndoManager());
            }
            applyEffectBinding (binding, translated, getChildOfTypeAtIndex (effects, id::effect, binding.effectIndex));
        }
    }
}

// Any other number gives "none", so the property holds one of five words whatever a translation
// produces.
juce::String OBInstrument::loopModeWord (int loopMode)
{
    switch (loopMode)
    {
        case OBBinding::loopForward:        return "forward";
        case OBBinding::loopReverse:        return "reverse";
        case OBBinding::loopRandom:         return "random";
        case OBBinding::loopRandomNoRepeat: return "random_no_repeat";
        default:                            return "none";
    }
}

// Anything but on or off becomes "midi_key", the same fallback that makeSequenceTrigger and
// startNoteSequencesNow use for the behaviour.
juce::String OBInstrument::triggerBehaviorWord (int behavior)
{
    switch (behavior)
    {
        case OBBinding::triggerOn:  return "on";
        case OBBinding::triggerOff: return "off";
        default:                    return "midi_key";
    }
}

// Works out what a sequence binding asks for: start or stop, which player, and how far to
// transpose and how loud to play. It only computes, and leaves starting the sequence to the
// caller.
OBInstrument::SequenceTrigger OBInstrument::makeSequenceTrigger (const OBBinding& binding, const juce::var& translated,
                                                                 EventKind kind, int note)
{
    SequenceTrigger t;

    // A binding set to on or off does so for any event. In the remaining mode a note-off stops the
    // sequence, and a note-on, a control or a controller starts it.
    if (binding.seqTriggerBehavior == OBBinding::triggerOn)
        t.start = true;
    else if (binding.seqTriggerBehavior == OBBinding::triggerOff)
        t.start = false;
    else
        t.start = kind != EventKind::noteOff;

    if (kind == EventKind::noteOn || kind == EventKind::noteOff)
    {
        // The name is made from the note and the sequence, so that a note-off names the same
        // player as its note-on: note 60 with sequence 2 gives MIDI_NOTE_60_SEQUENCE_2.
        t.playerName = "MIDI_NOTE_" + juce::String (note) + "_SEQUENCE_" + juce::String (binding.seqIndex);
        t.rootNote = note;
    }
    else
    {
        t.playerName = binding.seqPlayerIdentifier;
        // No key was played here, so the binding's fixed value serves as the root note, held to
        // the MIDI range.
        t.rootNote = juce::jlimit (0, 127, (int) binding.fixedValue);
    }

    t.transpose = binding.seqTransposeWithRootNote < 0 ? binding.seqTranspose
                                                        : t.rootNote - binding.seqTransposeWithRootNote;
    // The same blend of translated and full velocity as in startNoteSequencesNow; asFloat comes
    // first because a fixed value may still be text.
    t.velocity = (float) (double) asFloat (translated) * binding.seqTrackMidiInputVelocity
               + (1.0f - binding.seqTrackMidiInputVelocity);
    return t;
}

void OBInstrument::applyInstrumentBinding (const OBBinding& binding, const juce::var& translated,
                                           EventKind kind, int note, int position)
{
    if (isAmpOrGeneral (binding))
    {
        // These settings are written to the `groups` element and not to the members. The property
        // callback then takes them over through readGlobalSettings and hands them to the groups.
        const auto p = binding.parameter;
        // The translated value plays no part in this one: running the binding stops the sequences.
        if (p == OBBinding::ALL_NOTES_OFF)        processor.getSequenceManager().stopAllSequences();
        else if (p == OBBinding::AMP_VOLUME)      writeTarget (groupsTree, id::volume, translated);
        else if (p == OBBinding::GLOBAL_TUNING)   writeTarget (groupsTree, id::globalTuning, translated);
        else if (p == OBBinding::PAN)             writeTarget (groupsTree, id::globalPan, translated);
        else                                      writeTarget (groupsTree, sharedAmpAttribute (p), translated);
    }
    else if (binding.type == OBBinding::effectType)
    {
        applyEffectBinding (binding, translated, getChildOfTypeAtIndex (effectsTree, id::effect, binding.effectIndex));
    }
    else if (binding.type == OBBinding::modulatorType)
    {
        const auto modulators = getModulatorsTree();
        // The modulator index counts all children of the section, since LFOs and envelopes share
        // it; effects and sequences are looked up among elements of their own type.
        if (juce::isPositiveAndBelow (binding.modulatorIndex, modulators.getNumChildren()))
            applyModulatorBinding (binding, translated, modulators.getChild (binding.modulatorIndex));
    }
    else if (binding.type == OBBinding::noteSequenceType)
    {
        if (binding.seqIndex < 0)
            return;
        auto sequence = getChildOfTypeAtIndex (noteSequencesTree, id::sequence, binding.seqIndex);
        if (! sequence.isValid())
            return;

        // The rate belongs to the sequence itself, so it is written to its element and no player
        // is started.
        if (binding.parameter == OBBinding::RATE)
        {
            writeTarget (sequence, id::rate, translated);
            return;
        }

        const auto t = makeSequenceTrigger (binding, translated, kind, note);
        // Here (controls, and note events whose sequence bindings the note
        // filter could not run itself) the event's sample position carries
        // over to the next block the players render: the binding runs after
        // its block has played.
        OBSequenceManager::Settings settings;
        settings.playbackRate = binding.seqPlaybackRate;
        settings.transpose = t.transpose;
        settings.velocity = t.velocity;
        settings.loopMode = static_cast<OBSequenceManager::LoopMode> ((int) binding.seqLoopMode);
        settings.startOffset = juce::jmax (0, position);
        settings.followsGlobalTempo = binding.seqFollowGlobalTempo;
        processor.getSequenceManager().startSequence (sequence, t.start, t.playerName, settings);
    }
}

void OBInstrument::applyMidiBinding (const OBBinding& binding, const juce::var& translated)
{
    // The index counts all children of the `midi` section, so the cases test the element's type
    // before they use it. Most targets here are themselves bindings, whose settings
    // applySequenceBinding changes.
    const int index = binding.midiElementIndex;
    const auto element = juce::isPositiveAndBelow (index, midiTree.getNumChildren()) ? midiTree.getChild (index)
                                                                                     : juce::ValueTree();
    switch (binding.type)
    {
        case OBBinding::ccBindingType:
            if (element.hasType (id::cc) && juce::isPositiveAndBelow (binding.bindingIndex, element.getNumChildren()))
                applySequenceBinding (binding, translated, element.getChild (binding.bindingIndex));
            break;

        case OBBinding::noteType:
            if (element.hasType (id::note) && binding.parameter == OBBinding::ENABLED)
                writeTarget (element, id::enabled, asBool (translated));
            break;

        case OBBinding::noteBindingType:
            if (element.hasType (id::note) && juce::isPositiveAndBelow (binding.bindingIndex, element.getNumChildren()))
                applySequenceBinding (binding, translated, element.getChild (binding.bindingIndex));
            break;

        case OBBinding::velocityBindingType:
        {
            // Found by its name, so midiElementIndex is not used here. Without a `velocity`
            // element the tree is invalid and has no children, and the index test below fails.
            const auto velocity = midiTree.getChildWithName (id::velocity);
            if (juce::isPositiveAndBelow (binding.bindingIndex, velocity.getNumChildren()))
                applySequenceBinding (binding, translated, velocity.getChild (binding.bindingIndex));
            break;
        }

        default: break;
    }
}

void OBInstrument::applyTagBinding (const OBBinding& binding, const juce::var& translated)
{
    if (binding.identifier.isEmpty())
        return;
    if (! isAmpOrGeneral (binding))
        return;

    // Looked up by name at each run, so a binding that was read before its tag existed works once
    // the tag has been added.
    const int position = findTagIndex (binding.identifier);
    if (position < 0)
    {
        OBLogger::logDebug ("Couldn't find tag: " + binding.identifier);
        return;
    }

    // The tag's own element: when a preset repeats a tag name, the list skips
    // the repeat, so list positions and child positions of `tags` differ.
    auto element = tags.getUnchecked (position)->getElement();

    switch (binding.parameter)
    {
        case OBBinding::AMP_VOLUME:
        case OBBinding::TAG_VOLUME:  writeTarget (element, id::volume, translated); break;
        case OBBinding::TAG_ENABLED: writeTarget (element, id::enabled, translated); break;
        default: break;
    }
}

void OBInstrument::applyControlBinding (const OBBinding& binding, const juce::var& translated)
{
    // Targets are looked for in the first tab alone, the same one readUIBindings numbers.
    const auto tab = firstTab (uiTree);

    switch (binding.type)
    {
        case OBBinding::controlType:
        {
            if (! tab.isValid())
                return;

            // A control index of zero or more names one child and ends the search. A negative one
            // means the binding works by tags, and each child that shares one with it is a target.
            if (binding.controlIndex >= 0)
            {
                if (binding.controlIndex < tab.getNumChildren())
                    applyUIElementBinding (binding, translated, tab.getChild (binding.controlIndex));
                return;
            }

            juce::StringArray targetNames;
            for (int t = 0; t < binding.tagCount; ++t)
                if (auto* tag = getTag (binding.tagIndices[t]))
                    targetNames.add (tag->getName());

            // The walk writes values whose bindings may change the tab: walk
            // the children as they were.
            juce::Array<juce::ValueTree> children;
            for (const auto& child : tab)
                children.add (child);

            for (auto& child : children)
            {
                for (const auto& part : OBPresetValues::getList (child, id::tags))
                    if (targetNames.contains (part))
                    {
                        // Leaves the tag loop after the first match, so a child with two matching
                        // tags is written once.
                        applyUIElementBinding (binding, translated, child);
                        break;
                    }
            }
            break;
        }

        case OBBinding::generalType:
            if (binding.parameter == OBBinding::BG_IMAGE && uiTree.isValid())
                writeTarget (uiTree, id::bgImage, translated);
            break;

        case OBBinding::buttonStateBindingType:
        {
            // Follows three indices in turn, control, state and binding, each checked against the
            // children of the element before it. An invalid tab has no children, so it needs no
            // test of its own.
            const auto button = juce::isPositiveAndBelow (binding.controlIndex, tab.getNumChildren())
                                  ? tab.getChild (binding.controlIndex) : juce::ValueTree();
            if (! button.hasType (id::button) || ! juce::isPositiveAndBelow (binding.stateIndex, button.getNumChildren()))
                return;
            const auto state = button.getChild (binding.stateIndex);
            if (state.hasType (id::state) && juce::isPositiveAndBelow (binding.bindingIndex, state.getNumChildren()))
                applySequenceBinding (binding, translated, state.getChild (binding.bindingIndex));
            break;
        }

        case OBBinding::keyboardColorType:
        {
            const auto keyboard = uiTree.getChildWithName (id::keyboard);
            // The index counts all children of `keyboard`, so the type is checked as well before a
            // `color` element is written.
            if (! juce::isPositiveAndBelow (binding.colorIndex, keyboard.getNumChildren()))
                return;
            auto color = keyboard.getChild (binding.colorIndex);
            if (! color.hasType (id::color))
                return;
            if (binding.parameter == OBBinding::COLOR)
                writeTarget (color, id::color, translated);
            else if (binding.parameter == OBBinding::ENABLED)
                writeTarget (color, id::enabled, translated);
            break;
        }

        default: break;
    }
}

void OBInstrument::applyUIElementBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element)
{
    const auto p = binding.parameter;
    // Handled ahead of the types because any element can be shown or hidden. Below, each type
    // takes its own set of parameters, and a combination that is not listed does nothing.
    if (p == OBBinding::VISIBLE)
    {
        writeTarget (element, id::visible, translated);
        return;
    }

    if (element.hasType (id::button))
    {
        if (p == OBBinding::ENABLED)     writeTarget (element, id::enabled, asBool (translated));
        else if (p == OBBinding::VALUE)  writeTarget (element, id::value, translated);
    }
    else if (element.hasType (id::image))
    {
        if (p == OBBinding::PATH)          writeTarget (element, id::path, translated);
        else if (p == OBBinding::OPACITY)  writeTarget (element, id::opacity, translated);
    }
    else if (isKnobType (element))
    {
        // Writing `value` calls valueTreePropertyChanged for this knob, which applies the knob's
        // own bindings in turn; this is how one control drives a chain of others. The other
        // attributes are only stored.
        if (p == OBBinding::MAX_VALUE)       writeTarget (element, id::maxValue, translated);
        else if (p == OBBinding::MIN_VALUE)  writeTarget (element, id::minValue, translated);
        else if (p == OBBinding::VALUE_TYPE) writeTarget (element, id::valueType, translated);
        else if (p == OBBinding::VALUE)      writeTarget (element, id::value, translated);
        else if (p == OBBinding::ENABLED)    writeTarget (element, id::enabled, asBool (translated));
    }
    else if (element.hasType (id::label))
    {
        if (p == OBBinding::TEXT)
            writeTarget (element, id::text, translated);
    }
    else if (element.hasType (id::menu))
    {
        if (p == OBBinding::VALUE)         writeTarget (element, id::value, translated);
        else if (p == OBBinding::ENABLED)  writeTarget (element, id::enabled, asBool (translated));
    }
    else if (element.hasType (id::multiFrameImage))
    {
        if (p == OBBinding::PATH)               writeTarget (element, id::path, translated);
        else if (p == OBBinding::CURRENT_FRAME) writeTarget (element, id::currentFrame, translated);
        else if (p == OBBinding::FRAME_RATE)    writeTarget (element, id::frameRate, translated);
        else if (p == OBBinding::OPACITY)       writeTarget (element, id::opacity, translated);
        else if (p == OBBinding::PLAYBACK_MODE) writeTarget (element, id::playbackMode, translated);
    }
    else if (element.hasType (id::xyPad))
    {
        if (p == OBBinding::X_VALUE)       writeTarget (element, id::xValue, translated);
        else if (p == OBBinding::Y_VALUE)  writeTarget (element, id::yValue, translated);
        else if (p == OBBinding::ENABLED)  writeTarget (element, id::enabled, asBool (translated));
    }
}

// The effect's `type` decides which attribute, if any, a parameter stands for, so one binding can
// be aimed at different effects and change only what they have.
void OBInstrument::applyEffectBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element)
{
    if (! element.hasType (id::effect))
        return;

    const auto p = binding.parameter;
    const auto type = element.getProperty (id::type).toString();

    static const juce::StringArray knownTypes { "chorus", "convolution", "delay", "bandpass", "lowpass", "lowpass_1pl",
                                                "lowpass_4pl", "highpass", "peak", "notch", "gain", "limiter",
                                                "phaser", "reverb", "wave_folder", "wave_shaper" };
    // ENABLED is the same for all the types listed, so it is settled before the choice by type; an
    // effect whose type is not in the list is not written.
    if (p == OBBinding::ENABLED)
    {
        if (knownTypes.contains (type))
            writeTarget (element, id::enabled, asBool (translated));
        return;
    }

    juce::Identifier attribute;
    // The first match stays, so a call settles on one attribute at most.
    auto pick = [&] (OBBinding::Parameter wanted, const juce::Identifier& a)
    {
        if (p == wanted && ! attribute.isValid())
            attribute = a;
    };

    if (type == "chorus")
    {
        pick (OBBinding::FX_MIX, id::mix); pick (OBBinding::FX_MOD_DEPTH, id::modDepth); pick (OBBinding::FX_MOD_RATE, id::modRate);
    }
    else if (type == "convolution")
    {
        pick (OBBinding::FX_MIX, id::mix); pick (OBBinding::FX_IR_FILE, id::irFile);
    }
    else if (type == "delay")
    {
        pick (OBBinding::FX_DELAY_TIME, id::delayTime); pick (OBBinding::FX_DELAY_TIME_FORMAT, id::delayTimeFormat);
        pick (OBBinding::FX_FEEDBACK, id::feedback); pick (OBBinding::FX_STEREO_OFFSET, id::stereoOffset);
        pick (OBBinding::FX_WET_LEVEL, id::wetLevel);
    }
    else if (type == "bandpass" || type == "lowpass" || type == "lowpass_1pl" || type == "lowpass_4pl" || type == "highpass")
    {
        pick (OBBinding::FX_FILTER_FREQUENCY, id::frequency); pick (OBBinding::FX_FILTER_RESONANCE, id::resonance);
    }
    else if (type == "peak" || type == "notch")
    {
        pick (OBBinding::FX_FILTER_FREQUENCY, id::frequency); pick (OBBinding::FX_FILTER_Q, id::q);
        pick (OBBinding::FX_FILTER_GAIN, id::gain);
    }
    else if (type == "gain")
    {
        pick (OBBinding::LEVEL, id::level);
    }
    else if (type == "limiter")
    {
        pick (OBBinding::FX_THRESHOLD, id::threshold);
    }
    else if (type == "phaser")
    {
        pick (OBBinding::FX_CENTER_FREQUENCY, id::centerFrequency); pick (OBBinding::FX_FEEDBACK, id::feedback);
        pick (OBBinding::FX_MIX, id::mix); pick (OBBinding::FX_MOD_DEPTH, id::modDepth); pick (OBBinding::FX_MOD_RATE, id::modRate);
    }
    else if (type == "reverb")
    {
        pick (OBBinding::FX_REVERB_WET_LEVEL, id::wetLevel); pick (OBBinding::FX_REVERB_ROOM_SIZE, id::roomSize);
        pick (OBBinding::FX_REVERB_DAMPING, id::damping);
    }
    else if (type == "wave_folder")
    {
        pick (OBBinding::FX_DRIVE, id::drive); pick (OBBinding::FX_THRESHOLD, id::threshold);
    }
    else if (type == "wave_shaper")
    {
        pick (OBBinding::FX_DRIVE, id::drive); pick (OBBinding::FX_OUTPUT_LEVEL, id::outputLevel);
        pick (OBBinding::FX_DRIVE_BOOST, id::driveBoost);
    }

    // Without a match the attribute is still invalid and writeTarget drops the write: FX_MIX aimed
    // at a gain effect changes nothing.
    writeTarget (element, attribute, translated);
}

void OBInstrument::applyModulatorBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element)
{
    const auto p = binding.parameter;
    juce::Identifier attribute;

    if (element.hasType (id::lfo))
    {
        if (p == OBBinding::FREQUENCY)        attribute = id::frequency;
        else if (p == OBBinding::MOD_AMOUNT)  attribute = id::modAmount;
        else if (p == OBBinding::SHAPE)       attribute = id::shape;
    }
    else if (element.hasType (id::envelope))
    {
        // The range test relies on the envelope parameters standing together in the enum, from
        // ENV_ATTACK to ENV_SUSTAIN; sharedAmpAttribute then names the attribute.
        if (p == OBBinding::MOD_AMOUNT)
            attribute = id::modAmount;
        else if (p >= OBBinding::ENV_ATTACK && p <= OBBinding::ENV_SUSTAIN)
            attribute = sharedAmpAttribute (p);
    }

    writeTarget (element, attribute, translated);
}

// The target is itself a `binding` element, so this changes how another binding behaves the next
// time it runs. Values are converted parameter by parameter, because that binding reads its
// attributes back as truth values, numbers or words.
void OBInstrument::applySequenceBinding (const OBBinding& binding, const juce::var& translated, juce::ValueTree element)
{
    if (! element.hasType (id::binding))
        return;

    switch (binding.parameter)
    {
        case OBBinding::ENABLED:                       writeTarget (element, id::enabled, asBool (translated)); break;
        case OBBinding::SEQ_INDEX:                     writeTarget (element, id::seqIndex, asFloat (translated)); break;
        case OBBinding::SEQ_PLAYBACK_RATE:             writeTarget (element, id::seqPlaybackRate, asFloat (translated)); break;
        case OBBinding::SEQ_TRACK_MIDI_INPUT_VELOCITY: writeTarget (element, id::seqTrackMidiInputVelocity, asFloat (translated)); break;
        case OBBinding::SEQ_TRANSPOSE:                 writeTarget (element, id::seqTranspose, asInt (translated)); break;
        // The binding reads these two back as words.
        case OBBinding::SEQ_LOOP_MODE:                 writeTarget (element, id::seqLoopMode, loopModeWord ((int) asInt (translated))); break;
        // Rounds the way through number and word: the translated number is turned to an int first,
        // and one that matches no behaviour is written as "midi_key".
        case OBBinding::SEQ_TRIGGER_BEHAVIOR:          writeTarget (element, id::seqTriggerBehavior, triggerBehaviorWord ((int) asInt (translated))); break;
        case OBBinding::SEQ_TRANSPOSE_WITH_ROOT_NOTE:  writeTarget (element, id::seqTransposeWithRootNote, translated); break;
        default: break;
    }
}

void OBInstrument::applyChildBindings (const juce::ValueTree& element, double value, float minimum, float maximum)
{
    for (const auto& child : element)
    {
        if (! child.hasType (id::binding))
            continue;
        // Made from the tree for this one run instead of being kept, so the bindings of buttons,
        // menus and pads need no lists that edits would have to update.
        OBBinding temporary (this);
        temporary.setBindingTree (child);
        applyBinding (temporary, value, minimum, maximum, EventKind::control);
    }
}

//==============================================================================
void OBInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Does two jobs: applies the bindings of a control whose value changed, and keeps the model in
    // step with edits of groups, notes and note bindings. refreshAllControlValues calls it
    // directly too, so it must not assume that the value is new.
    const SourceChange change (*this);
    if (isKnobType (tree) && property == id::value)
    {
        applyKnobBindings (tree, OBPresetValues::getNumber (tree, id::value, 0.0));
    }
    else if (tree.hasType (id::button) && property == id::value)
    {
        // The value is the index of the chosen state, counted from 0, and the states are counted
        // to give the input range. With three states, choosing the second passes 1 in a range of 0
        // to 2.
        const int t = OBPresetValues::getInteger (tree, id::value, 0);
        int s = 0;
        for (const auto& child : tree)
            if (child.hasType (id::state))
                ++s;

        const auto chosen = getChildOfTypeAtIndex (tree, id::state, t);
        // A value below zero or past the last state applies nothing.
        if (t >= 0 && chosen.isValid())
            applyChildBindings (chosen, t, 0.0f, (float) (s - 1));
    }
    else if (tree.hasType (id::menu) && property == id::value)
    {
        // Menu values count from 1 and children from 0, so value 3 picks child 2. Value 0 is not
        // lowered and picks the first option, just as 1 does.
        int i = OBPresetValues::getInteger (tree, id::value, 0);
        if (i > 0)
            --i;

        if (juce::isPositiveAndBelow (i, tree.getNumChildren()))
        {
            // The option's bindings are given a constant 1.0; which option was chosen decides the
            // outcome, not the number of the option.
            const auto option = tree.getChild (i);
            if (option.hasType (id::option))
                applyChildBindings (option, 1.0, (float) controlBound (tree, id::minValue, 0.0),
                                    (float) controlBound (tree, id::maxValue, 1.0));
        }
    }
    else if (tree.hasType (id::groups))
    {
        readGlobalSettings (property);
        // The sounds inherit the `groups` element's attributes: each group
        // passes the change on to its own.
        if (tree == groupsTree)
            for (auto* group : groups)
                group->groupsAttributeChanged (tree, property);
    }
    else if (tree.hasType (id::note) && property == id::enabled)
    {
        // Reads the whole element again. Its uid leads back to the existing mapping, which is
        // updated in place along with the swallow table and the triggers.
        readNoteBindings (tree);
    }
    else if (tree.hasType (id::binding) && tree.getParent().hasType (id::note))
    {
        // The binding itself has re-read the change (its own listener runs first).
        refreshSequenceTriggers();
    }
    else if (tree.hasType (id::xyPad) && (property == id::xValue || property == id::yValue))
    {
        // A value that is no number moves neither the pad nor its targets.
        const auto value = padAxisValue (tree, property);
        // Each axis has its bindings under its own child, `x` or `y`; a pad without that child
        // gives an invalid tree, and nothing is applied.
        if (! std::isnan (value))
            applyChildBindings (tree.getChildWithName (property == id::xValue ? id::x : id::y), value, 0.0f, 1.0f);
    }
}

void OBInstrument::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.hasType (id::cc) && child.hasType (id::binding))
    {
        // Checked before use as a key, so that a bad number is logged and adds no list to the map.
        const int number = OBPresetValues::getInteger (parent, id::number, 0);
        if (! juce::isPositiveAndBelow (number, 128))
        {
            OBLogger::logError ("OBInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: "
                                + juce::String (number));
            return;
        }
        auto b = std::make_unique<OBBinding> (this);
        b->setBindingTree (child);
        // Asks for the list to be stored, so that the first binding of a controller is kept and
        // found by the next event.
        getControllerBindings (number, true)->push_back (std::move (b));
    }
    else if (child.hasType (id::group) && parent == groupsTree)
    {
        // The group's position among the `group` children.
        int i = 0;
        // Counts the groups ahead of the new one. For the children effects, group, new group this
        // gives 1, the new group's place in the list.
        for (const auto& c : parent)
        {
            if (c == child)
                break;
            if (c.hasType (id::group))
                ++i;
        }
        auto* group = new OBGroup (processor, processor.getSampler(), *this, groupsTree, i, child);
        // A position within the list inserts and moves the later groups back by one; a position at
        // the end appends. Either way the stored indices are then brought in line.
        if (juce::isPositiveAndBelow (i, groups.size()))
            groups.insert (i, group);
        else
            groups.add (group);
        renumberGroups();

        // A group added to the open preset with samples in it (an undone
        // delete) loads them as a sample added to a group does; the preset's
        // own groups are built before their load and never come through here.
        for (auto* sound : group->getSounds())
            processor.getFileManager().loadAddedSound (sound);
    }
}

void OBInstrument::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // Rereads the MIDI section as a whole, which avoids having to match the removed element to one
    // OBBinding in a list.
    if (parent.hasType (id::cc) || parent.hasType (id::velocity))
        readControllerBindings();
    else if (child.hasType (id::group) && parent == groupsTree)
    {
        // The group made for that element (the index counts every child).
        for (int g = 0; g < groups.size(); ++g)
            if (groups.getUnchecked (g)->getElement() == child)
            {
                // The list changes size here, so the loop has to end before it goes on with old
                // positions.
                groups.remove (g);
                break;
            }
        renumberGroups();
    }
}

void OBInstrument::valueTreeRedirected (juce::ValueTree&)
{
    // The cached sections still belong to the tree that was given up, so they are looked up again,
    // without creating missing ones. Of the settings only the bend range is read here; groups,
    // tags and bindings are read by loadFromValueTree.
    cacheChildTrees (false);
    readGlobalSettings (id::pitchBendRange);
}
