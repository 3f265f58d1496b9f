#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

class OBInstrument;

// One `binding` element of the preset in memory: where the source value goes
// (level, type, the indices that pick the target element, the parameter),
// the sequence and modulation settings, and the translation of source values.
// A binding does not apply anything itself: the instrument model dispatches
// the translated value, and the engine's modulators route it.
//
// A live binding listens to its element and resolves itself again whenever
// one of the element's attributes changes; copies (made for a single
// dispatch) do not listen. Resolving starts the tag targets and the
// translation table afresh, so a second resolve never doubles them.
//
// Threads: resolving runs on the thread that builds the binding's owner
// (message or loading thread); the audio thread only translates through it.
//
// The integer values of the enumerations are the codes the modulation
// records carry.
class OBBinding : public juce::ValueTree::Listener
{
public:
    enum Level { noLevel = 0, busLevel = 1, groupLevel = 2, instrumentLevel = 3, midiLevel = 4, tagLevel = 5, uiLevel = 6 };

    enum Type
    {
        noType = 0, ampType = 1, buttonStateBindingType = 3, ccBindingType = 4, effectType = 5, generalType = 6,
        keyboardColorType = 7, controlType = 8, modulatorType = 9, noteType = 10, noteBindingType = 11,
        noteSequenceType = 12, velocityBindingType = 13
    };

    // In the order of their names; slot 35 is a code of the engine's own
    // (limiter release) that no parameter name resolves to.
    enum Parameter
    {
        noParameter = 0,
        ALL_NOTES_OFF, AMP_VEL_TRACK, AMP_VOLUME, BG_IMAGE, BUS_VOLUME, COLOR, CURRENT_FRAME, ENABLED,
        ENV_ATTACK, ENV_ATTACK_CURVE, ENV_DECAY, ENV_DECAY_CURVE, ENV_RELEASE, ENV_RELEASE_CURVE, ENV_SUSTAIN,
        FRAME_RATE, FREQUENCY, FX_CENTER_FREQUENCY, FX_DELAY_TIME, FX_DELAY_TIME_FORMAT, FX_DRIVE,
        FX_DRIVE_BOOST, FX_FEEDBACK, FX_FILTER_FREQUENCY, FX_FILTER_RESONANCE, FX_FILTER_Q, FX_FILTER_GAIN,
        FX_IR_FILE, LOOP_START, LOOP_END, FX_MIX, FX_MOD_DEPTH, FX_MOD_RATE, FX_OUTPUT_LEVEL,
        LIMITER_RELEASE_CODE,
        FX_REVERB_DAMPING, FX_REVERB_ROOM_SIZE, FX_REVERB_WET_LEVEL, FX_STEREO_OFFSET, FX_THRESHOLD,
        FX_WET_LEVEL, GLIDE_TIME, GLOBAL_TUNING, GROUP_TUNING, LEVEL, MAX_VALUE, MIN_VALUE, MOD_AMOUNT,
        OPACITY, PLAYBACK_MODE, VALUE_TYPE,
        OUTPUT_1_VOLUME, OUTPUT_1_TARGET, OUTPUT_2_VOLUME, OUTPUT_2_TARGET, OUTPUT_3_VOLUME, OUTPUT_3_TARGET,
        OUTPUT_4_VOLUME, OUTPUT_4_TARGET, OUTPUT_5_VOLUME, OUTPUT_5_TARGET, OUTPUT_6_VOLUME, OUTPUT_6_TARGET,
        OUTPUT_7_VOLUME, OUTPUT_7_TARGET, OUTPUT_8_VOLUME, OUTPUT_8_TARGET,
        PAN, PATH, RATE, SAMPLE_START, SAMPLE_END, SEQ_INDEX, SEQ_FOLLOW_GLOBAL_TEMPO, SEQ_PLAYBACK_RATE,
        SEQ_TRANSPOSE_WITH_ROOT_NOTE, SEQ_TRANSPOSE, SEQ_TRACK_MIDI_INPUT_VELOCITY, SEQ_LOOP_MODE,
        SEQ_TRIGGER_BEHAVIOR, SHAPE, TAG_ENABLED, TAG_VOLUME, TEXT, VALUE, VISIBLE, X_VALUE, Y_VALUE,
        numParameterCodes
    };

    enum LoopMode { loopNone = 0, loopForward = 1, loopReverse = 2, loopRandom = 3, loopRandomNoRepeat = 4 };
    enum TriggerBehavior { triggerOn = 0, triggerOff = 1, triggerMidiKey = 2 };
    enum ModBehavior { modNone = 0, modAdd = 1, modMultiply = 2 };
    enum TranslationKind { fixedValueTranslation, linearTranslation, linearRangeTranslation, tableTranslation };

    static constexpr int maxTags = 128;
    static constexpr float maxSequencePlaybackRate = 8096.0f;
    static constexpr float minSequencePlaybackRate = 0.001f;

    struct TablePoint { float input = 0.0f, output = 0.0f; };
    using TranslationTable = std::vector<TablePoint>;

    // The owners' list form of bindings.
    using List = std::vector<std::unique_ptr<OBBinding>>;

    explicit OBBinding (OBInstrument* owner);
    // Copies every field and the element reference; the copy does not listen.
    OBBinding (const OBBinding& other);
    OBBinding& operator= (const OBBinding&) = delete;
    ~OBBinding() override;

    // Stops listening to the old element, resolves the new one, then listens to it.
    void setBindingTree (const juce::ValueTree& newElement);

    // Reads every attribute of the element into the fields.
    void resolveTarget();

    juce::var translateValue (double value, double inputMinimum, double inputMaximum) const;
    juce::var translateValue (double value) const { return translateValue (value, inputMin, inputMax); }

    // The translation as a number (a fixed value's text read once, when the
    // element was resolved), for readers that must not parse text.
    double translateNumber (double value, double inputMinimum, double inputMaximum) const;
    double translateNumber (double value) const { return translateNumber (value, inputMin, inputMax); }

    // Appends the owner's index for the tag name while fewer than 128 are held.
    void addTagTarget (const juce::String& tagName);

    // Takes over the given points (the list is left empty).
    void setTranslationTable (TranslationTable& points);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Name lookups (exact, case-sensitive; parameters upper-cased first).
    static Level levelFromText (const juce::String& text);
    static Type typeFromText (const juce::String& text);
    static Parameter parameterFromText (const juce::String& text);
    // The name of a parameter code; empty for none.
    static juce::String parameterName (int parameter);
    static juce::String levelName (int level);
    static juce::String typeName (int type);

    //==============================================================================
    OBInstrument* owner = nullptr;
    juce::ValueTree element;

    bool enabled = true;
    Level level = noLevel;
    Type type = noType;
    int busIndex = -1;
    int bindingIndex = -1;
    int colorIndex = -1;
    int controlIndex = -1;
    int effectIndex = -1;
    int groupIndex = -1;
    int midiElementIndex = -1;
    int stateIndex = -1;
    int modulatorIndex = -1;
    Parameter parameter = noParameter;
    float modAmount = 1.0f;
    float factor = 1.0f;
    juce::String identifier;
    juce::String seqPlayerIdentifier;
    bool seqFollowGlobalTempo = true;
    int tagIndices[maxTags] = {};
    int tagCount = 0;
    int seqIndex = -1;
    float seqPlaybackRate = 1.0f;
    LoopMode seqLoopMode = loopForward;
    int seqTransposeWithRootNote = -1;
    int seqTranspose = 0;
    float seqTrackMidiInputVelocity = 0.0f;
    TriggerBehavior seqTriggerBehavior = triggerMidiKey;
    ModBehavior modBehavior = modNone;
    TranslationKind translationKind = linearTranslation;
    double inputMin = 0.0, inputMax = 1.0;
    double outputMin = 0.0, outputMax = 1.0;
    juce::var fixedValue;
    double fixedNumber = 0.0;
    bool reversed = false;
    TranslationTable translationTable;

private:
    void readTranslation();
    bool listening = false;

    JUCE_LEAK_DETECTOR (OBBinding)
};
