#pragma once

// A real processor whose sample-library folder is a small scratch tree, for
// the library browser and the preset name box:
//   Lead.obpreset
//   Broken.obpreset          not a preset
//   Pads/Soft.obpreset
//   Solo/                    library "Solo": Flute.obpreset
//   Strings/                 library "Strings": Cellos.obpreset, Violins.obpreset
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "library/OBDatabase.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBModalManager.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obtest
{
    inline void pumpMessages()
    {
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    // Every text of the labels inside a component, in child order.
    inline juce::StringArray labelTexts (juce::Component& c)
    {
        juce::StringArray texts;
        for (auto* child : c.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());
            texts.addArray (labelTexts (*child));
        }
        return texts;
    }

    struct LibraryPanelFixture : ::testing::Test
    {
        static constexpr const char* presetXml = "<Ombrellophone><groups><group/></groups></Ombrellophone>";

        void SetUp() override
        {
            obtest::removeGlobalSettings();
            // A fresh library database: favourites of earlier tests must not show.
            OBDatabase::getDefaultDatabaseFile().deleteFile();
            scratch.write ("Libraries/Lead.obpreset", presetXml);
            scratch.write ("Libraries/Broken.obpreset", "<not a preset");
            scratch.write ("Libraries/Pads/Soft.obpreset", presetXml);
            scratch.write ("Libraries/Solo/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Solo\"/>");
            scratch.write ("Libraries/Solo/Flute.obpreset", presetXml);
            scratch.write ("Libraries/Strings/OBLibraryInfo.xml", "<OmbrellophoneLibraryInfo name=\"Strings\"/>");
            scratch.write ("Libraries/Strings/Cellos.obpreset", presetXml);
            scratch.write ("Libraries/Strings/Violins.obpreset", presetXml);

            processor = std::make_unique<OBAudioProcessor>();
            processor->stopTimer();
            fm().stopTimer();
            fm().getLibraryManager().useSampleLibraryDirectory (root());
            processor->getDatabase().rebuildSearchIndexNow (root());
        }

        void TearDown() override
        {
            processor.reset();
        }

        juce::File root() const { return scratch.file ("Libraries"); }
        juce::File file (const juce::String& relative) const { return root().getChildFile (relative); }
        OBFileManager& fm() { return processor->getFileManager(); }
        OBDatabase& database() { return processor->getDatabase(); }

        // The name of the file the file manager has open ("" for none).
        juce::String currentPreset()
        {
            const auto address = fm().getCurrentPresetAddress();
            return address.isLocalFile() ? address.getLocalFile().getFileName() : juce::String();
        }

        // Waits for the samples of the load under way (there are none).
        void settle()
        {
            auto& state = fm().getLoadState();
            OBOfflineRender::pumpUntil ([&state] { return ! state.reading.load(); }, 5000);
            pumpMessages();
        }

        OBScratchFolder scratch;
        std::unique_ptr<OBAudioProcessor> processor;
    };
}
