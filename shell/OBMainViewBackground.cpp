#include "shell/OBMainViewBackground.h"

#include "files/OBFileNameCase.h"
#include "files/OBPictureReader.h"
#include "files/OBRegularFile.h"
#include "model/OBPresetValues.h"
#include "processor/OBLogger.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace OBMainViewBackground
{
namespace
{
    std::atomic<int> blurCount { 0 };

    // One row or column of one channel: `count` bytes, `step` bytes apart.
    // The running sums of the published algorithm: `sum` is the weighted sum
    // around the current pixel, `sumOut` the pixels at and before it in the
    // stack, `sumIn` those after it; the stack is a ring of the 2r + 1 pixels
    // around the current one. Works in place: a pixel is read before it is
    // written, except the last one, whose read feeds no output.
    void blurLine (juce::uint8* first, int count, std::ptrdiff_t step, int radius,
                   juce::uint32 multiplier, int shift, juce::uint8* stack) noexcept
    {
        const auto at = [first, step] (int i) -> juce::uint8& { return first[(std::ptrdiff_t) i * step]; };
        const int div = radius * 2 + 1;
        const int last = count - 1;

        juce::uint32 sum = 0, sumIn = 0, sumOut = 0;

        const juce::uint8 edge = at (0);
        for (int i = 0; i <= radius; ++i)
        {
            stack[i] = edge;
            sum += edge * (juce::uint32) (i + 1);
            sumOut += edge;
        }

        for (int i = 1; i <= radius; ++i)
        {
            const juce::uint8 value = at (juce::jmin (i, last));
            stack[i + radius] = value;
            sum += value * (juce::uint32) (radius + 1 - i);
            sumIn += value;
        }

        int sp = radius;
        int xp = juce::jmin (radius, last);

        for (int x = 0; x < count; ++x)
        {
            at (x) = (juce::uint8) (((juce::uint64) sum * multiplier) >> shift);

            sum -= sumOut;

            int start = sp + div - radius;
            if (start >= div)
                start -= div;
            sumOut -= stack[start];

            if (xp < last)
                ++xp;

            const juce::uint8 incoming = at (xp);
            stack[start] = incoming;
            sumIn += incoming;
            sum += sumIn;

            if (++sp >= div)
                sp = 0;
            sumOut += stack[sp];
            sumIn -= stack[sp];
        }
    }

    int channelsOf (const juce::Image& image) noexcept
    {
        switch (image.getFormat())
        {
            case juce::Image::ARGB:          return 4;
            case juce::Image::RGB:           return 3;
            case juce::Image::SingleChannel: return 1;
            case juce::Image::UnknownFormat:
            default:                         return 0;
        }
    }
}

//==============================================================================
int getBlurShift (int radius) noexcept
{
    // 9 + floor(log2((r + 1)^2)), the published shift table.
    const auto divisor = (juce::uint32) ((radius + 1) * (radius + 1));
    int log2 = 0;
    while ((divisor >> (log2 + 1)) != 0)
        ++log2;
    return 9 + log2;
}

int getBlurMultiplier (int radius) noexcept
{
    // 2^shift / (r + 1)^2 rounded up, the published multiplier table.
    const auto divisor = (juce::uint64) ((radius + 1) * (radius + 1));
    const auto scaled = (juce::uint64) 1 << getBlurShift (radius);
    return (int) ((scaled + divisor - 1) / divisor);
}

void applyStackBlur (juce::Image& image, int radius)
{
    const int channels = channelsOf (image);
    if (radius < 1 || channels == 0 || image.getWidth() < 1 || image.getHeight() < 1)
        return;

    radius = juce::jmin (radius, maxBlurRadius);
    const auto multiplier = (juce::uint32) getBlurMultiplier (radius);
    const int shift = getBlurShift (radius);
    std::vector<juce::uint8> stack ((size_t) (radius * 2 + 1));

    const int width = image.getWidth(), height = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < height; ++y)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getLinePointer (y) + c, width, data.pixelStride, radius, multiplier, shift, stack.data());

    for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getPixelPointer (x, 0) + c, height, data.lineStride, radius, multiplier, shift, stack.data());
}

void fadeLastRows (juce::Image& image)
{
    const int channels = channelsOf (image);
    const int height = image.getHeight();
    if (channels == 0 || height < 1 || image.getWidth() < 1)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int bytesPerRow = image.getWidth() * data.pixelStride;

    // Only as many rows as the picture has: the row k from the bottom keeps
    // k / 200 of its value.
    for (int y = juce::jmax (0, height - fadeRows); y < height; ++y)
    {
        const auto kept = (juce::uint32) (height - y);
        auto* row = data.getLinePointer (y);
        for (int i = 0; i < bytesPerRow; ++i)
            row[i] = (juce::uint8) ((row[i] * kept) / (juce::uint32) fadeRows);
    }
}

//==============================================================================
juce::File findPicture (const juce::String& path, const juce::File& presetFolder, const juce::File& libraryFolder)
{
    if (path.isEmpty())
        return {};

    for (const auto& folder : { presetFolder, libraryFolder })
        if (const auto file = OBPresetValues::toPath (path, folder); file != juce::File() && OBRegularFile::isReadable (file))
            return file;

    // Named in another letter case (a preset from Windows), once neither
    // folder holds it as named.
    for (const auto& folder : { presetFolder, libraryFolder })
        if (const auto file = OBFileNameCase::findIgnoringCase (folder, path.replaceCharacter ('\\', '/')); file != juce::File())
            return file;

    return {};
}

void Pictures::drop()
{
    picture = {};
    faded = {};
    blurred = {};
    digest.reset();
}

bool update (Pictures pictures, const juce::String& path, const juce::File& presetFolder,
             const juce::File& libraryFolder, int viewHeight)
{
    // The same text may name another file after a preset from another folder
    // was loaded, so the file it leads to is compared as well.
    const auto file = findPicture (path, presetFolder, libraryFolder);
    if (path == pictures.path && file == pictures.file)
        return false;

    pictures.path = path;
    pictures.file = file;

    const bool hadPicture = pictures.picture.isValid();
    const auto dropPictures = [&pictures, hadPicture]
    {
        pictures.drop();
        return hadPicture;
    };

    if (file == juce::File())
        return dropPictures();

    const auto contents = OBRegularFile::read (file, maxPictureBytes);
    if (! contents.ok())
    {
        OBLogger::logWarning ("The background picture " + file.getFullPathName() + " was not read: " + contents.problem);
        return dropPictures();
    }

    const auto digest = juce::MD5 (contents.bytes).getRawChecksumData();
    if (digest == pictures.digest && hadPicture)
        return false;

    // The cache is keyed by the content, so an unchanged picture in another
    // file is not decoded twice.
    juce::int64 key = 0;
    std::memcpy (&key, digest.getData(), sizeof (key));

    auto image = juce::ImageCache::getFromHashCode (key);
    if (! image.isValid())
    {
        image = OBPictureReader::decode (contents.bytes.getData(), contents.bytes.getSize(),
                                         "The background picture " + file.getFullPathName());
        if (image.isValid())
            juce::ImageCache::addImageToCache (image, key);
    }

    if (! image.isValid())
    {
        OBLogger::logWarning ("The background picture " + file.getFullPathName() + " is not a picture that can be read");
        return dropPictures();
    }

    pictures.picture = image;
    pictures.digest = digest;

    // The copies are made before they change: the cached picture stays as read.
    pictures.blurred = image.createCopy();
    applyStackBlur (pictures.blurred, blurRadius);
    ++blurCount;

    pictures.faded = image;
    if (image.getHeight() >= 1 && image.getHeight() < viewHeight)
    {
        pictures.faded = image.createCopy();
        fadeLastRows (pictures.faded);
    }

    return true;
}

int getBlurCount() noexcept
{
    return blurCount.load();
}

//==============================================================================
juce::Rectangle<int> Placement::getFadedArea() const
{
    return { panelX - scroll.x, -scroll.y,
             juce::roundToInt ((float) designWidth * scale), juce::roundToInt ((float) designHeight * scale) };
}

void paint (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& picture,
            const juce::Image& blurred, const juce::Image& faded, const Placement& placement)
{
    if (! picture.isValid() || placement.designWidth <= 0 || placement.designHeight <= 0)
        return;

    if (blurred.isValid())
        g.drawImage (blurred, area.toFloat(), juce::RectanglePlacement::fillDestination);

    if (faded.isValid())
        g.drawImage (faded, placement.getFadedArea().translated (area.getX(), area.getY()).toFloat(),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
}
}
