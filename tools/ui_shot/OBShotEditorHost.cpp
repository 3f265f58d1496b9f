#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include <iostream>

namespace OBUiShot
{
    int writeRendered (const juce::Image& image, const juce::String& error, const juce::File& out)
    {
        if (! image.isValid())
        {
            std::cerr << "ob-ui-shot: " << error << "\n";
            return 1;
        }
        if (const auto written = writePng (image, out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        return 0;
    }
}
