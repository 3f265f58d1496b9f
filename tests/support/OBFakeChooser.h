#pragma once

// A chooser that opens nothing: it records each request and keeps its
// callback until the test answers it, as a user would, later. Installed as
// the chooser in use for the life of the object.
#include <JuceHeader.h>
#include "shell/OBChooser.h"

namespace obtest
{
    class FakeChooser : public OBChooser
    {
    public:
        FakeChooser() { OBChooser::setForTesting (this); }
        ~FakeChooser() override { OBChooser::setForTesting (nullptr); }

        void launch (const Request& request, Callback callback) override
        {
            requests.push_back (request);
            pending.push_back (std::move (callback));
        }

        bool isOpen() const { return ! pending.empty(); }

        // Answers the oldest open chooser; an empty list is a cancel.
        void answer (const juce::Array<juce::URL>& chosen)
        {
            if (pending.empty())
                return;
            auto callback = std::move (pending.front());
            pending.erase (pending.begin());
            if (callback)
                callback (chosen);
        }

        void choose (const juce::File& file) { answer ({ juce::URL (file) }); }
        void cancel() { answer ({}); }

        std::vector<Request> requests;

    private:
        std::vector<Callback> pending;
    };
}
