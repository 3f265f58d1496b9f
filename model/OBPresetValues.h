#pragma once

#include <JuceHeader.h>

// How preset attribute values are read. Every attribute is text in a file
// (or a var set by the program, read through its text form, so both behave
// the same). A void var is an absent attribute and gives the default.
//
//   integer      leading decimal integer, optional sign; 0 when there is none
//   number       leading decimal number as a double; 0 when there is none
//   boolean      leading integer not 0, or trimmed "true"/"yes" in any case
//   gain         linear factor, or decibels followed by "dB" (parseGainValue)
//   note         MIDI note number or note name (parseNoteNumber)
//   colour       hexadecimal or named colour (parseColourString)
//   list         comma-separated; double quotes keep a comma in an item; the
//                quotes and any spaces stay part of the item
//   path         relative to a base folder; "\" and "/" both separate
//   enumeration  one of a list of words, exact or with the text lower-cased
//
// Inherited sample attributes come from the sample, else its group, else the
// `groups` element, else the reader's default. `volume` and run-time
// attributes (names beginning with "_") are read from the sample alone.
class OBPresetValues
{
public:
    //==============================================================================
    static juce::String toText (const juce::var& value, const juce::String& defaultValue = {});
    static int toInteger (const juce::var& value, int defaultValue);
    static double toNumber (const juce::var& value, double defaultValue);
    static bool toBoolean (const juce::var& value, bool defaultValue);
    static double toGain (const juce::var& value, double defaultValue);
    static int toNote (const juce::var& value, int defaultValue);
    static juce::Colour toColour (const juce::var& value, juce::Colour defaultValue);
    static juce::StringArray toList (const juce::var& value);

    // The path as a file: absolute text as it stands ("~" is the home folder),
    // relative text inside the base folder; empty text (or relative text with
    // no base folder) gives an empty file.
    static juce::File toPath (const juce::var& value, const juce::File& baseFolder);

    enum class Case { exact, ignored };

    // The index of the word that the text names. An absent value gives
    // absentIndex; text that is none of the words gives otherIndex.
    static int toEnumeration (const juce::var& value, const juce::StringArray& words,
                              int absentIndex, int otherIndex, Case comparison);

    //==============================================================================
    // A node's own attribute, with the default when absent.
    static juce::String getString (const juce::ValueTree& node, const juce::Identifier& name, const juce::String& defaultValue = {});
    static int getInteger (const juce::ValueTree& node, const juce::Identifier& name, int defaultValue);
    static double getNumber (const juce::ValueTree& node, const juce::Identifier& name, double defaultValue);
    static bool getBoolean (const juce::ValueTree& node, const juce::Identifier& name, bool defaultValue);
    static double getGain (const juce::ValueTree& node, const juce::Identifier& name, double defaultValue);
    static int getNote (const juce::ValueTree& node, const juce::Identifier& name, int defaultValue);
    static juce::Colour getColour (const juce::ValueTree& node, const juce::Identifier& name, juce::Colour defaultValue);
    static juce::StringArray getList (const juce::ValueTree& node, const juce::Identifier& name);

    // The folder that relative paths of this tree are taken from: the root's
    // `_samplePath` when it holds an absolute folder, else the preset file's folder.
    static juce::File getBaseFolder (const juce::ValueTree& anyNodeOfTree, const juce::File& presetFile);
    static juce::File getPath (const juce::ValueTree& node, const juce::Identifier& name, const juce::File& presetFile);

    //==============================================================================
    // Inheritance of sample attributes.

    // The attributes a `sample` element has (its own table, including the
    // controller ranges `loCC`n, `hiCC`n, `onLoCC`n, `onHiCC`n and the
    // run-time `_file...` attributes).
    static bool isSampleAttribute (const juce::Identifier& name);

    // A sample attribute that a group or `groups` can supply: every sample
    // attribute except `volume` and the run-time ones.
    static bool isInheritedSampleAttribute (const juce::Identifier& name);

    struct InheritedValue
    {
        juce::var value;          // void when no level carries the attribute
        juce::ValueTree source;   // the sample, group or groups node it came from
    };

    // The sample itself, its `group` parent and that group's `groups` parent,
    // nearest first (only the levels that exist).
    static juce::Array<juce::ValueTree> getInheritanceChain (const juce::ValueTree& sample);

    // Attributes that are not inherited (and names that are not sample
    // attributes at all, such as a group's `name`) come from the sample alone.
    static InheritedValue lookUpInherited (const juce::ValueTree& sample, const juce::Identifier& name);
    static juce::var findInherited (const juce::ValueTree& sample, const juce::Identifier& name);

    //==============================================================================
    // The sample's key range (`loNote`, `hiNote`: notes, default 0 and 127).
    struct KeyRange { int low = 0; int high = 127; };
    static KeyRange getKeyRange (const juce::ValueTree& sample);

    // The sample's velocity range (`loVel`, `hiVel` divided by 127, default 0
    // and 127); the upper end is raised to the lower when it is smaller.
    struct VelocityRange { float low = 0.0f; float high = 1.0f; };
    static VelocityRange getVelocityRange (const juce::ValueTree& sample);

    // Controller n's range for a sample: found from attribute names of the
    // sample, its group and `groups` that begin with the prefix and end in a
    // number 0..127, then read by inheritance. Sorted by controller number.
    struct ControllerRange
    {
        int controller = 0;
        int low = 0;
        int high = 127;

        // For triggers: a negative end turns the trigger off.
        bool isActiveTrigger() const noexcept { return low >= 0 && high >= 0; }
    };

    // `loCC`n / `hiCC`n (defaults 0 and 127): the sample plays only while
    // controller n lies in the range.
    static juce::Array<ControllerRange> getControllerRanges (const juce::ValueTree& sample);

    // `onLoCC`n / `onHiCC`n (defaults -1 and -1): the sample is triggered when
    // controller n moves into the range.
    static juce::Array<ControllerRange> getControllerTriggers (const juce::ValueTree& sample);

private:
    OBPresetValues() = delete;
};
