#include "files/OBPictureReader.h"
#include "files/OBRegularFile.h"
#include "processor/OBLogger.h"

namespace
{
    using Size = OBPictureReader::Size;

    bool readBytes (juce::InputStream& in, juce::uint8* dest, int count)
    {
        return in.read (dest, count) == count;
    }

    int readByte (juce::InputStream& in)
    {
        juce::uint8 b = 0;
        return readBytes (in, &b, 1) ? (int) b : -1;
    }

    juce::int64 bigEndian32 (const juce::uint8* p)
    {
        return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | (juce::int64) p[3];
    }

    int bigEndian16 (const juce::uint8* p)    { return (p[0] << 8) | p[1]; }
    int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }

    // The signature, then the IHDR chunk, which must come first.
    Size readPngSize (juce::InputStream& in)
    {
        juce::uint8 b[24];
        if (! readBytes (in, b, 24) || std::memcmp (b + 12, "IHDR", 4) != 0)
            return {};
        return { bigEndian32 (b + 16), bigEndian32 (b + 20) };
    }

    // The markers after the start of image, up to the first start of frame
    // (any SOFn: C0 to CF except C4 DHT, C8 JPG and CC DAC).
    Size readJpegSize (juce::InputStream& in)
    {
        for (;;)
        {
            // As the decoder does, bytes before a marker are passed over,
            // and so are the fill bytes of one.
            int marker = readByte (in);
            while (marker >= 0 && marker != 0xff)
                marker = readByte (in);
            while (marker == 0xff)
                marker = readByte (in);
            if (marker < 0)
                return {};

            // Not a marker, or markers without a length.
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
                continue;
            // The image data or its end before any frame: no size.
            if (marker == 0xd9 || marker == 0xda)
                return {};

            juce::uint8 length[2];
            if (! readBytes (in, length, 2) || bigEndian16 (length) < 2)
                return {};
            const int remaining = bigEndian16 (length) - 2;

            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                juce::uint8 frame[5];
                if (remaining < 5 || ! readBytes (in, frame, 5))
                    return {};
                return { bigEndian16 (frame + 3), bigEndian16 (frame + 1) };
            }

            const auto next = in.getPosition() + remaining;
            if (! in.setPosition (next) || in.getPosition() != next)
                return {};
        }
    }

    // The logical screen, and the first image, which is the one the
    // framework's loader allocates; both must be within the limits, so the
    // larger of each side is given. The blocks are walked the way that
    // loader walks them, so that it finds no other first image.
    Size readGifSize (juce::InputStream& in)
    {
        juce::uint8 screen[7];
        if (! readBytes (in, screen, 7))
            return {};
        const Size logical { littleEndian16 (screen), littleEndian16 (screen + 2) };
        if (! logical.isKnown())
            return {};

        if ((screen[4] & 0x80) != 0 && ! in.setPosition (in.getPosition() + 3 * (2 << (screen[4] & 7))))
            return {};

        const auto skipDataBlocks = [&in]
        {
            for (;;)
            {
                const int n = readByte (in);
                if (n <= 0)
                    return n == 0;
                const auto next = in.getPosition() + n;
                if (! in.setPosition (next) || in.getPosition() != next)
                    return false;
            }
        };

        for (;;)
        {
            const int c = readByte (in);
            if (c < 0 || c == ';')
                return logical;   // no image: the loader makes none

            if (c == '!')
            {
                if (readByte (in) < 0 || ! skipDataBlocks())
                    return logical;
                continue;
            }

            if (c != ',')
                continue;

            juce::uint8 image[9];
            if (! readBytes (in, image, 9))
                return logical;
            const Size first { littleEndian16 (image + 4), littleEndian16 (image + 6) };
            if (! first.isKnown())
                return {};
            return { juce::jmax (logical.width, first.width), juce::jmax (logical.height, first.height) };
        }
    }

    juce::String describeRefusal (Size size)
    {
        if (! size.isKnown())
            return "is not a PNG, JPEG or GIF picture whose size can be read";
        return "claims " + juce::String (size.width) + " x " + juce::String (size.height)
               + " pixels, more than a picture may have (" + juce::String (OBPictureReader::maxSide)
               + " on a side, " + juce::String (OBPictureReader::maxPixels / (1024 * 1024)) + " megapixels)";
    }
}

namespace OBPictureReader
{
Size readHeaderSize (juce::InputStream& in)
{
    const auto start = in.getPosition();
    juce::uint8 head[6];
    if (! readBytes (in, head, 6))
        return {};

    const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', '\r', '\n' };
    if (std::memcmp (head, png, sizeof (png)) == 0)
        return in.setPosition (start) ? readPngSize (in) : Size();

    if (head[0] == 0xff && head[1] == 0xd8)
        return in.setPosition (start + 2) ? readJpegSize (in) : Size();

    if (std::memcmp (head, "GIF87a", 6) == 0 || std::memcmp (head, "GIF89a", 6) == 0)
        return readGifSize (in);

    return {};
}

bool isWithinLimits (Size size) noexcept
{
    return size.isKnown() && size.width <= maxSide && size.height <= maxSide && size.width * size.height <= maxPixels;
}

juce::Image decode (juce::InputStream& in, const juce::String& description, juce::String* refusal)
{
    const auto start = in.getPosition();
    const auto size = readHeaderSize (in);
    if (! isWithinLimits (size))
    {
        // Not a picture at all is what an unreadable file gives: only a
        // refused size is worth a line in the log.
        if (size.isKnown())
        {
            const auto reason = describeRefusal (size);
            OBLogger::logWarning (description + " " + reason + ": it is not shown");
            if (refusal != nullptr)
                *refusal = reason;
        }
        return {};
    }

    if (! in.setPosition (start))
        return {};
    return juce::ImageFileFormat::loadFrom (in);
}

juce::Image decode (const void* data, size_t size, const juce::String& description, juce::String* refusal)
{
    if (data == nullptr || size == 0)
        return {};
    juce::MemoryInputStream stream (data, size, false);
    return decode (stream, description, refusal);
}

juce::Image load (const juce::File& file)
{
    auto stream = OBRegularFile::openStream (file);
    if (stream == nullptr)
        return {};
    juce::BufferedInputStream buffered (*stream, 8192);
    return decode (buffered, "The picture " + file.getFullPathName());
}

juce::Image loadCached (const juce::File& file)
{
    const auto key = file.hashCode64();
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    auto image = load (file);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);
    return image;
}
}
