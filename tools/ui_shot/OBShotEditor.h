#pragma once

#include <JuceHeader.h>
#include <memory>

class OBAudioProcessor;
class OBAudioProcessorEditor;

// The whole editor as a window shows it. Shared by `ob-ui-shot --editor`
// and the editor's golden tests.
namespace OBShotEditor
{
    // Deletes the editor as a host does: the processor is told first, so it
    // no longer hands the editor out while it is taken down.
    struct EditorDeleter
    {
        void operator() (OBAudioProcessorEditor*) const;
    };
    using EditorPointer = std::unique_ptr<OBAudioProcessorEditor, EditorDeleter>;

    // Builds the processor's editor as it opens after an earlier editor of
    // width x height (0 x 0: the first opening) that showed `view`.
    EditorPointer makeEditor (OBAudioProcessor&, int view, int width, int height);

    // The editor painted at its own size.
    juce::Image render (OBAudioProcessorEditor&);
}
