/*
 * Holds an ordered list of effect processors and runs a buffer through them in place. rebuild()
 * plans the changes without the lock, adopt() prepares new processors before they become visible,
 * and the lock is taken only to swap them in. process() just tries that lock, so work on another
 * thread leaves a block unprocessed rather than making it wait. A place can be empty (null): it
 * keeps its index, so later effects keep the position that modulation addresses them by.
 */
#include "effects/OBEffectChain.h"

#include "effects/OBChorusProcessor.h"
#include "effects/OBConvolutionProcessor.h"
#include "effects/OBDelayProcessor.h"
#include "effects/OBEffectNames.h"
#include "effects/OBEQProcessor.h"
#include "effects/OBEffectProcessorStock.h"
#include "effects/OBFilterProcessor.h"
#include "effects/OBGainProcessor.h"
#include "effects/OBOnePoleLowPassFilterProcessor.h"
#include "effects/OBPhaserProcessor.h"
#include "effects/OBReverbProcessor.h"
#include "effects/OBWaveFolderProcessor.h"
#include "effects/OBWaveShaperProcessor.h"
#include "engine/OBModulationTarget.h"

#include <algorithm>
#include <array>

OBEffectChain::OBEffectChain (OBTempoManager* o) : owner (o)
{
    // Enough for every place rebuild() can fill, so its push_back() under the lock does not
    // allocate.
    processors.reserve ((size_t) OBEffectsConfig::maxEffectsPerChain);
}

OBEffectChain::~OBEffectChain()
{
    clear();
}

// Types without a case give null, as does a null setting. Only the delay is given the tempo
// manager. A type added here also has to go into kindName() and isBuildable(), or rebuild() would
// not recognise its processor or ask the stock for one.
std::unique_ptr<OBModulatableProcessorBase> OBEffectChain::createProcessor (const std::shared_ptr<OBEffectSetting>& s,
                                                                            OBTempoManager* tempo)
{
    if (s == nullptr)
        return {};

    switch (s->type.load())
    {
        case OBEffectSetting::chorusEffect:         return std::make_unique<OBChorusProcessor> (s);
        case OBEffectSetting::convolutionEffect:    return std::make_unique<OBConvolutionProcessor> (s);
        case OBEffectSetting::delayEffect:          return std::make_unique<OBDelayProcessor> (s, tempo);
        case OBEffectSetting::gainEffect:           return std::make_unique<OBGainProcessor> (s);
        case OBEffectSetting::lowpassEffect:
        case OBEffectSetting::bandpassEffect:
        case OBEffectSetting::highpassEffect:       return std::make_unique<OBFilterProcessor> (s);
        case OBEffectSetting::lowpassOnePoleEffect: return std::make_unique<OBOnePoleLowPassFilterProcessor> (s);
        case OBEffectSetting::phaserEffect:         return std::make_unique<OBPhaserProcessor> (s);
        case OBEffectSetting::reverbEffect:         return std::make_unique<OBReverbProcessor> (s);
        case OBEffectSetting::waveFolderEffect:     return std::make_unique<OBWaveFolderProcessor> (s);
        case OBEffectSetting::waveShaperEffect:     return std::make_unique<OBWaveShaperProcessor> (s);
        case OBEffectSetting::equaliserEffect:      return std::make_unique<OBEQProcessor> (s);
        default:                                    return {};
    }
}

// rebuild() compares this name with the getName() of the processor in a place to see whether it
// can serve the new type. The three filter types share a name because one class renders them, so a
// change from low-pass to high-pass can keep the processor.
const juce::String& OBEffectChain::kindName (int type) noexcept
{
    namespace n = OBEffectNames;
    switch (type)
    {
        case OBEffectSetting::chorusEffect:         return n::chorus;
        case OBEffectSetting::convolutionEffect:    return n::convolution;
        case OBEffectSetting::delayEffect:          return n::delay;
        case OBEffectSetting::gainEffect:           return n::gain;
        case OBEffectSetting::lowpassEffect:
        case OBEffectSetting::bandpassEffect:
        case OBEffectSetting::highpassEffect:       return n::filter;
        case OBEffectSetting::lowpassOnePoleEffect: return n::onePoleKind;
        case OBEffectSetting::phaserEffect:         return n::phaser;
        case OBEffectSetting::reverbEffect:         return n::reverb;
        case OBEffectSetting::waveFolderEffect:     return n::waveFolder;
        case OBEffectSetting::waveShaperEffect:     return n::waveShaper;
        case OBEffectSetting::equaliserEffect:      return n::equaliser;
        default:                                    return n::none;
    }
}

// Differs from kindName() for two types: the convolution has no case here and gets the name for
// none, and the one-pole low-pass gets onePole in place of onePoleKind.
const juce::String& OBEffectChain::processorName (int type) noexcept
{
    namespace n = OBEffectNames;
    switch (type)
    {
        case OBEffectSetting::chorusEffect:         return n::chorus;
        case OBEffectSetting::delayEffect:          return n::delay;
        case OBEffectSetting::gainEffect:           return n::gain;
        case OBEffectSetting::lowpassEffect:
        case OBEffectSetting::bandpassEffect:
        case OBEffectSetting::highpassEffect:       return n::filter;
        case OBEffectSetting::lowpassOnePoleEffect: return n::onePole;
        case OBEffectSetting::phaserEffect:         return n::phaser;
        case OBEffectSetting::reverbEffect:         return n::reverb;
        case OBEffectSetting::waveFolderEffect:     return n::waveFolder;
        case OBEffectSetting::waveShaperEffect:     return n::waveShaper;
        case OBEffectSetting::equaliserEffect:      return n::equaliser;
        default:                                    return n::none;
    }
}

// True for exactly the types that createProcessor() has a case for; rebuild() asks the stock for
// no others.
bool OBEffectChain::isBuildable (int type) noexcept
{
    switch (type)
    {
        case OBEffectSetting::chorusEffect:
        case OBEffectSetting::convolutionEffect:
        case OBEffectSetting::delayEffect:
        case OBEffectSetting::gainEffect:
        case OBEffectSetting::lowpassEffect:
        case OBEffectSetting::bandpassEffect:
        case OBEffectSetting::highpassEffect:
        case OBEffectSetting::lowpassOnePoleEffect:
        case OBEffectSetting::phaserEffect:
        case OBEffectSetting::reverbEffect:
        case OBEffectSetting::waveFolderEffect:
        case OBEffectSetting::waveShaperEffect:
        case OBEffectSetting::equaliserEffect:      return true;
        default:                                    return false;
    }
}

void OBEffectChain::adopt (OBModulatableProcessorBase& p, bool fromStock)
{
    p.disableWhenNotInUse = disableWhenNotInUse;
    p.numChannels = OBEffectsConfig::numChannels;

    // A processor from the stock is used as it is when its rate and block size match the chain's;
    // a new one is always prepared. Before the chain's first prepare() neither is, as that call
    // prepares the whole list.
    const bool preparedHere = fromStock && p.getSampleRate() == sampleRate && p.getBlockSize() == blockSize;
    if (prepared && ! preparedHere)
    {
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    }
}

void OBEffectChain::rebuild (const OBEffectSetting::List& settings, OBEffectProcessorStock* stock)
{
    constexpr int places = OBEffectsConfig::maxEffectsPerChain;
    enum Action { leave, keep, replace, remove };

    struct Plan
    {
        Action action = leave;
        std::shared_ptr<OBEffectSetting> setting;
        Owned made;
    };
    std::array<Plan, (size_t) places> plan;

    // Decide first, outside the lock: only the rebuilding thread changes the
    // list, so reading it here is safe. A new processor for a place past the
    // end of the list is appended when the plan is carried out, so it takes
    // the next free position (a place left alone does not count).
    for (int i = 0; i < places; ++i)
    {
        auto& step = plan[(size_t) i];
        auto* existing = i < (int) processors.size() ? processors[(size_t) i].get() : nullptr;

        if (i >= (int) settings.size() || settings[(size_t) i] == nullptr)
        {
            if (existing != nullptr)
                step.action = remove;
            continue;
        }

        step.setting = settings[(size_t) i];
        const int type = step.setting->type.load();
        if (type == OBEffectSetting::noEffect || type == OBEffectSetting::limiterEffect)
            continue;

        const bool sameKind = existing != nullptr && existing->getName() == kindName (type);

        if (sameKind && existing->setting == step.setting)
        {
            step.action = keep;
        }
        else
        {
            // The stock is tried even when the present processor is of the right kind. If it has
            // none, that processor is kept and given the new setting in the locked part.
            if (stock != nullptr && isBuildable (type))
                step.made = stock->take (step.setting);

            if (step.made != nullptr)
                adopt (*step.made, true);
            else if (sameKind)
                step.action = keep;
            else if (stock != nullptr && ! nonRealtime.load (std::memory_order_relaxed))
                {} // none ready: the place stays empty (see the class comment)
            else if ((step.made = createProcessor (step.setting, owner)) != nullptr)
                adopt (*step.made, false);

            // made may still be null here. Replacing with null empties the place, so the old
            // effect does not play on with a setting that is no longer asked for.
            if (step.action != keep)
                step.action = replace;
        }
    }

    // Declared outside the locked block, so processors that are taken out are destroyed after the
    // lock is released and their destructors do not keep process() from getting it.
    std::array<Owned, (size_t) places> dropped;
    {
        const juce::ScopedLock sl (lock);

        for (int i = 0; i < places; ++i)
        {
            auto& step = plan[(size_t) i];
            switch (step.action)
            {
                case keep:
                {
                    // keep is only chosen for an existing processor, so the pointer is not null.
                    // Its setting is changed under the lock so that process() is not rendering
                    // with it meanwhile.
                    auto& p = *processors[(size_t) i];
                    p.setSetting (step.setting);
                    p.disableWhenNotInUse = disableWhenNotInUse;
                    break;
                }
                case replace:
                    if (i < (int) processors.size())
                    {
                        dropped[(size_t) i] = std::move (processors[(size_t) i]);
                        processors[(size_t) i] = std::move (step.made);
                    }
                    else
                    {
                        processors.push_back (std::move (step.made));
                    }
                    break;
                case remove:
                    // The moved-from pointer leaves null in the list. Erasing the place would
                    // shift the later effects to other positions.
                    dropped[(size_t) i] = std::move (processors[(size_t) i]);
                    break;
                case leave:
                    break;
            }
        }

        // activeCount counts filled places and lets process() return early; numPlaces counts the
        // empty ones too. With a delay, an empty place and a reverb they are 2 and 3.
        activeCount = 0;
        for (const auto& p : processors)
            if (p != nullptr)
                ++activeCount;
        numPlaces.store ((int) processors.size());
    }

    // Dropped processors go back to the stock when it takes them; the rest
    // are deleted here, outside the lock.
    if (stock != nullptr)
        for (auto& p : dropped)
            if (p != nullptr)
                stock->giveBack (p);
}

void OBEffectChain::prepare (double newRate, int newBlockSize, int channels, bool force)
{
    const juce::ScopedLock sl (lock);

    // The channel count asked for is compared with the one asked for last:
    // every effect runs on two channels whatever is asked, and comparing with
    // that would prepare the chain again (clearing its tails) on every call
    // that asks for another count.
    if (! force && prepared && newRate == sampleRate && newBlockSize == blockSize && channels == requestedChannels)
        return;

    requestedChannels = channels;
    sampleRate = newRate;
    blockSize = newBlockSize;
    numChannels = OBEffectsConfig::numChannels;
    prepared = true;

    for (auto& p : processors)
    {
        if (p == nullptr)
            continue;
        p->numChannels = OBEffectsConfig::numChannels;
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
    }
}

void OBEffectChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                             const std::shared_ptr<OBModulationData>& data)
{
    // Never waits: while another thread swaps the processors the block goes
    // through untouched.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || activeCount <= 0 || ! prepared)
        return;

    // A negative index, set by setTarget(), means that the chain is modulated at instrument level
    // and not as a group's.
    const int level = index >= 0 ? OBModulationTarget::groupLevel : OBModulationTarget::instrumentLevel;
    const bool offline = nonRealtime.load (std::memory_order_relaxed);
    int c = numChannels;

    for (int position = 0; position < (int) processors.size(); ++position)
    {
        auto* p = processors[(size_t) position].get();
        if (p == nullptr)
            continue;

        // Passed on here, so that processors taken in since the mode changed get it too, before
        // they render.
        if (p->isNonRealtime() != offline)
            p->setNonRealtime (offline);

        // A processor with more channels than the chain has carried so far finds copies of channel
        // 0 in the others, as far as the buffer has them. A buffer marked as cleared is silent
        // already.
        if (p->numChannels > c)
        {
            c = juce::jmin (p->numChannels, buffer.getNumChannels());
            if (! buffer.hasBeenCleared())
                for (int ch = 1; ch < c; ++ch)
                    buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());
        }

        p->processWithModulation (buffer, midi, data, level, index, position, tags.data(), tagCount);
    }

    // If the chain carried one channel to the end, the others were not part of it and are
    // overwritten with channel 0.
    if (buffer.getNumChannels() > 1 && c == 1)
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());
}

void OBEffectChain::clear()
{
    // Filled under the lock, destroyed after it: the processors are deleted when this vector goes
    // out of scope. The room is reserved beforehand, so filling it allocates nothing while
    // process() is locked out.
    std::vector<Owned> dropped;
    dropped.reserve ((size_t) OBEffectsConfig::maxEffectsPerChain);
    {
        const juce::ScopedLock sl (lock);
        for (auto& p : processors)
            dropped.push_back (std::move (p));
        processors.clear();
        activeCount = 0;
        numPlaces.store (0);
    }
}

void OBEffectChain::reset()
{
    const juce::ScopedLock sl (lock);
    for (auto& p : processors)
        if (p != nullptr)
            p->reset();
}

void OBEffectChain::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    const juce::ScopedLock sl (lock);
    disableWhenNotInUse = shouldDisable;
    for (auto& p : processors)
        if (p != nullptr)
            p->disableWhenNotInUse = shouldDisable;
}

void OBEffectChain::setTarget (int groupIndex, const int* tagList, int numTags) noexcept
{
    const juce::ScopedLock sl (lock);
    index = groupIndex;
    // A null list counts as no tags and a negative count as 0; tags beyond the array's size are
    // dropped. With a count of 0 the copy below covers an empty range.
    tagCount = tagList != nullptr ? juce::jlimit (0, (int) tags.size(), numTags) : 0;
    std::copy (tagList, tagList + tagCount, tags.begin());
}

// Takes no lock. The chain keeps ownership, and a later rebuild() or clear() can remove the
// processor, so the pointer must not be held across them. Null stands for an empty place as well
// as for a position outside the list.
OBModulatableProcessorBase* OBEffectChain::getProcessor (int position) const noexcept
{
    return juce::isPositiveAndBelow (position, (int) processors.size()) ? processors[(size_t) position].get()
                                                                        : nullptr;
}
