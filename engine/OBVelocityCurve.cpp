/*
 * Maps a velocity to an output velocity: it is scaled to 0..1, bent by drive, then by compression,
 * spread over the output range and shifted at random. The setters limit each value as it is
 * stored, and the mapping relies on that. The shorter map() overloads end in the last one, which
 * works on a copy of the settings, so a change made meanwhile cannot reach a calculation under
 * way.
 */
#include "engine/OBVelocityCurve.h"

#include "model/OBSharedTables.h"

#include <cmath>

namespace
{
    constexpr int tablePoints = 1024;
    // Makes the two curves below inverses of each other and keeps their ends near 0 and 1: 0.5^0.2
    // / 1.74 is about 0.5003, and 0.87^5 about 0.498.
    constexpr float middleGain = 1.74f;

    float expansionCurve (float x)
    {
        const float d = x - 0.5f;
        // The magnitude is bent and the sign put back afterwards, as a negative base with exponent
        // 0.2 would give NaN.
        const float bent = std::pow (std::abs (d), 0.2f) / middleGain;
        return d > 0.0f ? 0.5f + bent : 0.5f - bent;
    }

    float flatteningCurve (float x)
    {
        return 0.5f + std::pow (middleGain * (x - 0.5f), 5.0f);
    }

    float limitUnit (float value) noexcept
    {
        return std::isnan (value) ? 0.0f : juce::jlimit (-1.0f, 1.0f, value);
    }
}

OBVelocityCurve::ShapeTables::ShapeTables()
    : expansion (expansionCurve, 0.0f, 1.0f, tablePoints),
      flattening (flatteningCurve, 0.0f, 1.0f, tablePoints)
{
}

void OBVelocityCurve::setSettings (const Settings& s) noexcept
{
    setOutputLow (s.outputLow);
    setOutputHigh (s.outputHigh);
    setDrive (s.drive);
    setCompression (s.compression);
    setRandom (s.random);
}

OBVelocityCurve::Settings OBVelocityCurve::getSettings() const noexcept
{
    return { outputLow.load(), outputHigh.load(), drive.load(), compression.load(), random.load() };
}

void OBVelocityCurve::setOutputLow (int value) noexcept   { outputLow = juce::jlimit (0, 127, value); }
void OBVelocityCurve::setOutputHigh (int value) noexcept  { outputHigh = juce::jlimit (0, 127, value); }
void OBVelocityCurve::setDrive (float value) noexcept     { drive = limitUnit (value); }
void OBVelocityCurve::setCompression (float value) noexcept { compression = limitUnit (value); }
void OBVelocityCurve::setRandom (int value) noexcept      { random = juce::jlimit (0, 64, value); }

const OBVelocityCurve::ShapeTables& OBVelocityCurve::sharedShapeTables()
{
    static const ShapeTables shared;
    return shared;
}

int OBVelocityCurve::map (int velocity) noexcept
{
    return map (velocity, audioRandom);
}

int OBVelocityCurve::map (int velocity, juce::Random& generator) const noexcept
{
    const auto settings = getSettings();
    // With random at 0 the generator is not advanced; 0.5 is the value that shifts nothing.
    const float uniform = settings.random > 0 ? generator.nextFloat() : 0.5f;
    return map (velocity, settings, tables, uniform);
}

int OBVelocityCurve::map (int velocity, const Settings& s, const ShapeTables& shapes, float uniform) noexcept
{
    float x = static_cast<float> (juce::jlimit (0, 127, velocity)) / 127.0f;

    if (s.drive > 0.0f)
    {
        x = s.drive * velocityCurveTables.tanhTable.processSample (5.0f * x) + (1.0f - s.drive) * x;
    }
    else if (s.drive < 0.0f)
    {
        // atanh grows without bound towards 1, so the input stops at 0.999, where atanh / 5 is
        // about 0.76.
        const float y = juce::jlimit (0.001f, 0.999f, x);
        const float h = juce::jlimit (0.0f, 1.0f, velocityCurveTables.atanhTable.processSample (y) / 5.0f);
        // The weights add up to 1: drive -0.25 gives 0.75 * x + 0.25 * h.
        x = (1.0f + s.drive) * x - s.drive * h;
    }

    if (s.compression > 0.0f)
        x = s.compression * shapes.expansion.processSample (x) + (1.0f - s.compression) * x;
    else if (s.compression < 0.0f)
        x = (1.0f + s.compression) * x - s.compression * shapes.flattening.processSample (x);

    // Low may lie above high: 127 and 0 turn the response upside down.
    float y = static_cast<float> (s.outputLow) / 127.0f
              + static_cast<float> (s.outputHigh - s.outputLow) / 127.0f * x;

    if (s.random > 0)
        y = juce::jlimit (0.0f, 1.0f, y + (static_cast<float> (s.random) / 127.0f) * 2.0f * (uniform - 0.5f));

    // The curves can overshoot 0..1 slightly, hence the limit even without random; the cast drops
    // the fraction, so 60.9 becomes 60.
    return static_cast<int> (juce::jlimit (0.0f, 127.0f, y * 127.0f));
}
