// The preset's panel: "--preset FILE" loads a preset through the file
// manager and renders its performance view alone at the given size.
#include "OBShotBackground.h"
#include "OBShotPerformanceView.h"
#include "OBUiShot.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"

#include <iostream>

namespace OBShotPerformanceView
{
// The view is handed this frame while the frame is still being constructed, so it may keep the
// reference but should not rely on the frame's other members yet.
Frame::Frame (OBAudioProcessor& processor) : view (processor, *this)
{
    addAndMakeVisible (view);
}

// Each call counts as a repaint, also when the offset is the same as before.
void Frame::setBackgroundOffset (juce::Point<int> offset)
{
    backgroundOffset = offset;
    ++repaints;
    repaint();
}

// No menu opens. The request is recorded with its element and kind, so that a caller can look
// afterwards at what was asked for.
void Frame::showMidiLearnMenu (const juce::ValueTree& element, int kind)
{
    midiLearnRequests.add ({ element, kind });
}

// A parent paints before its children, so this colour lies behind the view and shows wherever the
// view leaves its area unpainted.
void Frame::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (background));
}

void Frame::resized()
{
    view.setBounds (getLocalBounds());
    view.resizeTabs();
}

// Takes the preset as text. The file name "panel.obpreset" is just put together with the folder to
// give the preset an address, and nothing is written there. Text that is not well-formed XML and a
// refusal by the file manager give different messages.
juce::Result loadPreset (OBAudioProcessor& processor, const juce::String& xml, const juce::File& folder)
{
    const auto document = juce::parseXML (xml);
    if (document == nullptr)
        return juce::Result::fail ("the preset is no XML");
    const auto file = folder.getChildFile ("panel.obpreset");
    if (! processor.getFileManager().loadStateFromXML (document.get(), juce::URL (file), juce::URL (), {}, "panel",
                                                       folder, OBLoadOrigin::user))
        return juce::Result::fail ("the file manager did not take the preset");
    return juce::Result::ok();
}

juce::Image render (OBAudioProcessor& processor, int width, int height, bool boundingBoxes, juce::Point<int> scroll)
{
    // The look-and-feel first: a new one lays the panel out again, which
    // takes it back to its start.
    const auto lookAndFeel = OBUiShot::makeLookAndFeel();
    // Declared after the look-and-feel, so the frame is destroyed first and never outlives the
    // object it draws with.
    Frame frame (processor);
    frame.setLookAndFeel (lookAndFeel.get());
    frame.setBounds (0, 0, width, height);
    frame.getView().rebuild();
    frame.getView().setShowBoundingBoxes (boundingBoxes);
    // Scrolling comes last, since a rebuild or a new layout would take the panel back to its
    // start. Without a tab the scroll position is ignored.
    if (auto* tab = frame.getView().getTab())
        tab->setViewPosition (scroll);
    const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 1.0f);
    frame.setLookAndFeel (nullptr);
    // A snapshot's pixel format can depend on whether the component is opaque, the conversion
    // gives callers ARGB in either case.
    return image.convertedToFormat (juce::Image::ARGB);
}
}

namespace
{
    // Returns 2 for wrong arguments, 1 when the file, the load or the writing fails, and 0 on
    // success. The options known here are taken out of the list one after the other until the
    // preset's file name alone is left.
    int renderPreset (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        if (const auto parsed = OBUiShot::parseOptions (args, options, rest); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
            return 2;
        }

        const auto boundingBoxes = rest.contains ("--bounding-boxes");
        rest.removeString ("--bounding-boxes");
        juce::Point<int> scroll;
        if (const auto at = rest.indexOf ("--scroll"); at >= 0)
        {
            // With "--scroll 100,0 a.obpreset" the point is read from index 1, and removing two
            // entries leaves the file name. When --scroll is the last argument, the index beyond
            // the end yields an empty string.
            if (! OBShotBackground::parsePoint (rest[at + 1], scroll))
            {
                std::cerr << "ob-ui-shot: --scroll needs X,Y, for example 100,0\n";
                return 2;
            }
            rest.removeRange (at, 2);
        }
        // An unknown option is caught here too: it either makes a second entry or is itself the
        // single entry starting with "--". The same goes for a repeated --scroll, as one pair is
        // removed above.
        if (rest.size() != 1 || rest[0].startsWith ("--") || options.out == juce::File() || options.width < 1)
        {
            std::cerr << "ob-ui-shot: --preset needs FILE, --size WxH and --out OUT.png\n";
            return 2;
        }

        // A relative name is resolved against the working directory, an absolute path is taken as
        // it stands.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (rest[0]);
        if (! file.existsAsFile())
        {
            std::cerr << "ob-ui-shot: " << file.getFullPathName() << " does not exist\n";
            return 1;
        }

        OBAudioProcessor processor;
        if (const auto loaded = OBShotPerformanceView::loadPreset (processor, file.loadFileAsString(),
                                                                   file.getParentDirectory());
            loaded.failed())
        {
            std::cerr << "ob-ui-shot: " << file.getFullPathName() << ": " << loaded.getErrorMessage() << "\n";
            return 1;
        }

        const auto image = OBShotPerformanceView::render (processor, options.width, options.height, boundingBoxes, scroll);
        if (const auto written = OBUiShot::writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << options.out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        return 0;
    }

    const OBUiShot::CommandRegistration presetCommand ({ "--preset",
                                                         "FILE --size WxH --out OUT.png [--bounding-boxes] [--scroll X,Y]: "
                                                         "the preset's panel alone at that size",
                                                         renderPreset });
}
