#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Every action the history holds: the closed transactions' and the open one's.
    int countUndoSteps (juce::UndoManager& um)
    {
        return um.getUndoDescriptions().size() + um.getNumActionsInCurrentTransaction();
    }
}

// What a load writes (the elements a preset lacks, a bus's missing effects)
// is not the user's: the history after a load holds nothing, however many
// loads came before, and a user's edit in between is gone with the preset.
TEST (OBUndoHistory, LoadsLeaveNothingToUndoAndTheHistoryStaysFlat)
{
    obtest::removeGlobalSettings();
    OBScratchFolder scratch;
    // Neither preset has ui, midi, noteSequences or the bus's effects.
    const juce::File presets[] = {
        scratch.write ("a.obpreset", "<Ombrellophone><groups/><buses><bus/></buses></Ombrellophone>"),
        scratch.write ("b.obpreset", "<Ombrellophone><buses><bus/><bus/></buses></Ombrellophone>"),
    };

    auto processor = std::make_unique<OBAudioProcessor>();
    auto& fm = processor->getFileManager();
    auto& um = processor->getUndoManager();

    int edits = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const auto& f = presets[i % 2];
        ASSERT_TRUE (fm.loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user).loaded) << i;
        // What the load queued for the message thread, and any messages due.
        processor->getInstrument().getMessageThreadQueue().drain();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        ASSERT_TRUE (processor->getStateTree().getChildWithName ("midi").isValid());
        ASSERT_EQ (countUndoSteps (um), 0) << "after load " << i;
        ASSERT_FALSE (um.canUndo());

        if (i % 100 == 0)
        {
            // A user's edit is undoable until the next load.
            processor->getInstrument().setVolumeDecibels (0.5f, true);
            EXPECT_TRUE (um.canUndo());
            ++edits;
        }
    }
    EXPECT_EQ (edits, 10);
    processor.reset();
}
