#pragma once

#include <JuceHeader.h>

// The local library database (placeholder until the database lands).
class OBDatabase
{
public:
    OBDatabase();
    ~OBDatabase();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBDatabase)
};
