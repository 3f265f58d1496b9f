#include "shell/OBEmbeddedFonts.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// Under ctest each test runs in a process of its own, so the first calls here
// really are the first of the process and race on the creation.
TEST (OBEmbeddedFontsThreadTest, RacingFirstCallsShareOneInstanceAndOneTypefaceSet)
{
    std::atomic<bool> go { false };
    OBEmbeddedFonts* seen[8] {};
    std::vector<std::thread> threads;

    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&go, &seen, i]
        {
            while (! go.load())
                std::this_thread::yield();
            seen[i] = OBEmbeddedFonts::getInstance();
        });

    go = true;
    for (auto& t : threads)
        t.join();

    ASSERT_NE (seen[0], nullptr);
    for (auto* instance : seen)
        EXPECT_EQ (instance, seen[0]);

    EXPECT_EQ (OBEmbeddedFonts::getTypefaceSetsMade(), 1);
    EXPECT_EQ (seen[0]->regularTypeface.get(), OBEmbeddedFonts::getInstance()->regularTypeface.get());
}

TEST (OBEmbeddedFontsTest, FontsCarryTheirFamilyStyleAndDefaultHeight)
{
    auto* fonts = OBEmbeddedFonts::getInstance();
    ASSERT_NE (fonts, nullptr);

    // FreeType names the light face by its typographic family and style.
    struct Row { int weight; const char* style; };
    for (auto row : { Row { 0, "Regular" }, Row { 1, "Light" }, Row { 2, "Bold" }, Row { 7, "Regular" } })
    {
        SCOPED_TRACE (row.weight);
        const auto& font = fonts->getFontForWeight (row.weight);
        EXPECT_EQ (font.getTypefaceName(), "Work Sans");
        EXPECT_EQ (font.getTypefaceStyle(), row.style);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        EXPECT_FALSE (font.isUnderlined());
    }

    EXPECT_EQ (fonts->regularTypeface->getName(), "Work Sans");
    EXPECT_EQ (fonts->lightTypeface->getStyle(), "Light");
    EXPECT_EQ (fonts->boldTypeface->getStyle(), "Bold");

    // A copy at another height leaves the shared font alone.
    const auto big = fonts->getFont (OBEmbeddedFonts::bold, 30.0f);
    EXPECT_FLOAT_EQ (big.getHeight(), 30.0f);
    EXPECT_EQ (big.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (fonts->boldFont.getHeight(), 14.0f);

    // The typeface really draws: a glyph of the embedded face has an outline.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    fonts->regularTypeface->getGlyphPositions ("W", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);
    juce::Path glyph;
    EXPECT_TRUE (fonts->regularTypeface->getOutlineForGlyph (glyphs[0], glyph));
    EXPECT_FALSE (glyph.isEmpty());
}
