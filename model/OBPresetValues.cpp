/*
 * Turns the loosely typed properties of a preset tree into typed values. The conversions settle
 * absence first, a void var giving the caller's default or an empty result, and then work on the
 * value; the getters fetch a node's own property and pass it to the matching conversion. Sample
 * attributes have a second layer that walks from the sample up to its group and groups and takes
 * the nearest level that has the attribute, and the key, velocity and controller ranges are built
 * on it. Values are read from the tree on each call, so an edit shows in the next one.
 */
#include "model/OBPresetValues.h"
#include "model/OBAsciiCase.h"
#include "model/OBIdentifiers.h"
#include "model/OBValueHelpers.h"

#include <cmath>
#include <set>

//==============================================================================
juce::String OBPresetValues::toText (const juce::var& value, const juce::String& defaultValue)
{
    // Present but empty is not absent: an attribute set to "" gives the empty text, not the
    // default.
    return value.isVoid() ? defaultValue : value.toString();
}

int OBPresetValues::toInteger (const juce::var& value, int defaultValue)
{
    // The default covers absence alone: "abc" with a default of 127 reads as 0.
    return value.isVoid() ? defaultValue : parseLeadingInteger (value.toString());
}

double OBPresetValues::toNumber (const juce::var& value, double defaultValue)
{
    if (value.isVoid())
        return defaultValue;

    // A value held as a finite number (a reader's own default, a value a
    // control set) is taken as it is: its text reads back as that number
    // (beyond a million and below 1e-5, where the framework writes fifteen
    // digits, as the nearest such). Writing and reading it again for each
    // attribute of each sound was a large part of building a preset of many
    // sounds. One that is not finite reads as its text ("inf", "nan") does,
    // as text without a number; the framework's text of a NaN is not to be
    // asked for (it converts the NaN to an integer on its way).
    if (value.isDouble() || value.isInt() || value.isInt64())
    {
        const auto number = (double) value;
        // An infinity or NaN therefore gives 0, the result for text without a number, and not
        // defaultValue.
        return std::isfinite (number) ? number : parseLeadingNumber (juce::String());
    }

    return parseLeadingNumber (value.toString());
}

bool OBPresetValues::toBoolean (const juce::var& value, bool defaultValue)
{
    // A bool var's text is "1" or "0", which the leading integer rule reads back as the same truth
    // value.
    return value.isVoid() ? defaultValue : parseBooleanText (value.toString());
}

double OBPresetValues::toGain (const juce::var& value, double defaultValue)
{
    return value.isVoid() ? defaultValue : parseGainValue (value.toString());
}

int OBPresetValues::toNote (const juce::var& value, int defaultValue)
{
    return value.isVoid() ? defaultValue : parseNoteNumber (value.toString());
}

juce::Colour OBPresetValues::toColour (const juce::var& value, juce::Colour defaultValue)
{
    return value.isVoid() ? defaultValue : parseColourString (value.toString());
}

juce::StringArray OBPresetValues::toList (const juce::var& value)
{
    // Items are neither trimmed nor dropped when empty: "a, b,,c" gives the four items "a", " b",
    // "" and "c".
    juce::StringArray items;
    const auto text = toText (value);
    if (text.isNotEmpty())
        items.addTokens (text, ",", "\"");
    return items;
}

juce::File OBPresetValues::toPath (const juce::var& value, const juce::File& baseFolder)
{
    // Separators are unified before the absolute test and the join, because on Linux a backslash
    // is an ordinary file name character and "Samples\a.wav" would name a single file.
    const auto text = toText (value).replaceCharacter ('\\', '/');
    if (text.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (text))
        return juce::File (text);
    if (baseFolder == juce::File())
        return {};
    return baseFolder.getChildFile (text);
}

int OBPresetValues::toEnumeration (const juce::var& value, const juce::StringArray& words,
                                   int absentIndex, int otherIndex, Case comparison)
{
    if (value.isVoid())
        return absentIndex;

    auto text = value.toString();
    // Only the text is lower-cased, not the words, so with Case::ignored the words must be in
    // lower case already. With the words "off" and "on", "On" gives 1 when case is ignored and
    // otherIndex when it is exact.
    if (comparison == Case::ignored)
        text = OBAsciiCase::toLower (text);

    const int index = words.indexOf (text, false);
    return index >= 0 ? index : otherIndex;
}

//==============================================================================
juce::String OBPresetValues::getString (const juce::ValueTree& node, const juce::Identifier& name, const juce::String& defaultValue)
{
    // A missing property, like one asked of an invalid node, comes back as a void var; that is
    // what brings in the default here and in the other getters that take one.
    return toText (node.getProperty (name), defaultValue);
}

int OBPresetValues::getInteger (const juce::ValueTree& node, const juce::Identifier& name, int defaultValue)
{
    return toInteger (node.getProperty (name), defaultValue);
}

double OBPresetValues::getNumber (const juce::ValueTree& node, const juce::Identifier& name, double defaultValue)
{
    return toNumber (node.getProperty (name), defaultValue);
}

bool OBPresetValues::getBoolean (const juce::ValueTree& node, const juce::Identifier& name, bool defaultValue)
{
    return toBoolean (node.getProperty (name), defaultValue);
}

double OBPresetValues::getGain (const juce::ValueTree& node, const juce::Identifier& name, double defaultValue)
{
    return toGain (node.getProperty (name), defaultValue);
}

int OBPresetValues::getNote (const juce::ValueTree& node, const juce::Identifier& name, int defaultValue)
{
    return toNote (node.getProperty (name), defaultValue);
}

juce::Colour OBPresetValues::getColour (const juce::ValueTree& node, const juce::Identifier& name, juce::Colour defaultValue)
{
    return toColour (node.getProperty (name), defaultValue);
}

juce::StringArray OBPresetValues::getList (const juce::ValueTree& node, const juce::Identifier& name)
{
    return toList (node.getProperty (name));
}

juce::File OBPresetValues::getBaseFolder (const juce::ValueTree& anyNodeOfTree, const juce::File& presetFile)
{
    // Starting from the root lets callers pass whichever node they hold. A node detached from its
    // tree is its own root, so it no longer sees the preset's _samplePath and gets the preset
    // file's folder.
    const auto samplePath = toText (anyNodeOfTree.getRoot().getProperty (OBIdentifiers::_samplePath)).replaceCharacter ('\\', '/');
    if (samplePath.isNotEmpty() && juce::File::isAbsolutePath (samplePath))
        return juce::File (samplePath);
    // An unset preset file stays an empty folder, which toPath takes as a sign to refuse relative
    // text.
    return presetFile == juce::File() ? juce::File() : presetFile.getParentDirectory();
}

juce::File OBPresetValues::getPath (const juce::ValueTree& node, const juce::Identifier& name, const juce::File& presetFile)
{
    // With the preset /lib/Piano/a.xml and no _samplePath, "Samples/c4.wav" gives
    // /lib/Piano/Samples/c4.wav.
    return toPath (node.getProperty (name), getBaseFolder (node, presetFile));
}

//==============================================================================
namespace
{
    // Declared ahead of its definition further down, in the same unnamed namespace, because
    // isSampleAttribute calls it first.
    bool isControllerRangeName (const juce::String& name);
}

bool OBPresetValues::isSampleAttribute (const juce::Identifier& name)
{
    namespace id = OBIdentifiers;
    // Built once, on the first call; later calls only search it.
    static const std::set<juce::Identifier> names = []
    {
        std::set<juce::Identifier> set {
            id::path, id::rootNote, id::loNote, id::hiNote, id::loVel, id::hiVel, id::start, id::end, id::enabled,
            id::volume, id::pan, id::tuning, id::pitchKeyTrack, id::ampVelTrack, id::ampEnvEnabled,
            id::attack, id::decay, id::release, id::sustain, id::attackCurve, id::decayCurve, id::releaseCurve,
            id::loopEnabled, id::loopStart, id::loopEnd, id::loopCrossfade, id::loopCrossfadeMode,
            id::playbackMode, id::trigger, id::seqMode, id::seqLength, id::seqPosition, id::glideMode,
            id::glideTime, id::legatoInterval, id::previousNote, id::previousNotes, id::tags, id::silencedByTags,
            id::silencingMode, id::_fileLength, id::_fileSampleRate, id::_fileLoopStart, id::_fileLoopEnd
        };
        for (int output = 1; output <= 8; ++output)
        {
            set.insert (id::outputTarget (output));
            set.insert (id::outputVolume (output));
        }
        return set;
    }();

    // Controller names are matched by pattern instead of being listed: four prefixes with 128
    // numbers each would add 512 entries.
    return names.count (name) > 0 || isControllerRangeName (name.toString());
}

bool OBPresetValues::isInheritedSampleAttribute (const juce::Identifier& name)
{
    // volume and the run-time names are in the sample table too, so they have to be excluded here
    // before it is asked.
    return name != OBIdentifiers::volume && ! name.toString().startsWithChar ('_') && isSampleAttribute (name);
}

juce::Array<juce::ValueTree> OBPresetValues::getInheritanceChain (const juce::ValueTree& sample)
{
    juce::Array<juce::ValueTree> chain;
    if (! sample.isValid())
        return chain;

    chain.add (sample);

    // The groups level is reached only through a group: a sample placed directly under groups, or
    // under no parent, has a chain of itself alone.
    const auto group = sample.getParent();
    if (group.hasType (OBIdentifiers::group))
    {
        chain.add (group);
        const auto groups = group.getParent();
        if (groups.hasType (OBIdentifiers::groups))
            chain.add (groups);
    }

    return chain;
}

OBPresetValues::InheritedValue OBPresetValues::lookUpInherited (const juce::ValueTree& sample, const juce::Identifier& name)
{
    // Without this branch a group's own volume or name would be taken for the sample's.
    if (! isInheritedSampleAttribute (name))
    {
        if (sample.hasProperty (name))
            return { sample.getProperty (name), sample };
        return {};
    }

    // The first level that has the property wins, even with empty text, since presence is tested
    // and not content. If the sample has no pan, its group has 20 and groups has -10, the result
    // is 20 with the group as source.
    for (const auto& level : getInheritanceChain (sample))
        if (level.hasProperty (name))
            return { level.getProperty (name), level };

    return {};
}

juce::var OBPresetValues::findInherited (const juce::ValueTree& sample, const juce::Identifier& name)
{
    return lookUpInherited (sample, name).value;
}

//==============================================================================
OBPresetValues::KeyRange OBPresetValues::getKeyRange (const juce::ValueTree& sample)
{
    // The two ends are looked up separately, so loNote may come from the sample and hiNote from
    // its group.
    return { toNote (findInherited (sample, OBIdentifiers::loNote), 0),
             toNote (findInherited (sample, OBIdentifiers::hiNote), 127) };
}

OBPresetValues::VelocityRange OBPresetValues::getVelocityRange (const juce::ValueTree& sample)
{
    const auto low = (float) toInteger (findInherited (sample, OBIdentifiers::loVel), 0) / 127.0f;
    const auto high = (float) toInteger (findInherited (sample, OBIdentifiers::hiVel), 127) / 127.0f;
    // With loVel 100 and hiVel 50 both ends become 100 / 127, about 0.787.
    return { low, juce::jmax (low, high) };
}

namespace
{
    // The controller number after the prefix, or -1 when the rest of the name
    // is not a plain decimal number from 0 to 127.
    int controllerNumberAfter (const juce::String& name, const juce::String& prefix)
    {
        if (! name.startsWith (prefix))
            return -1;

        const auto rest = name.substring (prefix.length());
        // The digit test rejects signs and spaces, and the length limit keeps the number small
        // enough for an int. "loCC64" gives 64 for the prefix "loCC"; "loCC128" and "loCC-1" give
        // -1.
        if (rest.isEmpty() || rest.length() > 3 || ! rest.containsOnly ("0123456789"))
            return -1;

        const int number = rest.getIntValue();
        return number <= 127 ? number : -1;
    }

    bool isControllerRangeName (const juce::String& name)
    {
        for (const auto* prefix : { "loCC", "hiCC", "onLoCC", "onHiCC" })
            if (controllerNumberAfter (name, prefix) >= 0)
                return true;
        return false;
    }

    // Works in two passes. The first collects controller numbers from the property names of all
    // levels, since one end on one level is enough to make a range; the set drops duplicates and
    // sorts. The second reads both ends by inheritance. A sample with loCC1 at 10 in a group with
    // hiCC1 at 50 gives one range, controller 1 from 10 to 50.
    juce::Array<OBPresetValues::ControllerRange> findRanges (const juce::ValueTree& sample,
                                                             const char* lowPrefix, const char* highPrefix,
                                                             const juce::Identifier& (*lowName) (int),
                                                             const juce::Identifier& (*highName) (int),
                                                             int lowDefault, int highDefault)
    {
        std::set<int> controllers;

        for (const auto& level : OBPresetValues::getInheritanceChain (sample))
        {
            for (int i = 0; i < level.getNumProperties(); ++i)
            {
                const auto name = level.getPropertyName (i).toString();
                for (const auto* prefix : { lowPrefix, highPrefix })
                {
                    const int n = controllerNumberAfter (name, prefix);
                    if (n >= 0)
                        controllers.insert (n);
                }
            }
        }

        juce::Array<OBPresetValues::ControllerRange> ranges;
        for (const int n : controllers)
            ranges.add ({ n,
                          OBPresetValues::toInteger (OBPresetValues::findInherited (sample, lowName (n)), lowDefault),
                          OBPresetValues::toInteger (OBPresetValues::findInherited (sample, highName (n)), highDefault) });
        return ranges;
    }
}

juce::Array<OBPresetValues::ControllerRange> OBPresetValues::getControllerRanges (const juce::ValueTree& sample)
{
    // A range given by one end only stays open at the other.
    return findRanges (sample, "loCC", "hiCC", &OBIdentifiers::loCC, &OBIdentifiers::hiCC, 0, 127);
}

juce::Array<OBPresetValues::ControllerRange> OBPresetValues::getControllerTriggers (const juce::ValueTree& sample)
{
    // A trigger with only one end set is still listed, but its other end of -1 makes
    // isActiveTrigger false.
    return findRanges (sample, "onLoCC", "onHiCC", &OBIdentifiers::onLoCC, &OBIdentifiers::onHiCC, -1, -1);
}
