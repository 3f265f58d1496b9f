#include "files/OBImportedPresetBuilder.h"
#include "files/OBSFZImporter.h"
#include "model/OBIdentifiers.h"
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

void OBImportedPresetBuilder::buildFromSFZ (const juce::ValueTree& sfzRoot)
{
    presetTree = juce::ValueTree (presetRootType);
    addDefaultTemplate();

    juce::ValueTree groups (ids::groups);
    applySFZOpcodes (sfzRoot, groups, SFZLevel::global);
    presetTree.appendChild (groups, nullptr);

    for (const auto& sfzGroup : sfzRoot)
    {
        if (! sfzGroup.hasType (OBSFZImporter::groupType))
            continue;

        juce::ValueTree group (ids::group);
        applySFZOpcodes (sfzGroup, group, SFZLevel::group);

        for (const auto& region : sfzGroup)
        {
            juce::ValueTree sample (ids::sample);
            applySFZOpcodes (region, sample, SFZLevel::region);
            group.appendChild (sample, nullptr);
        }

        groups.appendChild (group, nullptr);
    }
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
            const auto fraction = (float) value.getDoubleValue() / 100.0f;
            if (std::isfinite (fraction))
                target.setProperty (ids::ampVelTrack, (double) fraction, nullptr);
            else
                report ("WARNING: The value '" + OBImportDiagnostics::shorten (value) + "' of amp_veltrack is out of range and is ignored.");
        }
        else if (opcode == "ampeg_attack")    copyTo (target, ids::attack, value);
        else if (opcode == "ampeg_decay")     copyTo (target, ids::decay, value);
        else if (opcode == "ampeg_sustain")   copyTo (target, ids::sustain, value);
        else if (opcode == "ampeg_release")   copyTo (target, ids::release, value);
        else if (opcode == "group")           copyTo (target, ids::tags, voiceGroupPrefix + value);
        else if (opcode == "off_by")          copyTo (target, ids::silencedByTags, voiceGroupPrefix + value);
        else if (opcode == "off_mode")        copyTo (target, ids::silencingMode, value);
        else if (opcode == "end")             copyTo (target, ids::end, value);
        else if (opcode == "offset")          copyTo (target, ids::start, value);
        else if (opcode == "key")
        {
            copyTo (target, ids::rootNote, value);
            copyTo (target, ids::loNote, value);
            copyTo (target, ids::hiNote, value);
        }
        else if (opcode == "lokey")           copyTo (target, ids::loNote, value);
        else if (opcode == "hikey")           copyTo (target, ids::hiNote, value);
        else if (opcode == "pitch_keycenter") copyTo (target, ids::rootNote, value);
        else if (opcode == "lovel")           copyTo (target, ids::loVel, value);
        else if (opcode == "hivel")           copyTo (target, ids::hiVel, value);
        else if (opcode == "loop_mode")
        {
            if (value == "loop_continuous")
                copyTo (target, ids::loopEnabled, "true");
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
        else if (opcode == "sw_previous")     copyTo (target, ids::previousNote, value);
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
