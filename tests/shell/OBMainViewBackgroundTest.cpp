/*
 * Checks the main view's background picture at each stage: blurring, fading, finding and loading
 * the file, and painting. Small helpers make images from a value function, write them to disk and
 * copy them into plain integer arrays, so that results can be compared exactly with a slow
 * reference blur or with the picture as loaded. The loading tests pass a Members object by
 * reference to bg::update and look at what each call left in it, so the order of calls within a
 * test matters. Blurs are counted as the difference of a running counter. The paint test needs no
 * files and probes three pixels.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "shell/OBMainViewBackground.h"
#include "support/OBScratchFolder.h"

#include <sys/stat.h>
#include <filesystem>
#include <vector>

namespace bg = OBMainViewBackground;

namespace
{
    // The bytes of a picture, row by row without padding, pixelStride bytes a
    // pixel in the framework's memory order.
    struct Bytes
    {
        int width = 0, height = 0, channels = 0;
        std::vector<int> values;

        // In a picture 7 wide with 4 channels, at (2, 1, 0) is index (1 * 7 + 2) * 4 = 36. There
        // is no range check, so values must already hold width * height * channels entries.
        int& at (int x, int y, int c) { return values[(size_t) ((y * width + x) * channels + c)]; }
        int at (int x, int y, int c) const { return values[(size_t) ((y * width + x) * channels + c)]; }
    };

    // A format other than ARGB and RGB counts as one channel.
    int channelsOf (juce::Image::PixelFormat format)
    {
        return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 1;
    }

    Bytes read (const juce::Image& image)
    {
        Bytes b { image.getWidth(), image.getHeight(), channelsOf (image.getFormat()), {} };
        b.values.resize ((size_t) (b.width * b.height * b.channels));
        // Pixels are fetched through the pixel pointer because image rows may be padded. The
        // padding never reaches the copy, so two copies can be compared as whole vectors.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                for (int c = 0; c < b.channels; ++c)
                    b.at (x, y, c) = data.getPixelPointer (x, y)[c];
        return b;
    }

    // Calls value once per channel, row by row, so a seeded generator gives the same picture on
    // each run. The result is cast to a byte and would wrap outside 0 to 255. For ARGB, value sets
    // the alpha too, and the colours are stored as given, without being multiplied by it.
    juce::Image make (juce::Image::PixelFormat format, int width, int height,
                      const std::function<int (int x, int y, int c)>& value)
    {
        juce::Image image (format, width, height, true, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        const int channels = channelsOf (format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    data.getPixelPointer (x, y)[c] = (juce::uint8) value (x, y, c);
        return image;
    }

    // The blur written out plainly: each value is the direct weighted sum of
    // the 2r + 1 values around it (weights 1 .. r + 1 .. 1, edges repeated),
    // times the multiplier, shifted; rows first, then columns of the result.
    Bytes referenceBlur (Bytes in, int radius, int multiplier, int shift)
    {
        // Reads from src and writes to a copy, so a value already blurred never enters a
        // neighbour's sum. The fraction is dropped once per pass, so swapping the two passes could
        // change a result by rounding.
        const auto pass = [&] (const Bytes& src, bool alongRows)
        {
            Bytes out = src;
            const int length = alongRows ? src.width : src.height;
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x)
                    for (int c = 0; c < src.channels; ++c)
                    {
                        juce::uint64 sum = 0;
                        for (int k = -radius; k <= radius; ++k)
                        {
                            // At x = 0 with radius 2, k = -2, -1 and 0 read index 0, so the edge
                            // value gets weight 1 + 2 + 3 = 6 out of 9. With a length of 1, each k
                            // reads index 0.
                            const int i = juce::jlimit (0, length - 1, (alongRows ? x : y) + k);
                            sum += (juce::uint64) (radius + 1 - std::abs (k))
                                   * (juce::uint64) (alongRows ? src.at (i, y, c) : src.at (x, i, c));
                        }
                        // The weights add up to (radius + 1) squared, and the multiplier with the
                        // shift stands in for dividing by that. At radius 100 a flat 255 gives
                        // 10201 * 255 * 412 = 1071717060, and shifting by 22 leaves 255.
                        out.at (x, y, c) = (int) ((sum * (juce::uint64) multiplier) >> shift);
                    }
            return out;
        };
        return pass (pass (in, true), false);
    }

    juce::File writePicture (const juce::File& file, const juce::Image& image)
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream opens an existing file at its end, so an old picture has to go first or
        // the new one would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (file.hasFileExtension ("jpg"))
        {
            juce::JPEGImageFormat jpeg;
            // JPEG is lossy, so a test that compares pixels has to start from the file as loaded,
            // not from the image handed in here.
            jpeg.setQuality (0.9f);
            jpeg.writeImageToStream (image, out);
        }
        else
        {
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        // The stream writes out its buffer when it is destroyed on return, so the caller can open
        // the file at once.
        return file;
    }

    // A picture with some structure, so that a blur or a fade shows.
    juce::Image stripes (juce::Image::PixelFormat format, int width, int height, int seed = 0)
    {
        return make (format, width, height, [seed, format] (int x, int y, int c)
        {
            // Cells of 4 x 3 pixels alternate between 220 and 40, and an odd seed swaps the two,
            // which gives other content at the same size. The channel term makes the colours
            // differ; the lowest value is 40 - 2 * 17 = 6, so nothing wraps in the cast to a byte.
            const int value = ((x / 4 + y / 3 + seed) % 2 == 0 ? 220 : 40) - c * 17;
            // With an opaque alpha the premultiplied colours equal the plain ones, so a PNG gives
            // them back exactly.
            return format == juce::Image::ARGB && c == 3 ? 255 : value;
        });
    }

    // The main view's members, for update().
    struct Members
    {
        juce::String path;
        juce::File file;
        juce::MemoryBlock digest;
        juce::Image picture, faded, blurred;

        // The result refers to these members, so update() changes them in place.
        bg::Pictures refs() { return { path, file, digest, picture, faded, blurred }; }
        // Looks at the three images only; path, file and digest may still hold something.
        bool hasNone() const { return ! picture.isValid() && ! faded.isValid() && ! blurred.isValid(); }
    };
}

//==============================================================================
TEST (OBMainViewBackground, StackBlurMatchesThePlainWeightedSumOnEveryChannel)
{
    // The reference blur below takes its multiplier and shift from the same functions as the
    // tested blur, so a wrong entry would not show in that comparison. Fixed numbers are therefore
    // checked first.
    ASSERT_EQ (bg::getBlurMultiplier (100), 412);
    ASSERT_EQ (bg::getBlurShift (100), 22);
    // A few entries of the published tables.
    for (auto [radius, multiplier, shift] : { std::tuple { 1, 512, 11 }, { 2, 456, 12 }, { 4, 328, 13 },
                                              { 22, 496, 18 }, { 30, 273, 18 }, { 254, 259, 24 } })
    {
        EXPECT_EQ (bg::getBlurMultiplier (radius), multiplier) << radius;
        EXPECT_EQ (bg::getBlurShift (radius), shift) << radius;
    }

    // The fixed seed makes the noise, and so a failure, repeatable.
    juce::Random random (38);
    const auto noise = [&random] (int, int, int) { return random.nextInt (256); };

    // The cases mix radii larger than the picture, one smaller than it, and pictures one pixel
    // wide or high, where a whole pass reads a single repeated value.
    struct Case { juce::Image::PixelFormat format; int width, height, radius; };
    for (const auto& c : { Case { juce::Image::ARGB, 7, 5, 100 }, Case { juce::Image::RGB, 9, 4, 100 },
                           Case { juce::Image::SingleChannel, 6, 6, 100 }, Case { juce::Image::ARGB, 23, 17, 3 },
                           Case { juce::Image::RGB, 1, 12, 5 }, Case { juce::Image::SingleChannel, 30, 1, 2 } })
    {
        auto image = make (c.format, c.width, c.height, noise);
        // The blur works in place, so the expected values must be computed before it runs.
        const auto expected = referenceBlur (read (image), c.radius, bg::getBlurMultiplier (c.radius),
                                             bg::getBlurShift (c.radius));
        bg::applyStackBlur (image, c.radius);
        EXPECT_EQ (read (image).values, expected.values)
            << c.width << "x" << c.height << " with " << channelsOf (c.format) << " channels, radius " << c.radius;
    }
}

TEST (OBMainViewBackground, StackBlurKeepsAConstantPictureAndSpreadsAnImpulseSymmetrically)
{
    // Truncation must not darken a flat picture, which holds because the multiplier is slightly
    // above the exact inverse of the weights. At radius 100, level 1 gives 10201 * 412 = 4202812,
    // just over 2^22 = 4194304, so the shift still yields 1.
    for (const int level : { 0, 1, 128, 254, 255 })
    {
        auto flat = make (juce::Image::ARGB, 12, 9, [level] (int, int, int) { return level; });
        bg::applyStackBlur (flat, 100);
        for (const int v : read (flat).values)
            ASSERT_EQ (v, level);
    }

    // With radius 2 the table gives 456 and 12. The row pass turns 255 into 255 * 3 * 456 >> 12 =
    // 85 at the centre and 56 beside it; the column pass then leaves 28 at (7, 7) and 18 at (6,
    // 7).
    auto impulse = make (juce::Image::SingleChannel, 15, 15, [] (int x, int y, int) { return x == 7 && y == 7 ? 255 : 0; });
    bg::applyStackBlur (impulse, 2);
    const auto out = read (impulse);
    EXPECT_GT (out.at (7, 7, 0), out.at (6, 7, 0));
    EXPECT_GT (out.at (6, 7, 0), 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
        {
            EXPECT_EQ (out.at (x, y, 0), out.at (14 - x, y, 0)) << x << "," << y;
            // Swapping x and y must agree although rows are rounded before columns: (6, 7) is 56 *
            // 3 * 456 >> 12 = 18 and (7, 6) is 85 * 2 * 456 >> 12 = 18.
            EXPECT_EQ (out.at (x, y, 0), out.at (y, x, 0)) << x << "," << y;
            if (std::abs (x - 7) > 2 || std::abs (y - 7) > 2)
                EXPECT_EQ (out.at (x, y, 0), 0) << x << "," << y;
        }
}

TEST (OBMainViewBackground, FadeScalesOnlyTheLastRowsOfThePictureOnEveryChannel)
{
    // 300 rows: the last 200 fade; 50 rows: all 50 fade, and nothing beyond
    // the picture is written (the sanitizer build checks the memory).
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        for (const int height : { 300, 50, 1 })
        {
            // Values run from 255 down to 135, so a scaled row cannot be mistaken for an untouched
            // one by being zero already.
            auto image = make (format, 5, height, [] (int x, int y, int c) { return 255 - ((x + y + c) % 7) * 20; });
            const auto before = read (image);
            bg::fadeLastRows (image);
            const auto after = read (image);

            for (int y = 0; y < height; ++y)
            {
                const int fromBottom = height - y;   // 1 for the last row
                for (int x = 0; x < 5; ++x)
                    for (int c = 0; c < before.channels; ++c)
                    {
                        // The product is taken before the division, which drops the fraction. In
                        // 300 rows, row 100 is 200 from the bottom and keeps its value, and the
                        // last row turns 255 into 1. In 50 rows the fade starts at a quarter: 255
                        // * 50 / 200 = 63.
                        const int expected = fromBottom > 200 ? before.at (x, y, c)
                                                              : before.at (x, y, c) * fromBottom / 200;
                        ASSERT_EQ (after.at (x, y, c), expected)
                            << "height " << height << ", row " << y << ", channel " << c << " of " << before.channels;
                    }
            }
        }
}

//==============================================================================
TEST (OBMainViewBackground, UpdateBlursOnlyWhenThePictureFileChanges)
{
    OBScratchFolder scratch;
    const auto presetA = scratch.makeFolder ("a");
    const auto presetB = scratch.makeFolder ("b");
    const auto presetC = scratch.makeFolder ("c");
    const auto library = scratch.makeFolder ("library");
    // Three of the files get identical content under different folders or names; presetC differs
    // through the seed, and the library picture in size and format.
    writePicture (presetA.getChildFile ("Images/bg.png"), stripes (juce::Image::ARGB, 40, 30));
    writePicture (presetB.getChildFile ("Images/bg.png"), stripes (juce::Image::ARGB, 40, 30));
    writePicture (presetB.getChildFile ("Images/same.png"), stripes (juce::Image::ARGB, 40, 30));
    writePicture (presetC.getChildFile ("Images/bg.png"), stripes (juce::Image::ARGB, 40, 30, 1));
    writePicture (library.getChildFile ("Images/only-here.png"), stripes (juce::Image::RGB, 20, 10));

    Members m;
    // The counter belongs to the background code, not to this test, so only differences from this
    // starting value count.
    int blurs = bg::getBlurCount();
    const auto update = [&m, &blurs] (const juce::String& path, const juce::File& presetFolder, const juce::File& libraryFolder)
    {
        // The height of 400 is far above these pictures, so each one is lower than the view.
        bg::update (m.refs(), path, presetFolder, libraryFolder, 400);
        const int added = bg::getBlurCount() - blurs;
        blurs = bg::getBlurCount();
        return added;
    };

    EXPECT_EQ (update ("Images/bg.png", presetA, library), 1);
    EXPECT_TRUE (m.picture.isValid());
    EXPECT_EQ (m.file, presetA.getChildFile ("Images/bg.png"));

    EXPECT_EQ (update ("Images/bg.png", presetA, library), 0) << "the same file again";
    EXPECT_EQ (update ("Images/bg.png", presetB, library), 0) << "the same content in another preset's folder";
    // The blur is spared, yet the remembered file still moves on to the new folder.
    EXPECT_EQ (m.file, presetB.getChildFile ("Images/bg.png"));
    EXPECT_EQ (update ("Images\\same.png", presetB, library), 0) << "another name, the same content";

    EXPECT_EQ (update ("Images/bg.png", presetC, library), 1) << "other content";
    EXPECT_EQ (update ("Images/only-here.png", presetC, library), 1);
    EXPECT_EQ (m.file, library.getChildFile ("Images/only-here.png")) << "missing next to the preset, found in the library";
    EXPECT_EQ (m.picture.getWidth(), 20);

    // A path that leads to no file drops the three images rather than keeping the last picture.
    EXPECT_EQ (update ("Images/missing.png", presetC, library), 0);
    EXPECT_TRUE (m.hasNone());
    EXPECT_EQ (update ("Images/bg.png", presetC, library), 1) << "after a drop the picture is read again";
    EXPECT_EQ (update ("", presetC, library), 0);
    EXPECT_TRUE (m.hasNone());

    EXPECT_EQ (update ("Images", presetA, juce::File()), 0) << "a folder is no picture";
    EXPECT_TRUE (m.hasNone());
    EXPECT_EQ (update (presetA.getChildFile ("Images/bg.png").getFullPathName(), juce::File(), juce::File()), 1)
        << "an absolute path stands as it is";
}

TEST (OBMainViewBackground, UpdateLeavesTheCachedPictureUntouchedAndFadesOnlyAPictureLowerThanTheView)
{
    OBScratchFolder scratch;
    const auto png = writePicture (scratch.file ("bg.png"), stripes (juce::Image::ARGB, 64, 48));
    const auto jpeg = writePicture (scratch.file ("bg.jpg"), stripes (juce::Image::RGB, 64, 48, 1));

    for (const auto& file : { png, jpeg })
    {
        // Cached pictures that nothing else holds are dropped here. loadFrom on the next line goes
        // round the cache, so asRead shares no pixels with what update() loads.
        juce::ImageCache::releaseUnusedImages();
        const auto asRead = read (juce::ImageFileFormat::loadFrom (file));

        Members lower;
        // The picture is 48 rows high, so a view height of 49 is the smallest that makes it fade,
        // and 48 below is the largest that does not.
        ASSERT_TRUE (bg::update (lower.refs(), file.getFileName(), scratch.folder, {}, 49));
        EXPECT_EQ (read (lower.picture).values, asRead.values) << "the loaded picture is as read";
        EXPECT_NE (read (lower.blurred).values, asRead.values);
        const auto faded = read (lower.faded);
        // Row 0 is 48 rows from the bottom, row 47 is the last with 1, and row 20 has 48 - 20 =
        // 28.
        EXPECT_EQ (faded.at (5, 0, 0), asRead.at (5, 0, 0) * 48 / 200);
        EXPECT_EQ (faded.at (5, 47, 1), asRead.at (5, 47, 1) * 1 / 200);
        EXPECT_EQ (faded.at (9, 20, 2), asRead.at (9, 20, 2) * 28 / 200) << "every colour of an RGB picture";

        // A second view takes the picture from the cache: still as read.
        Members asTall;
        ASSERT_TRUE (bg::update (asTall.refs(), file.getFileName(), scratch.folder, {}, 48));
        // Comparing two images with == asks whether they share the same pixel data, not whether
        // the values match. Because the pixels are shared, fading or blurring in place would show
        // in another view's picture.
        EXPECT_TRUE (asTall.picture == lower.picture) << "shared through the image cache";
        EXPECT_EQ (read (asTall.picture).values, asRead.values);
        EXPECT_TRUE (asTall.faded == asTall.picture) << "a picture as tall as the view is not faded";
    }
}

TEST (OBMainViewBackground, UpdateRefusesDevicesPipesAndOversizeFiles)
{
    OBScratchFolder scratch;
    const auto good = writePicture (scratch.file ("good.png"), stripes (juce::Image::ARGB, 8, 8));
    const auto fifo = scratch.file ("pipe.png");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto large = scratch.file ("large.png");
    ASSERT_TRUE (good.copyFileTo (large));
    // The file still begins with a complete PNG and is only lengthened, so its size is the one
    // reason to refuse it.
    std::filesystem::resize_file (large.getFullPathName().toStdString(), (std::uintmax_t) bg::maxPictureBytes + 1);
    const auto text = scratch.write ("text.png", "no picture");

    for (const auto& path : { juce::String ("/dev/zero"), fifo.getFullPathName(), juce::String ("pipe.png"),
                              large.getFileName(), text.getFileName() })
    {
        Members m;
        // A good picture is loaded first, so that the empty images afterwards prove that the
        // refused path dropped them.
        ASSERT_TRUE (bg::update (m.refs(), good.getFileName(), scratch.folder, {}, 100));
        ASSERT_TRUE (m.picture.isValid());

        // The pipe has no writer: opening it for a read would wait forever.
        EXPECT_TRUE (bg::update (m.refs(), path, scratch.folder, {}, 100)) << path;
        // update() returns true here although it loaded nothing; the refusal shows in the missing
        // images.
        EXPECT_TRUE (m.hasNone()) << path;
    }

    // A picture exactly at the cap is still read.
    Members m;
    std::filesystem::resize_file (large.getFullPathName().toStdString(), (std::uintmax_t) bg::maxPictureBytes);
    EXPECT_TRUE (bg::update (m.refs(), large.getFileName(), scratch.folder, {}, 100));
    EXPECT_TRUE (m.picture.isValid());
}

// A `bgImage` from a preset made on Windows: either separator, and another
// letter case when exactly one file matches; the preset folder first.
TEST (OBMainViewBackground, FindPictureTakesEitherSeparatorAndAnotherLetterCase)
{
    OBScratchFolder scratch;
    const auto presets = scratch.makeFolder ("Presets");
    const auto library = scratch.makeFolder ("Library");
    const auto mine = scratch.write ("Presets/Images/Back.png");
    const auto theirs = scratch.write ("Library/Art/Back.png");
    // These two names differ only in case, so they need a file system that tells them apart. A
    // path that matches neither exactly is ambiguous and finds nothing.
    scratch.write ("Library/Twins/a.png");
    scratch.write ("Library/Twins/A.png");

    struct Case { const char* path; juce::File expected; };
    const Case cases[] = {
        { "Images\\Back.png",  mine },
        { "images\\BACK.PNG",  mine },
        { "Art/back.png",      theirs },
        { "twins\\a.PNG",      {} },
        { "Images\\Gone.png",  {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bg::findPicture (c.path, presets, library), c.expected) << c.path;
}

TEST (OBMainViewBackground, PaintDrawsTheBlurredPictureOverTheAreaAndTheFadedOneAtThePanel)
{
    // A 4 x 2 blurred picture stretched over an 8 x 8 area keeps its aspect
    // and is cropped at the sides; the faded picture sits at the placement.
    const auto blurred = make (juce::Image::ARGB, 4, 2, [] (int, int, int c) { return c == 1 || c == 3 ? 255 : 0; });
    const auto faded = make (juce::Image::ARGB, 2, 2, [] (int, int, int c) { return c == 0 || c == 3 ? 255 : 0; });
    // The area is filled with this colour before painting, so finding it again means that nothing
    // was drawn there.
    constexpr juce::uint32 none = 0xff102030, green = 0xff00ff00, blue = 0xff0000ff;

    struct Case { const char* what; bool picture; bg::Placement placement; juce::uint32 at00, at66, at33; };
    const bg::Placement twoByTwoAt3 { 5, { 2, -3 }, 2, 2, 1.0f };
    // Without a valid picture nothing is painted, even though the blurred and faded images are
    // valid. A width of 0 also suppresses both. In the first drawn case the faded picture is 2 x
    // 2, so it covers (3, 3) without reaching the other probes; 4 x 4 at scale 2 covers the full 8
    // x 8 area.
    for (const auto& c : { Case { "no picture", false, twoByTwoAt3, none, none, none },
                           Case { "panel at 5 scrolled by 2,-3", true, twoByTwoAt3, green, green, blue },
                           Case { "no design width", true, bg::Placement { 0, {}, 0, 375, 1.0f }, none, none, none },
                           Case { "scaled by 2", true, bg::Placement { 0, {}, 4, 4, 2.0f }, blue, blue, blue } })
    {
        juce::Image out (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
        {
            juce::Graphics g (out);
            g.fillAll (juce::Colour (none));
            // Nearest-pixel sampling avoids blended colours, so the probes can be compared
            // exactly.
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            bg::paint (g, out.getBounds(), c.picture ? blurred : juce::Image(), blurred, faded, c.placement);
        }
        EXPECT_EQ (out.getPixelAt (0, 0).getARGB(), c.at00) << c.what;
        EXPECT_EQ (out.getPixelAt (6, 6).getARGB(), c.at66) << c.what;
        EXPECT_EQ (out.getPixelAt (3, 3).getARGB(), c.at33) << c.what;
    }
}
