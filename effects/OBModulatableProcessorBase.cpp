/*
 * Ties a processor to its shared setting and drives it block by block. Notices from the setting
 * lead to the subclass's updateFromSetting; the rendering calls then take the change before any
 * audio is processed. A modulated block is cut into steps, each given its values by
 * applyModulation and then processed, while an unmodulated one goes through in a single pass. A
 * disabled processor leaves the buffer unchanged.
 */
#include "effects/OBModulatableProcessorBase.h"

#include "engine/OBEngineConfig.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"

#include <cmath>

OBModulatableProcessorBase::~OBModulatableProcessorBase()
{
    releaseSetting();
}

void OBModulatableProcessorBase::releaseSetting()
{
    // The flag makes a second call harmless: subclass destructors call this first, then the base
    // destructor does. The reference itself is kept.
    if (setting != nullptr && listening)
        setting->removeListener (this);
    listening = false;
}

void OBModulatableProcessorBase::setSetting (std::shared_ptr<OBEffectSetting> newSetting)
{
    if (newSetting != setting)
    {
        releaseSetting();
        setting = std::move (newSetting);
        if (setting != nullptr)
        {
            // Joined before the values are read below, so a change made in between is not missed.
            setting->addListener (this);
            listening = true;
        }
    }
    updateFromSetting();
}

void OBModulatableProcessorBase::effectSettingChanged (OBEffectSetting& changed)
{
    if (&changed != setting.get())
        return;
    enabled = changed.enabled.load();
    updateFromSetting();
}

float OBModulatableProcessorBase::heldModulatedValue (double v, float unmodulated) noexcept
{
    constexpr double largest = 1.0e6;
    // Infinity gives 1000000 and not-a-number gives the unmodulated value, so the result is finite
    // whenever that value is.
    return std::isnan (v) ? unmodulated : (float) juce::jlimit (-largest, largest, v);
}

bool OBModulatableProcessorBase::runsWhileEnabled() noexcept
{
    if (! enabled.load())
    {
        pausedWhileDisabled = true;
        return false;
    }
    // Clears once, on the first run after a pause. processWithModulation may check again through
    // processBlock, which then finds the flag already down.
    if (pausedWhileDisabled)
    {
        pausedWhileDisabled = false;
        clearForReuse();
    }
    return true;
}

void OBModulatableProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    takeSettingChange();
    if (runsWhileEnabled())
    {
        process (buffer, 0, buffer.getNumSamples());
        sounded = true;
    }
}

void OBModulatableProcessorBase::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                        const std::shared_ptr<OBModulationData>& data,
                                                        int level, int index, int position,
                                                        const int* tags, int numTags)
{
    if (! runsWhileEnabled())
        return;

    // Must come before the steps: applying a change sets unmodulated values, which would otherwise
    // overwrite the modulated ones.
    takeSettingChange();

    if (data == nullptr || ! isModulated (data, level, index, position, tags, numTags))
    {
        processBlock (buffer, midi);
        return;
    }

    constexpr int stepSize = OBEngineConfig::modulationStepSize;
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += stepSize)
    {
        const int n = juce::jmin (stepSize, total - start);
        // Steps past the used ones are still processed, with the values last applied.
        if (start / stepSize < data->getUsedSteps())
            applyModulation (data->getStep (start / stepSize), level, index, position, tags, numTags);
        process (buffer, start, n);
        sounded = true;
    }
}

bool OBModulatableProcessorBase::anyRouted (const OBModulationData& data, std::initializer_list<int> parameters,
                                            int level, int index, int position,
                                            const int* tags, int numTags) noexcept
{
    for (int p : parameters)
        if (findModulationRouting (data, OBModulationTarget::effectKind, level, p, index, position, tags, numTags))
            return true;
    return false;
}

double OBModulatableProcessorBase::modulate (const OBModulationStep& step, int parameter, double value,
                                             int level, int index, int position,
                                             const int* tags, int numTags) noexcept
{
    // Records act in order on the running value: 1000 multiplied by 2, then raised by 500, gives
    // 2500, but 3000 the other way round. With no match the value comes back unchanged.
    for (const auto& record : step)
    {
        if (! record.target.matches (OBModulationTarget::effectKind, level, parameter, index, position, tags, numTags))
            continue;

        switch (record.mode)
        {
            case OBModulationTarget::addMode:      value += record.value; break;
            case OBModulationTarget::multiplyMode: value *= record.value; break;
            default:                               value = record.value; break;
        }
    }
    return value;
}
