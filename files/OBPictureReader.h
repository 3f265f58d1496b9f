#pragma once

#include <JuceHeader.h>

// Every picture that comes from outside the program (preset panel pictures
// and knob skins, the main view's background, library and store artwork) is
// decoded here. The decoders allocate the whole picture from the size its
// header claims before they read a single pixel, so a file of a few bytes
// that claims 60000 x 60000 pixels would take gigabytes: the size is read
// from the header first (PNG IHDR, JPEG start of frame, GIF screen and first
// image) and a picture above the limits is refused like an unreadable one.
//
// Any thread. No state of its own; loadCached uses the framework's image
// cache, which has its own lock.
namespace OBPictureReader
{
    // A side as long as a JPEG's can be: a knob's film strip of a hundred
    // frames or more is that tall. The pixel limit bounds the memory.
    constexpr int maxSide = 65535;
    constexpr juce::int64 maxPixels = (juce::int64) 64 * 1024 * 1024;

    // The size the header claims (0 x 0 when the stream holds no PNG, JPEG
    // or GIF header that can be read). Reads from the stream's position and
    // leaves the position anywhere.
    struct Size
    {
        juce::int64 width = 0, height = 0;
        bool isKnown() const noexcept { return width > 0 && height > 0; }
    };
    Size readHeaderSize (juce::InputStream& stream);

    // True for a known size within maxSide on each side and maxPixels.
    bool isWithinLimits (Size size) noexcept;

    // Decodes the stream from its position, as the framework's loader does,
    // once the header's size is known to be within the limits. An invalid
    // image otherwise; a picture refused for its size is logged with the
    // description ("The background picture /x/bg.png"), and the reason
    // ("claims 60000 x 60000 pixels, ...") goes to `refusal` when given.
    juce::Image decode (juce::InputStream& stream, const juce::String& description, juce::String* refusal = nullptr);
    juce::Image decode (const void* data, size_t size, const juce::String& description, juce::String* refusal = nullptr);

    // The file, read only when it is a regular file (see OBRegularFile).
    juce::Image load (const juce::File& file);

    // As load, through the framework's image cache, so a picture already
    // shown is not decoded again; the key holds the file's path, modification
    // time and size, so a picture changed on the disk is read again. Only
    // valid pictures are cached.
    juce::Image loadCached (const juce::File& file);
}
