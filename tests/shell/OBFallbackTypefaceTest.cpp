#include "instrument_ui/OBLookAndFeel.h"
#include "shell/OBEmbeddedFonts.h"
#include "shell/OBFallbackTypeface.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// These tests need the system fonts scripts/install-deps.sh installs
// (DejaVu for Cyrillic, Greek, Hebrew and Arabic, WenQuanYi Micro Hei for CJK).
namespace
{
    struct Script
    {
        const char* name;
        const char* text; // UTF-8
    };

    const Script scripts[] = {
        { "Cyrillic", "Струнные" },
        { "Greek", "Χορωδία" },
        { "CJK", "弦乐合奏" },
        { "Hebrew", "שלום" },
        { "Arabic", "عربي" },
    };

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    // What the typeface draws for a character that no font holds: the
    // embedded face's missing-glyph box.
    juce::String missingGlyphBox (juce::Typeface& typeface)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString ((juce::juce_wchar) 0x10fffd), glyphs, offsets);
        juce::Path box;
        if (glyphs.size() == 1)
            typeface.getOutlineForGlyph (glyphs[0], box);
        return box.toString();
    }

}

// Each script's characters, in every embedded weight and in the system font
// the look-and-feel gives (menus), come out as real glyphs from a font that
// has them: outlines that are neither empty nor the face's own box, with
// advances that add up to the measured width.
TEST (OBFallbackTypefaceTest, CharactersAFaceLacksDrawFromASystemFont)
{
    auto* fonts = OBEmbeddedFonts::getInstance();
    ASSERT_NE (fonts, nullptr);
    OBLookAndFeel lookAndFeel;

    for (auto& typeface : { fonts->regularTypeface, fonts->lightTypeface, fonts->boldTypeface,
                            lookAndFeel.getTypefaceForFont (juce::Font (14.0f)),
                            lookAndFeel.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold)) })
    {
        ASSERT_NE (typeface, nullptr);
        const auto box = missingGlyphBox (*typeface);
        ASSERT_TRUE (box.isNotEmpty());

        for (const auto& script : scripts)
        {
            SCOPED_TRACE (typeface->getName() + " " + typeface->getStyle() + " " + script.name);
            const auto text = utf8 (script.text);

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (text, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), text.length());
            ASSERT_EQ (offsets.size(), glyphs.size() + 1);

            for (int i = 0; i < glyphs.size(); ++i)
            {
                juce::Path outline;
                EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[i], outline)) << i;
                EXPECT_FALSE (outline.isEmpty()) << i;
                EXPECT_NE (outline.toString(), box) << "character " << i << " is the missing-glyph box";
                EXPECT_GT (offsets[i + 1], offsets[i]) << i;

                std::unique_ptr<juce::EdgeTable> edges (
                    typeface->getEdgeTableForGlyph (glyphs[i], juce::AffineTransform::scale (20.0f), 20.0f));
                EXPECT_NE (edges, nullptr) << i;
            }

            EXPECT_FLOAT_EQ (typeface->getStringWidth (text), offsets.getLast());
        }
    }
}

// Text the embedded face holds is its own: the same glyph numbers, advances
// and widths as the face alone, and the same outlines. In a mixed
// line the Latin part keeps its place and width.
TEST (OBFallbackTypefaceTest, LatinTextIsMeasuredAndDrawnByTheEmbeddedFaceAlone)
{
    auto* fonts = OBEmbeddedFonts::getInstance();
    ASSERT_NE (fonts, nullptr);
    auto* fallback = dynamic_cast<OBFallbackTypeface*> (fonts->boldTypeface.get());
    ASSERT_NE (fallback, nullptr);
    auto& main = *fallback->getMainFace();

    const auto latin = utf8 ("AVA Ombrellophone: Lead \xc3\xa9\xc3\xb1\xc3\xb8\xc3\x9f 1/2 (To)");
    juce::Array<int> glyphs, mainGlyphs;
    juce::Array<float> offsets, mainOffsets;
    fallback->getGlyphPositions (latin, glyphs, offsets);
    main.getGlyphPositions (latin, mainGlyphs, mainOffsets);
    EXPECT_EQ (glyphs, mainGlyphs);
    EXPECT_EQ (offsets, mainOffsets);
    EXPECT_EQ (fallback->getStringWidth (latin), main.getStringWidth (latin));
    EXPECT_TRUE (fallback->getFamilyDrawing ('A').isEmpty());
    EXPECT_TRUE (fallback->getFamilyDrawing (0x416).isNotEmpty());

    for (auto glyph : glyphs)
    {
        juce::Path outline, mainOutline;
        EXPECT_EQ (fallback->getOutlineForGlyph (glyph, outline), main.getOutlineForGlyph (glyph, mainOutline));
        EXPECT_EQ (outline.toString(), mainOutline.toString()) << glyph;
    }

    // A mixed line: the Latin head is placed as on its own, and the width is
    // what the glyphs span, so that fitting and centring agree with drawing.
    const auto head = utf8 ("Lead ");
    const auto mixed = head + utf8 ("Струнные 弦乐");
    glyphs.clearQuick();
    offsets.clearQuick();
    fallback->getGlyphPositions (mixed, glyphs, offsets);
    mainGlyphs.clearQuick();
    mainOffsets.clearQuick();
    main.getGlyphPositions (head, mainGlyphs, mainOffsets);
    for (int i = 0; i < head.length(); ++i)
    {
        EXPECT_EQ (glyphs[i], mainGlyphs[i]) << i;
        EXPECT_FLOAT_EQ (offsets[i + 1], mainOffsets[i + 1]) << i;
    }
    EXPECT_FLOAT_EQ (fallback->getStringWidth (mixed), offsets.getLast());

    const auto font = fonts->getFont (OBEmbeddedFonts::bold, 17.0f);
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, mixed, 0.0f, 0.0f);
    EXPECT_NEAR (arrangement.getBoundingBox (0, -1, false).getWidth(), font.getStringWidthFloat (mixed), 0.01f);
}

// Several threads measuring and outlining text in every weight at once, from
// the first lookups on: they share the system faces, which load glyphs on
// demand.
TEST (OBFallbackTypefaceThreadTest, ConcurrentMeasuringAgreesWithOneThread)
{
    auto* fonts = OBEmbeddedFonts::getInstance();
    ASSERT_NE (fonts, nullptr);
    const auto text = utf8 ("Ωμέγα Щука 鋼琴 Latin");
    const juce::Typeface::Ptr faces[] = { fonts->regularTypeface, fonts->lightTypeface, fonts->boldTypeface };

    std::atomic<bool> go { false };
    float widths[6] {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back ([&, i]
        {
            while (! go.load())
                std::this_thread::yield();
            auto& face = *faces[i % 3];
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face.getGlyphPositions (text, glyphs, offsets);
            for (auto glyph : glyphs)
            {
                juce::Path outline;
                face.getOutlineForGlyph (glyph, outline);
            }
            widths[i] = face.getStringWidth (text);
        });

    go = true;
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (widths[i], faces[i % 3]->getStringWidth (text)) << i;
}
