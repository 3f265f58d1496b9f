#include "processor/OBBinding.h"

#include "model/OBIdentifiers.h"

namespace
{
    int codeOf (const juce::String& text, std::initializer_list<std::pair<const char*, int>> codes)
    {
        for (auto& [name, code] : codes)
            if (text == name)
                return code;
        return 0;
    }

    // Parameter names by code; code 35 has no name.
    const char* const parameterNames[] = {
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
}

OBBinding::OBBinding (OBInstrument* o) : owner (o) {}

void OBBinding::setBindingTree (const juce::ValueTree& e)
{
    element = e;
    resolveTarget();
}

void OBBinding::resolveTarget()
{
    namespace id = OBIdentifiers;
    const auto& e = element;

    level = codeOf (e.getProperty (id::level).toString(),
                    { { "bus", 1 }, { "group", 2 }, { "instrument", 3 }, { "midi", 4 }, { "tag", 5 }, { "ui", 6 } });
    const auto behaviour = e.getProperty (id::modBehavior).toString();
    modBehavior = behaviour == "add" ? 1 : (behaviour == "multiply" ? 2 : 0);
    type = codeOf (e.getProperty (id::type).toString(),
                   { { "amp", 1 }, { "button_state_binding", 3 }, { "cc_binding", 4 }, { "effect", 5 },
                     { "general", 6 }, { "keyboard_color", 7 }, { "labeled_knob", 8 }, { "control", 8 },
                     { "modulator", 9 }, { "note", 10 }, { "note_binding", 11 }, { "note_sequence", 12 },
                     { "velocity_binding", 13 } });
    effectIndex = (int) e.getProperty (id::effectIndex, -1);
    enabled = (bool) e.getProperty (id::enabled, true);
    factor = (float) e.getProperty (id::factor, 1.0f);
    groupIndex = (int) e.getProperty (id::groupIndex, -1);

    if (e.hasProperty (id::position))
    {
        const int position = e.getProperty (id::position).toString().getIntValue();
        const bool groupOrInstrument = level == 2 || level == 3;
        if (type == 5 && groupOrInstrument && effectIndex == -1)
            effectIndex = position;
        if ((type == 1 || type == 6) && groupOrInstrument && groupIndex == -1)
            groupIndex = position;
    }

    const auto name = e.getProperty (id::parameter).toString().toUpperCase();
    parameter = 0;
    for (int code = 1; code < (int) std::size (parameterNames); ++code)
        if (name.isNotEmpty() && name == parameterNames[code])
            parameter = code;

    translationKind = passThrough;
    const auto kind = e.getProperty (id::translation, e.getProperty (id::translationType)).toString();
    if (kind == "fixed_value" && e.hasProperty (id::translationValue))
    {
        translationKind = fixedTranslation;
        fixedValue = e.getProperty (id::translationValue);
    }
    else if (kind == "linear" && e.hasProperty (id::translationOutputMin) && e.hasProperty (id::translationOutputMax))
    {
        translationKind = linearTranslation;
        outputMin = e.getProperty (id::translationOutputMin).toString().getFloatValue();
        outputMax = e.getProperty (id::translationOutputMax).toString().getFloatValue();
    }

    reversed = e.getProperty (id::translationReversed, "false").toString().equalsIgnoreCase ("true");
}

juce::var OBBinding::translateValue (double v, double a, double b) const
{
    if (translationKind == fixedTranslation)
        return fixedValue;

    v *= factor;
    if (reversed)
        v = b - (v - a);
    if (translationKind == linearTranslation && b != a)
        v = (outputMax - outputMin) / (b - a) * (v - a) + outputMin;
    return v;
}
