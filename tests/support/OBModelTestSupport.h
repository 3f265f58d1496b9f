#pragma once

// Helpers for tests of the instrument model: a whole processor whose model is
// loaded from an inline preset, and a recorder of binding applications.
#include <JuceHeader.h>
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"

#include <gtest/gtest.h>

namespace obtest
{
    inline juce::ValueTree parsePreset (const juce::String& xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        EXPECT_TRUE (tree.isValid()) << xml;
        return tree;
    }

    // One processor; load() clears its model and loads the preset the way the
    // file manager does, then carries out the queued tree edits.
    struct ModelFixture
    {
        ModelFixture() : processor (std::make_unique<OBAudioProcessor>()) {}

        OBInstrument& model() { return processor->getInstrument(); }

        juce::ValueTree& load (const juce::String& xml)
        {
            processor->getFileManager().getLoadState().clearMessages();
            model().clear();
            model().loadFromValueTree (processor->getSampler(), parsePreset (xml));
            drain();
            return model().getStateTree();
        }

        void drain() { model().getMessageThreadQueue().drain(); }

        juce::StringArray loadMessages()
        {
            juce::StringArray texts;
            for (const auto& m : processor->getFileManager().getLoadState().getMessages())
                texts.add (m.text);
            return texts;
        }

        std::unique_ptr<OBAudioProcessor> processor;
    };

    // Records every binding application the model makes.
    struct AppliedBindings : public OBInstrument::Listener
    {
        struct Entry
        {
            juce::String parameter;
            int level = 0;
            juce::var translated;
            OBInstrument::EventKind kind = OBInstrument::EventKind::control;
            int note = 0;
            int position = 0;
        };

        explicit AppliedBindings (OBInstrument& m) : model (m) { model.addListener (this); }
        ~AppliedBindings() override { model.removeListener (this); }

        void bindingApplied (const OBBinding& b, const juce::var& translated, OBInstrument::EventKind kind,
                             int note, int position) override
        {
            entries.push_back ({ OBBinding::parameterName (b.parameter), b.level, translated, kind, note, position });
        }

        juce::StringArray parameters() const
        {
            juce::StringArray names;
            for (const auto& e : entries)
                names.add (e.parameter);
            return names;
        }

        OBInstrument& model;
        std::vector<Entry> entries;
    };
}
