#pragma once

#include <JuceHeader.h>

// Process-wide read-only tables, built during static initialisation and never
// changed: read them from any thread, the audio thread included, without locks.

// Function tables for the velocity curve's shaping (1024 points each; reading
// clamps the input to the domain and interpolates linearly).
struct OBVelocityCurveTables
{
    juce::dsp::LookupTableTransform<float> tanhTable;  // tanh (x) over -20..20
    juce::dsp::LookupTableTransform<float> atanhTable; // atanh (x) over 0.001..0.999
};

extern const OBVelocityCurveTables velocityCurveTables;

// The 21 musical note values that tempo-synchronised settings index, shortest
// first: "1/64 triplet" (index 0) to "1/1 dotted" (index 20).
extern const juce::StringArray tempoSyncDivisionNames;

inline constexpr int numTempoSyncDivisions = 21;

// The length of a division in beats (quarter notes). An index below 0 counts
// as 0, one above 20 as 20.
double getTempoSyncDivisionBeats (int divisionIndex) noexcept;

// The division's length in seconds at a tempo (beats per minute, above 0).
double getTempoSyncDivisionSeconds (int divisionIndex, double beatsPerMinute) noexcept;

// The name at an index, or empty text for an index outside 0..20.
juce::String getTempoSyncDivisionName (int divisionIndex);

// The index of the first name equal to the text (character for character),
// or 0 when none is.
int getTempoSyncDivisionIndex (const juce::String& name);
