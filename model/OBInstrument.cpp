#include "model/OBInstrument.h"

#include "effects/OBEffectSetting.h"
#include "engine/OBGroup.h"
#include "model/OBIdentifiers.h"
#include "model/OBSampleTag.h"
#include "model/OBTreeHelpers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

#include <cmath>

namespace id = OBIdentifiers;

namespace
{
    constexpr int queueDrainIntervalMs = 5;

    bool isKnobType (const juce::ValueTree& t)
    {
        return t.hasType (id::labeled_knob) || t.hasType (id::labeledKnob) || t.hasType (id::control);
    }

    juce::ValueTree firstTab (const juce::ValueTree& ui)
    {
        return ui.getChildWithName (id::tab);
    }
}

OBInstrument::OBInstrument (OBAudioProcessor& p, juce::UndoManager& um, juce::ValueTree& tree)
    : processor (p), undoManager (um), state (tree)
{
    resetNoteTable();
    for (auto& s : swallowedNotes)
        s = 0;
    velocityBindings = std::make_shared<OBBinding::List>();
    startListening();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        queue.startDraining (queueDrainIntervalMs);
}

OBInstrument::~OBInstrument()
{
    stopListening();
}

void OBInstrument::startListening()
{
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
void OBInstrument::cacheChildTrees (bool createMissing)
{
    auto fetch = [this, createMissing] (const juce::Identifier& type)
    {
        auto child = state.getChildWithName (type);
        if (! child.isValid() && createMissing && state.isValid())
        {
            child = juce::ValueTree (type);
            queue.appendChild (state, child, &undoManager);
        }
        return child;
    };

    uiTree            = fetch (id::ui);
    effectsTree       = fetch (id::effects);
    groupsTree        = fetch (id::groups);
    tagsTree          = fetch (id::tags);
    busesTree         = fetch (id::buses);
    midiTree          = fetch (id::midi);
    modulatorsTree    = fetch (id::modulators);
    noteSequencesTree = fetch (id::noteSequences);
}

void OBInstrument::refreshChildTrees()
{
    volume = 1.0f;
    resetNoteTable();
    cacheChildTrees (true);
}

void OBInstrument::resetNoteTable()
{
    for (auto& b : mappedNotes)
        b = 0;
}

bool OBInstrument::isNoteMapped (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && mappedNotes[(size_t) note].load() != 0;
}

void OBInstrument::setNoteMapped (int note, bool mapped) noexcept
{
    if (juce::isPositiveAndBelow (note, 128))
        mappedNotes[(size_t) note] = mapped ? 1 : 0;
}

//==============================================================================
void OBInstrument::loadFromValueTree (OBMPESampler& sampler, const juce::ValueTree& tree)
{
    stopListening();

    if (tree != state)
        state = tree;

    refreshChildTrees();

    readGlobalSettings (id::globalTuning);
    readGlobalSettings (id::globalPan);
    readGlobalSettings (id::pitchBendRange);
    readGlobalSettings (id::volume);

    readBuses();
    readTags();
    readGroups (sampler);
    readUIBindings();
    readControllerBindings();
    readEffects();

    startListening();
}

void OBInstrument::clear()
{
    refreshChildTrees();
    controlBindings.clear();
    groups.clear();
    effectSettings.clear();
    tags.clear();
    busSettings.clear();
    resetNoteTable();
    velocityBindings = std::make_shared<OBBinding::List>();
    noteMappings.clear();
    controllerBindings.clear();
    refreshSwallowTable();
}

void OBInstrument::addLoadMessage (const juce::String& text)
{
    processor.getFileManager().addLoadMessage (text);
    OBLogger::logDebug (text);
}

//==============================================================================
void OBInstrument::readGlobalSettings (const juce::Identifier& attribute)
{
    const auto& g = groupsTree;

    if (attribute == id::globalPan)
        setGlobalPan ((float) (double) g.getProperty (id::globalPan, 0.0) / 100.0f);
    else if (attribute == id::pitchBendRange)
        setPitchBendRange ((int) g.getProperty (id::pitchBendRange, 2));
    else if (attribute == id::globalTuning)
    {
        const float tuning = juce::jlimit (-36.0f, 36.0f, (float) (double) g.getProperty (id::globalTuning, 0.0));
        if (tuning != globalTuning.load())
            globalTuning = tuning;
    }
    else if (attribute == id::volume)
    {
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

void OBInstrument::setGlobalTuning (float semitones, bool write)
{
    if (semitones == globalTuning.load())
        return;

    globalTuning = juce::jlimit (-36.0f, 36.0f, semitones);
    if (write && groupsTree.isValid())
        groupsTree.setPropertyExcludingListener (this, id::globalTuning, (double) globalTuning.load(), nullptr);
}

void OBInstrument::setVolumeDecibels (float gain, bool write)
{
    volume = juce::jlimit (0.0f, 16.0f, gain);

    if (write && groupsTree.isValid())
    {
        const float v = volume.load();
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
    for (const auto& tag : tagsTree)
        if (tag.hasType (id::tag) && findTagIndex (tag.getProperty (id::name).toString()) == -1)
            tags.add (new OBSampleTag (tag));
}

void OBInstrument::readGroups (OBMPESampler& sampler)
{
    int k = 0;
    for (const auto& group : groupsTree)
        if (group.hasType (id::group))
            groups.add (new OBGroup (processor, sampler, *this, group, groupsTree, k++));
}

void OBInstrument::readEffects()
{
    for (const auto& effect : effectsTree)
        if (effect.hasType (id::effect))
            effectSettings.push_back (std::make_shared<OBEffectSetting> (processor.getFileManager().getPathResolver(), effect));
}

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

void OBInstrument::readUIBindings()
{
    controlBindings.clear();

    const auto tab = firstTab (uiTree);
    if (! tab.isValid())
        return;

    for (int n = 0; n < tab.getNumChildren(); ++n)
    {
        auto child = tab.getChild (n);
        queue.setProperty (child, id::_index, n, nullptr, this);

        auto list = std::make_shared<OBBinding::List>();
        if (isKnobType (child))
        {
            const double minValue = (double) child.getProperty (id::minValue, 0.0);
            const double maxValue = (double) child.getProperty (id::maxValue, 1.0);
            addBindingsOf (child, this, *list, minValue, maxValue);
        }
        controlBindings[n] = std::move (list);
    }
}

void OBInstrument::readControllerBindings()
{
    velocityBindings = std::make_shared<OBBinding::List>();
    controllerBindings.clear();

    for (const auto& child : midiTree)
    {
        if (child.hasType (id::velocity))
        {
            addBindingsOf (child, this, *velocityBindings, 0.0, 1.0);
        }
        else if (child.hasType (id::cc))
        {
            const float number = (float) (double) child.getProperty (id::number, 0.0);
            if (number < 0.0f || number > 127.0f || std::isnan (number))
            {
                addLoadMessage ("Invalid CC Number " + juce::String (number) + " in MIDI bindings.");
                continue;
            }
            auto list = std::make_shared<OBBinding::List>();
            addBindingsOf (child, this, *list, 0.0, 1.0);
            controllerBindings[(int) number] = std::move (list);
        }
        else if (child.hasType (id::note))
        {
            readNoteBindings (child);
        }
    }

    refreshSwallowTable();
}

void OBInstrument::readNoteBindings (const juce::ValueTree& element)
{
    const auto noteText = element.getProperty (id::note).toString();
    const bool swallow = (bool) element.getProperty (id::swallowNotes, false);
    const bool isEnabled = (bool) element.getProperty (id::enabled, true);
    const auto eventType = element.getProperty (id::eventType, "any").toString();

    if (eventType != "note_on" && eventType != "note_off" && eventType != "any")
    {
        addLoadMessage ("Invalid eventType " + eventType + " in MIDI bindings.");
        return;
    }

    juce::StringArray parts;
    parts.addTokens (noteText, "-", "");
    int lo, hi;
    if (parts.size() < 2)
        lo = hi = parseNoteNumber (noteText);
    else
    {
        lo = parseNoteNumber (parts[0]);
        hi = parseNoteNumber (parts[1]);
    }

    if (! juce::isPositiveAndBelow (lo, 128) || ! juce::isPositiveAndBelow (hi, 128))
    {
        addLoadMessage ("Invalid MIDI Note " + noteText + " in MIDI bindings.");
        return;
    }

    std::shared_ptr<MIDINoteMapping> mapping;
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
        mapping->uid = generateUniqueId();
        queue.setProperty (element, id::_uid, mapping->uid, nullptr);
    }

    // A re-read replaces the mapping's bindings rather than adding them again.
    mapping->bindings.clear();
    addBindingsOf (element, this, mapping->bindings, 0.0, 1.0);

    mapping->onNoteOn = eventType == "note_on" || eventType == "any";
    mapping->onNoteOff = eventType == "note_off" || eventType == "any";
    mapping->loNote = lo;
    mapping->hiNote = hi;
    mapping->swallowNotes = swallow;
    mapping->enabled = isEnabled;

    if (isNew)
        noteMappings.push_back (mapping);

    refreshSwallowTable();
}

void OBInstrument::refreshSwallowTable()
{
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
    for (int i = 0; i < tags.size(); ++i)
        if (tags.getUnchecked (i)->getName() == name)
            return i;
    return -1;
}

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

    tags.add (new OBSampleTag (element));
    return tags.size() - 1;
}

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
    if (auto it = controllerBindings.find (controller); it != controllerBindings.end())
        return it->second;

    auto list = std::make_shared<OBBinding::List>();
    if (store)
        controllerBindings[controller] = list;
    return list;
}

OBInstrument::BindingListPtr OBInstrument::getControlBindings (int controlIndex) const
{
    if (auto it = controlBindings.find (controlIndex); it != controlBindings.end())
        return it->second;
    return std::make_shared<OBBinding::List>();
}

int OBInstrument::getControlBindingIndex (const juce::ValueTree& control)
{
    if (control.hasProperty (id::_index))
        return (int) control.getProperty (id::_index);

    for (const auto& tab : uiTree)
    {
        if (! tab.hasType (id::tab))
            continue;
        for (int n = 0; n < tab.getNumChildren(); ++n)
        {
            auto child = tab.getChild (n);
            if (! child.hasProperty (id::_index))
                queue.setProperty (child, id::_index, n, nullptr, this);
            if (child == control)
                return n;
        }
    }
    return -1;
}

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
    for (const auto& page : uiTree)
        for (auto child : page)
            if (child.hasProperty (id::value))
                valueTreePropertyChanged (child, id::value);
}

//==============================================================================
void OBInstrument::handleNoteOnBindings (int note, float velocity, int samplePosition)
{
    queue.postEvent (*this, noteOnEvent, note, samplePosition, velocity);
}

void OBInstrument::handleNoteOffBindings (int note, float velocity, int samplePosition)
{
    queue.postEvent (*this, noteOffEvent, note, samplePosition, velocity);
}

void OBInstrument::handleControllerBindings (int controller, int value)
{
    queue.postEvent (*this, controllerEvent, controller, value, 0.0);
}

bool OBInstrument::isNoteSwallowed (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && swallowedNotes[(size_t) note].load() != 0;
}

void OBInstrument::handleQueuedEvent (const OBMessageThreadQueue::Record& r)
{
    switch (r.code)
    {
        case noteOnEvent:     dispatchNoteBindings (EventKind::noteOn, r.first, (float) r.number, r.second); break;
        case noteOffEvent:    dispatchNoteBindings (EventKind::noteOff, r.first, (float) r.number, r.second); break;
        case controllerEvent: dispatchControllerBindings (r.first, r.second); break;
        default: break;
    }
}

void OBInstrument::dispatchNoteBindings (EventKind kind, int note, float velocity, int samplePosition)
{
    // The mappings may change while their bindings run (a binding can toggle
    // a mapping's `enabled`): walk a snapshot of the list.
    const auto mappings = noteMappings;
    for (const auto& m : mappings)
    {
        const bool wanted = kind == EventKind::noteOn ? m->onNoteOn : m->onNoteOff;
        if (! (m->loNote <= note && note <= m->hiNote && m->enabled && wanted))
            continue;

        std::vector<OBBinding> copies;
        for (const auto& b : m->bindings)
            copies.push_back (*b);
        for (auto& b : copies)
            applyBinding (b, (double) velocity, 0.0f, 1.0f, kind, note, samplePosition);
    }
}

void OBInstrument::dispatchControllerBindings (int controller, int value)
{
    const auto list = getControllerBindings (controller, false);
    std::vector<OBBinding> copies;
    for (const auto& b : *list)
        copies.push_back (*b);
    for (auto& b : copies)
        applyBinding (b, value, 0.0f, 127.0f, EventKind::controller, controller, 0);
}

void OBInstrument::applyBinding (OBBinding binding, const juce::var& value, float minimum, float maximum,
                                 EventKind kind, int note, int position)
{
    if (! binding.enabled)
        return;

    const auto translated = binding.translateValue ((double) value, (double) minimum, (double) maximum);
    OBLogger::logDebug ("Translation: " + value.toString() + " ----> " + translated.toString());

    listeners.call ([&] (Listener& l) { l.bindingApplied (binding, translated, kind, note, position); });
    applyToTarget (binding, translated, kind, note, position);
}

void OBInstrument::applyToTarget (const OBBinding& binding, const juce::var& translated, EventKind, int, int)
{
    // The level appliers write the target attribute here. Tag bindings are
    // written already; the bus, group, instrument, midi and ui appliers are
    // yet to come, and until then those applications end after their
    // translation and the listeners.
    if (binding.level == OBBinding::tagLevel)
        applyTagBinding (binding, translated);
}

void OBInstrument::applyTagBinding (const OBBinding& binding, const juce::var& translated)
{
    if (binding.identifier.isEmpty())
        return;
    if (binding.type != OBBinding::ampType && binding.type != OBBinding::generalType)
        return;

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
        case OBBinding::TAG_VOLUME:  element.setProperty (id::volume, translated, &undoManager); break;
        case OBBinding::TAG_ENABLED: element.setProperty (id::enabled, translated, &undoManager); break;
        default: break;
    }
}

void OBInstrument::applyChildBindings (const juce::ValueTree& element, double value, float minimum, float maximum)
{
    for (const auto& child : element)
    {
        if (! child.hasType (id::binding))
            continue;
        OBBinding temporary (this);
        temporary.setBindingTree (child);
        applyBinding (temporary, value, minimum, maximum, EventKind::control);
    }
}

//==============================================================================
void OBInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isKnobType (tree) && property == id::value)
    {
        const double v = (double) tree.getProperty (id::value);
        const float minValue = (float) (double) tree.getProperty (id::minValue, 0.0);
        const float maxValue = (float) (double) tree.getProperty (id::maxValue, 1.0);

        const auto list = getControlBindings (getControlBindingIndex (tree));
        std::vector<OBBinding> copies;
        for (const auto& b : *list)
            copies.push_back (*b);
        for (auto& b : copies)
            applyBinding (b, v, minValue, maxValue, EventKind::control);
    }
    else if (tree.hasType (id::button) && property == id::value)
    {
        const int t = (int) tree.getProperty (id::value);
        int s = 0;
        for (const auto& child : tree)
            if (child.hasType (id::state))
                ++s;

        const auto chosen = getChildOfTypeAtIndex (tree, id::state, t);
        if (t >= 0 && chosen.isValid())
            applyChildBindings (chosen, t, 0.0f, (float) (s - 1));
    }
    else if (tree.hasType (id::menu) && property == id::value)
    {
        int i = (int) tree.getProperty (id::value);
        if (i > 0)
            --i;

        if (juce::isPositiveAndBelow (i, tree.getNumChildren()))
        {
            const auto option = tree.getChild (i);
            if (option.hasType (id::option))
                applyChildBindings (option, 1.0, (float) (double) tree.getProperty (id::minValue, 0.0),
                                    (float) (double) tree.getProperty (id::maxValue, 1.0));
        }
    }
    else if (tree.hasType (id::groups))
    {
        readGlobalSettings (property);
    }
    else if (tree.hasType (id::note) && property == id::enabled)
    {
        readNoteBindings (tree);
    }
    else if (tree.hasType (id::xyPad))
    {
        if (property == id::xValue)
            applyChildBindings (tree.getChildWithName (id::x), (double) tree.getProperty (id::xValue), 0.0f, 1.0f);
        else if (property == id::yValue)
            applyChildBindings (tree.getChildWithName (id::y), (double) tree.getProperty (id::yValue), 0.0f, 1.0f);
    }
}

void OBInstrument::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.hasType (id::cc) && child.hasType (id::binding))
    {
        const int number = (int) parent.getProperty (id::number);
        if (! juce::isPositiveAndBelow (number, 128))
        {
            OBLogger::logError ("OBInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: "
                                + juce::String (number));
            return;
        }
        auto b = std::make_unique<OBBinding> (this);
        b->setBindingTree (child);
        getControllerBindings (number, true)->push_back (std::move (b));
    }
    else if (child.hasType (id::group) && parent == groupsTree)
    {
        const int i = parent.indexOf (child);
        auto* group = new OBGroup (processor, processor.getSampler(), *this, child, groupsTree, i);
        if (juce::isPositiveAndBelow (i, groups.size()))
            groups.insert (i, group);
        else
            groups.add (group);
    }
}

void OBInstrument::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent.hasType (id::cc) || parent.hasType (id::velocity))
        readControllerBindings();
    else if (child.hasType (id::group) && parent == groupsTree)
    {
        if (juce::isPositiveAndBelow (index, groups.size()))
            groups.remove (index);
    }
}

void OBInstrument::valueTreeRedirected (juce::ValueTree&)
{
    cacheChildTrees (false);
    readGlobalSettings (id::pitchBendRange);
}
