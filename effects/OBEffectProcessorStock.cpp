/*
 * Holds ready-made effect processors for each listed setting and refills them away from the audio
 * thread. prepare matches the entries to the current list, rate and block size; topUp then builds
 * what is short, holding the lock just to count and to move pointers. take pops a spare, while
 * giveBack puts one back in its entry or parks it in returned, which maintain empties before
 * topping up again. prepare has to run first: until then there is nothing to take and no room to
 * hand anything back.
 */
#include "effects/OBEffectProcessorStock.h"

#include "effects/OBEffectChain.h"

#include <algorithm>

OBEffectProcessorStock::OBEffectProcessorStock (OBTempoManager* t) : tempo (t) {}

OBEffectProcessorStock::~OBEffectProcessorStock()
{
    for (auto& e : entries)
        e.setting->removeListener (this);
}

// Changes of other properties arrive here too, such as a new mix value. They leave the entry's
// type equal to the setting's and return at once, so the spares are rebuilt for a change of type
// alone.
void OBEffectProcessorStock::effectSettingChanged (OBEffectSetting& changed)
{
    OBEffectSetting::List settings;
    int spares = 0, notes = 0;
    {
        const juce::ScopedLock sl (lock);
        auto* e = find (&changed);
        if (e == nullptr || e->type == changed.type.load())
            return;
        // The list and counts are copied so that prepare can run with this lock released, since it
        // builds and deletes processors.
        settings = listed;
        spares = sparesPerSetting;
        notes = notesAtOnce;
    }
    prepare (settings, spares, sampleRate, blockSize, notes);
}

// Works on the rate and block size passed in, not the members, because it runs without the lock.
// The result is null for a type that has no processor, so callers test it before storing.
OBEffectProcessorStock::Owned OBEffectProcessorStock::make (const std::shared_ptr<OBEffectSetting>& setting,
                                                             double rate, int block) const
{
    auto p = OBEffectChain::createProcessor (setting, tempo);
    if (p != nullptr && rate > 0.0 && block > 0)
    {
        p->numChannels = OBEffectsConfig::numChannels;
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }
    return p;
}

// An exact comparison is enough: make hands the stock's own numbers to the processor unchanged, so
// a spare that still fits reports the same values.
bool OBEffectProcessorStock::isForThisSize (const OBModulatableProcessorBase& p) const noexcept
{
    return p.getSampleRate() == sampleRate && p.getBlockSize() == blockSize;
}

// The pointer leads into entries, so it is good only while the lock is held and entries is not
// altered. Entries never hold a null setting, so searching for null finds nothing.
OBEffectProcessorStock::Entry* OBEffectProcessorStock::find (const OBEffectSetting* setting) noexcept
{
    for (auto& e : entries)
        if (e.setting.get() == setting)
            return &e;
    return nullptr;
}

// One more spare for every measured setting but the convolutions costs the sum of their sizes, so
// the budget divided by that sum is the count each can have. With sizes of 3 MB and 1 MB, a budget
// of 40 MB and 16 notes, both get 10. The fixed count remains the floor even when it costs more
// than the budget. Call under the lock.
void OBEffectProcessorStock::updateTargets() noexcept
{
    const int most = juce::jmax (sparesPerSetting, notesAtOnce);
    size_t largeBytes = 0;
    for (const auto& e : entries)
        if (e.type != OBEffectSetting::convolutionEffect)
            largeBytes += e.bytes;
    // A sum of zero means nothing has been measured yet or nothing reports a size; the test also
    // avoids dividing by zero.
    const int affordable = largeBytes > 0 ? (int) juce::jmin ((size_t) most, OBEffectsConfig::stockMemoryBudget / largeBytes)
                                          : most;

    for (auto& e : entries)
    {
        if (e.type == OBEffectSetting::convolutionEffect || ! e.measured)
            e.target = sparesPerSetting;
        else
            e.target = juce::jmax (sparesPerSetting, e.bytes > 0 ? affordable : most);
    }
}

void OBEffectProcessorStock::prepare (const OBEffectSetting::List& settings, int spares,
                                      double newRate, int newBlockSize, int notes)
{
    // Joining and leaving the settings' listener lists happens outside the
    // stock's lock: a setting holds its list's lock while it tells the stock
    // of a change, and the stock then takes its own.
    std::vector<Owned> trash;
    std::vector<std::shared_ptr<OBEffectSetting>> joined, left;
    {
        const juce::ScopedLock sl (lock);
        // Compared before the members are overwritten. A new rate or block size makes every
        // existing spare unusable, so no entry survives the loop below.
        const bool sizeChanged = newRate != sampleRate || newBlockSize != blockSize;
        sampleRate = newRate;
        blockSize = newBlockSize;
        sparesPerSetting = juce::jmax (0, spares);
        notesAtOnce = juce::jmax (0, notes);
        const int most = juce::jmax (sparesPerSetting, notesAtOnce);

        // The full list is remembered, including settings that get no entry, so that a change of
        // type can run prepare again with the same list.
        listed = settings;

        std::vector<Entry> kept;
        for (auto& e : entries)
        {
            const bool stillListed = std::find (settings.begin(), settings.end(), e.setting) != settings.end();
            if (stillListed && ! sizeChanged && e.type == e.setting->type.load())
            {
                // A kept entry brings its spares and its measured size along, so topUp need not
                // measure it again.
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
            // The search also covers entries added earlier in this loop, so a setting listed twice
            // gets one entry and one listener registration.
            if (s == nullptr || ! OBEffectChain::isBuildable (s->type.load()) || find (s.get()) != nullptr)
                continue;
            Entry e;
            e.setting = s;
            e.type = s->type.load();
            joined.push_back (s);
            entries.push_back (std::move (e));
        }

        // A target never exceeds this number, so giveBack can add a spare on the audio thread
        // without the vector allocating.
        for (auto& e : entries)
            e.spares.reserve ((size_t) most);
        updateTargets();

        // Room for everything the audio thread may hand back at once.
        returned.reserve (entries.size() * (size_t) juce::jmax (1, most)
                          + (size_t) OBEffectsConfig::maxEffectsPerChain);
    }

    // Leaving comes before joining. After a change of rate, a setting that is still listed is in
    // both lists, and the opposite order would end with it unregistered.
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
        // Clearing a vector keeps its capacity, which giveBack relies on to park processors
        // without allocating. Swapping the vector out would give that room away.
        returned.clear();
    }
    topUp (trash);
}

void OBEffectProcessorStock::topUp (std::vector<Owned>& trash)
{
    // Work out what is missing under the lock, build it outside, move it in.
    // A setting not measured yet first gets one processor: its prepared size
    // says how many the memory budget affords.
    std::vector<std::pair<std::shared_ptr<OBEffectSetting>, Owned>> built;
    // The rate and block size are read under the lock: the host may prepare
    // for new ones on its own thread meanwhile, and what was built for the
    // old ones is then not kept.
    std::vector<std::shared_ptr<OBEffectSetting>> unmeasured;
    double rate = 0.0;
    int block = 0;
    {
        const juce::ScopedLock sl (lock);
        rate = sampleRate;
        block = blockSize;
        if (rate > 0.0 && block > 0)
            for (auto& e : entries)
                if (! e.measured)
                    unmeasured.push_back (e.setting);
    }
    // These are built with the lock released, so an entry may have gone or changed type by the
    // time they are ready; the next pass checks again before it trusts the size.
    for (auto& setting : unmeasured)
        if (auto p = make (setting, rate, block))
            built.emplace_back (setting, std::move (p));

    std::vector<std::pair<std::shared_ptr<OBEffectSetting>, int>> missing;
    {
        const juce::ScopedLock sl (lock);
        for (auto& [setting, p] : built)
            if (auto* e = find (setting.get()); e != nullptr && ! e->measured && e->type == setting->type.load()
                                                && isForThisSize (*p))
            {
                e->bytes = p->getPreparedBytes();
                e->measured = true;
            }
        updateTargets();
        rate = sampleRate;
        block = blockSize;

        for (auto& e : entries)
        {
            // Spares beyond a lowered count go.
            while ((int) e.spares.size() > e.target)
            {
                // Moved out now and deleted at the end of the method, once the lock is free.
                trash.push_back (std::move (e.spares.back()));
                e.spares.pop_back();
            }
            // The processor built for measuring counts as one already made. With a target of 10,
            // no spares and one measured, 9 are still missing.
            const auto have = (int) e.spares.size()
                            + (int) std::count_if (built.begin(), built.end(),
                                                   [&e] (const auto& b) { return b.first == e.setting; });
            if (have < e.target)
                missing.emplace_back (e.setting, e.target - have);
        }
    }

    for (auto& [setting, count] : missing)
        for (int i = 0; i < count; ++i)
            if (auto p = make (setting, rate, block))
                built.emplace_back (setting, std::move (p));

    {
        const juce::ScopedLock sl (lock);
        // The audio thread may have handed spares back during the build, or the setting may have
        // left the list. Whatever no longer fits or exceeds the target goes to the trash.
        for (auto& [setting, p] : built)
        {
            auto* e = find (setting.get());
            if (e != nullptr && (int) e->spares.size() < e->target && e->type == setting->type.load()
                && isForThisSize (*p))
                e->spares.push_back (std::move (p));
            else
                trash.push_back (std::move (p));
        }
    }

    // Deletes the caller's discarded processors together with the ones rejected here, with no lock
    // held.
    trash.clear();
}

// Never waits and never builds: the caller gets null when the lock is busy, the spares have run
// out or the setting is not kept. Taking one leaves a gap that the next topUp fills.
std::unique_ptr<OBModulatableProcessorBase> OBEffectProcessorStock::take (const std::shared_ptr<OBEffectSetting>& setting) noexcept
{
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || setting == nullptr)
        return {};

    auto* e = find (setting.get());
    // A setting stores its new type before the stock has rebuilt its spares. In between, the types
    // differ and the old kind must not be handed out.
    if (e == nullptr || e->spares.empty() || e->type != setting->type.load())
        return {};

    auto p = std::move (e->spares.back());
    e->spares.pop_back();
    return p;
}

// True means the caller has nothing left to delete, which includes a null pointer. On false, p is
// untouched and still belongs to the caller.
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
    if (e != nullptr && e->type == p->setting->type.load() && (int) e->spares.size() < e->target
        && e->type != OBEffectSetting::convolutionEffect
        && p->getName() == OBEffectChain::processorName (e->type)
        && isForThisSize (*p))
    {
        // Cleared on the way in, so that take can hand it out later without further work.
        p->clearForReuse();
        p->disableWhenNotInUse = false;
        e->spares.push_back (std::move (p));
        return true;
    }

    // Adding below capacity cannot allocate. When the room is used up, the processor is refused
    // rather than the vector grown on the audio thread.
    if (returned.size() < returned.capacity())
    {
        returned.push_back (std::move (p));
        return true;
    }
    return false;
}

int OBEffectProcessorStock::getTargetSpares (const OBEffectSetting* setting) const
{
    const juce::ScopedLock sl (lock);
    for (auto& e : entries)
        if (e.setting.get() == setting)
            return e.target;
    return 0;
}

// Can be below the target between a take and the next topUp. It waits for the lock, unlike take
// and giveBack.
int OBEffectProcessorStock::getNumSpares (const OBEffectSetting* setting) const
{
    const juce::ScopedLock sl (lock);
    for (auto& e : entries)
        if (e.setting.get() == setting)
            return (int) e.spares.size();
    return 0;
}
