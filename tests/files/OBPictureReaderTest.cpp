/*
 * Checks that a picture's size is read from its header and held to limits, that oversized or badly
 * broken pictures come back as an invalid image, and that good ones keep their pixels, colours and
 * the way up they were taken. The helpers build the input in memory as byte vectors: some lay down
 * bare headers by hand, others let an encoder make a real file and then patch the size inside it.
 * The bytes go to OBPictureReader directly, or are written to disk and loaded through the preset,
 * library, background and store classes. The tests that use the disk work in a scratch folder of
 * their own, but share the process-wide image cache, and one also writes to the thumbnail folder.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "files/OBPictureReader.h"
#include "instrument_ui/OBPresetPicture.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "library/OBFileBrowserDetail.h"
#include "model/OBPathHelpers.h"
#include "processor/OBLogger.h"
#include "shell/OBMainViewBackground.h"
#include "store/OBStoreProduct.h"
#include "support/OBScratchFolder.h"

#include <cstdio>
#include <initializer_list>
#include <jpeglib.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Only the low 16 bits survive, which put32be relies on when it passes half a value at a time.
    // 60000 is 0xea60, so it becomes ea 60 here and 60 ea in the little-endian version below.
    void put16be (Bytes& b, int v) { b.push_back ((juce::uint8) (v >> 8)); b.push_back ((juce::uint8) v); }
    void put16le (Bytes& b, int v) { b.push_back ((juce::uint8) v); b.push_back ((juce::uint8) (v >> 8)); }
    void put32be (Bytes& b, juce::uint32 v) { put16be (b, (int) (v >> 16)); put16be (b, (int) (v & 0xffff)); }
    void append (Bytes& b, std::initializer_list<int> values) { for (auto v : values) b.push_back ((juce::uint8) v); }
    // The terminating zero is not copied. Where a format wants zeros after its name, as JFIF and
    // Exif do, the caller appends them itself.
    void append (Bytes& b, const char* text) { while (*text != 0) b.push_back ((juce::uint8) *text++); }

    // Headers only, as a hostile file has them: the decoders would allocate
    // the claimed size before they find that no pixels follow.
    Bytes pngClaiming (juce::uint32 width, juce::uint32 height)
    {
        Bytes b;
        append (b, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' });
        // The length counts the chunk's data alone: 4 bytes of width, 4 of height and the 5 single
        // bytes after them. The type and the checksum are not included, which is why the whole
        // chunk takes 25 bytes and the next one starts at byte 33.
        put32be (b, 13);
        append (b, "IHDR");
        put32be (b, width);
        put32be (b, height);
        // Eight bits per channel with colour type 6 (RGBA), then the standard compression and
        // filter methods and no interlacing. The header is valid in itself, so only the size can
        // be a reason to refuse it.
        append (b, { 8, 6, 0, 0, 0 });
        put32be (b, 0);   // the checksum is not what is tested
        put32be (b, 0);
        append (b, "IEND");
        put32be (b, 0xae426082);
        return b;
    }

    // An APP0 segment and fill bytes before the frame, as real files have.
    Bytes jpegClaiming (int width, int height, int frameMarker = 0xc0)
    {
        Bytes b;
        append (b, { 0xff, 0xd8, 0xff, 0xe0 });
        // A JPEG segment length includes its own two bytes: 2 + 4 for the name + 10 below = 16. A
        // reader that hops from segment to segment lands on the fill byte only if this sum is
        // right.
        put16be (b, 16);
        append (b, "JFIF");
        append (b, { 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 });
        // The first 0xff is the fill byte, the second begins the marker. The default 0xc0 is a
        // baseline frame; a test passes 0xc2 to get a progressive one, whose size fields lie in
        // the same place.
        append (b, { 0xff, 0xff, frameMarker });
        put16be (b, 17);
        b.push_back (8);
        // JPEG stores the height before the width, the reverse of PNG and of this function's
        // parameters. Swapping the two lines would go unnoticed with square sizes and show only in
        // cases such as 4000 x 3000.
        put16be (b, height);
        put16be (b, width);
        append (b, { 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 });
        append (b, { 0xff, 0xd9 });
        return b;
    }

    // A logical screen, an extension block, then the first image.
    Bytes gifClaiming (int screenWidth, int screenHeight, int imageWidth, int imageHeight)
    {
        Bytes b;
        append (b, "GIF89a");
        put16le (b, screenWidth);
        put16le (b, screenHeight);
        append (b, { 0x80, 0, 0 });              // a global table of 2 colours
        append (b, { 0, 0, 0, 255, 255, 255 });
        // Both extensions are a label followed by a counted sub-block and a closing 0. A reader
        // has to step over them by those counts, since the first image's size comes only after
        // them.
        append (b, { '!', 0xf9, 4, 0, 0, 0, 0, 0 });
        append (b, { '!', 0xfe, 3, 'a', 'b', 'c', 0 });
        // The image descriptor starts at byte 34: 13 bytes of signature and screen, 6 of colour
        // table, 8 and 7 of extensions. Its position comes before its size, hence the two zeros.
        b.push_back (',');
        put16le (b, 0);
        put16le (b, 0);
        put16le (b, imageWidth);
        put16le (b, imageHeight);
        append (b, { 0, 2, 2, 0x4c, 0x01, 0, ';' });
        return b;
    }


    // Takes the format by rvalue reference so that callers can pass a temporary, whose write
    // method is not const. The picture is one flat RGB colour, which keeps even a strip of 64 x
    // 19200 small once encoded.
    Bytes encoded (juce::ImageFileFormat&& format, int width, int height, juce::Colour colour = juce::Colours::orange)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        const auto* data = static_cast<const juce::uint8*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }

    // The checksum PNG uses, worked out bit by bit without a table. `0u - (crc & 1u)` is all ones
    // when the lowest bit is set and zero otherwise, so the polynomial is mixed in only for a set
    // bit, with no branch.
    juce::uint32 crc32 (const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0xffffffffu;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // A real picture with the size in its header changed: everything else is
    // as the decoders expect, so they go on to allocate the claimed size.
    Bytes realPngClaiming (juce::uint32 width, juce::uint32 height)
    {
        auto b = encoded (juce::PNGImageFormat(), 16, 16);
        Bytes size;
        put32be (size, width);
        put32be (size, height);
        // The width starts at byte 16: 8 of signature, 4 of chunk length and 4 of chunk type come
        // first. Width and height together overwrite bytes 16 to 23.
        std::copy (size.begin(), size.end(), b.begin() + 16);
        Bytes crc;
        // The checksum covers the chunk's type and data but not its length, so it runs over 17
        // bytes from byte 12 and is stored at 12 + 17 = 29. Left stale, it would give a decoder a
        // reason other than the size to reject the file.
        put32be (crc, crc32 (b.data() + 12, 17));
        std::copy (crc.begin(), crc.end(), b.begin() + 29);
        return b;
    }

    Bytes realJpegClaiming (int width, int height)
    {
        auto b = encoded (juce::JPEGImageFormat(), 16, 16);
        // Looks for the baseline frame marker, starting behind the two-byte start marker. The
        // bound `i + 9 < b.size()` keeps the four patched bytes, i + 5 to i + 8, inside the
        // vector. If no marker is found the bytes stay as encoded, and the size expected in the
        // table below would not be met.
        for (size_t i = 2; i + 9 < b.size(); ++i)
            if (b[i] == 0xff && b[i + 1] == 0xc0)
            {
                Bytes size;
                put16be (size, height);
                put16be (size, width);
                // Five bytes separate the marker from the height: the marker's own two, two of
                // segment length and one of sample precision.
                std::copy (size.begin(), size.end(), b.begin() + (long) i + 5);
                break;
            }
        return b;
    }

    OBPictureReader::Size sizeOf (const Bytes& bytes)
    {
        // The `false` makes the stream read the caller's memory without copying it. That is fine
        // here because `bytes` outlives the stream.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return OBPictureReader::readHeaderSize (in);
    }

    // Creates the parent folder first, since the tests name subfolders that do not exist yet.
    // Returning the file lets a caller write it and keep it in one expression.
    juce::File write (const juce::File& file, const Bytes& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
}

//==============================================================================
// What each header claims, and whether that is a size a picture may have.
TEST (OBPictureReader, HeaderSizesAndLimits)
{
    // The sizes are 64-bit because a PNG header can claim 4294967295, which in a 32-bit int would
    // turn into -1 and slip under an upper limit.
    struct Case { const char* what; Bytes bytes; juce::int64 width, height; bool accepted; };
    // The cases sit close to the limits on both sides. 16384 x 4096 is 67,108,864 pixels, exactly
    // 64 x 1024 x 1024, and is accepted; 8193 x 8193 is 67,125,249 and is not. A side of 65535
    // passes while 65536 x 1 fails, although it has few pixels, so the side is limited apart from
    // the area. For a GIF the larger of screen and first image is expected.
    const Case cases[] = {
        { "written PNG",               encoded (juce::PNGImageFormat(), 30, 20), 30, 20, true },
        { "written JPEG",              encoded (juce::JPEGImageFormat(), 30, 20), 30, 20, true },
        { "PNG 60000 x 60000",         pngClaiming (60000, 60000), 60000, 60000, false },
        { "written PNG, header changed", realPngClaiming (70000, 20), 70000, 20, false },
        { "written JPEG, header changed", realJpegClaiming (2000, 60000), 2000, 60000, false }, // above 64 megapixels
        { "PNG 4294967295 wide",       pngClaiming (0xffffffffu, 1), 0xffffffffLL, 1, false },
        { "PNG 16384 x 4096",          pngClaiming (16384, 4096), 16384, 4096, true },    // 64 megapixels
        { "PNG 65536 x 1",             pngClaiming (65536, 1), 65536, 1, false },
        { "PNG film strip 256 x 25856", pngClaiming (256, 25856), 256, 25856, true },   // a knob of 101 frames
        { "PNG 1 x 65535",             pngClaiming (1, 65535), 1, 65535, true },
        { "PNG 8193 x 8193",           pngClaiming (8193, 8193), 8193, 8193, false },     // above 64 megapixels
        { "PNG of width 0",            pngClaiming (0, 10), 0, 10, false },
        { "JPEG 60000 x 60000",        jpegClaiming (60000, 60000), 60000, 60000, false },
        { "progressive JPEG 65535 x 2000", jpegClaiming (65535, 2000, 0xc2), 65535, 2000, false },
        { "JPEG 4000 x 3000",          jpegClaiming (4000, 3000), 4000, 3000, true },
        { "GIF 40 x 30",               gifClaiming (40, 30, 40, 30), 40, 30, true },
        { "GIF screen 60000",          gifClaiming (60000, 60000, 2, 2), 60000, 60000, false },
        { "GIF small screen, first image 60000", gifClaiming (10, 10, 60000, 50000), 60000, 50000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A refused size must still be reported as claimed, not as unknown: the two are different
        // answers, and the message logged on refusal quotes the numbers.
        const auto size = sizeOf (c.bytes);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
        EXPECT_EQ (OBPictureReader::isWithinLimits (size), c.accepted);
    }

    // Not a picture, or one cut short in its header: no size at all.
    const Bytes png = pngClaiming (30, 20), jpeg = jpegClaiming (30, 20);
    // The PNG is cut at byte 20, behind its width but before its height, and the JPEG at byte 26,
    // just before its height. Half a size must not count as a size. The last entry is a JPEG that
    // ends without any frame.
    for (const auto& bytes : { Bytes(), Bytes (png.begin(), png.begin() + 20), Bytes (jpeg.begin(), jpeg.begin() + 26),
                               Bytes { 'B', 'M', 0, 0, 0, 0, 0, 0 }, Bytes { 0xff, 0xd8, 0xff, 0xd9 } })
        EXPECT_FALSE (sizeOf (bytes).isKnown()) << bytes.size() << " bytes";

    // A knob's film strip of a hundred frames and more is decoded whole.
    const auto strip = encoded (juce::PNGImageFormat(), 64, 64 * 300);
    const auto image = OBPictureReader::decode (strip.data(), strip.size(), "A film strip");
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (64, 64 * 300));
}

// A preset's author repaints a knob's film strip while the panel shows it and
// reloads the preset: the panel still holds the old picture, and the new one is
// read all the same (the cache keeps a picture per version of the file).
TEST (OBPictureReader, PictureChangedOnDiskIsReadAgainWhileTheOldOneIsShown)
{
    OBScratchFolder scratch;
    const auto file = write (scratch.file ("Skins/knob.png"), encoded (juce::PNGImageFormat(), 8, 32, juce::Colours::red));
    // Dated ten seconds back so that the first rewrite surely gets a later modification time, even
    // on a file system that counts in whole seconds. Otherwise the new file could carry the same
    // time as the old one.
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (10));
    const auto shown = OBPresetPicture::load (file);
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (shown.getPixelAt (0, 0), juce::Colours::red);

    const std::pair<const char*, Bytes> changes[] = {
        { "same size, new colour", encoded (juce::PNGImageFormat(), 8, 32, juce::Colours::blue) },
        { "more frames", encoded (juce::PNGImageFormat(), 8, 64, juce::Colours::green) },
    };
    for (const auto& [name, bytes] : changes)
    {
        SCOPED_TRACE (name);
        write (file, bytes);
        // Kept in a variable so that the second load can be compared with it. Equality of
        // juce::Image means the same shared pixel data, not equal colours, so a fresh decode of
        // the same file would fail the comparison.
        const auto reread = OBPresetPicture::load (file);
        // Decoded straight from the bytes, past any cache, so the expected picture cannot itself
        // be an old one.
        const auto expected = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
        ASSERT_TRUE (reread.isValid());
        EXPECT_EQ (reread.getBounds(), expected.getBounds());
        EXPECT_EQ (reread.getPixelAt (0, 0), expected.getPixelAt (0, 0));
        // Unchanged, the file is not decoded again.
        EXPECT_TRUE (OBPresetPicture::load (file) == reread);
    }
    EXPECT_EQ (shown.getPixelAt (0, 0), juce::Colours::red) << "the picture on screen stays as it was read";
}

// Every road a picture from outside takes refuses the oversized ones as it
// refuses an unreadable file (an empty picture), and still shows a good one.
TEST (OBPictureReader, EveryCallerRefusesOversizedPictures)
{
    OBScratchFolder scratch;
    const auto good = encoded (juce::PNGImageFormat(), 30, 20);
    // Each format carries its size in a different place: the PNG header chunk, the JPEG frame and,
    // for the GIF, the first image behind a harmless screen of 10 x 10. The PNG and JPEG are
    // otherwise real files, so a decoder would have no other early reason to stop.
    const std::pair<const char*, Bytes> huge[] = {
        { "huge.png", realPngClaiming (60000, 60000) },
        { "huge.jpg", realJpegClaiming (60000, 60000) },
        { "huge.gif", gifClaiming (10, 10, 60000, 60000) },
    };

    // Sends the same bytes down each road in turn and expects one answer from all of them. The
    // trace and the text behind each expectation tell which file and which road disagreed.
    const auto check = [&] (const char* name, const Bytes& bytes, bool shown)
    {
        SCOPED_TRACE (name);
        // Drops the cached pictures nobody holds, so that a road cannot answer with one left from
        // an earlier check.
        juce::ImageCache::releaseUnusedImages();
        const auto file = write (scratch.file (juce::String ("Images/") + name), bytes);

        EXPECT_EQ (OBPictureReader::decode (bytes.data(), bytes.size(), "test").isValid(), shown);
        EXPECT_EQ (OBPresetPicture::load (file).isValid(), shown) << "preset pictures";

        OBDatabaseSampleLibrary library;
        library.coverArtUrl = juce::URL (file);
        EXPECT_EQ (OBFileBrowserDetail::loadCover (library).isValid(), shown) << "library artwork";

        juce::String path;
        juce::File chosen;
        juce::MemoryBlock digest;
        // These start out empty for every file. The background code gets them by reference, so a
        // valid `picture` afterwards can only have come from this update.
        juce::Image picture, faded, blurred;
        OBMainViewBackground::update ({ path, chosen, digest, picture, faded, blurred }, juce::String ("Images/") + name,
                                      scratch.folder, {}, 400);
        EXPECT_EQ (picture.isValid(), shown) << "the main view's background";

        const auto address = juce::String ("https://covers.example.com/") + name;
        getThumbnailFolder().createDirectory();
        // The artwork is laid under the file name the product class derives from the address,
        // before the product is built, so getCoverArt has a local file to find.
        write (getThumbnailFolder().getChildFile (OBStoreProduct::getCoverFileName (address)), bytes);
        OBStoreProduct product ("1", "Title", "", "", "$0", address, "https://store.example.com/1", false, "Publisher",
                                "1", 0, OBVersionNumber ("1.0.0"), OBVersionNumber (""), false);
        EXPECT_EQ (product.getCoverArt().isValid(), shown) << "store artwork";
    };

    // The good picture shows that each road works at all. Without it, a road that never found its
    // file would pass the refusals below for the wrong reason.
    check ("good.png", good, true);
    for (const auto& [name, bytes] : huge)
        check (name, bytes, false);

    // Refused, not merely unreadable: the log says why.
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains (
        "The background picture " + scratch.file ("Images/huge.jpg").getFullPathName() + " claims 60000 x 60000 pixels"));
}

//==============================================================================
// Pictures as they arrive from outside: cut short, damaged, in CMYK. A broken
// one gives no picture (or, for a JPEG cut inside its pixels, the part that
// is there) and never takes the program down; a good one reads as the
// framework's own loader reads it.
TEST (OBPictureReader, BrokenPicturesAreNoPictureAndGoodOnesReadAsBefore)
{
    // Every pixel differs from its neighbours, so a shifted row or swapped channel shows up. The
    // factors keep the values within a byte: 39 * 6 = 234, 29 * 8 = 232 and an alpha of at most 60
    // + 39 * 4 = 216.
    const auto pattern = [] (juce::Image::PixelFormat format)
    {
        juce::Image image (format, 40, 30, true);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 6), (juce::uint8) (y * 8), 200,
                                                      (juce::uint8) (format == juce::Image::ARGB ? 60 + x * 4 : 255)));
        return image;
    };
    // Hides the file-writing helper of the same name within this test: this one encodes a given
    // image and returns the bytes, touching no disk.
    const auto write = [] (juce::ImageFileFormat&& format, const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        const auto* data = static_cast<const juce::uint8*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    };
    const auto png = write (juce::PNGImageFormat(), pattern (juce::Image::ARGB));
    const auto opaquePng = write (juce::PNGImageFormat(), pattern (juce::Image::RGB));
    const auto jpeg = write (juce::JPEGImageFormat(), pattern (juce::Image::RGB));

    const auto decode = [] (const Bytes& bytes)
    {
        return OBPictureReader::decode (bytes.data(), bytes.size(), "test");
    };

    // Good files: the same pixels as the framework's loader gives.
    for (const auto* good : { &png, &opaquePng, &jpeg })
    {
        const auto ours = decode (*good);
        const auto theirs = juce::ImageFileFormat::loadFrom (good->data(), good->size());
        ASSERT_TRUE (ours.isValid());
        // The pixel format is compared as well as the pixels, since an opaque picture returned
        // with an alpha channel could still give equal colours.
        ASSERT_EQ (ours.getFormat(), theirs.getFormat());
        ASSERT_EQ (ours.getBounds(), theirs.getBounds());
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << ", " << y;
    }

    const auto cut = [] (const Bytes& bytes, size_t length) { return Bytes (bytes.begin(), bytes.begin() + (long) length); };
    // Takes the bytes by value, so the good file stays intact for the other cases. The XOR with a
    // nonzero value changes the byte whatever it held.
    const auto flipped = [] (Bytes bytes, size_t at) { bytes[at] ^= 0x5a; return bytes; };
    // Finds the start-of-scan marker, behind which the pixels lie. Inside the compressed pixels a
    // 0xff is followed by a stuffed 0 or a restart marker, so the loop can run to the end without
    // taking pixel data for this marker.
    size_t scan = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            scan = i;
    ASSERT_GT (scan, 0u);

    struct Case { const char* what; Bytes bytes; bool shown; };
    // The cuts are chosen by structure. 45 bytes keep the PNG's signature and header chunk (33)
    // and 12 more; the last 12 bytes of a PNG are its empty end chunk. `scan + 4` keeps the JPEG's
    // scan marker and length but nothing of its contents, while the midpoint of `scan` and the
    // size falls among the pixels.
    const Case cases[] = {
        // Each of these crashed the program or hung it.
        { "PNG cut after its header", cut (png, 45), false },
        { "PNG cut inside its pixels", cut (png, png.size() / 2), false },
        { "PNG without its end", cut (png, png.size() - 12), false },
        { "PNG with a damaged pixel chunk", flipped (png, png.size() / 2), false },
        { "JPEG cut before its pixels", cut (jpeg, scan), false },
        { "JPEG cut just after its header", cut (jpeg, scan + 4), false },
        { "JPEG cut inside its pixels", cut (jpeg, (scan + jpeg.size()) / 2), true },
        { "JPEG with damaged pixels", flipped (jpeg, (scan + jpeg.size()) / 2), true },
    };
    for (const auto& c : cases)
    {
        const auto image = decode (c.bytes);
        EXPECT_EQ (image.isValid(), c.shown) << c.what;
        // A partly read JPEG keeps the full size its header gives, so a layout built on the
        // picture's bounds does not change with the damage.
        if (c.shown)
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (40, 30)) << c.what;
    }
}

// A CMYK JPEG, as print work is saved: the framework's loader could not
// convert it and showed nothing. Inks are stored inverted, as Photoshop
// stores them (the library marks the file as such).
TEST (OBPictureReader, CmykJpegIsShownInItsColours)
{
    jpeg_compress_struct jpeg {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before jpeg_create_compress, which already reports
    // through it.
    jpeg.err = jpeg_std_error (&errors);
    jpeg_create_compress (&jpeg);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // With a null pointer and a size of 0 the library allocates the buffer itself and enlarges it
    // as needed. The caller then owns it and must free it.
    jpeg_mem_dest (&jpeg, &data, &size);
    jpeg.image_width = 16;
    jpeg.image_height = 16;
    jpeg.input_components = 4;
    jpeg.in_color_space = JCS_CMYK;
    // Must follow the input colour space, from which the defaults are derived, and come before the
    // quality, which it would otherwise reset.
    jpeg_set_defaults (&jpeg);
    jpeg_set_quality (&jpeg, 95, TRUE);
    jpeg_start_compress (&jpeg, TRUE);
    // Cyan on the left half, 50 % black on the right (inverted values).
    JSAMPLE row[16 * 4];
    for (int x = 0; x < 16; ++x)
    {
        const bool cyan = x < 8;
        // Inverted, 0 is full ink and 255 is none. Each colour channel comes out as ink * black /
        // 255: the left half gives 0, 255, 255 and the right half 255 * 128 / 255 = 128 in all
        // three. The edge at x = 8 falls on the border of JPEG's 8-pixel blocks, so the halves do
        // not blur into each other.
        const JSAMPLE ink[] = { (JSAMPLE) (cyan ? 0 : 255), 255, 255, (JSAMPLE) (cyan ? 255 : 128) };
        std::copy (ink, ink + 4, row + x * 4);
    }
    JSAMPROW rows[] = { row };
    while (jpeg.next_scanline < jpeg.image_height)
        jpeg_write_scanlines (&jpeg, rows, 1);
    jpeg_finish_compress (&jpeg);
    // The pointer and size are final only once compression has finished. The copy is taken before
    // the buffer is released, which destroying the compressor does not do.
    const Bytes bytes (data, data + size);
    jpeg_destroy_compress (&jpeg);
    std::free (data);

    const auto image = OBPictureReader::decode (bytes.data(), bytes.size(), "test");
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (16, 16));
    // JPEG is lossy, so each channel may be off by up to 8. The points compared lie well inside
    // each half.
    const auto near = [] (juce::Colour c, int r, int g, int b)
    {
        return std::abs (c.getRed() - r) <= 8 && std::abs (c.getGreen() - g) <= 8 && std::abs (c.getBlue() - b) <= 8;
    };
    EXPECT_TRUE (near (image.getPixelAt (2, 8), 0, 255, 255)) << image.getPixelAt (2, 8).toString();
    EXPECT_TRUE (near (image.getPixelAt (13, 8), 128, 128, 128)) << image.getPixelAt (13, 8).toString();
}

//==============================================================================
// A phone stores its photographs as the sensor saw them and says in the Exif
// block how it was held: the picture is shown the way up it was taken. The
// picture is three cells by two (red green blue over yellow white black);
// each case gives the rows as they must be seen.
TEST (OBPictureReader, JpegIsShownTheWayUpThePhoneWasHeld)
{
    // The order must match the letters in `cellNames`, as both are indexed together. Green is
    // spelled out because juce::Colours::green is the darker 0x008000.
    const juce::Colour cellColours[] = { juce::Colours::red, juce::Colour (0xff00ff00), juce::Colours::blue,
                                         juce::Colours::yellow, juce::Colours::white, juce::Colours::black };
    const juce::String cellNames = "RGBYWK";
    // Sixteen pixels is the side of a JPEG coding unit even when colour is stored at half
    // resolution both ways, so no unit spans two cells and the colours stay apart.
    constexpr int cell = 16;
    juce::Image stored (juce::Image::RGB, 3 * cell, 2 * cell, true);
    for (int i = 0; i < 6; ++i)
        stored.clear ({ (i % 3) * cell, (i / 3) * cell, cell, cell }, cellColours[i]);
    juce::JPEGImageFormat writer;
    writer.setQuality (1.0f);
    juce::MemoryOutputStream out;
    ASSERT_TRUE (writer.writeImageToStream (stored, out));
    const auto* written = static_cast<const juce::uint8*> (out.getData());
    const Bytes plain (written, written + out.getDataSize());

    // The Exif block as a camera writes it: a TIFF header in either byte
    // order, then one directory with the maker's name before the tag.
    struct Exif { int orientation; bool little = false; int type = 3, count = 1, directory = 8; };
    // An orientation of 0 leaves the tag out. A nonzero `keep` cuts the block to that many bytes,
    // and the segment length shrinks with it, so the JPEG around it stays well formed and only the
    // Exif data is damaged.
    const auto withExif = [&plain] (const Exif& x, size_t keep = 0)
    {
        Bytes tiff;
        const auto put16 = [&] (int v) { x.little ? put16le (tiff, v) : put16be (tiff, v); };
        // The halves change places as well as the bytes within them: 8 becomes 08 00 00 00 in
        // little-endian order and 00 00 00 08 in big-endian.
        const auto put32 = [&] (juce::uint32 v)
        {
            put16 ((int) (x.little ? v & 0xffff : v >> 16));
            put16 ((int) (x.little ? v >> 16 : v & 0xffff));
        };
        append (tiff, x.little ? "II" : "MM");
        put16 (42);
        // The directory is always written right behind this 8-byte header, so 8 is the one true
        // offset. The values 4000 and 2 in the cases point elsewhere without moving anything.
        put32 ((juce::uint32) x.directory);
        put16 (x.orientation > 0 ? 2 : 1);
        put16 (0x010f); put16 (2); put32 (4); append (tiff, { 'O', 'B', 0, 0 });   // the maker
        if (x.orientation > 0)
        {
            put16 (0x0112); put16 (x.type); put32 ((juce::uint32) x.count);
            // A 16-bit value fills the first two bytes of the four-byte field in either byte
            // order, and the rest is padding. Written with put32, it would land in the last two
            // bytes in big-endian files.
            put16 (x.orientation); put16 (0);
        }
        put32 (0);   // no second directory

        Bytes block;
        append (block, "Exif");
        append (block, { 0, 0 });
        block.insert (block.end(), tiff.begin(), tiff.end());
        if (keep > 0)
            block.resize (keep);

        Bytes file { 0xff, 0xd8, 0xff, 0xe1 };
        // The length counts its own two bytes: a full block of 44 gives 46. The plain file's start
        // marker is skipped further down because the new file already begins with one.
        put16be (file, (int) block.size() + 2);
        file.insert (file.end(), block.begin(), block.end());
        file.insert (file.end(), plain.begin() + 2, plain.end());
        return file;
    };

    struct Case { const char* what; Bytes bytes; const char* shown; };
    // The rows are separated by slashes. For orientation 6 the stored left column, read upwards as
    // Y, R, becomes the top row, giving YR/WG/KB and a picture of 32 x 48. Of the cut blocks, 34
    // bytes end six bytes into the orientation entry, which starts at 28, and 9 bytes end three
    // into the TIFF header.
    const Case cases[] = {
        { "no Exif block",                        plain,                             "RGB/YWK" },
        { "1: as stored",                         withExif ({ 1 }),                  "RGB/YWK" },
        { "2: mirrored",                          withExif ({ 2, true }),            "BGR/KWY" },
        { "3: turned half round",                 withExif ({ 3 }),                  "KWY/BGR" },
        { "4: upside down, mirrored",             withExif ({ 4, true }),            "YWK/RGB" },
        { "5: mirrored across the diagonal",      withExif ({ 5 }),                  "RY/GW/BK" },
        { "6: a quarter clockwise",               withExif ({ 6, true }),            "YR/WG/KB" },
        { "6, big-endian",                        withExif ({ 6 }),                  "YR/WG/KB" },
        { "7: mirrored across the other diagonal", withExif ({ 7, true }),           "KB/WG/YR" },
        { "8: a quarter anticlockwise",           withExif ({ 8 }),                  "BK/GW/RY" },
        // Blocks that say nothing usable leave the picture as stored.
        { "Exif without the tag",                 withExif ({ 0 }),                  "RGB/YWK" },
        { "orientation 9",                        withExif ({ 9 }),                  "RGB/YWK" },
        { "orientation 256",                      withExif ({ 0x100 }),              "RGB/YWK" },
        { "tag of the wrong type",                withExif ({ 6, false, 4 }),        "RGB/YWK" },
        { "tag of count 2",                       withExif ({ 6, false, 3, 2 }),     "RGB/YWK" },
        { "directory past the block's end",       withExif ({ 6, false, 3, 1, 4000 }), "RGB/YWK" },
        { "directory inside the header",          withExif ({ 6, false, 3, 1, 2 }),  "RGB/YWK" },
        { "block cut inside the tag",             withExif ({ 6 }, 34),              "RGB/YWK" },
        { "block cut inside the header",          withExif ({ 6 }, 9),               "RGB/YWK" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = OBPictureReader::decode (c.bytes.data(), c.bytes.size(), "test");
        ASSERT_TRUE (image.isValid());
        const auto rows = juce::StringArray::fromTokens (c.shown, "/", "");
        ASSERT_EQ (image.getBounds().toString(), juce::Rectangle<int> (rows[0].length() * cell, rows.size() * cell).toString());
        juce::String seen;
        for (int y = 0; y < rows.size(); ++y)
        {
            if (y > 0)
                seen << "/";
            for (int x = 0; x < rows[0].length(); ++x)
            {
                // Reads the middle of each cell, 8 pixels from its edges, where compression has
                // the least effect.
                const auto pixel = image.getPixelAt (x * cell + cell / 2, y * cell + cell / 2);
                auto name = juce::String ("?");
                // The six colours differ by 255 in at least one channel, so a tolerance of 40 can
                // match no more than one of them. A pixel that matches none stays "?" and is
                // visible in the failure text.
                for (int i = 0; i < 6; ++i)
                    if (std::abs (pixel.getRed() - cellColours[i].getRed()) < 40 && std::abs (pixel.getGreen() - cellColours[i].getGreen()) < 40
                        && std::abs (pixel.getBlue() - cellColours[i].getBlue()) < 40)
                        name = cellNames.substring (i, i + 1);
                seen << name;
            }
        }
        EXPECT_EQ (seen.toStdString(), c.shown);
    }
}
