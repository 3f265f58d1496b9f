#pragma once

#include <JuceHeader.h>

// A text that the message thread replaces while hosts read it from their own
// threads (parameter and program names). The lock is held only to copy.
class OBSharedText
{
public:
    explicit OBSharedText (const juce::String& initial = {}) : text (initial) {}

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    // True when the text changed.
    bool set (const juce::String& newText)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (text == newText)
            return false;
        text = newText;
        return true;
    }

private:
    mutable juce::SpinLock lock;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (OBSharedText)
};
