#pragma once

#include <JuceHeader.h>
#include <functional>

// A switchable record of the processor's construction and destruction steps.
// Off unless a sink is installed (tests and diagnostics do); message thread.
class OBLifecycleTrace
{
public:
    using Sink = std::function<void (const char*)>;

    static void setSink (Sink newSink) { sink() = std::move (newSink); }
    static void record (const char* step) { if (auto& s = sink()) s (step); }

    // Placed right after a member: records "<name>" once the member is built
    // and "~<name>" just before the member is destroyed.
    struct Marker
    {
        explicit Marker (const char* n) : name (n) { record (name); }
        ~Marker()
        {
            if (sink())
            {
                const auto text = juce::String ("~") + name;
                record (text.toRawUTF8());
            }
        }
        const char* name;
    };

private:
    static Sink& sink() { static Sink s; return s; }
};
