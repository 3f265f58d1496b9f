// ob-ui-shot: renders a named component to PNG without any display, or
// compares two PNGs the way the golden-image tests do.
//
//   ob-ui-shot NAME --size WxH --out OUT.png [--scale S]
//   ob-ui-shot --compare A.png B.png [--tolerance N] [--diff DIFF.png]
//   ob-ui-shot --list | --help
#include "OBUiShot.h"
#include "shell/OBDisplayEventWatcher.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The windows kept open for tests take their key presses and clicks as
    // the program's own windows do, with nothing waiting unread in the X
    // library's queue (shared with an editor's own watcher).
    juce::SharedResourcePointer<OBDisplayEventWatcher> displayEventWatcher;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return OBUiShot::run (args);
}
