#pragma once

#include <JuceHeader.h>
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "shell/OBApplicationProperties.h"
#include "support/OBScratchDataHome.h"
#include "support/OBScratchFolder.h"

// A scratch sample-library folder "Libraries" with a real database file, a
// library manager on it and a trash of its own (XDG_DATA_HOME is "data").
struct OBScratchLibraryFolder
{
    OBScratchFolder scratch;
    juce::File dataHome = scratch.file ("data");
    OBScratchDataHome trashHome { dataHome };
    OBDatabase database { scratch.file ("SampleLibrary.db") };
    OBApplicationProperties settings { "Ombrellophone.xml" };
    OBLibraryManager libraries { settings, database };
    juce::File root = scratch.makeFolder ("Libraries");

    juce::File at (const juce::String& relative) const { return root.getChildFile (relative); }
};
