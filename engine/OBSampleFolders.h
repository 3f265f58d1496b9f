#pragma once

#include "engine/OBSampleFileHost.h"

// The folders that sample paths are resolved against, kept under a lock so
// the loading thread and the message thread can both use them.
//
// When a sample opens, its base folder becomes the sample folder at once, and
// the state tree's root attribute `_samplePath` follows on the message thread.
// That attribute is bookkeeping, not an edit: it is written without the undo
// manager, so it never enters the user's undo history.
class OBSampleFolders : public OBSampleFileHost
{
public:
    OBSampleFolders() = default;

    // The tree whose root gets `_samplePath`; an invalid tree writes nothing.
    void setStateTree (juce::ValueTree rootOfState);

    void setPresetFolder (const juce::File& folder);
    void setSampleFolder (const juce::File& folder);
    void setCurrentPresetFile (const juce::File& file);

    juce::File getPresetFolder() const override;
    juce::File getSampleFolder() const override;
    juce::File getCurrentPresetFile() const override;
    void sampleFolderFound (const juce::File& folder) override;

private:
    mutable juce::CriticalSection lock;
    juce::File presetFolder, sampleFolder, presetFile;
    juce::ValueTree stateTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleFolders)
};
