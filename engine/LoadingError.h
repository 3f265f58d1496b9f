#pragma once

#include <JuceHeader.h>
#include <stdexcept>

// A sample that could not be made ready to play: its file is missing or
// unreadable, or its buffers could not be allocated. Carries the sample's
// name (its file name) and a message for the loading report.
struct LoadingError : public std::runtime_error
{
    LoadingError (const juce::String& name, const juce::String& message)
        : std::runtime_error ((name + ": " + message).toStdString()),
          loadingErrorName (name),
          loadingErrorMessage (message)
    {
    }

    juce::String loadingErrorName;
    juce::String loadingErrorMessage;
};
