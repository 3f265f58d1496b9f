// Scala scales and keyboard mappings: the input is a scale text and a
// mapping text (split at the first zero byte), read by the parsers directly
// and as files through the tuning manager, the way a preset's or a menu's
// tuning files reach it. The tuning that results must give every key a
// finite note; a refused file must leave the previous tuning as it was.
#include "OBFuzzSupport.h"
#include "engine/OBScalaTextReader.h"
#include "engine/OBTuningManager.h"

#include <cmath>

namespace
{
    juce::File sclFile, kbmFile;

    std::array<float, OBTuningTable::numKeys> notesOf (const OBTuningManager& manager)
    {
        std::array<float, OBTuningTable::numKeys> notes {};
        for (int key = 0; key < OBTuningTable::numKeys; ++key)
            notes[(size_t) key] = manager.getAdjustedNote (key);
        return notes;
    }

    void checkFinite (const OBTuningManager& manager)
    {
        for (auto note : notesOf (manager))
            if (! std::isfinite (note))
                std::abort();
    }

    // Loads one file; a refusal must change nothing.
    template <typename Load>
    void loadOrKeep (OBTuningManager& manager, Load&& load)
    {
        const auto before = notesOf (manager);
        const bool wasActive = manager.isActive();
        try
        {
            load();
        }
        catch (const Tunings::TuningError&)
        {
            if (notesOf (manager) != before || manager.isActive() != wasActive)
                std::abort();
        }
        checkFinite (manager);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obfuzz::initialise (false);
    sclFile = obfuzz::scratchRoot().getChildFile ("fuzz.scl");
    kbmFile = obfuzz::scratchRoot().getChildFile ("fuzz.kbm");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > OBTuningLimits::maxFileBytes)
        return -1;

    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto split = input.find ('\0');
    const auto sclText = input.substr (0, split);
    const auto kbmText = split == std::string::npos ? std::string() : input.substr (split + 1);

    std::optional<OBScalaScale> scale;
    std::optional<OBKeyboardMapping> mapping;
    try { scale = OBScalaScale::parse (sclText); } catch (const Tunings::TuningError&) {}
    try { mapping = OBKeyboardMapping::parse (kbmText); } catch (const Tunings::TuningError&) {}

    if (scale)
        for (std::int64_t degree : { (std::int64_t) -1000000, (std::int64_t) -1, (std::int64_t) 0,
                                     (std::int64_t) scale->getNumTones(), (std::int64_t) 1000000 })
            (void) scale->getCentsOfDegree (degree);

    if (mapping)
        for (int key = 0; key < 128; ++key)
            (void) mapping->getDegree (key, scale ? scale->getNumTones() : 12);

    if (scale && mapping)
    {
        try
        {
            const OBTuningTable table (*scale, *mapping);
            for (int key = 0; key < OBTuningTable::numKeys; ++key)
                if (! (table.getFrequency (key) > 0.0) || ! std::isfinite (table.getFrequency (key)))
                    std::abort();   // a table was built with a key it cannot sound
        }
        catch (const Tunings::TuningError&) {}
    }

    // The files through the manager, in both orders, and a reference
    // frequency taken from the input's last bytes.
    sclFile.replaceWithData (sclText.data(), sclText.size());
    kbmFile.replaceWithData (kbmText.data(), kbmText.size());

    OBTuningManager manager;
    loadOrKeep (manager, [&] { manager.loadSclFile (sclFile); });
    loadOrKeep (manager, [&] { manager.loadKbmFile (kbmFile); });
    loadOrKeep (manager, [&] { manager.loadSclFile (sclFile); });

    if (size >= 2)
    {
        const float hz = 40.0f + (float) ((data[size - 2] << 8) | data[size - 1]) / 60.0f;
        loadOrKeep (manager, [&] { manager.setReferenceFrequency (hz); });
        loadOrKeep (manager, [&] { manager.loadSclFile (sclFile); });
    }

    // The resets never refuse.
    manager.resetKeyboardMapping();
    checkFinite (manager);
    manager.resetScale();
    checkFinite (manager);
    return 0;
}
