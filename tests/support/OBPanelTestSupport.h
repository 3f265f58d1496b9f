#pragma once

// Helpers for tests of the preset's panel: pictures written as PNG files, a
// processor shared by a test suite with presets swapped in from short XML,
// and a pixel read from a rendered component.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "processor/OBAudioProcessor.h"
#include "support/OBScratchFolder.h"
#include "OBShotPerformanceView.h"

#include <memory>

namespace obtest
{
    // A PNG made of equal bands of the given colours, stacked top to bottom
    // (or side by side).
    inline juce::File writeBands (const juce::File& file, int width, int height,
                                  const juce::Array<juce::Colour>& colours, bool sideBySide = false)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        const auto n = colours.size();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, colours[sideBySide ? x * n / width : y * n / height]);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    inline juce::Colour pixelOf (juce::Component& component, int x, int y)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
    }

    // One processor for every test of a suite: building one takes a while.
    struct PanelProcessor
    {
        static OBAudioProcessor& get()
        {
            if (instance() == nullptr)
                instance() = std::make_unique<OBAudioProcessor>();
            return *instance();
        }

        static void release() { instance().reset(); }

        // Swaps in a preset whose `ui` element is given, as a file opened
        // from `folder`.
        static void loadUi (const juce::String& uiXml, const juce::File& folder, const juce::String& rootAttributes = {})
        {
            const auto loaded = OBShotPerformanceView::loadPreset (
                get(), "<Ombrellophone " + rootAttributes + ">" + uiXml + "</Ombrellophone>", folder);
            ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        }

    private:
        static std::unique_ptr<OBAudioProcessor>& instance()
        {
            static std::unique_ptr<OBAudioProcessor> p;
            return p;
        }
    };
}
