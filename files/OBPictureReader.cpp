#include "files/OBPictureReader.h"
#include "files/OBRegularFile.h"
#include "processor/OBLogger.h"

#include <csetjmp>
#include <optional>
#include <cstdio>
#include <png.h>
#include <jpeglib.h>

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

    //==============================================================================
    // The framework's PNG and JPEG loaders hand the system's libpng and
    // libjpeg error handlers that return to the library, which neither
    // library allows: a file cut short or with a damaged chunk crashed the
    // program or hung it (libpng then jumps into a stack frame that is gone,
    // libjpeg goes on with a header it never finished and divides by zero).
    // These decoders leave each library the way its manual asks, by jumping
    // back out of the failed call, and make the same pictures as the
    // framework's loaders from a good file.
    //
    // Nothing with a destructor lives in the frames that a failure jumps over:
    // the pixels (and the picture's pixel access) belong to the caller of the
    // function that sets the jump.

    struct PngPixels
    {
        juce::uint32 width = 0, height = 0;
        bool hasAlpha = false;
        juce::HeapBlock<juce::uint8> data;
        juce::HeapBlock<png_bytep> rows;

        juce::Image toImage() const
        {
            juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, hasAlpha);
            image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
            const bool withAlpha = image.hasAlphaChannel();
            const juce::Image::BitmapData dest (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < (int) height; ++y)
            {
                const juce::uint8* src = rows[y];
                auto* line = dest.getLinePointer (y);
                for (int x = 0; x < (int) width; ++x, src += 4, line += dest.pixelStride)
                {
                    if (withAlpha)
                    {
                        auto* pixel = reinterpret_cast<juce::PixelARGB*> (line);
                        pixel->setARGB (src[3], src[0], src[1], src[2]);
                        pixel->premultiply();
                    }
                    else
                    {
                        reinterpret_cast<juce::PixelRGB*> (line)->setARGB (0, src[0], src[1], src[2]);
                    }
                }
            }
            return image;
        }
    };

    void pngRead (png_structp png, png_bytep data, png_size_t length)
    {
        auto* in = static_cast<juce::InputStream*> (png_get_io_ptr (png));
        if (length > (png_size_t) std::numeric_limits<int>::max() || in->read (data, (int) length) != (int) length)
            png_error (png, "the file ends early");
    }

    void pngFail (png_structp png, png_const_charp)  { png_longjmp (png, 1); }
    void pngWarning (png_structp, png_const_charp)   {}

    // The framework loader's transforms: 8 bits a channel, RGB with alpha.
    bool readPngPixels (png_structp png, png_infop info, juce::InputStream& in, PngPixels& pixels)
    {
        if (setjmp (png_jmpbuf (png)) != 0)
            return false;

        png_set_read_fn (png, &in, pngRead);
        png_read_info (png, info);

        int depth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (png, info, &pixels.width, &pixels.height, &depth, &colourType, &interlace, nullptr, nullptr);
        if (! OBPictureReader::isWithinLimits ({ pixels.width, pixels.height }))
            return false;

        if (depth == 16)
            png_set_strip_16 (png);
        if (colourType == PNG_COLOR_TYPE_PALETTE || depth < 8)
            png_set_expand (png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (png);
        const bool transparent = png_get_valid (png, info, PNG_INFO_tRNS) != 0;
        if (transparent)
            png_set_expand (png);
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling (png);
        png_read_update_info (png, info);

        const size_t stride = (size_t) pixels.width * 4;
        if (png_get_rowbytes (png, info) != stride)
            return false;

        pixels.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparent;
        pixels.data.malloc (stride * pixels.height);
        pixels.rows.malloc (pixels.height);
        if (pixels.data == nullptr || pixels.rows == nullptr)
            return false;
        for (size_t y = 0; y < pixels.height; ++y)
            pixels.rows[y] = pixels.data + stride * y;

        png_read_image (png, pixels.rows);
        png_read_end (png, nullptr);
        return true;
    }

    juce::Image decodePng (juce::InputStream& in)
    {
        auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning);
        if (png == nullptr)
            return {};
        auto* info = png_create_info_struct (png);
        PngPixels pixels;
        const bool read = info != nullptr && readPngPixels (png, info, in, pixels);
        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
        return read ? pixels.toImage() : juce::Image();
    }

    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void jpegFail (j_common_ptr info)            { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1); }
    void jpegMessage (j_common_ptr, int)         {}
    void jpegOutput (j_common_ptr)               {}

    //==============================================================================
    // How a camera or phone held the picture: the orientation tag (0x0112)
    // of the first directory of the Exif block in an APP1 segment, 1 to 8.
    // 1 (and no tag, or a block that cannot be read) is the picture as
    // stored; the others say where its first row and first column belong:
    // 2 mirrored, 3 turned half round, 4 upside down mirrored, 5 mirrored
    // across the diagonal, 6 turned a quarter clockwise, 7 mirrored across
    // the other diagonal, 8 turned a quarter anticlockwise.
    int readExifOrientation (const juce::uint8* block, size_t size)
    {
        // "Exif" and two zero bytes, then a TIFF header: "II" (little-endian)
        // or "MM" (big-endian), 42, and the offset of the first directory.
        if (size < 14 || std::memcmp (block, "Exif\0\0", 6) != 0)
            return 1;
        const auto* tiff = block + 6;
        const auto length = size - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (! little && ! (tiff[0] == 'M' && tiff[1] == 'M'))
            return 1;
        const auto read16 = [little] (const juce::uint8* p) { return little ? littleEndian16 (p) : bigEndian16 (p); };
        const auto read32 = [little] (const juce::uint8* p)
        {
            return little ? (juce::int64) p[0] | ((juce::int64) p[1] << 8) | ((juce::int64) p[2] << 16) | ((juce::int64) p[3] << 24)
                          : bigEndian32 (p);
        };
        if (read16 (tiff + 2) != 42)
            return 1;

        const auto directory = read32 (tiff + 4);
        if (directory < 8 || directory + 2 > (juce::int64) length)
            return 1;
        const int entries = read16 (tiff + directory);
        for (int i = 0; i < entries; ++i)
        {
            const auto entry = directory + 2 + (juce::int64) i * 12;
            if (entry + 12 > (juce::int64) length)
                return 1;
            const auto* e = tiff + entry;
            // A SHORT (type 3) of count 1, held in the entry itself.
            if (read16 (e) == 0x0112)
            {
                const int value = read16 (e + 8);
                return read16 (e + 2) == 3 && read32 (e + 4) == 1 && value >= 1 && value <= 8 ? value : 1;
            }
        }
        return 1;
    }

    int readExifOrientation (const jpeg_decompress_struct& jpeg)
    {
        for (auto* marker = jpeg.marker_list; marker != nullptr; marker = marker->next)
            if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp (marker->data, "Exif\0\0", 6) == 0)
                return readExifOrientation (marker->data, marker->data_length);
        return 1;
    }

    // The picture as it is meant to be seen, for an orientation from
    // readExifOrientation. Turned pictures swap width and height.
    juce::Image orient (const juce::Image& stored, int orientation)
    {
        if (orientation <= 1 || orientation > 8)
            return stored;

        const int w = stored.getWidth(), h = stored.getHeight();
        const bool turned = orientation >= 5;
        juce::Image shown (stored.getFormat(), turned ? h : w, turned ? w : h, false);
        shown.getProperties()->set ("originalImageHadAlpha", stored.getProperties()->getWithDefault ("originalImageHadAlpha", false));

        const juce::Image::BitmapData src (stored, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dest (shown, juce::Image::BitmapData::writeOnly);
        const int bytes = src.pixelStride;
        for (int y = 0; y < dest.height; ++y)
        {
            auto* out = dest.getLinePointer (y);
            for (int x = 0; x < dest.width; ++x, out += dest.pixelStride)
            {
                // The stored pixel that is shown at (x, y).
                int sx = x, sy = y;
                switch (orientation)
                {
                    case 2:  sx = w - 1 - x; sy = y;         break;
                    case 3:  sx = w - 1 - x; sy = h - 1 - y; break;
                    case 4:  sx = x;         sy = h - 1 - y; break;
                    case 5:  sx = y;         sy = x;         break;
                    case 6:  sx = y;         sy = h - 1 - x; break;
                    case 7:  sx = w - 1 - y; sy = h - 1 - x; break;
                    default: sx = w - 1 - y; sy = x;         break;   // 8
                }
                std::memcpy (out, src.getPixelPointer (sx, sy), (size_t) bytes);
            }
        }
        return shown;
    }

    // A file cut short is read up to where it ends (the library makes up
    // the rest), as the framework's loader did. CMYK pictures, which that
    // loader could not convert, are shown too.
    bool readJpegPixels (jpeg_decompress_struct& jpeg, const juce::MemoryBlock& file, juce::Image& image,
                         std::optional<juce::Image::BitmapData>& dest, int& orientation)
    {
        auto& errors = *reinterpret_cast<JpegErrors*> (jpeg.err);
        if (setjmp (errors.jump) != 0)
            return false;

        jpeg_create_decompress (&jpeg);
        jpeg_mem_src (&jpeg, static_cast<const unsigned char*> (file.getData()), (unsigned long) file.getSize());
        jpeg_save_markers (&jpeg, JPEG_APP0 + 1, 0xffff);
        if (jpeg_read_header (&jpeg, TRUE) != JPEG_HEADER_OK)
            return false;
        orientation = readExifOrientation (jpeg);

        const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
        jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        jpeg_calc_output_dimensions (&jpeg);
        if (! OBPictureReader::isWithinLimits ({ jpeg.output_width, jpeg.output_height }))
            return false;

        jpeg_start_decompress (&jpeg);
        const auto width = (int) jpeg.output_width, height = (int) jpeg.output_height;
        auto line = (*jpeg.mem->alloc_sarray) ((j_common_ptr) &jpeg, JPOOL_IMAGE, (JDIMENSION) width * (cmyk ? 4 : 3), 1);

        image = juce::Image (juce::Image::RGB, width, height, false);
        image.getProperties()->set ("originalImageHadAlpha", false);
        const bool withAlpha = image.hasAlphaChannel();
        dest.emplace (image, juce::Image::BitmapData::writeOnly);
        // Photoshop's CMYK files store each ink inverted (it marks them).
        const bool inverted = jpeg.saw_Adobe_marker;

        for (int y = 0; y < height; ++y)
        {
            jpeg_read_scanlines (&jpeg, line, 1);
            const juce::uint8* src = line[0];
            auto* pixel = dest->getLinePointer (y);
            for (int x = 0; x < width; ++x, pixel += dest->pixelStride)
            {
                juce::uint8 r, g, b;
                if (cmyk)
                {
                    const auto ink = [inverted] (int v) { return inverted ? v : 255 - v; };
                    const int k = ink (src[3]);
                    r = (juce::uint8) (ink (src[0]) * k / 255);
                    g = (juce::uint8) (ink (src[1]) * k / 255);
                    b = (juce::uint8) (ink (src[2]) * k / 255);
                    src += 4;
                }
                else
                {
                    r = src[0]; g = src[1]; b = src[2];
                    src += 3;
                }
                if (withAlpha)
                    reinterpret_cast<juce::PixelARGB*> (pixel)->setARGB (0xff, r, g, b);
                else
                    reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (0xff, r, g, b);
            }
        }

        jpeg_finish_decompress (&jpeg);
        return true;
    }

    juce::Image decodeJpeg (juce::InputStream& in)
    {
        juce::MemoryBlock file;
        in.readIntoMemoryBlock (file);

        jpeg_decompress_struct jpeg {};
        JpegErrors errors {};
        jpeg.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegMessage;
        errors.manager.output_message = jpegOutput;

        juce::Image image;
        std::optional<juce::Image::BitmapData> pixels; // written through while reading
        int orientation = 1;
        const bool read = readJpegPixels (jpeg, file, image, pixels, orientation);
        pixels.reset();
        jpeg_destroy_decompress (&jpeg);
        return read ? orient (image, orientation) : juce::Image();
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

    juce::uint8 signature[2] {};
    if (! in.setPosition (start) || ! readBytes (in, signature, 2) || ! in.setPosition (start))
        return {};
    if (signature[0] == 0x89)
        return decodePng (in);
    if (signature[0] == 0xff)
        return decodeJpeg (in);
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
    // Keyed by the file as it stands on the disk: a picture that a panel still
    // holds keeps its entry alive, so a key of the path alone would hand a
    // preset reloaded after its picture was changed the old picture for good.
    const auto key = (file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds())
                      + "|" + juce::String (file.getSize())).hashCode64();
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    auto image = load (file);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);
    return image;
}
}
