// ob-ui-shot blur IN OUT.png [--radius R]: the main view's treatment of a
// background picture, on any picture. OUT.png shows, side by side, the
// blurred copy and the faded copy drawn over the blurred one (as the main
// view draws them when the picture is lower than the view).
#include <JuceHeader.h>

#include "OBShotBackground.h"
#include "OBUiShot.h"
#include "files/OBPictureReader.h"
#include "files/OBRegularFile.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBMainViewBackground.h"
#include "shell/OBMainViewScreen.h"

#include <iostream>

namespace OBShotBackground
{
// "12,40" gives the point (12, 40). Spaces around either number are allowed, and "1,,2" is refused
// because the empty middle part makes three. On failure point is left alone.
bool parsePoint (const juce::String& text, juce::Point<int>& point)
{
    const auto parts = juce::StringArray::fromTokens (text, ",", {});
    if (parts.size() != 2)
        return false;
    // Six digits at most, so the largest value is 999999 and getIntValue below can't overflow.
    for (const auto& part : parts)
        if (part.trim().isEmpty() || ! part.trim().containsOnly ("0123456789") || part.trim().length() > 6)
            return false;
    point = { parts[0].trim().getIntValue(), parts[1].trim().getIntValue() };
    return true;
}

// With no tab there is nothing to scroll, and just the background setting and the repaint take
// effect.
void prepare (OBMainViewScreen& mainView, juce::Point<int> scroll, bool hideBackground)
{
    // Set in both directions, so a later call with false brings the background back.
    mainView.hideBackgroundImage = hideBackground;
    if (auto* tab = mainView.getPerformanceView().getTab())
    {
        tab->setViewPosition (scroll);
        // The scroll bars tell the panel later; here at once.
        tab->getHorizontalScrollBar().handleUpdateNowIfNeeded();
        tab->getVerticalScrollBar().handleUpdateNowIfNeeded();
    }
    mainView.repaint();
}

juce::Image render (OBAudioProcessorEditor& editor, juce::Point<int> scroll, bool hideBackground)
{
    // Scale 1 gives one pixel per unit of the editor's size. The callback captures its variables
    // by reference, so it must not be kept beyond this call.
    return OBUiShot::renderComponent (editor, editor.getWidth(), editor.getHeight(), 1.0f,
                                      [&] { prepare (editor.getMainView(), scroll, hideBackground); });
}
}

namespace
{
    // The limits and the default are written out as text here and have to be changed together with
    // maxBlurRadius and blurRadius.
    const char* const usage = "IN OUT.png [--radius R]: the background blur (radius 1 .. 254, default 100) "
                              "and the fade of the last 200 rows of any picture, side by side";

    // Both effects change the image they are given, so each works on a copy of its own. createCopy
    // is needed because assigning a juce::Image shares its pixels.
    juce::Image blurAndFade (const juce::Image& picture, int radius)
    {
        auto blurred = picture.createCopy();
        OBMainViewBackground::applyStackBlur (blurred, radius);
        auto faded = picture.createCopy();
        OBMainViewBackground::fadeLastRows (faded);

        const int w = picture.getWidth(), h = picture.getHeight();
        // Twice as wide as the picture and cleared to transparent: 640x480 gives a sheet of
        // 1280x480.
        juce::Image sheet (juce::Image::ARGB, w * 2, h, true);
        juce::Graphics g (sheet);
        g.drawImageAt (blurred, 0, 0);
        // In the right half the blurred copy goes down first, so that it shows through where the
        // faded copy on top turns transparent.
        g.drawImageAt (blurred, w, 0);
        g.drawImageAt (faded, w, 0);
        return sheet;
    }

    // Returns 2 for a wrong command line, 1 when the picture can't be read or the result can't be
    // written, and 0 on success.
    int runBlur (const juce::StringArray& args)
    {
        juce::StringArray rest (args);
        int radius = OBMainViewBackground::blurRadius;
        if (const auto at = rest.indexOf ("--radius"); at >= 0)
        {
            // When --radius is the last argument, the index is past the end and StringArray gives
            // an empty string, which the check below refuses.
            const auto text = rest[at + 1].trim();
            radius = text.getIntValue();
            // The digit check is needed besides the range, because getIntValue would read "12px"
            // as 12.
            if (text.isEmpty() || ! text.containsOnly ("0123456789") || radius < 1
                || radius > OBMainViewBackground::maxBlurRadius)
            {
                std::cerr << "ob-ui-shot: --radius needs a whole number from 1 to "
                          << OBMainViewBackground::maxBlurRadius << "\n";
                return 2;
            }
            // Takes out the option and its value, so --radius may stand anywhere and just the two
            // paths remain. A second --radius is left in the list and refused below.
            rest.removeRange (at, 2);
        }

        if (rest.size() != 2 || rest[0].startsWith ("--") || rest[1].startsWith ("--"))
        {
            std::cerr << "ob-ui-shot: blur needs IN and OUT.png\n";
            return 2;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        // getChildFile takes an absolute path as it is and resolves a relative one against the
        // working directory.
        const auto in = cwd.getChildFile (rest[0]);
        const auto out = cwd.getChildFile (rest[1]);

        const auto contents = OBRegularFile::read (in, OBMainViewBackground::maxPictureBytes);
        if (! contents.ok())
        {
            std::cerr << "ob-ui-shot: " << in.getFullPathName() << ": " << contents.problem << "\n";
            return 1;
        }

        // Filled by the decoder with its reason for refusing a picture. When it stays empty, a
        // general message is printed instead.
        juce::String refusal;
        const auto picture = OBPictureReader::decode (contents.bytes.getData(), contents.bytes.getSize(),
                                                      "ob-ui-shot: " + in.getFullPathName(), &refusal);
        if (! picture.isValid())
        {
            std::cerr << "ob-ui-shot: " << in.getFullPathName() << " "
                      << (refusal.isNotEmpty() ? refusal : juce::String ("is not a picture that can be read")) << "\n";
            return 1;
        }

        const auto sheet = blurAndFade (picture, radius);
        if (const auto written = OBUiShot::writePng (sheet, out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << out.getFullPathName() << " (" << sheet.getWidth() << "x" << sheet.getHeight() << ")\n";
        return 0;
    }

    const OBUiShot::CommandRegistration blurCommand ({ "blur", usage, runBlur });
}
