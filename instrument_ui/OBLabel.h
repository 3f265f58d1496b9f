#pragma once

#include <JuceHeader.h>

// The text label of the whole user interface. It always draws in one of the
// embedded typefaces, sizes its font to its own height unless the owner fixes
// a height, and can turn its text a quarter turn either way for vertical
// captions. The text is drawn as a filled path, so it scales and rotates
// cleanly.
//
// The settings are plain members: the owner writes them after construction and
// applies them with updateFont(). Message thread only.
class OBLabel : public juce::Label
{
public:
    enum Orientation
    {
        horizontal = 0,
        verticalUpward = 1,   // turned -90 degrees: reads from bottom to top
        verticalDownward = 2  // turned +90 degrees: reads from top to bottom
    };

    static constexpr float minimumFontHeight = 0.1f;
    static constexpr float maximumFontHeight = 10000.0f;

    OBLabel (const juce::String& componentName = {}, const juce::String& labelText = {});
    ~OBLabel() override;

    // Picks the embedded font of the weight and applies the fixed height.
    // Calling it again puts an automatically sized label back to the default
    // height until its height next changes.
    void updateFont();

    // Sizes the font to min (maximumAutomaticHeight, 0.6 x height) unless a
    // fixed height is set or the height has not changed since the last fit.
    void fitFontToHeight();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The framework's fitted text, except that a text with line breaks stays
    // inside the box too: the lines that fit from its top, the last one
    // ending in "...". The label lays out its text with it.
    static void addFittedText (juce::GlyphArrangement&, const juce::Font&, const juce::String& text, float x, float y,
                               float width, float height, juce::Justification, int maximumLines,
                               float minimumHorizontalScale);

    // 0 regular, 1 light, 2 bold; any other value counts as regular.
    int weight = 0;
    float maximumAutomaticHeight = 16.0f;
    float lastFittedHeight = 0.0f;
    // Above 0 fixes the font height; 0 or below means automatic.
    float fixedFontHeight = -1.0f;
    bool fontReady = false;
    int orientation = horizontal;

private:
    // The text as a path, laid out again only when what shapes it changes:
    // fitting a long text costs far more than filling it, and a label repaints
    // whenever anything beside or under it does.
    struct TextLayoutKey
    {
        juce::String text;
        juce::Font font;
        juce::Justification justification { juce::Justification::left };
        float minimumHorizontalScale = 0.0f;
        juce::BorderSize<int> border;
        int width = -1, height = -1;
        int orientation = -1;

        bool operator== (const TextLayoutKey& other) const;
    };

    const juce::Path& getTextPath (const TextLayoutKey& key);

    TextLayoutKey textPathKey;
    juce::Path textPath;
    bool textPathValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLabel)
};
