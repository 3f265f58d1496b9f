/*
 * Keeps one effect's values in step with its element in a value tree, as atomics that other
 * threads can read. Construction passes each property through setProperty, fills what was not
 * written with defaults for the type, and only then starts listening to the tree. A later edit
 * takes the same route through setProperty and is then announced to the setting's own listeners.
 * The impulse response path is text and cannot be atomic, so a spin lock guards it.
 */
#include "effects/OBEffectSetting.h"
#include "model/OBValueHelpers.h"

#include "effects/OBEffectsConfig.h"
#include "model/OBIdentifiers.h"

#include <cmath>
#include <limits>

namespace
{
    namespace id = OBIdentifiers;

    constexpr float minimumDecibels = -100.0f;

    // The number before the first "dB" (the whole text without one) as
    // decibels, clamped, turned into a linear gain; the floor is silence.
    float decibelsToGain (const juce::String& text)
    {
        // The unit is optional here: "-6 dB" and "-6" both mean minus six decibels.
        const auto number = text.contains ("dB") ? text.upToFirstOccurrenceOf ("dB", false, false) : text;
        const float db = (float) parseDecibelNumber (number);
        // Multiplying by 0.05 divides by 20, the amplitude form of the decibel: 0 gives 1, -20
        // gives 0.1 and -6 gives about 0.5. At -100 and below the result is exactly 0 instead of a
        // tiny gain.
        return db <= minimumDecibels ? 0.0f : std::pow (10.0f, db * 0.05f);
    }

    // Decibels when the text says so, else the linear gain itself.
    float gainFromText (const juce::String& text)
    {
        // So "0.5" is a gain of 0.5, while "-6 dB" comes out at about the same gain by way of the
        // conversion.
        return text.contains ("dB") ? decibelsToGain (text) : (float) parseLeadingNumber (text);
    }

    // A number too large for a float is held at the largest one rather than
    // becoming infinite (an infinite delay time less an infinite offset, or
    // an infinite wet level times a width of 1, is not a number).
    float readNumber (const juce::var& value)
    {
        constexpr double largest = std::numeric_limits<float>::max();
        const double number = value.isString() ? parseLeadingNumber (value.toString()) : (double) value;
        // Not-a-number is tested first because it fails every comparison and would pass through
        // the limit unchanged. A value such as 1e50 becomes the largest float.
        return std::isnan (number) ? 0.0f : (float) juce::jlimit (-largest, largest, number);
    }

    // The unset marker stands for "not written in the element", so a property written with that
    // very number is treated as missing.
    void setIfUnset (std::atomic<float>& field, float value) noexcept
    {
        if (field.load() == OBEffectSetting::unset)
            field.store (value);
    }
}

// The tree member shares its data with the element passed in, so an edit made through another
// handle to the same element reaches this object. The resolver is stored before loading because
// reading the impulse response property calls it.
OBEffectSetting::OBEffectSetting (PathResolver r, const juce::ValueTree& effectElement)
    : resolver (std::move (r)), tree (effectElement)
{
    loadFromTree (tree);
    tree.addListener (this);
}

OBEffectSetting::~OBEffectSetting()
{
    tree.removeListener (this);
}

// Keeps the order of the elements and skips children of other kinds. An effect element whose type
// is unknown still gets a setting, with noEffect, so the places in the list match those of the
// effect elements.
OBEffectSetting::List OBEffectSetting::createList (const juce::ValueTree& effectsElement, const PathResolver& r)
{
    List list;
    for (const auto& child : effectsElement)
        if (child.hasType (id::effect))
            list.push_back (std::make_shared<OBEffectSetting> (r, child));
    return list;
}

// Matching is exact and case-sensitive. Some texts share a type: "lowpass" and "lowpass_4pl" are
// one filter, and "notch" and "peak" both become the equaliser.
int OBEffectSetting::typeFromText (const juce::String& t) noexcept
{
    if (t == "chorus")                        return chorusEffect;
    if (t == "convolution")                   return convolutionEffect;
    if (t == "delay")                         return delayEffect;
    if (t == "gain")                          return gainEffect;
    if (t == "lowpass" || t == "lowpass_4pl") return lowpassEffect;
    if (t == "lowpass_1pl")                   return lowpassOnePoleEffect;
    if (t == "bandpass")                      return bandpassEffect;
    if (t == "highpass")                      return highpassEffect;
    if (t == "phaser")                        return phaserEffect;
    if (t == "reverb")                        return reverbEffect;
    if (t == "wave_folder")                   return waveFolderEffect;
    if (t == "wave_shaper")                   return waveShaperEffect;
    if (t == "notch" || t == "peak")          return equaliserEffect;
    return noEffect;
}

// Properties are applied in the order the element stores them, which matters for level. Defaults
// come last because the type is certain only once every property has been read.
void OBEffectSetting::loadFromTree (const juce::ValueTree& element)
{
    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        const auto name = element.getPropertyName (i);
        setProperty (name, element.getProperty (name));
    }
    applyTypeDefaults();
}

// Finds the field for properties that are plain numbers. Null sends setProperty on to the ones
// that need their own reading; level is among those because its text may be in decibels.
std::atomic<float>* OBEffectSetting::numberField (const juce::Identifier& a) noexcept
{
    if (a == id::centerFrequency) return &centerFrequency;
    if (a == id::damping)         return &damping;
    if (a == id::drive)           return &drive;
    if (a == id::driveBoost)      return &driveBoost;
    if (a == id::frequency)       return &frequency;
    if (a == id::gain)            return &gain;
    if (a == id::mix)             return &mix;
    if (a == id::modDepth)        return &modDepth;
    if (a == id::modRate)         return &modRate;
    if (a == id::outputLevel)     return &outputLevel;
    if (a == id::release)         return &release;
    if (a == id::stereoOffset)    return &stereoOffset;
    if (a == id::threshold)       return &threshold;
    if (a == id::delayTime)       return &delayTime;
    if (a == id::feedback)        return &feedback;
    if (a == id::q)               return &q;
    if (a == id::resonance)       return &resonance;
    if (a == id::roomSize)        return &roomSize;
    if (a == id::wetLevel)        return &wetLevel;
    return nullptr;
}

// Returns a copy, so the caller can go on using the path after another thread has replaced it.
juce::String OBEffectSetting::getIrFile() const
{
    const juce::SpinLock::ScopedLockType sl (irFileLock);
    return irFile;
}

// Stores one property and ignores names it does not know; telling listeners is left to the caller.
// For level the same text depends on the type: "3" is a gain of about 1.41 for a gain effect and 3
// for any other.
void OBEffectSetting::setProperty (const juce::Identifier& a, const juce::var& value)
{
    if (auto* field = numberField (a))
    {
        field->store (readNumber (value));
    }
    else if (a == id::enabled)
    {
        enabled = value.isString() ? parseBooleanText (value.toString()) : (bool) value;
    }
    else if (a == id::highQuality)
    {
        highQuality = value.isString() ? parseBooleanText (value.toString()) : (bool) value;
    }
    else if (a == id::irFile)
    {
        const auto text = value.toString();
        // A resolver, when given, decides alone. Without one, only an absolute path is accepted,
        // since a relative one has no folder to start from, and file stays empty.
        juce::File file;
        if (resolver)
            file = resolver (text);
        else if (juce::File::isAbsolutePath (text))
            file = juce::File (text);
        // A file that does not exist leaves an empty path, so a path that is not empty named an
        // existing file when it was read.
        auto path = file.existsAsFile() ? file.getFullPathName() : juce::String();
        {
            const juce::SpinLock::ScopedLockType sl (irFileLock);
            std::swap (irFile, path);
        }
        // The old path is let go here, outside the lock.
    }
    else if (a == id::level)
    {
        // A gain effect writes its level in decibels; the type must come
        // first in the element for that reading.
        level = type.load() == gainEffect ? decibelsToGain (value.toString()) : gainFromText (value.toString());
    }
    else if (a == id::delayTimeFormat)
    {
        // Any other text, including an empty one, selects plain time.
        delayTimeIsMusical = value.toString() == "musical_time";
    }
    else if (a == id::type)
    {
        type = typeFromText (value.toString());
    }
}

// Written values win over defaults: a delay with a feedback of 0.2 keeps it and still gets a delay
// time of 0.5.
void OBEffectSetting::applyTypeDefaults()
{
    constexpr float flat = OBEffectsConfig::flatResonance;

    // Shared by the delay and the convolution, so a change here alters both.
    auto delayDefaults = [this]
    {
        setIfUnset (wetLevel, 0.5f);
        setIfUnset (delayTime, 0.5f);
        setIfUnset (stereoOffset, -0.02f);
        setIfUnset (feedback, 0.5f);
    };
    // Shared by the phaser and the equaliser.
    auto phaserDefaults = [this]
    {
        setIfUnset (mix, 0.8f);
        setIfUnset (modDepth, 0.2f);
        setIfUnset (modRate, 0.2f);
        setIfUnset (centerFrequency, 400.0f);
        setIfUnset (feedback, 0.7f);
    };

    switch (type.load())
    {
        case chorusEffect:
            setIfUnset (mix, 0.5f);
            setIfUnset (modDepth, 0.2f);
            setIfUnset (modRate, 0.2f);
            break;
        // Takes a mix of its own and the delay's values as well.
        case convolutionEffect:
            setIfUnset (mix, 0.5f);
            delayDefaults();
            break;
        case delayEffect:
            delayDefaults();
            break;
        case gainEffect:
            setIfUnset (level, 0.5f);
            break;
        // The three filters below differ in their starting frequency: a lowpass at 22000 and a
        // highpass at 60 let nearly the whole audible range through, while the bandpass sits at
        // 3000.
        case lowpassEffect:
            setIfUnset (frequency, 22000.0f);
            setIfUnset (resonance, flat);
            break;
        case bandpassEffect:
            setIfUnset (frequency, 3000.0f);
            setIfUnset (resonance, flat);
            break;
        case highpassEffect:
            setIfUnset (frequency, 60.0f);
            setIfUnset (resonance, flat);
            break;
        case phaserEffect:
            phaserDefaults();
            break;
        // The wet level starts at 0 here, against 0.5 for a delay, so a reverb is heard only once
        // the element or a later change raises it.
        case reverbEffect:
            setIfUnset (damping, 0.3f);
            setIfUnset (roomSize, 0.7f);
            setIfUnset (wetLevel, 0.0f);
            break;
        case waveFolderEffect:
            setIfUnset (drive, 1.0f);
            setIfUnset (threshold, 0.25f);
            break;
        case waveShaperEffect:
            setIfUnset (drive, 1.0f);
            setIfUnset (outputLevel, 0.1f);
            setIfUnset (driveBoost, 0.0f);
            break;
        // The phaser values fill fields other than the three set here, so the order of these calls
        // does not matter.
        case equaliserEffect:
            setIfUnset (gain, 0.0f);
            setIfUnset (frequency, 22040.0f);
            setIfUnset (q, flat);
            phaserDefaults();
            break;
        default:
            break;
    }
}

void OBEffectSetting::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& attribute)
{
    // A value tree also reports changes made in its children; those belong to other elements and
    // are dropped.
    if (changed != tree)
        return;

    // The value is stored before the listeners are told, because they read it back from this
    // object: the processor stock compares the new type with the one its spares were built for.
    setProperty (attribute, tree.getProperty (attribute));
    listeners.call ([this] (Listener& l) { l.effectSettingChanged (*this); });
}
