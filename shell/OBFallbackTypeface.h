#pragma once

#include <JuceHeader.h>

// A typeface that draws every character its main face holds with that face,
// and takes each character the main face lacks from a system font that has it
// (looked up through fontconfig, a sans-serif of the same weight first). A
// character that no font on the machine holds is left to the main face, which
// draws its missing-glyph box.
//
// Text made only of the main face's characters is measured and drawn by the
// main face itself, glyph for glyph, so it looks exactly as it did without the
// fallback. A mixed line is cut into runs of one face each; every run keeps
// that face's own advances and kerning, and widths are the sum of the runs, so
// that measuring (ellipses, wrapping, centring) matches what is drawn.
//
// Glyph numbers: the main face's own numbers as they are (a character code,
// below 0x110000); a fallback glyph carries its face's slot above that, in
// bits 21 and up.
//
// Thread safety: every call takes one process-wide lock (the faces behind it
// load glyphs on demand and are shared between the weights).
class OBFallbackTypeface : public juce::Typeface
{
public:
    // mainFace: the typeface for the characters it holds. fontFileData: the
    // font file image mainFace was made from (kept alive by the caller for the
    // life of the process), read to know which characters mainFace holds.
    // fontconfigWeight: the FC_WEIGHT_* value to prefer for fallbacks.
    OBFallbackTypeface (juce::Typeface::Ptr mainFace, const void* fontFileData, size_t fontFileDataSize,
                        int fontconfigWeight);

    // For a typeface of an installed font: which characters it holds is
    // asked of fontconfig by its family and style (a face fontconfig does not
    // know counts as holding every character, and draws them all itself).
    OBFallbackTypeface (juce::Typeface::Ptr installedFace, int fontconfigWeight);

    // The one fallback typeface of the process for an installed font's family
    // and style (made on first use, with the weight its style names), so that
    // the characters looked up for it are looked up once. nullptr stays
    // nullptr.
    static juce::Typeface::Ptr forInstalledFace (juce::Typeface::Ptr installedFace);
    ~OBFallbackTypeface() override;

    // fontconfig's weight numbers for the embedded weights.
    static int fontconfigWeightForLight() noexcept;
    static int fontconfigWeightForRegular() noexcept;
    static int fontconfigWeightForBold() noexcept;

    const juce::Typeface::Ptr& getMainFace() const noexcept { return mainFace; }

    // The family that draws a character: empty where the main face does (it
    // holds the character, or no font on the machine does).
    juce::String getFamilyDrawing (juce::juce_wchar character);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    struct Run
    {
        int slot; // -1: the main face
        juce::String text;
    };

    // The slot of the fallback face that draws a character, or -1 for the
    // main face. Called with the lock held.
    int slotFor (juce::juce_wchar character);
    bool mainFaceDrawsAll (const juce::String& text);
    std::vector<Run> splitIntoRuns (const juce::String& text);
    juce::Typeface* faceFor (int slot) const;

    juce::Typeface::Ptr mainFace;
    struct MainCoverage;
    std::unique_ptr<MainCoverage> coverage;
    int weight;
    std::map<juce::juce_wchar, int> slotsByCharacter;

    JUCE_DECLARE_NON_COPYABLE (OBFallbackTypeface)
};
