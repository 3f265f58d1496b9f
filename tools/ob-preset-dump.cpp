// ob-preset-dump: reads a preset the way the program does and prints what it
// found, so a person can check a preset by hand.
//
//   ob-preset-dump FILE          the tree, then every sample's resolved values
//   ob-preset-dump --tree FILE   the same
//   ob-preset-dump --model FILE  the instrument model built from it: global
//                                settings, groups, tags, buses, effects,
//                                bindings and the load messages
//   ob-preset-dump --help
//
// Each mode is one Command in main(); add further modes there.
#include <JuceHeader.h>
#include "model/OBIdentifiers.h"
#include "model/OBPresetFormat.h"
#include "model/OBPresetValues.h"
#include "model/OBInstrument.h"
#include "model/OBSampleTag.h"
#include "engine/OBGroup.h"
#include "effects/OBEffectSetting.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBBinding.h"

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
        // ConsoleApplication::fail does not return: it throws, and findAndRunCommand in main turns
        // that into a printed message and an exit code. The tree is therefore only handed back
        // after a successful read. Code 1 means an unreadable preset; the command-line errors
        // below use 2.
        auto result = OBPresetFormat::readPresetFile (file);
        if (! result.wasOk())
            juce::ConsoleApplication::fail (result.errorMessage, 1);
        return result.tree;
    }

    // The one FILE; an option other than the command's own, or a second
    // file, is refused rather than passed over.
    juce::File presetFileFrom (const juce::ArgumentList& args)
    {
        // An empty File means that no file has been seen yet; the test for a second file and the
        // final test for a missing one both rely on it.
        juce::File file;
        for (const auto& arg : args.arguments)
        {
            if (arg.isOption())
            {
                // The command's own option is still in the list it receives, so both mode names
                // have to be let through here.
                if (arg.text != "--tree" && arg.text != "--model")
                    juce::ConsoleApplication::fail ("Unknown option " + arg.text + " (see --help).", 2);
            }
            else if (file != juce::File())
                juce::ConsoleApplication::fail ("One FILE at a time (see --help).", 2);
            else
                file = arg.resolveAsExistingFile();
        }
        if (file == juce::File())
            juce::ConsoleApplication::fail ("Missing FILE (see --help).", 2);
        return file;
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

        // Parents are printed before their children, each level indented by two more spaces.
        for (const auto& child : node)
            printNode (child, depth + 1);
    }

    juce::String describeSource (const juce::ValueTree& source)
    {
        if (source.hasType (id::sample)) return "sample";
        if (source.hasType (id::group))  return "group";
        if (source.hasType (id::groups)) return "groups";
        // Anything other than the three levels, such as an invalid tree when no element supplied
        // the value, is reported as a default.
        return "default";
    }

    // `triggers` is set for the list of controller triggers, where a range that is not an active
    // trigger is marked "(off)"; plain controller ranges are never marked. Controller 1 with 0 to
    // 63 reads "CC1 0..63".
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

        // The path attribute may come from the sample or from a level above it, and it is resolved
        // against the base folder found for this sample.
        const auto path = OBPresetValues::toPath (OBPresetValues::findInherited (sample, id::path),
                                                  OBPresetValues::getBaseFolder (sample, presetFile));
        // "[missing]" is about the disk: the preset names a file, but none exists there. With no
        // path at all the line says "(none)" and leaves the mark out.
        print ("  file:       " + (path == juce::File() ? juce::String ("(none)") : path.getFullPathName())
               + (path != juce::File() && ! path.existsAsFile() ? "  [missing]" : ""));

        const auto keys = OBPresetValues::getKeyRange (sample);
        print ("  keys:       " + juce::String (keys.low) + ".." + juce::String (keys.high));

        const auto velocity = OBPresetValues::getVelocityRange (sample);
        // The range is kept as a fraction of full velocity. The brackets show it on the MIDI
        // scale, where 0 stays 0 and 1.0 becomes 127.
        print ("  velocity:   " + juce::String (velocity.low, 4) + ".." + juce::String (velocity.high, 4)
               + " (" + juce::String (velocity.low * 127.0f, 0) + ".." + juce::String (velocity.high * 127.0f, 0) + ")");

        // A sample without a volume counts as 1.0, and the result is limited to 0..16. Gains of
        // the group and of the levels above are not multiplied in.
        print ("  volume:     " + juce::String (juce::jlimit (0.0, 16.0, OBPresetValues::getGain (sample, id::volume, 1.0)), 6)
               + " (the sample's own)");
        print ("  cc ranges:  " + rangeText (OBPresetValues::getControllerRanges (sample), false));
        print ("  cc trigger: " + rangeText (OBPresetValues::getControllerTriggers (sample), true));

        // Every inherited attribute named anywhere on the way up, with its source.
        juce::Array<juce::Identifier> names;
        // Collects names only; the values are looked up afterwards. Each name is kept once, even
        // if several levels set it. A name starting with an underscore counts on the sample itself
        // but is passed over on the levels above.
        for (const auto& level : OBPresetValues::getInheritanceChain (sample))
            for (int i = 0; i < level.getNumProperties(); ++i)
                if (level.getType() == id::sample || ! level.getPropertyName (i).toString().startsWithChar ('_'))
                    names.addIfNotAlreadyThere (level.getPropertyName (i));

        print ("  attributes:");
        for (const auto& name : names)
        {
            // A level above may carry attributes that concern only itself. One that is not
            // inherited by samples is therefore listed only when the sample has it too.
            if (! OBPresetValues::isInheritedSampleAttribute (name) && ! sample.hasProperty (name))
                continue;

            // The lookup returns the value together with the element it was found on, which is how
            // the line can name its level.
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
        // minVersion is optional. It is printed both as written and as parsed, so that a version
        // string read differently from what its writer expected can be seen.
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
        // A preset without a groups element gives an invalid tree here; the loop then does nothing
        // and "(none)" is printed at the end.
        for (const auto& group : tree.getChildWithName (id::groups))
        {
            // Other elements between the groups are skipped before the counter moves, so the
            // numbers count group elements only. Sample numbers work the same way and start again
            // from 0 in each group.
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

    //==============================================================================
    juce::String outputName (int index)
    {
        // Turns an output target into its name. The offsets 1 and 17 translate the index into the
        // number that is printed, so they have to be kept in step with the constants in
        // OBAudioBusSetting. An index that fits none of the three cases gives "none".
        if (index == OBAudioBusSetting::mainOutput)
            return "MAIN_OUTPUT";
        if (index >= OBAudioBusSetting::firstAuxOutput && index < OBAudioBusSetting::firstBusOutput)
            return "AUX_STEREO_OUTPUT_" + juce::String (index - 1);
        if (index >= OBAudioBusSetting::firstBusOutput)
            return "BUS_" + juce::String (index - 17);
        return "none";
    }

    // Writes each tag as index and name, for example 0:"soft". An index for which the model has no
    // tag is shown with "?" instead of being dropped, so a broken reference stays visible.
    juce::String tagNames (const OBInstrument& model, const int* indices, int count)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
        {
            const auto* tag = model.getTag (indices[i]);
            names.add (juce::String (indices[i]) + ":" + (tag != nullptr ? "\"" + tag->getName() + "\"" : juce::String ("?")));
        }
        return names.joinIntoString (", ");
    }

    // Builds one line from the parts of the binding that are in use. Level, type, parameter,
    // translation and input range are always there; the rest appears only when it differs from its
    // neutral value.
    juce::String describeBinding (const OBInstrument& model, const OBBinding& b)
    {
        auto orNone = [] (const juce::String& s) { return s.isEmpty() ? juce::String ("none") : s; };
        juce::String line;
        line << "level " << orNone (OBBinding::levelName (b.level)) << ", type " << orNone (OBBinding::typeName (b.type))
             << ", parameter " << orNone (OBBinding::parameterName (b.parameter));
        if (! b.enabled)
            line << " (disabled)";

        const std::pair<const char*, int> indices[] = {
            { "bus", b.busIndex }, { "group", b.groupIndex }, { "effect", b.effectIndex }, { "modulator", b.modulatorIndex },
            { "control", b.controlIndex }, { "state", b.stateIndex }, { "binding", b.bindingIndex },
            { "color", b.colorIndex }, { "midiElement", b.midiElementIndex }, { "seq", b.seqIndex } };
        // 0 is a valid index, so only a negative one is treated as not set and left out.
        for (auto& [name, value] : indices)
            if (value >= 0)
                line << ", " << name << " " << value;

        if (b.tagCount > 0)
            line << ", tags [" << tagNames (model, b.tagIndices, b.tagCount) << "]";
        if (b.identifier.isNotEmpty())
            line << ", identifier \"" << b.identifier << "\"";
        if (b.modBehavior != OBBinding::modNone)
            line << ", mod " << (b.modBehavior == OBBinding::modAdd ? "add" : "multiply");

        line << "; translation ";
        // Each kind shows just the fields it uses: the fixed value, the output range or the table.
        // Table points are written as (input, output), in the order in which they are stored.
        switch (b.translationKind)
        {
            case OBBinding::fixedValueTranslation:  line << "fixed \"" << b.fixedValue.toString() << "\""; break;
            case OBBinding::linearTranslation:      line << "linear"; break;
            case OBBinding::linearRangeTranslation: line << "linear to " << b.outputMin << ".." << b.outputMax; break;
            case OBBinding::tableTranslation:
            {
                juce::StringArray points;
                for (const auto& p : b.translationTable)
                    points.add ("(" + juce::String (p.input) + ", " + juce::String (p.output) + ")");
                line << "table " << points.joinIntoString (" ");
                break;
            }
        }
        // A factor of 1 and an unreversed binding change nothing, so neither is mentioned.
        if (b.factor != 1.0f)
            line << ", factor " << b.factor;
        if (b.reversed)
            line << ", reversed";
        line << ", input " << b.inputMin << ".." << b.inputMax;
        return line;
    }

    // An empty list is stated in words, so that a heading without bindings can be told from output
    // that was cut short.
    void printBindings (const OBInstrument& model, const OBBinding::List& list, int depth)
    {
        const auto indent = juce::String::repeatedString ("  ", depth);
        if (list.empty())
            print (indent + "(no bindings)");
        for (const auto& b : list)
            print (indent + describeBinding (model, *b));
    }

    void dumpModel (const juce::ArgumentList& args)
    {
        // The file is read before the processor is built, so a wrong argument or an unreadable
        // preset ends the command without starting an instrument.
        const auto file = presetFileFrom (args);
        const auto tree = readPresetOrFail (file);

        OBAudioProcessor processor;
        auto& model = processor.getInstrument();
        // Messages left from setting up the processor are removed, so that those printed at the
        // end belong to this preset.
        processor.getFileManager().getLoadState().clearMessages();
        model.clear();
        model.loadFromValueTree (processor.getSampler(), tree);
        // No message loop runs in this command, so work that loading has queued for the message
        // thread is carried out here, before the model is printed.
        model.getMessageThreadQueue().drain();

        print ("preset:  " + file.getFullPathName());
        print ("volume " + juce::String (model.getVolume()) + ", pan " + juce::String (model.getGlobalPan())
               + ", tuning " + juce::String (model.getGlobalTuning()) + ", pitch-bend range "
               + juce::String (model.getPitchBendRange()));

        print ("");
        print ("groups: " + juce::String (model.getGroups().size()));
        for (const auto* g : model.getGroups())
            print ("  " + juce::String (g->getIndex()) + ": " + g->getElement().getProperty (id::name).toString().quoted()
                   + (g->getNumTags() > 0 ? ", tags [" + tagNames (model, g->getGroupTags(), g->getNumTags()) + "]" : juce::String()));

        print ("");
        print ("tags: " + juce::String (model.getNumTags()));
        for (int i = 0; i < model.getNumTags(); ++i)
        {
            // Needs no null test, unlike tagNames: i stays below the model's own number of tags,
            // whereas the indices there come from groups and bindings.
            const auto* t = model.getTag (i);
            print ("  " + juce::String (i) + ": \"" + t->getName() + "\"" + (t->isEnabled() ? "" : " (disabled)")
                   + ", volume " + juce::String (t->getVolume()) + ", polyphony " + juce::String (t->getPolyphony()));
        }

        print ("");
        print ("buses: " + juce::String (model.getBusSettings().size()));
        for (int i = 0; i < model.getBusSettings().size(); ++i)
        {
            const auto* bus = model.getBusSettings()[i];
            print ("  " + juce::String (i) + ": volume " + juce::String (bus->getBusVolume()) + ", effects "
                   + juce::String ((int) bus->getEffects().size()));
            // Outputs are counted from 0 in the code and from 1 in the print. Unused ones are left
            // out, and the raw target index follows the name in brackets.
            for (int n = 0; n < OBAudioBusSetting::numOutputs; ++n)
                if (bus->getOutputTarget (n) != OBAudioBusSetting::noOutput)
                    print ("    output " + juce::String (n + 1) + " -> " + outputName (bus->getOutputTarget (n))
                           + " (" + juce::String (bus->getOutputTarget (n)) + "), volume " + juce::String (bus->getOutputVolume (n)));
        }

        print ("");
        print ("effects: " + juce::String ((int) model.getEffectSettings().size()));
        for (size_t i = 0; i < model.getEffectSettings().size(); ++i)
            print ("  " + juce::String ((int) i) + ": " + model.getEffectSettings()[i]->getTree()[id::type].toString().quoted());

        print ("");
        print ("control bindings:");
        const auto tab = model.getUiTree().getChildWithName (id::tab);
        for (int n = 0; n < tab.getNumChildren(); ++n)
        {
            // n is the position of the control among the children of the tab, and the same number
            // fetches both its bindings and its element. Controls without bindings are skipped, so
            // the printed numbers can have gaps.
            const auto list = model.getControlBindings (n);
            if (list->empty())
                continue;
            const auto control = tab.getChild (n);
            // The label is preferred, and the name stands in when there is no label.
            print ("  " + juce::String (n) + ": " + control.getType().toString() + " "
                   + control.getProperty (id::label, control.getProperty (id::name)).toString().quoted());
            printBindings (model, *list, 2);
        }

        print ("controller bindings:");
        // Goes through the whole MIDI controller range, 0 to 127, and prints only the controllers
        // that have bindings.
        for (int cc = 0; cc < 128; ++cc)
        {
            const auto list = model.getControllerBindings (cc, false);
            if (list->empty())
                continue;
            print ("  cc " + juce::String (cc) + ":");
            printBindings (model, *list, 2);
        }

        print ("note bindings:");
        for (const auto& m : model.getNoteMappings())
        {
            // A mapping that reacts to both note-on and note-off is shown as "any". Disabled
            // mappings are listed too, with a mark, as they are still part of the model.
            print ("  notes " + juce::String (m->loNote) + ".." + juce::String (m->hiNote)
                   + (m->enabled ? "" : " (disabled)") + (m->swallowNotes ? ", swallowed" : "")
                   + ", on " + (m->onNoteOn && m->onNoteOff ? "any" : (m->onNoteOn ? "note_on" : "note_off"))
                   + ", uid " + m->uid);
            printBindings (model, m->bindings, 2);
        }

        print ("velocity bindings:");
        // There is a single list for velocity, printed even when empty, in which case it reads
        // "(no bindings)".
        printBindings (model, *model.getVelocityBindings(), 1);

        print ("");
        const auto messages = processor.getFileManager().getLoadState().getMessages();
        print ("load messages: " + juce::String (messages.size()));
        for (const auto& m : messages)
            print (juce::String ("  ") + (m.isError ? "error: " : "") + m.text);
    }
}

int main (int argc, char* argv[])
{
    juce::ConsoleApplication app;
    // The last argument keeps help from being the default command; that role goes to the tree
    // command below.
    app.addHelpCommand ("--help|-h", "ob-preset-dump: prints a preset as the program reads it.", false);

    const juce::ConsoleApplication::Command tree { "--tree", "[--tree] FILE",
                                                   "Prints the tree and every sample's resolved ranges and attributes.",
                                                   "Reads FILE as a preset, prints the tree (every element and attribute "
                                                   "as read), then for each sample its file, key and velocity ranges, "
                                                   "controller ranges and triggers, and the attributes it inherits with "
                                                   "the level each comes from.",
                                                   dumpTree };
    // The default runs when no other command's option is found, so a bare FILE and "--tree FILE"
    // both reach dumpTree. So does an unknown option, which presetFileFrom then refuses.
    app.addDefaultCommand (tree);

    // Only this mode builds a processor, so JUCE is initialised here and not for the whole
    // program. The initialiser is created before dumpModel runs and outlives the processor inside
    // it, even when a failure is thrown.
    app.addCommand ({ "--model", "--model FILE",
                      "Prints the instrument model built from the preset.",
                      "Builds one instrument instance, loads FILE into its model and prints the global settings, "
                      "groups, tags, output buses, effects, the bindings of controls, MIDI controllers, notes and "
                      "velocity (target, translation and input range), and the load messages.",
                      [] (const juce::ArgumentList& args) { juce::ScopedJuceInitialiser_GUI gui; dumpModel (args); } });

    // The arguments as UTF-8: ArgumentList (argc, argv) reads them as ASCII,
    // which garbles file names with accented letters.
    juce::StringArray arguments;
    // Starts at 1 because the program's own name is passed separately to ArgumentList below.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    // Runs the matching command and also catches the failures thrown inside it, so their codes, 1
    // or 2, become the exit code of the program.
    return app.findAndRunCommand (juce::ArgumentList (juce::String::fromUTF8 (argv[0]), arguments));
}
