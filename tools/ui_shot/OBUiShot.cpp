/*
 * Turns a command line into a PNG picture of a user-interface component, or into a verdict on how
 * far two PNG files differ. Scenes and commands gather in two lists filled by registrations, so
 * they must be registered before run() looks them up. For a scene, the arguments become Options,
 * the scene's maker builds a component, and the component is laid out, snapshotted and written to
 * disk. For a comparison, both files are read into one pixel format and then compared pixel by
 * pixel. Failures travel up as an invalid image or a failed Result, and the outer functions turn
 * them into error text and an exit code.
 */
#include "OBUiShot.h"

#include "files/OBPictureReader.h"
#include "instrument_ui/OBLookAndFeel.h"
#include "shell/OBEmbeddedFonts.h"

#include <algorithm>
#include <iostream>

namespace OBUiShot
{
namespace
{
    std::vector<Scene>& scenes()
    {
        // A local static is built on first use, so a static SceneRegistration in another source
        // file can add to the list whatever order the files are initialised in. A namespace-level
        // vector might not exist yet at that moment.
        static std::vector<Scene> list;
        return list;
    }

    std::vector<Command>& commands()
    {
        static std::vector<Command> list;
        return list;
    }

    // Accepts "400x300" or "400X300". On false the two outputs may already have been overwritten:
    // "0x300" stores 0 and 300 before the range test rejects it.
    bool parseSize (const juce::String& text, int& width, int& height)
    {
        const auto parts = juce::StringArray::fromTokens (text.toLowerCase(), "x", {});
        // containsOnly() is true for an empty string, so the isEmpty() tests are what reject
        // "x300" and "400x".
        if (parts.size() != 2 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789")
            || parts[0].isEmpty() || parts[1].isEmpty())
            return false;

        width = parts[0].getIntValue();
        height = parts[1].getIntValue();
        return width > 0 && height > 0 && width <= maximumPictureSide && height <= maximumPictureSide;
    }

    void printUsage()
    {
        std::cout << "usage:\n"
                     "  ob-ui-shot NAME --size WxH --out OUT.png [--scale S]\n"
                     "  ob-ui-shot --compare A.png B.png [--tolerance N] [--diff DIFF.png]\n"
                     "  ob-ui-shot --list\n";
        for (const auto& command : getCommands())
            std::cout << "  ob-ui-shot " << command.key << " " << command.usage << "\n";
        std::cout << "scenes:\n";
        for (const auto& scene : getScenes())
            std::cout << "  " << scene.name << " (" << scene.defaultWidth << "x" << scene.defaultHeight << "): "
                      << scene.summary << "\n";
    }

    // Exit codes: 0 when the pictures match within the tolerance, 1 when they differ in pixels or
    // size, 2 for bad arguments or an unreadable file.
    int runCompare (const juce::StringArray& args)
    {
        juce::StringArray files;
        int tolerance = 0;
        juce::File diffFile;

        for (int i = 0; i < args.size(); ++i)
        {
            // An option without its value, or a tolerance with anything but digits such as "-1",
            // fails this condition and ends in the last branch, which reports it as incomplete.
            // The ++i consumes the value so that it is not taken for a file name.
            if (args[i] == "--tolerance" && i + 1 < args.size() && args[i + 1].containsOnly ("0123456789"))
                tolerance = args[++i].getIntValue();
            else if (args[i] == "--diff" && i + 1 < args.size())
                diffFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (! args[i].startsWith ("--"))
                files.add (args[i]);
            else
            {
                std::cerr << "ob-ui-shot: unknown or incomplete option " << args[i] << "\n";
                return 2;
            }
        }

        if (files.size() != 2)
        {
            std::cerr << "ob-ui-shot: --compare needs two PNG files\n";
            return 2;
        }

        // getChildFile() keeps an absolute path as it is and resolves any other against the
        // working directory.
        const auto fileA = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
        const auto fileB = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
        const auto a = readPng (fileA);
        const auto b = readPng (fileB);
        for (auto [image, file] : { std::pair { &a, &fileA }, std::pair { &b, &fileB } })
            if (! image->isValid())
            {
                std::cerr << "ob-ui-shot: cannot read " << file->getFullPathName() << " as a PNG\n";
                return 2;
            }

        // The order matters for the diff picture: the second file is the reference that appears
        // greyed out.
        const auto comparison = compareImages (a, b, tolerance);
        std::cout << comparison.describe() << "\n";

        // Without --diff the picture goes beside the first file: shots/a.png gives
        // shots/a.diff.png.
        if (diffFile == juce::File())
            diffFile = fileA.getSiblingFile (fileA.getFileNameWithoutExtension() + ".diff.png");

        // Pictures of different sizes have no diff image, and matching ones have nothing to show,
        // so neither writes a file.
        if (comparison.diff.isValid() && comparison.differingPixels > 0)
        {
            // A diff that cannot be written is only reported; the exit code still tells the result
            // of the comparison.
            if (const auto written = writePng (comparison.diff, diffFile); written.failed())
                std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            else
                std::cout << "diff: " << diffFile.getFullPathName() << "\n";
        }

        // sizesMatch has to be tested as well, because differingPixels stays 0 when the sizes
        // differ and nothing was compared.
        return comparison.sizesMatch && comparison.differingPixels == 0 ? 0 : 1;
    }

    // Returns 2 for arguments it cannot use and 1 when no picture could be made or written.
    int runScene (const Scene& scene, const juce::StringArray& args)
    {
        Options options;
        juce::StringArray rest;
        if (const auto parsed = parseOptions (args, options, rest); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
            return 2;
        }

        // A scene has no options of its own, so whatever parseOptions() left over is an error
        // here.
        if (! rest.isEmpty())
        {
            std::cerr << "ob-ui-shot: unexpected argument " << rest[0] << "\n";
            return 2;
        }

        if (options.out == juce::File())
        {
            std::cerr << "ob-ui-shot: --out OUT.png is required\n";
            return 2;
        }

        // The result is not checked here: writePng() refuses an invalid image, so a failed render
        // also ends in the error branch below.
        const auto image = renderScene (scene.name, options.width, options.height, options.scale);
        if (const auto written = writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }

        std::cout << options.out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        return 0;
    }
}

void addScene (Scene scene)
{
    scenes().push_back (std::move (scene));
}

void addCommand (Command command)
{
    commands().push_back (std::move (command));
}

// The first match in registration order wins, as addScene() does not look for duplicates. The
// pointer leads into the list and may dangle once another scene is added.
const Scene* findScene (const juce::String& name)
{
    for (const auto& scene : scenes())
        if (scene.name == name)
            return &scene;
    return nullptr;
}

const Command* findCommand (const juce::String& key)
{
    for (const auto& command : commands())
        if (command.key == key)
            return &command;
    return nullptr;
}

std::vector<Scene> getScenes()
{
    // Sorts a copy, so the registration order that findScene() relies on and the pointers it gave
    // out stay as they were.
    auto list = scenes();
    std::sort (list.begin(), list.end(), [] (const Scene& a, const Scene& b) { return a.name < b.name; });
    return list;
}

std::vector<Command> getCommands()
{
    auto list = commands();
    std::sort (list.begin(), list.end(), [] (const Command& a, const Command& b) { return a.key < b.key; });
    return list;
}

// Each step runs only while the ones before it succeeded, so the first error is the one printed.
bool parseRenderOrWindowOptions (const juce::StringArray& args, Options& options,
                                 const std::function<juce::Result (const juce::StringArray& rest)>& parseRest,
                                 const std::function<bool()>& wantsWindow,
                                 const juce::String& command, const juce::String& usage)
{
    juce::StringArray rest;
    auto result = parseOptions (args, options, rest);
    if (result.wasOk())
        result = parseRest (rest);
    // wantsWindow() is asked only after parseRest() has run, since the answer may depend on the
    // command's own options.
    if (result.wasOk() && ! wantsWindow() && options.out == juce::File())
        result = juce::Result::fail ("--out is needed (or --window)");
    if (result.wasOk())
        return true;

    std::cerr << "ob-ui-shot: " << result.getErrorMessage() << "\nusage: ob-ui-shot " << command << " " << usage << "\n";
    return false;
}

// Values read before a failure stay in options, and a repeated option overwrites the earlier one.
// Unknown options are no error here; the caller decides about rest.
juce::Result parseOptions (const juce::StringArray& args, Options& options, juce::StringArray& rest)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (arg == "--size")
        {
            if (! hasValue || ! parseSize (args[i + 1], options.width, options.height))
                return juce::Result::fail ("--size needs WxH, for example 400x300");
            ++i;
        }
        else if (arg == "--scale")
        {
            // Text that is not a number reads as 0 and is rejected by the range test. That test is
            // written as a negated "in range" so that a NaN fails too.
            const auto value = hasValue ? args[i + 1].getFloatValue() : 0.0f;
            if (! hasValue || ! (value > 0.0f && value <= 8.0f))
                return juce::Result::fail ("--scale needs a factor above 0 and at most 8");
            options.scale = value;
            ++i;
        }
        else if (arg == "--out")
        {
            if (! hasValue)
                return juce::Result::fail ("--out needs a file name");
            options.out = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else
        {
            // The value after an unknown option lands here as well: "--foo 3 --out a.png" leaves
            // "--foo" and "3" in rest.
            rest.add (arg);
        }
    }

    return juce::Result::ok();
}

namespace
{
    // The program's look-and-feel whose default typeface is the embedded
    // family (regular, or bold for a bold request).
    class ShotLookAndFeel : public OBLookAndFeel
    {
    public:
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
        {
            // Only fonts that ask for the default sans-serif name are replaced; a font naming
            // another typeface, or a missing font instance, goes to the base class.
            if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
                if (auto* fonts = OBEmbeddedFonts::getInstance())
                    return font.isBold() ? fonts->boldTypeface : fonts->regularTypeface;

            return OBLookAndFeel::getTypefaceForFont (font);
        }
    };
}

// A component does not own its look-and-feel, so the caller must keep the result alive until the
// component has let go of it.
std::unique_ptr<juce::LookAndFeel> makeLookAndFeel()
{
    return std::make_unique<ShotLookAndFeel>();
}

juce::Image renderComponent (juce::Component& component, int width, int height, float scale,
                             const std::function<void()>& beforeSnapshot)
{
    // The editor takes a preset's design size when no size is given: a
    // picture of 100000 x 100000 could not be allocated and the paint that
    // followed crashed.
    const auto pixelWidth = (double) width * scale, pixelHeight = (double) height * scale;
    // The limit applies to the scaled size: 10000 at scale 2 makes 20000 pixels and is refused,
    // although --size alone would accept 10000.
    if (! (pixelWidth >= 1.0 && pixelHeight >= 1.0 && pixelWidth <= maximumPictureSide && pixelHeight <= maximumPictureSide))
    {
        std::cerr << "ob-ui-shot: a picture of " << pixelWidth << " x " << pixelHeight
                  << " pixels cannot be made (at most " << maximumPictureSide << " on a side): give a smaller --size\n";
        return {};
    }

    // A component that brings its own look-and-feel keeps it.
    const auto lookAndFeel = makeLookAndFeel();
    // getLookAndFeel() searches the component and its parents and ends at the global default, so
    // getting the default's address means that none was set.
    const auto useShared = &component.getLookAndFeel() == &juce::LookAndFeel::getDefaultLookAndFeel();
    if (useShared)
        component.setLookAndFeel (lookAndFeel.get());

    // Sized only after the look-and-feel is set, so that layout which measures text uses the same
    // fonts as the paint.
    component.setBounds (0, 0, width, height);
    component.setVisible (true);
    if (beforeSnapshot != nullptr)
        beforeSnapshot();
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);

    // The component belongs to the caller and outlives the local look-and-feel, so it must be
    // detached before this function returns.
    if (useShared)
        component.setLookAndFeel (nullptr);

    // The snapshot of an opaque component has no alpha channel; converting gives callers one
    // format in every case.
    return image.convertedToFormat (juce::Image::ARGB);
}

juce::Image renderScene (const juce::String& name, int width, int height, float scale)
{
    const auto* scene = findScene (name);
    if (scene == nullptr)
        return {};

    auto component = scene->make();
    // Each side falls back on its own: a 400x300 scene asked for width 800 and height 0 is
    // rendered at 800x300.
    return renderComponent (*component, width > 0 ? width : scene->defaultWidth,
                            height > 0 ? height : scene->defaultHeight, scale);
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return juce::Result::fail ("nothing to write to " + file.getFullPathName());

    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder, not a file");
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create the folder of " + file.getFullPathName());

    // Written beside the target and moved over it, so that a failed write
    // never leaves half a picture behind.
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    {
        // FileOutputStream appends to an existing file, so a leftover .part would end up in front
        // of the new picture.
        temporary.deleteFile();
        juce::FileOutputStream stream (temporary);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            temporary.deleteFile();
            return juce::Result::fail ("cannot write " + file.getFullPathName());
        }
    }

    // The block above has closed the stream by now; an open file could not be moved on every
    // platform. moveFileTo() replaces an existing target.
    if (! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return juce::Result::fail ("cannot replace " + file.getFullPathName());
    }

    return juce::Result::ok();
}

// Gives an invalid image when the file cannot be opened, is not a PNG or does not decode; callers
// test isValid().
juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return {};

    juce::PNGImageFormat png;
    if (! png.canUnderstand (stream))
        return {};

    // canUnderstand() has consumed the first bytes, so the decoder needs the stream back at its
    // start.
    stream.setPosition (0);
    const auto image = OBPictureReader::decode (stream, "The picture " + file.getFullPathName());
    return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : juce::Image();
}

juce::String Comparison::describe() const
{
    if (! sizesMatch)
        return "sizes differ";

    return juce::String (differingPixels) + " of " + juce::String (totalPixels)
           + " pixels differ (largest channel difference " + juce::String (largestChannelDifference) + ")";
}

// Invalid or unequally sized images return the default result, with sizesMatch false and no diff
// image.
Comparison compareImages (const juce::Image& actualIn, const juce::Image& expectedIn, int tolerance)
{
    Comparison result;
    if (! actualIn.isValid() || ! expectedIn.isValid()
        || actualIn.getWidth() != expectedIn.getWidth() || actualIn.getHeight() != expectedIn.getHeight())
        return result;

    // With both in ARGB, a picture without alpha counts as fully opaque and all four channels can
    // be compared.
    const auto actual = actualIn.convertedToFormat (juce::Image::ARGB);
    const auto expected = expectedIn.convertedToFormat (juce::Image::ARGB);
    const auto width = actual.getWidth();
    const auto height = actual.getHeight();

    result.sizesMatch = true;
    result.totalPixels = width * height;
    result.diff = juce::Image (juce::Image::ARGB, width, height, true);

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData d (result.diff, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Compared unpremultiplied, as the PNG stores them.
            const auto pa = a.getPixelColour (x, y);
            const auto pe = e.getPixelColour (x, y);
            // The worst channel decides: red 10 against 12 and blue 30 against 25 give 5, which
            // counts as different at tolerance 4 but not at 5.
            const auto channelDifference = juce::jmax (std::abs ((int) pa.getAlpha() - (int) pe.getAlpha()),
                                                       std::abs ((int) pa.getRed() - (int) pe.getRed()),
                                                       std::abs ((int) pa.getGreen() - (int) pe.getGreen()),
                                                       std::abs ((int) pa.getBlue() - (int) pe.getBlue()));

            // Recorded before the tolerance test, so describe() can report 0 differing pixels
            // together with a largest difference above 0.
            result.largestChannelDifference = juce::jmax (result.largestChannelDifference, channelDifference);

            if (channelDifference > tolerance)
            {
                ++result.differingPixels;
                d.setPixelColour (x, y, juce::Colours::red);
            }
            else
            {
                // Keeps a quarter of the contrast and moves it towards white: black becomes 191
                // and white stays 255, so the red pixels stand out and the value fits a byte.
                const auto grey = (juce::uint8) (255 - (255 - pe.getPerceivedBrightness() * 255.0f) * 0.25f);
                d.setPixelColour (x, y, juce::Colour (grey, grey, grey));
            }
        }

    return result;
}

Board::Board (juce::Colour backgroundColour) : background (backgroundColour) {}

// The child list of a component holds plain pointers, so items keeps the ownership. Moving the
// unique_ptr into it leaves the component at the same address, and the reference place() returns
// stays good.
void Board::placeOwned (std::unique_ptr<juce::Component> component, juce::Rectangle<int> bounds, const juce::String& caption)
{
    addAndMakeVisible (*component);
    component->setBounds (bounds);
    items.push_back ({ std::move (component), bounds, caption });
}

// The bounds are fixed, so a new board size moves nothing; a child that was moved since goes back
// to its place.
void Board::resized()
{
    for (auto& item : items)
        item.component->setBounds (item.bounds);
}

void Board::paint (juce::Graphics& g)
{
    g.fillAll (background);

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, 10.0f));
    // Captions are painted before the children, so a child within 13 pixels below an item covers
    // its caption. The text box is 10 pixels wider on each side: an item from x 50 to 90 gets a
    // caption area from 40 to 100.
    for (const auto& item : items)
        if (item.caption.isNotEmpty())
            g.drawText (item.caption, item.bounds.getX() - 10, item.bounds.getBottom() + 1,
                        item.bounds.getWidth() + 20, 12, juce::Justification::centredTop, false);
}

// Returns the process exit code. Asking for help gives 0, while no arguments print the same text
// but give 2.
int run (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }

    const auto key = args[0];
    juce::StringArray rest (args);
    rest.remove (0);

    if (key == "--compare")
        return runCompare (rest);

    if (key == "--list")
    {
        for (const auto& scene : getScenes())
            std::cout << scene.name << "\n";
        return 0;
    }

    // Built-in options are tested first, then commands, then scenes, so a scene that shares its
    // name with a command cannot be reached. A command's exit code is passed on unchanged.
    if (const auto* command = findCommand (key))
        return command->run (rest);

    if (const auto* scene = findScene (key))
        return runScene (*scene, rest);

    std::cerr << "ob-ui-shot: no scene or command named \"" << key << "\" (try --help)\n";
    return 2;
}
}
