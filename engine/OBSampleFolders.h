#pragma once

#include "engine/OBSampleFileHost.h"
#include "files/OBFileNameCase.h"
#include <functional>
#include <memory>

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
    using TreeSource = std::function<juce::ValueTree()>;

    OBSampleFolders() = default;
    ~OBSampleFolders() override;

    // Where `_samplePath` goes: the source is asked on the message thread at
    // the time of the write, so a preset load that swaps the state tree is
    // followed. Without a source (or with an invalid tree) nothing is written.
    void setStateTreeSource (TreeSource source);

    // A fixed tree.
    void setStateTree (juce::ValueTree rootOfState);

    void setPresetFolder (const juce::File& folder);
    void setSampleFolder (const juce::File& folder);
    void setCurrentPresetFile (const juce::File& file);

    juce::File getPresetFolder() const override;
    juce::File getSampleFolder() const override;
    juce::File getCurrentPresetFile() const override;
    void sampleFolderFound (const juce::File& folder) override;
    juce::File findIgnoringCase (const juce::File& base, const juce::String& relativePath) override;

    // While a preset's samples load, the folders that the look-ups ignoring
    // letter case list are listed once for the whole load (a preset missing
    // thousands of samples looks in the same folders for each of them).
    // Begun before the load's tasks are queued and ended when the load ends
    // or is abandoned, so that a look-up after it sees the folders anew.
    void beginKeepingFolderListings();
    void endKeepingFolderListings();

    // The folder whose `_samplePath` write is still queued for the message
    // thread (empty when every write has landed): what the tree will name
    // once the queue is drained, for a state written before that.
    juce::String getSamplePathOnItsWay() const;

private:
    // Shared with the writes posted to the message thread, so a write that
    // arrives after this object is gone does nothing.
    struct TreeTarget
    {
        juce::CriticalSection lock;
        TreeSource source;
        juce::String pathOnItsWay;
        int latestWrite = 0;
    };

    mutable juce::CriticalSection lock;
    juce::File presetFolder, sampleFolder, presetFile;
    // Held by each look-up while it runs, so ending the load's listings
    // never pulls them from under one.
    std::shared_ptr<OBFileNameCase::FolderListings> listings;
    std::shared_ptr<TreeTarget> target = std::make_shared<TreeTarget>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleFolders)
};
