#include "effects/OBEffectProcessorStock.h"

#include "effects/OBEffectChain.h"

#include <algorithm>

OBEffectProcessorStock::OBEffectProcessorStock (OBTempoManager* t) : tempo (t) {}

OBEffectProcessorStock::~OBEffectProcessorStock()
{
    for (auto& e : entries)
        e.setting->removeListener (this);
}

void OBEffectProcessorStock::effectSettingChanged (OBEffectSetting& changed)
{
    OBEffectSetting::List settings;
    int spares = 0;
    {
        const juce::ScopedLock sl (lock);
        auto* e = find (&changed);
        if (e == nullptr || e->type == changed.type.load())
            return;
        settings = listed;
        spares = sparesPerSetting;
    }
    prepare (settings, spares, sampleRate, blockSize);
}

OBEffectProcessorStock::Owned OBEffectProcessorStock::make (const std::shared_ptr<OBEffectSetting>& setting) const
{
    auto p = OBEffectChain::createProcessor (setting, tempo);
    if (p != nullptr && sampleRate > 0.0 && blockSize > 0)
    {
        p->numChannels = OBEffectsConfig::numChannels;
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
    }
    return p;
}

OBEffectProcessorStock::Entry* OBEffectProcessorStock::find (const OBEffectSetting* setting) noexcept
{
    for (auto& e : entries)
        if (e.setting.get() == setting)
            return &e;
    return nullptr;
}

void OBEffectProcessorStock::prepare (const OBEffectSetting::List& settings, int spares,
                                      double newRate, int newBlockSize)
{
    // Joining and leaving the settings' listener lists happens outside the
    // stock's lock: a setting holds its list's lock while it tells the stock
    // of a change, and the stock then takes its own.
    std::vector<Owned> trash;
    std::vector<std::shared_ptr<OBEffectSetting>> joined, left;
    {
        const juce::ScopedLock sl (lock);
        const bool sizeChanged = newRate != sampleRate || newBlockSize != blockSize;
        sampleRate = newRate;
        blockSize = newBlockSize;
        sparesPerSetting = juce::jmax (0, spares);

        listed = settings;

        std::vector<Entry> kept;
        for (auto& e : entries)
        {
            const bool stillListed = std::find (settings.begin(), settings.end(), e.setting) != settings.end();
            if (stillListed && ! sizeChanged && e.type == e.setting->type.load())
            {
                kept.push_back (std::move (e));
                continue;
            }
            left.push_back (e.setting);
            for (auto& p : e.spares)
                trash.push_back (std::move (p));
        }
        entries = std::move (kept);

        for (const auto& s : settings)
        {
            if (s == nullptr || ! OBEffectChain::isBuildable (s->type.load()) || find (s.get()) != nullptr)
                continue;
            Entry e;
            e.setting = s;
            e.type = s->type.load();
            joined.push_back (s);
            entries.push_back (std::move (e));
        }

        for (auto& e : entries)
            e.spares.reserve ((size_t) sparesPerSetting);

        // Room for everything the audio thread may hand back at once.
        returned.reserve (entries.size() * (size_t) juce::jmax (1, sparesPerSetting)
                          + (size_t) OBEffectsConfig::maxEffectsPerChain);
    }

    for (auto& s : left)
        s->removeListener (this);
    for (auto& s : joined)
        s->addListener (this);

    topUp (trash);
}

void OBEffectProcessorStock::maintain()
{
    std::vector<Owned> trash;
    {
        const juce::ScopedLock sl (lock);
        for (auto& p : returned)
            trash.push_back (std::move (p));
        returned.clear();
    }
    topUp (trash);
}

void OBEffectProcessorStock::topUp (std::vector<Owned>& trash)
{
    // Work out what is missing under the lock, build it outside, move it in.
    std::vector<std::pair<std::shared_ptr<OBEffectSetting>, int>> missing;
    {
        const juce::ScopedLock sl (lock);
        for (auto& e : entries)
            if ((int) e.spares.size() < sparesPerSetting)
                missing.emplace_back (e.setting, sparesPerSetting - (int) e.spares.size());
    }

    std::vector<std::pair<std::shared_ptr<OBEffectSetting>, Owned>> built;
    for (auto& [setting, count] : missing)
        for (int i = 0; i < count; ++i)
            if (auto p = make (setting))
                built.emplace_back (setting, std::move (p));

    {
        const juce::ScopedLock sl (lock);
        for (auto& [setting, p] : built)
        {
            auto* e = find (setting.get());
            if (e != nullptr && (int) e->spares.size() < sparesPerSetting && e->type == setting->type.load())
                e->spares.push_back (std::move (p));
            else
                trash.push_back (std::move (p));
        }
    }

    trash.clear();
}

std::unique_ptr<OBModulatableProcessorBase> OBEffectProcessorStock::take (const std::shared_ptr<OBEffectSetting>& setting) noexcept
{
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || setting == nullptr)
        return {};

    auto* e = find (setting.get());
    if (e == nullptr || e->spares.empty() || e->type != setting->type.load())
        return {};

    auto p = std::move (e->spares.back());
    e->spares.pop_back();
    return p;
}

bool OBEffectProcessorStock::giveBack (std::unique_ptr<OBModulatableProcessorBase>& p) noexcept
{
    if (p == nullptr)
        return true;

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return false;

    auto* e = find (p->setting.get());
    // A convolution's convolvers cannot be cleared of their tail: it is not
    // used again but deleted off the audio thread.
    if (e != nullptr && e->type == p->setting->type.load() && e->spares.size() < e->spares.capacity()
        && e->type != OBEffectSetting::convolutionEffect
        && p->getName() == OBEffectChain::processorName (e->type)
        && p->getSampleRate() == sampleRate && p->getBlockSize() == blockSize)
    {
        p->clearForReuse();
        p->disableWhenNotInUse = false;
        e->spares.push_back (std::move (p));
        return true;
    }

    if (returned.size() < returned.capacity())
    {
        returned.push_back (std::move (p));
        return true;
    }
    return false;
}

int OBEffectProcessorStock::getNumSpares (const OBEffectSetting* setting) const
{
    const juce::ScopedLock sl (lock);
    for (auto& e : entries)
        if (e.setting.get() == setting)
            return (int) e.spares.size();
    return 0;
}
