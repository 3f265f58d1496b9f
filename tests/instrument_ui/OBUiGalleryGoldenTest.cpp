#include "support/OBGoldenImage.h"

// Each gallery scene of ob-ui-shot against its golden picture. The pictures
// are rendered with the embedded fonts only.
class OBUiGalleryGoldenTest : public ::testing::TestWithParam<const char*> {};

TEST_P (OBUiGalleryGoldenTest, MatchesItsGolden)
{
    EXPECT_TRUE (obSceneMatchesGolden (GetParam()));
}

INSTANTIATE_TEST_SUITE_P (Scenes, OBUiGalleryGoldenTest,
                          ::testing::Values ("labels", "sliders", "look-and-feel", "widgets"),
                          [] (const auto& info)
                          {
                              return juce::String (info.param).removeCharacters ("-").toStdString();
                          });
