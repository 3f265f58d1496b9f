#pragma once

#include <JuceHeader.h>

// What the main view paints behind the preset's panel (over the preset's
// `bgColor` fill), and how it prepares it: a blurred copy of its `bgImage` picture
// filling the whole view, and a copy whose last rows fade out drawn where the
// panel (scrolled by the background offset) begins. The picture is read and
// blurred only when the file behind `bgImage` changes (its MD5 digest), never
// while painting.
//
// The pictures themselves stay with the main view; these functions work on
// them. Message thread only.
namespace OBMainViewBackground
{
    constexpr int blurRadius = 100;
    // The largest radius the blur's published tables cover.
    constexpr int maxBlurRadius = 254;
    constexpr int fadeRows = 200;
    // A `bgImage` file larger than this is not read (the picture is dropped).
    constexpr juce::int64 maxPictureBytes = 64 * 1024 * 1024;

    // The stack blur, in place, over every row and then every column, on all
    // channels of the picture (four for ARGB, three for RGB, one for single-
    // channel pictures). Each output value is the sum over the 2r + 1 pixels
    // around it weighted 1 .. r + 1 .. 1 (pixels beyond an edge repeat the
    // edge pixel), times the table's multiplier, shifted right by the table's
    // shift: for radius 100, x 412 >> 22. A radius below 1 leaves the picture
    // alone; one above maxBlurRadius is taken as maxBlurRadius. The picture
    // must not be shared with anyone who expects it unchanged.
    void applyStackBlur (juce::Image&, int radius);

    // The table entries of the stack blur for a radius (1 .. maxBlurRadius).
    int getBlurMultiplier (int radius) noexcept;
    int getBlurShift (int radius) noexcept;

    // Fades out the last min(fadeRows, height) rows, in place: the row k from
    // the bottom (1 .. 200) is multiplied by k / 200, every channel (ARGB
    // pictures through their premultiplied alpha, RGB pictures on all three
    // colours, single-channel pictures on their value), truncated.
    void fadeLastRows (juce::Image&);

    // The file a `bgImage` text names: tried in the preset folder, then in
    // the library folder (absolute paths as they stand). Only a readable
    // regular file counts: a device or a pipe reads like a missing file, as
    // reading either would hang. A file named in another letter case is
    // taken only when neither folder holds it as named and exactly one
    // matches (OBFileNameCase). Empty when neither folder has one.
    juce::File findPicture (const juce::String& path, const juce::File& presetFolder, const juce::File& libraryFolder);

    // The main view's pictures, as references to its own members.
    struct Pictures
    {
        juce::String& path;          // the `bgImage` text last applied
        juce::File& file;            // the file that text led to (empty for none)
        juce::MemoryBlock& digest;   // MD5 of the file last read (16 bytes)
        juce::Image& picture;        // as loaded, shared with the image cache
        juce::Image& faded;          // a copy with its last rows faded out
        juce::Image& blurred;        // a blurred copy

        void drop();
    };

    // Brings the pictures up to date with a `bgImage` text. Nothing happens
    // while the text and the file it leads to are the ones last applied; a
    // file whose digest equals that of the loaded picture is not read into a
    // picture again. An empty text, a missing file, a file over
    // maxPictureBytes or one that is no picture drops all three pictures.
    // The picture comes through the framework's image cache and is never
    // changed: the blurred and the faded copy are copies. Only a picture
    // lower than viewHeight is faded. Returns true when the pictures changed.
    bool update (Pictures, const juce::String& path, const juce::File& presetFolder,
                 const juce::File& libraryFolder, int viewHeight);

    // Where the faded picture goes: the panel's design size times its scale
    // at the panel's x position, both moved back by the panel's scroll.
    struct Placement
    {
        int panelX = 0;
        juce::Point<int> scroll;
        int designWidth = 0, designHeight = 0;
        float scale = 1.0f;

        juce::Rectangle<int> getFadedArea() const;
    };

    // Paints the pictures into `area` (the `bgColor` fill under them is the
    // caller's): when a picture is loaded and the design size is not empty,
    // the blurred copy filling the area (aspect kept, overflow cropped), then
    // the faded copy inside the placement's area, aspect kept, top left.
    void paint (juce::Graphics&, juce::Rectangle<int> area, const juce::Image& picture,
                const juce::Image& blurred, const juce::Image& faded, const Placement&);

    // How many blurs update() has run (a test hook: a repeated load must not
    // blur again).
    int getBlurCount() noexcept;
}
