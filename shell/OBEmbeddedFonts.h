#pragma once

#include <JuceHeader.h>

// The program's own font family (Work Sans, regular, light and bold), compiled
// in and turned into typefaces once per process. Each typeface draws the
// characters Work Sans lacks (Cyrillic, Greek, CJK, Hebrew, Arabic...) from a
// system font that has them (see OBFallbackTypeface).
//
// Any thread may call getInstance(); the instance is made on the first call and
// lives until the process ends, so every editor, dialog and tool that holds one
// of its fonts can rely on it. The six members are read directly; a user that
// needs another height copies a font (getFont) and never modifies these.
class OBEmbeddedFonts
{
public:
    // Weight numbers shared by the label and the other users.
    enum Weight
    {
        regular = 0,
        light = 1,
        bold = 2
    };

    // The single instance, made on first use. Returns nullptr only to a call
    // that re-enters from inside the instance's own construction.
    static OBEmbeddedFonts* getInstance();

    // The embedded font of a weight (any unknown weight counts as regular).
    const juce::Font& getFontForWeight (int weight) const noexcept;

    // A copy of the embedded font of a weight at another height.
    juce::Font getFont (int weight, float height) const;

    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr lightTypeface;

    juce::Font regularFont;
    juce::Font boldFont;
    juce::Font lightFont;

    // How many times the typefaces were made in this process (one, once the
    // instance exists): lets a test see that racing first calls made one set.
    static int getTypefaceSetsMade() noexcept;

private:
    OBEmbeddedFonts();

    JUCE_DECLARE_NON_COPYABLE (OBEmbeddedFonts)
};

// Shorthand for the common case: a copy of an embedded font at a height.
juce::Font obEmbeddedFont (int weight, float height);
