// ob-preset-dump: reads a preset the way the program does and prints what it
// found, so a person can check a preset by hand.
//
//   ob-preset-dump FILE          the tree, then every sample's resolved values
//   ob-preset-dump --tree FILE   the same
//   ob-preset-dump --help
//
// Each mode is one Command in main(); add further modes there.
#include <JuceHeader.h>
#include "model/OBIdentifiers.h"
#include "model/OBPresetFormat.h"
#include "model/OBPresetValues.h"

#include <iostream>

namespace
{
    namespace id = OBIdentifiers;

    void print (const juce::String& text)
    {
        std::cout << text.toStdString() << '\n';
    }

    // Reads the preset or stops the program with the reading error.
    juce::ValueTree readPresetOrFail (const juce::File& file)
    {
        auto result = OBPresetFormat::readPresetFile (file);
        if (! result.wasOk())
            juce::ConsoleApplication::fail (result.errorMessage, 1);
        return result.tree;
    }

    juce::File presetFileFrom (const juce::ArgumentList& args)
    {
        for (const auto& arg : args.arguments)
            if (! arg.isOption())
                return arg.resolveAsExistingFile();
        juce::ConsoleApplication::fail ("Missing FILE (see --help).", 2);
        return {};
    }

    //==============================================================================
    void printNode (const juce::ValueTree& node, int depth)
    {
        auto line = juce::String::repeatedString ("  ", depth) + node.getType().toString();
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            line << " " << name.toString() << "=\"" << node.getProperty (name).toString() << "\"";
        }
        print (line);

        for (const auto& child : node)
            printNode (child, depth + 1);
    }

    juce::String describeSource (const juce::ValueTree& source)
    {
        if (source.hasType (id::sample)) return "sample";
        if (source.hasType (id::group))  return "group";
        if (source.hasType (id::groups)) return "groups";
        return "default";
    }

    juce::String rangeText (const juce::Array<OBPresetValues::ControllerRange>& ranges, bool triggers)
    {
        if (ranges.isEmpty())
            return "none";

        juce::StringArray parts;
        for (const auto& r : ranges)
            parts.add ("CC" + juce::String (r.controller) + " " + juce::String (r.low) + ".." + juce::String (r.high)
                       + (triggers && ! r.isActiveTrigger() ? " (off)" : ""));
        return parts.joinIntoString (", ");
    }

    void printSample (const juce::ValueTree& sample, const juce::File& presetFile, int groupIndex, int sampleIndex)
    {
        print ("group " + juce::String (groupIndex) + " sample " + juce::String (sampleIndex));

        const auto path = OBPresetValues::toPath (OBPresetValues::findInherited (sample, id::path),
                                                  OBPresetValues::getBaseFolder (sample, presetFile));
        print ("  file:       " + (path == juce::File() ? juce::String ("(none)") : path.getFullPathName())
               + (path != juce::File() && ! path.existsAsFile() ? "  [missing]" : ""));

        const auto keys = OBPresetValues::getKeyRange (sample);
        print ("  keys:       " + juce::String (keys.low) + ".." + juce::String (keys.high));

        const auto velocity = OBPresetValues::getVelocityRange (sample);
        print ("  velocity:   " + juce::String (velocity.low, 4) + ".." + juce::String (velocity.high, 4)
               + " (" + juce::String (velocity.low * 127.0f, 0) + ".." + juce::String (velocity.high * 127.0f, 0) + ")");

        print ("  volume:     " + juce::String (juce::jlimit (0.0, 16.0, OBPresetValues::getGain (sample, id::volume, 1.0)), 6)
               + " (the sample's own)");
        print ("  cc ranges:  " + rangeText (OBPresetValues::getControllerRanges (sample), false));
        print ("  cc trigger: " + rangeText (OBPresetValues::getControllerTriggers (sample), true));

        // Every inherited attribute named anywhere on the way up, with its source.
        juce::Array<juce::Identifier> names;
        for (const auto& level : OBPresetValues::getInheritanceChain (sample))
            for (int i = 0; i < level.getNumProperties(); ++i)
                if (level.getType() == id::sample || ! level.getPropertyName (i).toString().startsWithChar ('_'))
                    names.addIfNotAlreadyThere (level.getPropertyName (i));

        print ("  attributes:");
        for (const auto& name : names)
        {
            if (! OBPresetValues::isInheritedSampleAttribute (name) && ! sample.hasProperty (name))
                continue;

            const auto found = OBPresetValues::lookUpInherited (sample, name);
            if (found.value.isVoid())
                continue;

            print ("    " + name.toString().paddedRight (' ', 22) + " = \"" + found.value.toString() + "\""
                   + "  (" + describeSource (found.source) + ")");
        }
    }

    void dumpTree (const juce::ArgumentList& args)
    {
        const auto file = presetFileFrom (args);
        const auto tree = readPresetOrFail (file);

        print ("preset:  " + file.getFullPathName());
        if (tree.hasProperty (OBPresetFormat::minVersion))
        {
            const auto minVersion = tree.getProperty (OBPresetFormat::minVersion).toString();
            print ("minVersion: " + minVersion + " -> " + OBVersionNumber (minVersion).toString()
                   + (OBPresetFormat::needsNewerProgram (minVersion) ? " (needs a newer program than " : " (fine for ")
                   + OBVersionNumber::getProgramVersion().toString() + ")");
        }

        print ("");
        print ("tree:");
        printNode (tree, 1);

        print ("");
        print ("samples:");
        int groupIndex = 0, count = 0;
        for (const auto& group : tree.getChildWithName (id::groups))
        {
            if (! group.hasType (id::group))
                continue;

            int sampleIndex = 0;
            for (const auto& sample : group)
                if (sample.hasType (id::sample))
                    printSample (sample, file, groupIndex, sampleIndex++), ++count;
            ++groupIndex;
        }
        if (count == 0)
            print ("  (none)");
    }
}

int main (int argc, char* argv[])
{
    juce::ConsoleApplication app;
    app.addHelpCommand ("--help|-h", "ob-preset-dump: prints a preset as the program reads it.", false);

    const juce::ConsoleApplication::Command tree { "--tree", "[--tree] FILE",
                                                   "Prints the tree and every sample's resolved ranges and attributes.",
                                                   "Reads FILE as a preset, prints the tree (every element and attribute "
                                                   "as read), then for each sample its file, key and velocity ranges, "
                                                   "controller ranges and triggers, and the attributes it inherits with "
                                                   "the level each comes from.",
                                                   dumpTree };
    app.addDefaultCommand (tree);

    return app.findAndRunCommand (argc, argv);
}
