// ob-midi: loads a preset into one instrument instance and shows what its
// host parameters, MIDI bindings and MIDI learn do with it.
//
//   ob-midi params FILE                 the 34 host parameters after mapping the preset
//   ob-midi send FILE EVENT...          runs MIDI through the note filter and the bindings;
//       EVENT: on:NOTE[:VEL] off:NOTE cc:NUMBER:VALUE bend:VALUE14 (each one sample later)
//   ob-midi set FILE INDEX VALUE        a host sets parameter INDEX to VALUE (0..1)
//   ob-midi learn FILE TARGET CC        learns controller CC for TARGET and prints `midi`;
//       TARGET: volume, tuning or control:N (the N-th child of the first tab)
//
// Every attribute the run changes is printed as "element.attribute = value".
#include <JuceHeader.h>
#include "processor/OBAudioProcessor.h"
#include "processor/OBAudioParameterFloat.h"
#include "processor/OBOfflineRender.h"
#include "model/OBIdentifiers.h"
#include "OBToolArguments.h"

#include <iostream>

namespace
{
    // Attached to the state tree only after the preset has loaded, so the lines it prints come
    // from the command and not from the load. A ValueTree listener also hears changes in the
    // sub-trees, so one instance is enough for the whole state.
    struct ChangePrinter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            std::cout << "  " << tree.getType().toString() << "." << property.toString() << " = "
                      << tree.getProperty (property).toString() << "\n";
        }
        // Prints the two element names only. Attributes the child already carried when it was
        // added cause no property change, so they do not show up in the list.
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
        {
            std::cout << "  + " << child.getType().toString() << " under " << parent.getType().toString() << "\n";
        }
    };

    // The result is an exit code: main returns it directly while no listener is attached, and
    // stores it in `result` afterwards so that the listener is still removed.
    int fail (const juce::String& text)
    {
        std::cerr << text << "\n";
        return 2;
    }

    // Through the program's own load road, so that the controls' values have
    // reached their bindings' targets and the host parameters, as in a host.
    juce::String load (OBAudioProcessor& processor, const juce::String& path)
    {
        // The renderer is needed for the load alone; the loaded state stays in the processor. An
        // empty string means success, and main takes any other text as the reason for the failure.
        // An absolute path passes through getChildFile unchanged.
        OBOfflineRender renderer (processor);
        return renderer.loadPreset (juce::File::getCurrentWorkingDirectory().getChildFile (path), {});
    }

    void printParameters (OBAudioProcessor& processor)
    {
        const auto& parameters = processor.getHostParameters();
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* p = parameters[i];
            // get() gives the value in the parameter's own range, the same scale as start and end.
            // The `set` command takes the normalised 0..1 value instead.
            std::cout << i << " " << p->getParameterID() << " \"" << p->getName (64) << "\" " << p->range.start << ".."
                      << p->range.end << " step " << p->range.interval << " value " << p->get();
            // The list of mappings may be shorter than the list of parameters, so a parameter
            // beyond its end is printed without an arrow.
            if (i < processor.getParameterMappings().size())
                std::cout << " -> " << processor.getParameterMappings()[i].first.getType().toString() << "."
                          << processor.getParameterMappings()[i].second.toString();
            std::cout << "\n";
        }
    }

    // on:NOTE[:VELOCITY], off:NOTE, cc:NUMBER:VALUE, bend:0..16383; every
    // number read whole and in its range.
    juce::MidiMessage parseEvent (const juce::String& text, bool& ok)
    {
        const auto parts = juce::StringArray::fromTokens (text, ":", "");
        // b starts at 100 and serves as the velocity when none is given: "on:60" becomes note 60
        // at velocity 100.
        int a = 0, b = 100;
        // A StringArray returns an empty string for an index past its end, but the size tests
        // below come first, so each form is matched by its number of parts before a number is
        // read.
        auto number = [&parts] (int index, int& out, int high) { return OBToolArguments::readInteger (parts[index], out, 0, high); };
        ok = true;
        // Velocity 0 is refused because in MIDI a note-on with velocity 0 counts as a note-off;
        // "off:NOTE" is the way to ask for that.
        if (parts[0] == "on" && (parts.size() == 2 || parts.size() == 3) && number (1, a, 127)
            && (parts.size() == 2 || (number (2, b, 127) && b > 0)))
            return juce::MidiMessage::noteOn (1, a, (juce::uint8) b);
        if (parts[0] == "off" && parts.size() == 2 && number (1, a, 127))
            return juce::MidiMessage::noteOff (1, a);
        if (parts[0] == "cc" && parts.size() == 3 && number (1, a, 127) && number (2, b, 127))
            return juce::MidiMessage::controllerEvent (1, a, b);
        // The bend is a 14-bit value whose centre is 8192, so "bend:8192" means no bend.
        if (parts[0] == "bend" && parts.size() == 2 && number (1, a, 16383))
            return juce::MidiMessage::pitchWheel (1, a);
        // Reached by each unknown word, wrong number of parts or number out of range. The empty
        // message returned here must not be used; `ok` tells the caller so.
        ok = false;
        return {};
    }

    int send (OBAudioProcessor& processor, const juce::StringArray& events)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < events.size(); ++i)
        {
            bool ok = false;
            const auto message = parseEvent (events[i], ok);
            // Parsing is finished before anything is processed, so one unreadable event means that
            // none of them runs.
            if (! ok)
                return fail ("Cannot read the event " + events[i]);
            // The index doubles as the sample position, which keeps the events in command-line
            // order: "on:60 cc:1:64" puts the note at sample 0 and the controller at sample 1.
            midi.addEvent (message, i);
        }

        std::cout << "changes:\n";
        // The note filter goes first, so that the controller loop, the pitch-bend state and the
        // final listing all work on the buffer after it has run.
        processor.filterNoteBindings (midi);
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            if (message.isController())
                processor.samplerControllerMoved (message.getChannel(), message.getControllerNumber(), message.getControllerValue());
        }
        processor.getPitchBendState().processNextMidiBuffer (midi, 64);
        // main runs no message loop, so work queued for the message thread has to be carried out
        // here. Doing it before the next heading keeps the resulting changes under "changes:".
        processor.getInstrument().getMessageThreadQueue().drain();

        std::cout << "reaches the sampler:\n";
        for (const auto m : midi)
            std::cout << "  " << m.samplePosition << " " << m.getMessage().getDescription() << "\n";
        std::cout << "pitch bend " << processor.getPitchBendState().getPitchBend() << ", mod wheel "
                  << processor.getPitchBendState().getModWheel() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the processor that relies on JUCE being
    // initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() < 2 || OBToolArguments::isHelp (args[0]))
        return OBToolArguments::usage ("ob-midi",
                                       "usage: ob-midi params FILE | send FILE EVENT... | set FILE INDEX VALUE | learn FILE TARGET CC\n"
                                       "       EVENT: on:NOTE[:VELOCITY] off:NOTE cc:NUMBER:VALUE bend:0..16383\n",
                                       OBToolArguments::isHelp (args[0]));

    OBAudioProcessor processor;
    if (const auto error = load (processor, args[1]); error.isNotEmpty())
        return fail ("Not a preset: " + args[1] + " (" + error + ")");

    ChangePrinter printer;
    // From here on main must not return early: the printer is destroyed before the processor, so
    // it has to be removed from the tree first. Errors below therefore set `result`.
    processor.getStateTree().addListener (&printer);
    int result = 0;

    if (args[0] == "params")
    {
        printParameters (processor);
    }
    else if (args[0] == "send")
    {
        // Drops the command and the file name, leaving only the events.
        args.removeRange (0, 2);
        result = send (processor, args);
    }
    else if (args[0] == "set" && args.size() == 4)
    {
        int index = -1;
        double value = 0.0;
        // Both numbers are checked before the heading is printed, and the index is limited to the
        // existing parameters because it is used directly to address the list below.
        if (! OBToolArguments::readInteger (args[2], index, 0, processor.getHostParameters().size() - 1))
            result = fail ("No parameter " + args[2]);
        else if (! OBToolArguments::readNumber (args[3], value, 0.0, 1.0))
            result = fail ("The value must be a number from 0 to 1 (the parameter's normalised value), not " + args[3]);
        else
        {
            std::cout << "changes:\n";
            processor.getHostParameters()[index]->setValueNotifyingHost ((float) value);
            processor.getInstrument().getMessageThreadQueue().drain();
        }
    }
    else if (args[0] == "learn" && args.size() == 4)
    {
        auto& model = processor.getInstrument();
        // The groups tree is the target for both volume and tuning; only `kind` tells them apart.
        juce::ValueTree target = model.getGroupsTree();
        int kind = OBAudioProcessor::learnMainVolume;
        if (args[2] == "tuning")
            kind = OBAudioProcessor::learnMainTuning;
        else if (args[2].startsWith ("control:"))
        {
            kind = OBAudioProcessor::learnControl;
            // N counts from 0, so "control:2" is the third child of the tab. Without such a child,
            // getChild returns an invalid tree, and the learn is started with that.
            target = model.getUiTree().getChildWithName (OBIdentifiers::tab).getChild (args[2].fromFirstOccurrenceOf (":", false, false).getIntValue());
        }
        else if (args[2] != "volume")
            result = fail ("Unknown learn target " + args[2]);
        int controller = 0;
        // Testing `result` first means that only the first problem is reported.
        if (result == 0 && ! OBToolArguments::readInteger (args[3], controller, 0, 127))
            result = fail ("The controller must be a number from 0 to 127, not " + args[3]);

        if (result == 0)
        {
            std::cout << "changes:\n";
            // The learn has to be armed before the controller moves, since it is that movement
            // which supplies the controller number to be learnt. The queue is drained before the
            // outcome is read.
            processor.startMidiLearn (target, kind);
            processor.samplerControllerMoved (1, controller, 0);
            model.getMessageThreadQueue().drain();
            std::cout << (processor.isMidiLearnActive() ? "learn still active (target not found)\n" : "")
                      << model.getMidiTree().toXmlString (juce::XmlElement::TextFormat().withoutHeader());
        }
    }
    else
    {
        // `set` and `learn` with the wrong number of arguments also end up here, because their
        // branches ask for exactly four: "set FILE 3" gets the hint about INDEX and VALUE.
        result = fail (args[0] == "set" ? "set needs FILE INDEX VALUE"
                       : args[0] == "learn" ? "learn needs FILE TARGET CC"
                                            : "Unknown command " + args[0] + " (see --help).");
    }

    processor.getStateTree().removeListener (&printer);
    return result;
}
