#include "files/OBImportedPresetBuilder.h"
#include "engine/OBSampleFileLimits.h"
#include "model/OBAsciiCase.h"
#include <array>
#include <charconv>
#include <map>
#include "files/OBRegularFile.h"
#include "files/OBFileNameCase.h"
#include "model/OBValueHelpers.h"
#include "files/OBSFZImporter.h"
#include "files/OBEXSImporter.h"
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"
#include "processor/OBProcessorConfig.h"
#include "resources/OBDefaultPresetTemplate.h"

namespace ids = OBIdentifiers;

namespace
{
    // The preset's root element carries the product's name.
    const juce::Identifier presetRootType (OBProcessorConfig::productName);

    const juce::String voiceGroupPrefix ("voice-group-");

    // The leading integer of a text (optional sign after leading white
    // space), 0 when there is none. Values beyond 32 bits are held at the
    // nearest end and flagged, where a plain conversion would wrap.
    int readLeadingInteger (const juce::String& textValue, bool& outOfRange)
    {
        outOfRange = false;
        auto p = textValue.getCharPointer().findEndOfWhitespace();

        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        constexpr juce::int64 limit = std::numeric_limits<int>::max();
        juce::int64 magnitude = 0;
        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > limit)
            {
                magnitude = limit;
                outOfRange = true;
                break;
            }
        }

        return (int) (negative ? -magnitude : magnitude);
    }

    void copyTo (juce::ValueTree& target, const juce::Identifier& attribute, const juce::String& value)
    {
        target.setProperty (attribute, value, nullptr);
    }

    // SFZ's own key centre where an instrument names none.
    constexpr int sfzDefaultKeyCentre = 60;

    // A plain decimal number ("50", "-3.5", "1e2"); false for anything else.
    bool readSFZNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE") || ! t.containsAnyOf ("0123456789"))
            return false;
        out = readLeadingNumber (t);
        return std::isfinite (out);
    }

    // A note value as SFZ writes it, starting with a digit or a sign: left
    // as it stands for the preset reader.
    bool isNoteNumberText (const juce::String& text)
    {
        const auto t = text.trimStart();
        const auto first = t[0];
        return (first >= '0' && first <= '9') || ((first == '-' || first == '+') && t[1] >= '0' && t[1] <= '9');
    }

    const juce::Identifier sfzSample ("sample"), sfzLoopStart ("loop_start"), sfzLoopEnd ("loop_end"), sfzLoopMode ("loop_mode"), sfzOffMode ("off_mode"),
                           sfzTrigger ("trigger");

    // The regions one warning is about: the first is named, the rest counted.
    struct RegionList
    {
        juce::String first;
        int count = 0;

        void add (const juce::String& described) { if (count++ == 0) first = described; }
        juce::String name() const
        {
            return count > 1 ? first + " and " + juce::String (count - 1) + (count == 2 ? " more region" : " more regions")
                             : first;
        }
    };

    // Whether an element anywhere under the node has the attribute.
    bool namedBelow (const juce::ValueTree& node, const juce::Identifier& id)
    {
        for (const auto& child : node)
            if (child.hasProperty (id) || namedBelow (child, id))
                return true;
        return false;
    }

    // SFZ gives a region one `group` and one `off_by`: its own, else its
    // group's, else the global one. The preset joins the tag lists of a
    // sample, its group and the groups element instead, so where a nearer
    // level names its own, the list of the level above moves down onto the
    // elements below it that name none.
    void keepNearestTagLists (juce::ValueTree& groups)
    {
        auto moveDown = [] (juce::ValueTree& node, const juce::Identifier& id)
        {
            if (! node.hasProperty (id) || ! namedBelow (node, id))
                return;
            const auto list = node.getProperty (id);
            for (auto child : node)
                if ((child.hasType (ids::group) || child.hasType (ids::sample)) && ! child.hasProperty (id))
                    child.setProperty (id, list, nullptr);
            node.removeProperty (id, nullptr);
        };

        for (const auto* id : { &ids::tags, &ids::silencedByTags })
        {
            moveDown (groups, *id);
            for (auto group : groups)
                if (group.hasType (ids::group))
                    moveDown (group, *id);
        }
    }

    bool playsOnRelease (const juce::ValueTree& sample)
    {
        return OBAsciiCase::toLower (OBPresetValues::findInherited (sample, OBIdentifiers::trigger).toString().trim()) == "release";
    }
}

int OBImportedPresetBuilder::sfzNoteNameToMidiNote (const juce::String& text)
{
    // A letter, an optional sharp or flat, and an octave from -1 to 9, with
    // C4 = 60: "c4", "C#4", "eb-1", "Bb3".
    const auto t = text.trim();
    auto p = t.getCharPointer();

    static constexpr int semitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // a b c d e f g
    const auto letter = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
    if (letter < 'a' || letter > 'g')
        return -1;
    int note = semitones[letter - 'a'];

    if (*p == '#' || *p == 0x266f)      { ++note; ++p; }
    else if (*p == 'b' || *p == 'B' || *p == 0x266d) { --note; ++p; }

    bool negative = false;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return -1;
    const int octave = (int) (p.getAndAdvance() - '0') * (negative ? -1 : 1);
    if (! p.isEmpty() || octave < -1 || octave > 9)
        return -1;

    note += 12 * (octave + 1);
    return note >= 0 && note <= 127 ? note : -1;
}

OBImportedPresetBuilder::OBImportedPresetBuilder (OBImportDiagnostics* sink)
    : diagnostics (sink)
{
    audioFormats.registerBasicFormats();
}

void OBImportedPresetBuilder::report (const juce::String& line)
{
    OBImportDiagnostics::write (diagnostics, OBImportDiagnostics::Stream::error, line);
}

void OBImportedPresetBuilder::addDefaultTemplate()
{
    for (auto* templateText : { OBDefaultPresetTemplate::defaultEffectsTemplate,
                                OBDefaultPresetTemplate::defaultUiTemplate })
    {
        auto xml = juce::parseXML (juce::String (juce::CharPointer_UTF8 (templateText)));
        if (xml != nullptr && presetTree.isValid())
            presetTree.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
    }
}

void OBImportedPresetBuilder::fitEnvelopeKnobsTo (juce::ValueTree groups)
{
    struct Stage { const char* parameter; juce::Identifier attribute; };
    const Stage stages[] = { { "ENV_ATTACK", ids::attack }, { "ENV_DECAY", ids::decay },
                             { "ENV_SUSTAIN", ids::sustain }, { "ENV_RELEASE", ids::release } };

    // The knobs write on `groups`, where a group's or a sample's own value
    // wins: a value that every sample reads alike moves up there, so that
    // the knobs reach every group while the instrument sounds as it was
    // made. Values that differ from sound to sound stay where they are.
    for (const auto& stage : stages)
    {
        juce::var shared;
        bool first = true, alike = true, ownBelow = false;
        for (const auto& group : groups)
        {
            if (! group.hasType (ids::group))
                continue;
            ownBelow = ownBelow || group.hasProperty (stage.attribute);
            for (const auto& sample : group)
            {
                if (! sample.hasType (ids::sample))
                    continue;
                ownBelow = ownBelow || sample.hasProperty (stage.attribute);
                const auto value = OBPresetValues::findInherited (sample, stage.attribute);
                if (first)
                    shared = value;
                else if (value.isVoid() != shared.isVoid() || value.toString() != shared.toString())
                    alike = false;
                first = false;
            }
        }

        if (first || ! alike || ! ownBelow || shared.isVoid())
            continue;
        groups.setProperty (stage.attribute, shared, nullptr);
        for (auto group : groups)
        {
            if (! group.hasType (ids::group))
                continue;
            group.removeProperty (stage.attribute, nullptr);
            for (auto sample : group)
                if (sample.hasType (ids::sample))
                    sample.removeProperty (stage.attribute, nullptr);
        }
    }

    // The panel writes its knobs' values through their bindings once the
    // preset shows; a knob that starts at the instrument's own envelope
    // value writes that value back instead of the template's.
    const auto tab = presetTree.getChildWithName (ids::ui).getChildWithName (ids::tab);
    for (auto knob : tab)
    {
        const auto binding = knob.getChildWithName (ids::binding);
        if (! knob.hasType (ids::labeled_knob) || binding[ids::level].toString() != "instrument")
            continue;
        for (const auto& stage : stages)
        {
            double number = 0.0;
            if (OBAsciiCase::equal (binding[ids::parameter].toString(), stage.parameter)
                && readSFZNumber (groups[stage.attribute].toString(), number))
                knob.setProperty (ids::value, groups[stage.attribute].toString().trim(), nullptr);
        }
    }
}

void OBImportedPresetBuilder::buildFromSFZ (const juce::ValueTree& sfzRoot)
{
    presetTree = juce::ValueTree (presetRootType);
    addDefaultTemplate();

    juce::ValueTree groups (ids::groups);
    applySFZOpcodes (sfzRoot, groups, SFZLevel::global);

    // The preset's own default root note is not SFZ's: a region that names
    // no key centre plays its sample at its pitch on key 60.
    if (! groups.hasProperty (ids::rootNote))
        groups.setProperty (ids::rootNote, sfzDefaultKeyCentre, nullptr);

    presetTree.appendChild (groups, nullptr);

    int regionNumber = 0;
    RegionList releaseKeyRegions, quietReleaseRegions;
    std::vector<std::pair<juce::ValueTree, juce::String>> releaseRegions;
    std::array<bool, 128> playedKeys {};

    for (const auto& sfzGroup : sfzRoot)
    {
        if (! sfzGroup.hasType (OBSFZImporter::groupType))
            continue;

        juce::ValueTree group (ids::group);
        applySFZOpcodes (sfzGroup, group, SFZLevel::group);

        // In place from the start, so that a sample's ranges read through
        // its group and groups as the preset reader reads them.
        groups.appendChild (group, nullptr);

        for (const auto& region : sfzGroup)
        {
            ++regionNumber;

            // An opcode as the region sees it: its own, else its group's,
            // else the global one.
            auto effective = [&] (const juce::Identifier& opcode) -> const juce::var*
            {
                for (const auto* node : { &region, &sfzGroup, &sfzRoot })
                    if (const auto* v = node->getPropertyPointer (opcode))
                        return v;
                return nullptr;
            };

            const auto* samplePath = effective (sfzSample);
            const auto path = samplePath != nullptr ? samplePath->toString().trim() : juce::String();
            const auto described = "Region " + juce::String (regionNumber)
                                 + (path.isNotEmpty() ? " (sample '" + OBImportDiagnostics::shorten (path) + "')" : juce::String());
            if (path.isEmpty())
            {
                report ("WARNING: " + described + " names no sample; the region is left out.");
                continue;
            }
            if (path.startsWithChar ('*'))
            {
                report ("WARNING: " + described + " uses a generator, which is not supported; the region is left out.");
                continue;
            }

            juce::ValueTree sample (ids::sample);
            applySFZOpcodes (region, sample, SFZLevel::region);

            // A loop that ends at or before its start would stop the note
            // at its end: the region keeps its sample and loses the loop.
            if (const auto* end = effective (sfzLoopEnd))
            {
                const auto* start = effective (sfzLoopStart);
                double endFrame = 0.0, startFrame = 0.0;
                if (readSFZNumber (end->toString(), endFrame)
                     && (start == nullptr || readSFZNumber (start->toString(), startFrame))
                     && endFrame <= startFrame)
                {
                    report ("WARNING: " + described + " has a loop that ends (loop_end=" + OBImportDiagnostics::shorten (end->toString())
                            + ") at or before its start (loop_start=" + (start != nullptr ? OBImportDiagnostics::shorten (start->toString()) : juce::String ("0"))
                            + "); the region is imported without its loop.");
                    sample.removeProperty (ids::loopStart, nullptr);
                    sample.removeProperty (ids::loopEnd, nullptr);
                    sample.setProperty (ids::loopEnabled, "false", nullptr);
                }
            }

            // A one-shot plays to its end whatever the note-off: the engine
            // leaves a sound without its amplitude envelope alone at note-off.
            // Set on the sample alone, so that a region's own loop mode
            // always wins over its group's.
            if (const auto* mode = effective (sfzLoopMode); mode != nullptr && mode->toString() == "one_shot")
            {
                sample.setProperty (ids::ampEnvEnabled, "false", nullptr);

                // Without the envelope there is no release to silence it
                // through: it is cut at once instead.
                if (const auto* off = effective (sfzOffMode); off != nullptr && off->toString() == "normal")
                {
                    sample.setProperty (ids::silencingMode, "fast", nullptr);
                    report ("WARNING: " + described + " is a one-shot with off_mode=normal; it is cut at once when silenced.");
                }
            }

            // SFZ's release_key plays when the key is let go; the preset's
            // nearest trigger is release (which waits for the sustain pedal's
            // lift too), not the attack that an unknown trigger counts as.
            if (const auto* trigger = effective (sfzTrigger); trigger != nullptr && trigger->toString().trim() == "release_key")
            {
                sample.setProperty (ids::trigger, "release", nullptr);
                releaseKeyRegions.add (described);
            }

            group.appendChild (sample, nullptr);
            reportUnplayableRanges (sample, described);

            // A release plays at full velocity, and only after a note that
            // sounded on its key.
            const auto keys = OBPresetValues::getKeyRange (sample);
            if (playsOnRelease (sample))
            {
                if (OBPresetValues::toInteger (OBPresetValues::findInherited (sample, ids::hiVel), 127) < 127)
                    quietReleaseRegions.add (described);
                releaseRegions.emplace_back (sample, described);
            }
            else
            {
                for (int k = juce::jmax (0, keys.low); k <= juce::jmin (127, keys.high); ++k)
                    playedKeys[(size_t) k] = true;
            }
        }
    }

    keepNearestTagLists (groups);
    fitEnvelopeKnobsTo (groups);

    if (releaseKeyRegions.count > 0)
        report ("WARNING: " + releaseKeyRegions.name() + (releaseKeyRegions.count > 1 ? " use" : " uses")
                + " trigger=release_key, imported as trigger=release: with the sustain pedal down a release sample"
                  " plays when the pedal lifts, not when the key is let go.");

    if (quietReleaseRegions.count > 0)
        report ("WARNING: " + quietReleaseRegions.name() + (quietReleaseRegions.count > 1 ? " are release regions" : " is a release region")
                + " with hivel below 127: release samples play at velocity 127, whatever the note's velocity,"
                  " so " + (quietReleaseRegions.count > 1 ? "these never sound." : "it never sounds."));

    RegionList unplayedReleaseRegions;
    juce::String unplayedKeys;
    for (const auto& [sample, described] : releaseRegions)
    {
        const auto keys = OBPresetValues::getKeyRange (sample);
        juce::String silent;
        for (int k = juce::jmax (0, keys.low); k <= juce::jmin (127, keys.high); ++k)
        {
            if (playedKeys[(size_t) k])
                continue;
            int last = k;
            while (last < juce::jmin (127, keys.high) && ! playedKeys[(size_t) last + 1])
                ++last;
            silent << (silent.isEmpty() ? "" : ", ") << k << (last > k ? " to " + juce::String (last) : juce::String());
            k = last;
        }
        if (silent.isEmpty())
            continue;
        if (unplayedReleaseRegions.count == 0)
            unplayedKeys = silent;
        unplayedReleaseRegions.add (described);
    }
    if (unplayedReleaseRegions.count > 0)
        report ("WARNING: " + unplayedReleaseRegions.name()
                + (unplayedReleaseRegions.count > 1 ? " are release regions" : " is a release region")
                + " on keys that no other region plays ("
                + (unplayedReleaseRegions.count > 1 ? "the first: keys " : "keys ") + unplayedKeys
                + "): a release sample follows only a note that sounded, so these keys stay silent.");
}

void OBImportedPresetBuilder::reportUnplayableRanges (const juce::ValueTree& sample, const juce::String& described)
{
    // The ranges are kept as written: which end is wrong cannot be told.
    const auto keys = OBPresetValues::getKeyRange (sample);
    if (keys.low > keys.high || keys.low > 127 || keys.high < 0)
        report ("WARNING: " + described + " plays on no key: its keys run from " + juce::String (keys.low)
                + " to " + juce::String (keys.high) + ".");

    // The preset reader raises the upper end of a velocity range to its lower.
    const auto lowVelocity = OBPresetValues::toInteger (OBPresetValues::findInherited (sample, ids::loVel), 0);
    const auto highVelocity = OBPresetValues::toInteger (OBPresetValues::findInherited (sample, ids::hiVel), 127);
    if (lowVelocity > highVelocity)
        report ("WARNING: " + described + " has lovel above hivel (" + juce::String (lowVelocity) + " to "
                + juce::String (highVelocity) + "); it plays only at velocity " + juce::String (lowVelocity) + ".");
}

void OBImportedPresetBuilder::applySFZOpcodes (const juce::ValueTree& source, juce::ValueTree& target, SFZLevel level)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto opcode = source.getPropertyName (i).toString();
        const auto value = source.getProperty (source.getPropertyName (i)).toString();

        if (opcode == "group_label")
        {
            if (level == SFZLevel::group)
                copyTo (target, ids::name, value);
        }
        else if (opcode == "amp_veltrack")
        {
            // Text without any number reads as 0; a number out of range is no number.
            const auto number = readLeadingNumber (value);
            const auto fraction = (float) (std::isnan (number) && ! value.containsAnyOf ("0123456789") ? 0.0 : number) / 100.0f;
            if (std::isfinite (fraction))
                target.setProperty (ids::ampVelTrack, (double) fraction, nullptr);
            else
                report ("WARNING: The value '" + OBImportDiagnostics::shorten (value) + "' of amp_veltrack is out of range and is ignored.");
        }
        else if (opcode == "ampeg_attack")    copyTo (target, ids::attack, value);
        else if (opcode == "ampeg_decay")     copyTo (target, ids::decay, value);
        else if (opcode == "ampeg_sustain")
        {
            // A percentage in SFZ, a fraction of full level in the preset.
            double percent = 0.0;
            if (readSFZNumber (value, percent))
                target.setProperty (ids::sustain, juce::jlimit (0.0, 1.0, percent / 100.0), nullptr);
            else
                report ("WARNING: The value '" + OBImportDiagnostics::shorten (value) + "' of ampeg_sustain is not a number and is ignored.");
        }
        else if (opcode == "ampeg_release")   copyTo (target, ids::release, value);
        else if (opcode == "group")           copyTo (target, ids::tags, voiceGroupPrefix + value);
        else if (opcode == "off_by")          copyTo (target, ids::silencedByTags, voiceGroupPrefix + value);
        else if (opcode == "off_mode")        copyTo (target, ids::silencingMode, value);
        else if (opcode == "end")             copyTo (target, ids::end, value);
        else if (opcode == "offset")          copyTo (target, ids::start, value);
        else if (opcode == "key" || opcode == "lokey" || opcode == "hikey" || opcode == "pitch_keycenter"
                 || opcode == "sw_previous")
        {
            // SFZ counts C4 as 60 where the preset reader counts C3: names
            // are turned into numbers here.
            auto note = value;
            if (! isNoteNumberText (value))
            {
                const int number = sfzNoteNameToMidiNote (value);
                if (number < 0)
                {
                    report ("WARNING: The value '" + OBImportDiagnostics::shorten (value) + "' of " + opcode
                            + " is not a note (a number or a name from C-1 to G9); the opcode is ignored.");
                    continue;
                }
                note = juce::String (number);
            }

            if (opcode == "key")
            {
                copyTo (target, ids::rootNote, note);
                copyTo (target, ids::loNote, note);
                copyTo (target, ids::hiNote, note);
            }
            else
            {
                copyTo (target, opcode == "lokey" ? ids::loNote
                              : opcode == "hikey" ? ids::hiNote
                              : opcode == "pitch_keycenter" ? ids::rootNote
                                                            : ids::previousNote, note);
            }
        }
        else if (opcode == "lovel")           copyTo (target, ids::loVel, value);
        else if (opcode == "hivel")           copyTo (target, ids::hiVel, value);
        else if (opcode == "loop_mode")
        {
            // The engine loops a sample with a loop end unless told not to, so
            // a region that asks for no loop says so explicitly.
            if (value == "loop_continuous")
                copyTo (target, ids::loopEnabled, "true");
            else if (value == "no_loop" || value == "one_shot")
                copyTo (target, ids::loopEnabled, "false");
        }
        else if (opcode == "loop_start")      copyTo (target, ids::loopStart, value);
        else if (opcode == "loop_end")        copyTo (target, ids::loopEnd, value);
        else if (opcode == "sample")          copyTo (target, ids::path, value);
        else if (opcode == "seq_position")
        {
            copyTo (target, ids::seqPosition, value);
            copyTo (target, ids::seqMode, "round_robin");
        }
        else if (opcode == "seq_length")
        {
            copyTo (target, ids::seqLength, value);
            copyTo (target, ids::seqMode, "round_robin");
        }
        else if (opcode == "trigger")         copyTo (target, ids::trigger, value);
        else if (opcode == "tune")
        {
            bool outOfRange = false;
            const auto cents = readLeadingInteger (value, outOfRange);
            if (outOfRange)
                report ("WARNING: The value '" + OBImportDiagnostics::shorten (value) + "' of tune is out of range; "
                        + juce::String (cents) + " cents are used.");
            target.setProperty (ids::tuning, cents / 100.0, nullptr);
        }
        else if (opcode == "volume")          copyTo (target, ids::volume, value + "dB");
    }
}

bool OBImportedPresetBuilder::reportMissingSamples (const juce::File& folder)
{
    // Each file once, in the order the instrument first uses it, with the
    // number of samples that name it. Each distinct path is looked for once:
    // an instrument may name tens of thousands.
    juce::StringArray missing;
    std::vector<int> uses;
    constexpr int found = -1;
    std::map<juce::String, int> missingIndexOf;

    for (const auto& group : presetTree.getChildWithName (ids::groups))
    {
        if (! group.hasType (ids::group))
            continue;

        for (const auto& sample : group)
        {
            if (! sample.hasType (ids::sample))
                continue;

            const auto* path = sample.getPropertyPointer (ids::path);
            if (path == nullptr) path = group.getPropertyPointer (ids::path);
            if (path == nullptr) path = group.getParent().getPropertyPointer (ids::path);
            const auto text = path != nullptr ? path->toString() : juce::String();
            if (const auto known = missingIndexOf.find (text); known != missingIndexOf.end())
            {
                if (known->second != found)
                    ++uses[(size_t) known->second];
                continue;
            }

            if (text.isNotEmpty() && resolveSamplePath (folder, text, &folderListings).existsAsFile())
            {
                missingIndexOf.emplace (text, found);
                continue;
            }

            missingIndexOf.emplace (text, missing.size());
            missing.add (text);
            uses.push_back (1);
        }
    }

    for (int i = 0; i < missing.size(); ++i)
        report ("WARNING: The sample file '" + OBImportDiagnostics::shorten (missing[i]) + "' was not found (looked for '"
                + OBImportDiagnostics::shorten (resolveSamplePath (folder, missing[i], &folderListings).getFullPathName()) + "'); "
                + juce::String (uses[(size_t) i]) + (uses[(size_t) i] == 1 ? " region uses" : " regions use") + " it.");

    return missing.isEmpty();
}

bool OBImportedPresetBuilder::mapsSFZOpcode (const juce::String& opcode)
{
    static const std::set<juce::String> mapped {
        "group_label", "amp_veltrack", "ampeg_attack", "ampeg_decay", "ampeg_sustain", "ampeg_release",
        "group", "off_by", "off_mode", "end", "offset", "key", "lokey", "hikey", "pitch_keycenter",
        "lovel", "hivel", "loop_mode", "loop_start", "loop_end", "sample", "seq_position", "seq_length",
        "sw_previous", "trigger", "tune", "volume"
    };
    return mapped.count (opcode) != 0;
}

int OBImportedPresetBuilder::countSamples (const juce::ValueTree& preset)
{
    int count = 0;
    for (const auto& group : preset.getChildWithName (ids::groups))
        if (group.hasType (ids::group))
            for (const auto& sample : group)
                count += sample.hasType (ids::sample) ? 1 : 0;
    return count;
}

//==============================================================================
const juce::Identifier OBImportedPresetBuilder::loopCrossfadeMilliseconds ("loopCrossfadeMilliseconds");

namespace
{
    // A level in decibels with at most six significant digits and no
    // trailing zeros ("-6", "-4.5"), followed by "dB", with a point whatever
    // the process's locale (a host may have taken one with a decimal comma).
    juce::String decibelText (float decibels)
    {
        char buffer[32];
        const auto written = std::to_chars (buffer, buffer + sizeof (buffer), (double) decibels,
                                            std::chars_format::general, 6);
        return juce::String (buffer, (size_t) (written.ptr - buffer)) + "dB";
    }

    // The last element of a stored file name: the instrument names a file,
    // not where it lies, so any folder part is dropped.
    juce::String bareFileName (const juce::String& stored)
    {
        const auto name = stored.fromLastOccurrenceOf ("/", false, false)
                                .fromLastOccurrenceOf ("\\", false, false);
        return name == "." || name == ".." ? juce::String() : name;
    }

    int clampToInt (juce::int64 value)
    {
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), value);
    }

    // The characters that Mac Roman gives the bytes 0x80 to 0xFF.
    constexpr juce::juce_wchar macRomanHighHalf[128] = {
        0x00c4, 0x00c5, 0x00c7, 0x00c9, 0x00d1, 0x00d6, 0x00dc, 0x00e1,
        0x00e0, 0x00e2, 0x00e4, 0x00e3, 0x00e5, 0x00e7, 0x00e9, 0x00e8,
        0x00ea, 0x00eb, 0x00ed, 0x00ec, 0x00ee, 0x00ef, 0x00f1, 0x00f3,
        0x00f2, 0x00f4, 0x00f6, 0x00f5, 0x00fa, 0x00f9, 0x00fb, 0x00fc,
        0x2020, 0x00b0, 0x00a2, 0x00a3, 0x00a7, 0x2022, 0x00b6, 0x00df,
        0x00ae, 0x00a9, 0x2122, 0x00b4, 0x00a8, 0x2260, 0x00c6, 0x00d8,
        0x221e, 0x00b1, 0x2264, 0x2265, 0x00a5, 0x00b5, 0x2202, 0x2211,
        0x220f, 0x03c0, 0x222b, 0x00aa, 0x00ba, 0x03a9, 0x00e6, 0x00f8,
        0x00bf, 0x00a1, 0x00ac, 0x221a, 0x0192, 0x2248, 0x2206, 0x00ab,
        0x00bb, 0x2026, 0x00a0, 0x00c0, 0x00c3, 0x00d5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019, 0x00f7, 0x25ca,
        0x00ff, 0x0178, 0x2044, 0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02,
        0x2021, 0x00b7, 0x201a, 0x201e, 0x2030, 0x00c2, 0x00ca, 0x00c1,
        0x00cb, 0x00c8, 0x00cd, 0x00ce, 0x00cf, 0x00cc, 0x00d3, 0x00d4,
        0xf8ff, 0x00d2, 0x00da, 0x00db, 0x00d9, 0x0131, 0x02c6, 0x02dc,
        0x00af, 0x02d8, 0x02d9, 0x02da, 0x00b8, 0x02dd, 0x02db, 0x02c7,
    };

    // Other readings of a stored sample file name, tried only once the name
    // as read (one character a byte) names no file: its bytes as UTF-8 and
    // as Mac Roman, the encodings other systems write names in, and the last
    // element of an old Mac path, whose folders are separated by colons.
    // The name as read is not among them.
    juce::StringArray otherReadingsOf (const juce::String& stored)
    {
        juce::StringArray readings;

        std::string bytes;
        bool oneCharacterAByte = true, hasHighBytes = false;
        for (auto p = stored.getCharPointer(); ! p.isEmpty() && oneCharacterAByte; ++p)
        {
            oneCharacterAByte = *p <= 0xff;
            hasHighBytes = hasHighBytes || *p >= 0x80;
            bytes.push_back ((char) *p);
        }

        if (oneCharacterAByte && hasHighBytes)
        {
            if (OBEXSImporter::isWellFormedUTF8 (reinterpret_cast<const juce::uint8*> (bytes.data()), (int) bytes.size()))
                readings.add (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));

            juce::String macRoman;
            for (const auto byte : bytes)
            {
                const auto b = (juce::uint8) byte;
                macRoman += juce::String::charToString (b < 0x80 ? (juce::juce_wchar) b : macRomanHighHalf[b - 0x80]);
            }
            readings.add (macRoman);
        }

        auto names = readings;
        names.insert (0, stored);
        for (const auto& name : names)
            if (name.containsChar (':'))
                readings.add (name.fromLastOccurrenceOf (":", false, false));

        readings.removeEmptyStrings();
        readings.removeDuplicates (false);
        readings.removeString (stored);
        return readings;
    }

    juce::String describeZone (size_t index, const OBEXSZone& zone)
    {
        return "Zone " + juce::String ((juce::int64) index) + (zone.name.isNotEmpty() ? " ('" + zone.name + "')" : juce::String());
    }

    juce::File workingFolder() { return juce::File::getCurrentWorkingDirectory(); }

    void forEachGroupAndSample (const juce::ValueTree& groups, const std::function<void (juce::ValueTree&, bool isSample)>& visit)
    {
        for (auto group : groups)
        {
            if (! group.hasType (ids::group))
                continue;

            visit (group, false);
            for (auto sample : group)
                if (sample.hasType (ids::sample))
                    visit (sample, true);
        }
    }
}

void OBImportedPresetBuilder::reportOutput (const juce::String& line)
{
    OBImportDiagnostics::write (diagnostics, OBImportDiagnostics::Stream::output, line);
}

void OBImportedPresetBuilder::reportNotFound (const juce::String& path)
{
    report ("Sample file \"" + path + "\" not found.");
}

void OBImportedPresetBuilder::buildFromEXS (std::vector<OBEXSZone> zones, std::vector<OBEXSGroup> exsGroups, std::vector<OBEXSSample> exsSamples)
{
    presetTree = juce::ValueTree (presetRootType);
    addDefaultTemplate();

    juce::ValueTree groups (ids::groups);
    presetTree.appendChild (groups, nullptr);

    // Zones by the group they name: -1 (no group) first, then the groups of
    // the list, groups added for missing indices included.
    constexpr juce::int32 highestAddedGroupIndex = 100;

    for (size_t z = 0; z < zones.size(); ++z)
    {
        const auto index = zones[z].groupIndex;

        if (index > highestAddedGroupIndex)
        {
            reportOutput ("This zone's group index is greater than 100. This converter may not support this file.");
        }
        else if (index >= 0 && (size_t) index >= exsGroups.size())
        {
            report ("WARNING: " + describeZone (z, zones[z]) + " names the group index " + juce::String (index)
                    + ", but the instrument holds " + juce::String ((juce::int64) exsGroups.size())
                    + " groups; its zones are put in a group named \"Couldn't find group index " + juce::String (index) + "\".");
            while ((size_t) index >= exsGroups.size())
            {
                OBEXSGroup added;
                added.name = "Couldn't find group index " + juce::String (index);
                added.sequencePredecessor = 0;
                exsGroups.push_back (added);
            }
        }
    }

    std::vector<std::vector<size_t>> zonesOfGroup (exsGroups.size() + 1);
    for (size_t z = 0; z < zones.size(); ++z)
    {
        const auto index = zones[z].groupIndex;
        if (index >= -1 && (juce::int64) index < (juce::int64) exsGroups.size())
            zonesOfGroup[(size_t) (index + 1)].push_back (z);
        else if (index < -1)
            report ("WARNING: " + describeZone (z, zones[z]) + " names the group index " + juce::String (index)
                    + ", which no group can have; the zone is left out.");
        else if (index <= highestAddedGroupIndex)
            jassertfalse; // groups were added up to every index of 100 or less
    }

    for (size_t slot = 0; slot < zonesOfGroup.size(); ++slot)
    {
        juce::ValueTree group (ids::group);
        group.setProperty (ids::attack, "0.001", nullptr);

        if (slot > 0)
        {
            const auto& exsGroup = exsGroups[slot - 1];
            if (exsGroup.name.isNotEmpty())       group.setProperty (ids::name, exsGroup.name, nullptr);
            if (exsGroup.pan != 0)                group.setProperty (ids::pan, (int) exsGroup.pan, nullptr);
            if (exsGroup.volumeDecibels != 0)     group.setProperty (ids::volume, juce::String (exsGroup.volumeDecibels) + "dB", nullptr);
            if (exsGroup.sequencePosition != 0)   group.setProperty (ids::seqPosition, exsGroup.sequencePosition, nullptr);
        }

        for (auto z : zonesOfGroup[slot])
        {
            const auto& zone = zones[z];
            if (zone.sampleIndex < 0 || (size_t) zone.sampleIndex >= exsSamples.size())
            {
                report ("WARNING: " + describeZone (z, zone) + " names the sample index " + juce::String (zone.sampleIndex)
                        + ", but the instrument holds " + juce::String ((juce::int64) exsSamples.size())
                        + " samples; the zone is left out.");
                continue;
            }

            const auto& storedName = exsSamples[(size_t) zone.sampleIndex].fileName;
            const auto fileName = bareFileName (storedName);
            if (fileName != storedName)
                report ("WARNING: The sample file name \"" + OBImportDiagnostics::shorten (storedName)
                        + "\" holds a folder; only \"" + fileName + "\" is looked for.");

            juce::ValueTree sample (ids::sample);
            sample.setProperty (ids::path, fileName, nullptr);
            sample.setProperty (ids::name, zone.name, nullptr);
            if (! zone.pitchFollowsKey)
                sample.setProperty (ids::pitchKeyTrack, 0, nullptr);

            sample.setProperty (ids::rootNote, (int) zone.rootKey, nullptr);
            sample.setProperty (ids::loNote, (int) zone.lowKey, nullptr);
            sample.setProperty (ids::hiNote, (int) zone.highKey, nullptr);
            sample.setProperty (ids::loVel, zone.velocityRangeOn ? (int) zone.lowVelocity : 0, nullptr);
            sample.setProperty (ids::hiVel, zone.velocityRangeOn ? (int) zone.highVelocity : 127, nullptr);

            const auto tuning = (float) zone.fineTuningCents / 100.0f + (float) zone.coarseTuningSemitones;
            if (tuning != 0.0f)
                sample.setProperty (ids::tuning, (double) tuning, nullptr);

            if (zone.pan != 0)
                sample.setProperty (ids::pan, (int) zone.pan, nullptr);

            if (zone.volumeDecibels != 0.0f && std::isfinite (zone.volumeDecibels))
                sample.setProperty (ids::volume, decibelText (zone.volumeDecibels), nullptr);

            if (zone.sampleStart != 0)
                sample.setProperty (ids::start, zone.sampleStart, nullptr);
            if (zone.sampleEnd != 0)
                sample.setProperty (ids::end, clampToInt ((juce::int64) zone.sampleEnd - 1), nullptr);

            // A loop that ends at or before its start would hold the note on
            // one frame: the zone keeps its sample and loses the loop. (A loop
            // end of 0 stands for none and is written as it is.)
            const bool loopBackwards = zone.loopOn && zone.loopEnd >= 1 && (juce::int64) zone.loopEnd - 1 <= zone.loopStart;
            if (loopBackwards)
            {
                report ("WARNING: " + describeZone (z, zone) + " has a loop that ends (frame " + juce::String ((juce::int64) zone.loopEnd - 1)
                        + ") at or before its start (frame " + juce::String (zone.loopStart) + "); the zone is imported without its loop.");
                sample.setProperty (ids::loopEnabled, false, nullptr);
            }
            else if (zone.loopOn)
            {
                sample.setProperty (ids::loopEnabled, true, nullptr);
                sample.setProperty (ids::loopStart, zone.loopStart, nullptr);
                sample.setProperty (ids::loopEnd, zone.loopEnd < 1 ? 0 : zone.loopEnd - 1, nullptr);

                const auto crossfade = zone.loopCrossfadeMilliseconds;
                if (crossfade > 0)
                {
                    sample.setProperty (loopCrossfadeMilliseconds, crossfade, nullptr);
                    sample.setProperty (ids::loopCrossfade, clampToInt ((juce::int64) crossfade * 48), nullptr);
                }
                else if (crossfade < -1)
                {
                    report ("WARNING: " + describeZone (z, zone) + " gives a negative loop crossfade ("
                            + juce::String (crossfade) + " ms); the loop gets none.");
                }

                sample.setProperty (ids::loopCrossfadeMode, zone.equalPowerCrossfade ? "equal_power" : "linear", nullptr);
            }

            // Like the ranges, a play range that starts after it ends is
            // kept as written: which end is wrong cannot be told.
            if (zone.sampleEnd != 0 && (juce::int64) zone.sampleStart > (juce::int64) zone.sampleEnd - 1)
                report ("WARNING: " + describeZone (z, zone) + " starts (frame " + juce::String (zone.sampleStart)
                        + ") after it ends (frame " + juce::String ((juce::int64) zone.sampleEnd - 1) + "); it plays nothing.");

            group.appendChild (sample, nullptr);
            reportUnplayableRanges (sample, describeZone (z, zone));
        }

        if (group.getNumChildren() > 0)
            groups.appendChild (group, nullptr);
    }

    // Every sequence is as long as the longest one.
    juce::int32 sequenceLength = 0;
    for (const auto& exsGroup : exsGroups)
        sequenceLength = std::max (sequenceLength, exsGroup.sequencePosition);

    for (auto group : groups)
    {
        if (group.hasProperty (ids::seqPosition))
        {
            group.setProperty (ids::seqLength, sequenceLength, nullptr);
            group.setProperty (ids::seqMode, "round_robin", nullptr);
        }
    }

    fitEnvelopeKnobsTo (groups);
}

//==============================================================================
juce::File OBImportedPresetBuilder::resolveSamplePath (const juce::File& base, const juce::String& path,
                                                       OBFileNameCase::FolderListings* listings)
{
    // An instrument made where file names ignore letter case may name
    // "Piano_C3.WAV" for Piano_C3.wav: the one file that matches ignoring
    // case, only when none is named exactly.
    const auto exact = resolveExactly (base, path);
    if (! exact.existsAsFile())
        if (const auto other = findIgnoringCase (base, path, listings); other != juce::File())
            return other;
    return exact;
}

juce::File OBImportedPresetBuilder::resolveExactly (const juce::File& base, const juce::String& path)
{
    auto relative = path.replaceCharacter ('\\', '/');
    if (relative.startsWithChar ('/'))
        return juce::File (relative);

    // A leading "~" names a file, not a home folder.
    if (relative.startsWithChar ('~'))
        relative = "./" + relative;

    return base.getChildFile (relative);
}

juce::File OBImportedPresetBuilder::findIgnoringCase (const juce::File& base, const juce::String& path,
                                                      OBFileNameCase::FolderListings* listings)
{
    return OBFileNameCase::findIgnoringCase (base, path.replaceCharacter ('\\', '/'), listings);
}

bool OBImportedPresetBuilder::findSampleInSamplesFolder (juce::ValueTree node, const juce::File& folder, const juce::String& instrumentName)
{
    if (! node.hasProperty (ids::path))
        return true;

    const auto stored = node[ids::path].toString();
    if (stored.isEmpty())
    {
        reportNotFound (stored);
        return false;
    }

    const auto asStored = resolveExactly (workingFolder(), stored);
    if (asStored.existsAsFile())
    {
        reportOutput ("Sample file \"" + stored + "\" found.");
        node.setProperty (ids::path, asStored.getFullPathName(), nullptr);
        return true;
    }

    const juce::File bases[] = {
        instrumentName.isNotEmpty() ? folder.getChildFile (instrumentName) : juce::File(),
        folder.getChildFile ("Samples"),
        folder,
    };

    auto relocateTo = [&] (const juce::File& file)
    {
        node.setProperty (ids::path, file.getFullPathName(), nullptr);
        reportOutput ("Sample file path changed to \"" + file.getFullPathName() + "\".");
        return true;
    };

    auto locate = [&] (const juce::String& name)
    {
        if (const auto inWorkingFolder = resolveExactly (workingFolder(), name); inWorkingFolder.existsAsFile())
            return inWorkingFolder;

        for (const auto& base : bases)
            if (base != juce::File())
                if (const auto candidate = resolveExactly (base, name); candidate.existsAsFile())
                    return candidate;

        // Named in another letter case (the instrument's folder and the
        // Samples folder as well): only once no folder holds the name as
        // stored, in the same order.
        const auto relative = name.replaceCharacter ('\\', '/');
        if (! juce::File::isAbsolutePath (relative))
        {
            const std::pair<juce::File, juce::String> lookups[] = {
                { workingFolder(), relative },
                { instrumentName.isNotEmpty() ? folder : juce::File(), instrumentName + "/" + relative },
                { folder, "Samples/" + relative },
                { folder, relative },
            };
            for (const auto& [base, path] : lookups)
                if (const auto candidate = findIgnoringCase (base, path, &folderListings); candidate != juce::File())
                    return candidate;
        }

        return juce::File();
    };

    auto located = locatedSamples.find (stored);
    if (located == locatedSamples.end())
    {
        auto found = locate (stored);
        for (const auto& reading : otherReadingsOf (stored))
            if (found == juce::File())
                found = locate (reading);
        located = locatedSamples.emplace (stored, found).first;
    }

    if (located->second != juce::File())
        return relocateTo (located->second);

    reportNotFound (stored);
    return false;
}

bool OBImportedPresetBuilder::relocateSamplePaths (const juce::File& instrumentFolder, const juce::String& instrumentName)
{
    auto groups = presetTree.getChildWithName (ids::groups);
    if (! groups.isValid())
        return true;

    locatedSamples.clear();
    bool allFound = findSampleInSamplesFolder (groups, instrumentFolder, instrumentName);
    forEachGroupAndSample (groups, [&] (juce::ValueTree& node, bool)
    {
        allFound = findSampleInSamplesFolder (node, instrumentFolder, instrumentName) && allFound;
    });
    return allFound;
}

bool OBImportedPresetBuilder::checkSamplePathAndCrossfade (juce::ValueTree node, int inheritedMilliseconds)
{
    const auto milliseconds = node.hasProperty (loopCrossfadeMilliseconds) ? (int) node[loopCrossfadeMilliseconds]
                                                                           : inheritedMilliseconds;
    node.removeProperty (loopCrossfadeMilliseconds, nullptr);

    if (milliseconds == -1 || ! node.hasProperty (ids::path))
        return true;

    const auto path = node[ids::path].toString();
    const auto file = resolveSamplePath (workingFolder(), path, &folderListings);
    auto stream = path.isEmpty() ? nullptr : OBRegularFile::openStream (file);
    if (stream == nullptr)
    {
        reportNotFound (path);
        return false;
    }

    const auto reader = OBSampleFileLimits::createReader (audioFormats, std::move (stream));
    const double rate = reader != nullptr ? reader->sampleRate : 0.0;
    if (! (rate >= 1.0 && rate < 1.0e7))
    {
        report ("WARNING: The sample file \"" + path + "\" cannot be read for its sample rate; its loop crossfade stays at "
                + node[ids::loopCrossfade].toString() + " frames.");
        return true;
    }

    // Whole milliseconds at whole hertz, counted exactly: going through
    // 0.001 in floating point can land one frame short (2050 ms at
    // 44100 Hz would give 90404).
    const auto frames = (juce::int64) std::max (0, milliseconds) * (juce::int64) rate / 1000;
    node.setProperty (ids::loopCrossfade, clampToInt (frames), nullptr);
    return true;
}

bool OBImportedPresetBuilder::convertLoopCrossfades()
{
    auto groups = presetTree.getChildWithName (ids::groups);
    if (! groups.isValid())
        return true;

    const int groupsMilliseconds = groups.hasProperty (loopCrossfadeMilliseconds) ? (int) groups[loopCrossfadeMilliseconds] : -1;
    groups.removeProperty (loopCrossfadeMilliseconds, nullptr);
    bool allFound = checkSamplePathAndCrossfade (groups, 0);

    int groupMilliseconds = groupsMilliseconds;
    forEachGroupAndSample (groups, [&] (juce::ValueTree& node, bool isSample)
    {
        if (! isSample)
        {
            groupMilliseconds = node.hasProperty (loopCrossfadeMilliseconds) ? (int) node[loopCrossfadeMilliseconds]
                                                                             : groupsMilliseconds;
            node.removeProperty (loopCrossfadeMilliseconds, nullptr);
            allFound = checkSamplePathAndCrossfade (node, groupMilliseconds) && allFound;
        }
        else
        {
            allFound = checkSamplePathAndCrossfade (node, groupMilliseconds) && allFound;
        }
    });
    return allFound;
}

bool OBImportedPresetBuilder::checkSamplePath (juce::ValueTree node, const juce::File& folder)
{
    if (! node.hasProperty (ids::path))
        return true;

    const auto path = node[ids::path].toString();
    const auto file = resolveSamplePath (workingFolder(), path, &folderListings);
    if (path.isEmpty() || ! file.existsAsFile())
    {
        reportNotFound (path);
        return false;
    }

    const auto relative = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
    node.setProperty (ids::path, relative, nullptr);
    reportOutput ("Sample file path changed to \"" + relative + "\".");
    return true;
}

bool OBImportedPresetBuilder::makeSamplePathsRelative (const juce::File& folder)
{
    auto groups = presetTree.getChildWithName (ids::groups);
    if (! groups.isValid())
        return true;

    bool allFound = checkSamplePath (groups, folder);
    forEachGroupAndSample (groups, [&] (juce::ValueTree& node, bool)
    {
        allFound = checkSamplePath (node, folder) && allFound;
    });
    return allFound;
}
