/*
 * Turns one binding element of a preset, held as a ValueTree, into typed fields and translates
 * control values for it. setBindingTree stores the tree, calls resolveTarget to fill the fields
 * and then starts listening, so a later property change on that tree resolves it again.
 * resolveTarget reads target indices, sequence settings and tags, and hands the translation
 * properties to readTranslation. translateValue and translateNumber then work from those stored
 * fields alone and never go back to the tree. Text is mapped to enum codes and back through the
 * static name tables, where code 0 stands for no match.
 */
#include "processor/OBBinding.h"
#include "model/OBAsciiCase.h"
#include "model/OBPresetValues.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBValueHelpers.h"
#include "processor/OBLogger.h"

#include <algorithm>

namespace
{
    namespace id = OBIdentifiers;

    // Names by code; the engine's slot 35 has none.
    const char* const parameterNames[OBBinding::numParameterCodes] = {
        "", "ALL_NOTES_OFF", "AMP_VEL_TRACK", "AMP_VOLUME", "BG_IMAGE", "BUS_VOLUME", "COLOR",
        "CURRENT_FRAME", "ENABLED", "ENV_ATTACK", "ENV_ATTACK_CURVE", "ENV_DECAY", "ENV_DECAY_CURVE",
        "ENV_RELEASE", "ENV_RELEASE_CURVE", "ENV_SUSTAIN", "FRAME_RATE", "FREQUENCY",
        "FX_CENTER_FREQUENCY", "FX_DELAY_TIME", "FX_DELAY_TIME_FORMAT", "FX_DRIVE", "FX_DRIVE_BOOST",
        "FX_FEEDBACK", "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE", "FX_FILTER_Q", "FX_FILTER_GAIN",
        "FX_IR_FILE", "LOOP_START", "LOOP_END", "FX_MIX", "FX_MOD_DEPTH", "FX_MOD_RATE",
        "FX_OUTPUT_LEVEL", "", "FX_REVERB_DAMPING", "FX_REVERB_ROOM_SIZE", "FX_REVERB_WET_LEVEL",
        "FX_STEREO_OFFSET", "FX_THRESHOLD", "FX_WET_LEVEL", "GLIDE_TIME", "GLOBAL_TUNING",
        "GROUP_TUNING", "LEVEL", "MAX_VALUE", "MIN_VALUE", "MOD_AMOUNT", "OPACITY", "PLAYBACK_MODE",
        "VALUE_TYPE",
        "OUTPUT_1_VOLUME", "OUTPUT_1_TARGET", "OUTPUT_2_VOLUME", "OUTPUT_2_TARGET",
        "OUTPUT_3_VOLUME", "OUTPUT_3_TARGET", "OUTPUT_4_VOLUME", "OUTPUT_4_TARGET",
        "OUTPUT_5_VOLUME", "OUTPUT_5_TARGET", "OUTPUT_6_VOLUME", "OUTPUT_6_TARGET",
        "OUTPUT_7_VOLUME", "OUTPUT_7_TARGET", "OUTPUT_8_VOLUME", "OUTPUT_8_TARGET",
        "PAN", "PATH", "RATE", "SAMPLE_START", "SAMPLE_END", "SEQ_INDEX", "SEQ_FOLLOW_GLOBAL_TEMPO",
        "SEQ_PLAYBACK_RATE", "SEQ_TRANSPOSE_WITH_ROOT_NOTE", "SEQ_TRANSPOSE",
        "SEQ_TRACK_MIDI_INPUT_VELOCITY", "SEQ_LOOP_MODE", "SEQ_TRIGGER_BEHAVIOR", "SHAPE",
        "TAG_ENABLED", "TAG_VOLUME", "TEXT", "VALUE", "VISIBLE", "X_VALUE", "Y_VALUE"
    };

    // Pairs a preset spelling with its enum code. Code 0 must stay out of these tables, since
    // lookUp returns it for unknown text and nameOf refuses it.
    struct Named { const char* name; int code; };

    const Named levelNames[] = {
        { "bus", OBBinding::busLevel }, { "group", OBBinding::groupLevel }, { "instrument", OBBinding::instrumentLevel },
        { "midi", OBBinding::midiLevel }, { "tag", OBBinding::tagLevel }, { "ui", OBBinding::uiLevel }
    };

    // Two spellings share controlType. nameOf returns the first match, so "labeled_knob" is read
    // as controlType but written back as "control"; swapping the two entries would change the
    // written name.
    const Named typeNames[] = {
        { "amp", OBBinding::ampType }, { "button_state_binding", OBBinding::buttonStateBindingType },
        { "cc_binding", OBBinding::ccBindingType }, { "effect", OBBinding::effectType },
        { "general", OBBinding::generalType }, { "keyboard_color", OBBinding::keyboardColorType },
        { "control", OBBinding::controlType }, { "labeled_knob", OBBinding::controlType },
        { "modulator", OBBinding::modulatorType }, { "note", OBBinding::noteType },
        { "note_binding", OBBinding::noteBindingType }, { "note_sequence", OBBinding::noteSequenceType },
        { "velocity_binding", OBBinding::velocityBindingType }
    };

    // N is deduced from the array, so a table can grow without a separate size. The comparison is
    // exact and case-sensitive: "Bus" does not match "bus" and yields 0.
    template <size_t N>
    int lookUp (const juce::String& text, const Named (&names)[N])
    {
        for (const auto& n : names)
            if (text == n.name)
                return n.code;
        return 0;
    }

    // Reverse of lookUp. A code of 0, or one not in the table, gives an empty string.
    template <size_t N>
    juce::String nameOf (int code, const Named (&names)[N])
    {
        for (const auto& n : names)
            if (code != 0 && n.code == code)
                return n.name;
        return {};
    }
}

OBBinding::Level OBBinding::levelFromText (const juce::String& text)   { return (Level) lookUp (text, levelNames); }
OBBinding::Type OBBinding::typeFromText (const juce::String& text)     { return (Type) lookUp (text, typeNames); }
juce::String OBBinding::levelName (int code)                           { return nameOf (code, levelNames); }
juce::String OBBinding::typeName (int code)                            { return nameOf (code, typeNames); }

// Unlike level and type names, parameter names are matched after upper-casing, so "amp_volume"
// finds AMP_VOLUME. The position in parameterNames is the code itself, so the table and the
// Parameter enum must keep the same order.
OBBinding::Parameter OBBinding::parameterFromText (const juce::String& text)
{
    const auto upper = OBAsciiCase::toUpper (text);
    // Without this test, empty text would match the nameless slot 35 and return it as a real
    // parameter.
    if (upper.isEmpty())
        return noParameter;
    for (int code = 1; code < numParameterCodes; ++code)
        if (upper == parameterNames[code])
            return (Parameter) code;
    return noParameter;
}

// Codes outside the table give an empty string instead of reading past the array; codes 0 and 35
// give one too, because their entries are blank.
juce::String OBBinding::parameterName (int code)
{
    return juce::isPositiveAndBelow (code, (int) numParameterCodes) ? juce::String (parameterNames[code]) : juce::String();
}

//==============================================================================
OBBinding::OBBinding (OBInstrument* o) : owner (o) {}

// Copies the resolved fields but does not register the new object as a listener. The copy
// therefore keeps its present values when the tree is edited, until setBindingTree is called on
// it. Fields are listed by hand, so a new one has to be added here as well.
OBBinding::OBBinding (const OBBinding& o)
    : juce::ValueTree::Listener(),
      owner (o.owner), element (o.element), enabled (o.enabled), level (o.level), type (o.type),
      busIndex (o.busIndex), bindingIndex (o.bindingIndex), colorIndex (o.colorIndex),
      controlIndex (o.controlIndex), effectIndex (o.effectIndex), groupIndex (o.groupIndex),
      midiElementIndex (o.midiElementIndex), stateIndex (o.stateIndex), modulatorIndex (o.modulatorIndex),
      parameter (o.parameter), modAmount (o.modAmount), factor (o.factor), identifier (o.identifier),
      seqPlayerIdentifier (o.seqPlayerIdentifier), seqFollowGlobalTempo (o.seqFollowGlobalTempo),
      tagCount (o.tagCount), seqIndex (o.seqIndex), seqPlaybackRate (o.seqPlaybackRate),
      seqLoopMode (o.seqLoopMode), seqTransposeWithRootNote (o.seqTransposeWithRootNote),
      seqTranspose (o.seqTranspose), seqTrackMidiInputVelocity (o.seqTrackMidiInputVelocity),
      seqTriggerBehavior (o.seqTriggerBehavior), modBehavior (o.modBehavior),
      translationKind (o.translationKind), inputMin (o.inputMin), inputMax (o.inputMax),
      outputMin (o.outputMin), outputMax (o.outputMax), fixedValue (o.fixedValue), fixedNumber (o.fixedNumber), reversed (o.reversed),
      translationTable (o.translationTable)
{
    // Copies the whole array, including slots beyond tagCount, which hold no targets.
    std::copy (std::begin (o.tagIndices), std::end (o.tagIndices), std::begin (tagIndices));
}

// The tree data can outlive this object because ValueTree shares it, so a registered listener must
// be taken off first.
OBBinding::~OBBinding()
{
    if (listening)
        element.removeListener (this);
}

// Switches to another tree, dropping the old registration first. An invalid tree is accepted: the
// fields are resolved from it, but no listener is added and the flag stays false, which the
// destructor relies on.
void OBBinding::setBindingTree (const juce::ValueTree& newElement)
{
    if (listening)
        element.removeListener (this);
    listening = false;

    element = newElement;
    // Resolves before the listener is added, so the fields are already filled when the first
    // change callback can arrive.
    resolveTarget();

    if (element.isValid())
    {
        element.addListener (this);
        listening = true;
    }
}

void OBBinding::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // ValueTree listeners are also told about changes in child trees; those are ignored here. A
    // change to the element itself resolves all fields again, whichever property it was.
    if (tree == element)
        resolveTarget();
}

// Appends one tag index, asking the owner to find or create the tag. Once maxTags is reached, or
// with no owner, the call does nothing. Targets added from outside last only until the next
// resolve, which resets tagCount.
void OBBinding::addTagTarget (const juce::String& tagName)
{
    if (tagCount < maxTags && owner != nullptr)
        tagIndices[tagCount++] = owner->getOrAddTag (tagName);
}

// Takes over the caller's points and leaves that table empty; the clear is needed because a
// moved-from container has no guaranteed content. translationKind is not touched, so the points
// count only while it is tableTranslation, and the next resolve replaces them.
void OBBinding::setTranslationTable (TranslationTable& points)
{
    translationTable = std::move (points);
    points.clear();
}

// Fills the fields from the tree. For target indices -1 means not given, which the position
// fallback below depends on, so level, type and the explicit indices have to be read before it.
void OBBinding::resolveTarget()
{
    const auto& e = element;

    busIndex = OBPresetValues::getInteger (e, id::busIndex, -1);
    bindingIndex = OBPresetValues::getInteger (e, id::bindingIndex, -1);
    colorIndex = OBPresetValues::getInteger (e, id::colorIndex, -1);
    level = levelFromText (e.getProperty (id::level).toString());
    modAmount = juce::jlimit (-1.0f, 1.0f, (float) OBPresetValues::getNumber (e, id::modAmount, 0.0));

    const auto behaviour = e.getProperty (id::modBehavior).toString();
    // Text other than "add" or "multiply", including a missing property, gives modNone.
    modBehavior = behaviour == "add" ? modAdd : (behaviour == "multiply" ? modMultiply : modNone);

    // noteIndex is used only when midiElementIndex is absent.
    midiElementIndex = OBPresetValues::toInteger (e.getProperty (id::midiElementIndex, e.getProperty (id::noteIndex)), -1);
    stateIndex = OBPresetValues::getInteger (e, id::stateIndex, -1);
    type = typeFromText (e.getProperty (id::type).toString());
    controlIndex = OBPresetValues::getInteger (e, id::controlIndex, -1);
    effectIndex = OBPresetValues::getInteger (e, id::effectIndex, -1);
    enabled = OBPresetValues::getBoolean (e, id::enabled, true);
    factor = (float) OBPresetValues::getNumber (e, id::factor, 1.0);
    groupIndex = OBPresetValues::getInteger (e, id::groupIndex, -1);
    modulatorIndex = OBPresetValues::getInteger (e, id::modulatorIndex, -1);

    // position is a shorthand for whichever index suits the level and type. An explicit index
    // wins. For example, level "group", type "effect" and position 2 with no effectIndex gives
    // effectIndex 2, while groupIndex stays as read.
    if (e.hasProperty (id::position))
    {
        const int position = OBPresetValues::getInteger (e, id::position, 0);
        const bool groupOrInstrument = level == groupLevel || level == instrumentLevel;

        if (level == busLevel && busIndex == -1)
            busIndex = position;
        if (type == effectType && groupOrInstrument && effectIndex == -1)
            effectIndex = position;
        if ((type == ampType || type == generalType) && groupOrInstrument && groupIndex == -1)
            groupIndex = position;
        if (type == modulatorType && groupOrInstrument && modulatorIndex == -1)
            modulatorIndex = position;
        // Controls take their position at any level, unlike the cases above.
        if (type == controlType && controlIndex == -1)
            controlIndex = position;
    }

    identifier = e.getProperty (id::identifier).toString();
    parameter = parameterFromText (e.getProperty (id::parameter).toString());

    seqIndex = OBPresetValues::getInteger (e, id::seqIndex, -1);

    const auto loop = e.getProperty (id::seqLoopMode).toString();
    seqLoopMode = loop == "forward" ? loopForward
                : loop == "reverse" ? loopReverse
                : loop == "random" ? loopRandom
                : loop == "random_no_repeat" ? loopRandomNoRepeat
                : loopNone;

    seqFollowGlobalTempo = OBPresetValues::getBoolean (e, id::seqFollowGlobalTempo, true);
    seqPlaybackRate = juce::jlimit (minSequencePlaybackRate, maxSequencePlaybackRate,
                                    (float) OBPresetValues::getNumber (e, id::seqPlaybackRate, 1.0));
    // An id is generated only if the property is absent; one that is present but empty is kept as
    // it is.
    seqPlayerIdentifier = e.hasProperty (id::seqPlayerIdentifier) ? e.getProperty (id::seqPlayerIdentifier).toString()
                                                                  : generateUniqueId();
    seqTrackMidiInputVelocity = (float) OBPresetValues::getNumber (e, id::seqTrackMidiInputVelocity, 1.0);
    seqTranspose = OBPresetValues::getInteger (e, id::seqTranspose, 0);
    seqTransposeWithRootNote = parseNoteNumber (e.getProperty (id::seqTransposeWithRootNote, "-1").toString());

    const auto trigger = e.getProperty (id::seqTriggerBehavior, "midi_key").toString();
    // Missing or unknown text falls back to triggerMidiKey.
    seqTriggerBehavior = trigger == "on" ? triggerOn : (trigger == "off" ? triggerOff : triggerMidiKey);

    // A second resolve starts the tag targets afresh.
    tagCount = 0;
    for (const auto& name : OBPresetValues::getList (e, id::tags))
    {
        // Stops at the capacity of tagIndices; further names in the list are dropped.
        if (tagCount >= maxTags)
            break;
        addTagTarget (name);
    }

    readTranslation();

    reversed = OBAsciiCase::equal (e.getProperty (id::translationReversed, "false").toString(), "true");
}

// Chooses the translation kind and loads its data. The translation property takes precedence over
// translationType. The kind starts as linearTranslation, so "fixed_value" without a value, or
// "linear" without both output limits, ends up there and applies only factor and reversal.
void OBBinding::readTranslation()
{
    const auto& e = element;
    const auto kind = e.getProperty (id::translation, e.getProperty (id::translationType)).toString();

    translationKind = linearTranslation;
    translationTable.clear();

    if (kind == "fixed_value" && e.hasProperty (id::translationValue))
    {
        translationKind = fixedValueTranslation;
        fixedValue = e.getProperty (id::translationValue);
        // Keeps a numeric form beside the original value, so translateNumber need not convert it
        // on each call; 0.0 is the fallback.
        fixedNumber = OBPresetValues::toNumber (fixedValue, 0.0);
    }
    else if (kind == "linear" && e.hasProperty (id::translationOutputMin) && e.hasProperty (id::translationOutputMax))
    {
        translationKind = linearRangeTranslation;
        // The round trip through float deliberately limits the value to float precision before it
        // is stored as a double.
        outputMin = (double) (float) OBPresetValues::getNumber (e, id::translationOutputMin, 0.0);
        outputMax = (double) (float) OBPresetValues::getNumber (e, id::translationOutputMax, 0.0);
    }
    else if (kind == "table")
    {
        translationKind = tableTranslation;

        juce::StringArray entries;
        // A missing table property becomes the identity table from 0,0 to 1,1.
        entries.addTokens (e.getProperty (id::translationTable, "0,0;1,1").toString(), ";", "");

        for (int i = 0; i < entries.size(); ++i)
        {
            juce::StringArray parts;
            parts.addTokens (entries[i], ",", "");
            // Entries that are not exactly one input and one output are skipped.
            if (parts.size() != 2)
                continue;

            const TablePoint point { (float) parseLeadingNumber (parts[0]), (float) parseLeadingNumber (parts[1]) };

            // Puts a 0,0 point in front when the first entry starts elsewhere: "0.2,0.5;1,1"
            // becomes 0,0 then 0.2,0.5 then 1,1.
            if (i == 0 && point.input != 0.0f)
            {
                OBLogger::log (200, "ERROR: The first index in a translation table must be at 0.");
                translationTable.push_back ({ 0.0f, 0.0f });
            }

            translationTable.push_back (point);

            // Closes the table at 1,1 when the last entry ends elsewhere: "0,0;0.5,0.8" gains a
            // third point 1,1.
            if (i == entries.size() - 1 && point.input != 1.0f)
                translationTable.push_back ({ 1.0f, 1.0f });
        }
    }
}

// Numeric variant of translateValue. A fixed value may be text, so its stored number is returned
// instead of converting the var.
double OBBinding::translateNumber (double value, double inputMinimum, double inputMaximum) const
{
    if (translationKind == fixedValueTranslation)
        return fixedNumber;
    return (double) translateValue (value, inputMinimum, inputMaximum);
}

// Translates v, whose input range runs from a to b. A fixed value ignores the input entirely;
// otherwise factor comes first, then reversal, then the range or table, and changing that order
// changes results.
juce::var OBBinding::translateValue (double v, double a, double b) const
{
    if (translationKind == fixedValueTranslation)
        return fixedValue;

    v *= (double) factor;

    if (reversed)
        v = b - (v - a);

    // Maps a..b onto the output range without clamping. For 0..10 onto 100..200, an input of 8
    // gives 180 and 12 gives 220.
    if (translationKind == linearRangeTranslation)
    {
        // An empty input range has no slope: it gives the output minimum.
        v = b != a ? (outputMax - outputMin) / (b - a) * (v - a) + outputMin : outputMin;
    }
    else if (translationKind == tableTranslation && translationTable.size() >= 2)
    {
        // The size test above keeps this unsigned subtraction from wrapping on an empty table.
        const auto last = translationTable.size() - 1;
        for (size_t k = 0; k < last; ++k)
        {
            const auto& p = translationTable[k];
            const auto& q = translationTable[k + 1];
            // Each segment includes its start but not its end, so a shared point belongs to the
            // following segment; only the last one includes its end. A value outside all segments
            // leaves the loop unchanged. Table inputs are compared with v directly, not scaled by
            // a and b.
            const bool inside = (double) p.input <= v && (v < (double) q.input || (k + 1 == last && v == (double) q.input));
            if (! inside)
                continue;

            // Interpolates between the two points: from 0.5,0.8 to 1,1 a value of 0.75 gives 0.4 *
            // 0.25 + 0.8 = 0.9. Equal inputs would divide by zero, so the second output is used.
            v = q.input != p.input ? (double) (q.output - p.output) / (double) (q.input - p.input) * (v - (double) p.input) + (double) p.output
                                   : (double) q.output;
            // Needed because v now holds the output. With 0,0;0.5,0.8;1,1 an input of 0.4 becomes
            // 0.64, which the next segment would otherwise translate again.
            break;
        }
    }

    return v;
}
