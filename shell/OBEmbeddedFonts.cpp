#include "shell/OBEmbeddedFonts.h"

#include "shell/OBFallbackTypeface.h"

#include "OBBinaryData.h"

#include <atomic>
#include <mutex>

namespace
{
    // The instance is published with release and read with acquire, so a thread
    // that sees the pointer also sees the finished typefaces behind it. It is
    // never deleted: fonts handed out stay valid for every user until exit.
    std::atomic<OBEmbeddedFonts*> instancePointer { nullptr };
    std::mutex creationLock;
    std::atomic<int> typefaceSetsMade { 0 };

    // Set on the thread that is constructing the instance, so that a call that
    // re-enters from inside the construction returns nullptr instead of
    // deadlocking or making a second instance.
    thread_local bool creatingOnThisThread = false;

    // The embedded face, with the characters it lacks taken from system fonts
    // of a similar weight.
    juce::Typeface::Ptr makeTypeface (const char* data, int size, int fontconfigWeight)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        jassert (typeface != nullptr);
        return new OBFallbackTypeface (typeface, data, (size_t) size, fontconfigWeight);
    }
}

OBEmbeddedFonts::OBEmbeddedFonts()
    : lightTypeface (makeTypeface (OBBinaryData::WorkSans_300Light_ttf, OBBinaryData::WorkSans_300Light_ttfSize,
                                  OBFallbackTypeface::fontconfigWeightForLight()))
{
    // Light first, then regular, then bold; the fonts in the reverse order.
    regularTypeface = makeTypeface (OBBinaryData::WorkSans_400Regular_ttf, OBBinaryData::WorkSans_400Regular_ttfSize,
                                    OBFallbackTypeface::fontconfigWeightForRegular());
    boldTypeface = makeTypeface (OBBinaryData::WorkSans_700Bold_ttf, OBBinaryData::WorkSans_700Bold_ttfSize,
                                 OBFallbackTypeface::fontconfigWeightForBold());

    boldFont = juce::Font (boldTypeface);
    regularFont = juce::Font (regularTypeface);
    lightFont = juce::Font (lightTypeface);

    typefaceSetsMade.fetch_add (1);
}

OBEmbeddedFonts* OBEmbeddedFonts::getInstance()
{
    if (auto* existing = instancePointer.load (std::memory_order_acquire))
        return existing;

    if (creatingOnThisThread)
        return nullptr;

    std::lock_guard<std::mutex> lock (creationLock);

    if (auto* existing = instancePointer.load (std::memory_order_acquire))
        return existing;

    struct CreationMark
    {
        CreationMark()  { creatingOnThisThread = true; }
        ~CreationMark() { creatingOnThisThread = false; }
    };

    OBEmbeddedFonts* created = nullptr;
    {
        CreationMark mark;
        created = new OBEmbeddedFonts();
    }

    instancePointer.store (created, std::memory_order_release);
    return created;
}

const juce::Font& OBEmbeddedFonts::getFontForWeight (int weight) const noexcept
{
    switch (weight)
    {
        case bold:  return boldFont;
        case light: return lightFont;
        default:    return regularFont;
    }
}

juce::Font OBEmbeddedFonts::getFont (int weight, float height) const
{
    return getFontForWeight (weight).withHeight (height);
}

int OBEmbeddedFonts::getTypefaceSetsMade() noexcept
{
    return typefaceSetsMade.load();
}

juce::Font obEmbeddedFont (int weight, float height)
{
    if (auto* fonts = OBEmbeddedFonts::getInstance())
        return fonts->getFont (weight, height);

    return juce::Font (height);
}
