/*
 * Checks the map on which sample regions are placed by key and velocity, dragged, resized and
 * selected. The stage takes column edges from the keyboard and places regions from its data
 * source. A drag goes the other way: checkBounds snaps the proposed rectangle, and setting it on
 * the region makes the stage turn pixels back into notes and velocities and report them. Tests
 * make those two calls in that order. The recording source keeps each report and stores the new
 * region, and a fixed layout makes the pixel positions predictable.
 */
#include <gtest/gtest.h>

#include "sample_editor/OBSampleEditorSampleMapper.h"
#include "processor/OBLogger.h"
#include "support/OBMouseEvents.h"
#include "tools/ui_shot/OBUiShot.h"

namespace
{
    // Records what the mapper reports and, like the sample list, places a
    // resized region again at its snapped position.
    struct RecordingSource : public OBSampleEditorSampleMapperStage::DataSource
    {
        int getNumRegions() override { return regions.size(); }
        OBSampleEditorRegion getRegion (int index) override { return regions[index]; }
        void regionResized (int index, OBSampleEditorRegion region) override
        {
            reports.add ({ index, region });
            // Changes the stored data only. The component is placed from it when a test calls
            // updateRegion() or rebuildRegions().
            regions.set (index, region);
        }
        // Receives the index of the focused region, or -1 when the selection becomes empty.
        void regionSelectionChanged (int focused) override { focusReports.add (focused); }

        juce::Array<OBSampleEditorRegion> regions;
        juce::Array<std::pair<int, OBSampleEditorRegion>> reports;
        juce::Array<int> focusReports;
    };

    // 900 wide: 75 white keys of 12 pixels, so one octave is 84 pixels and a
    // semitone column 7; the stage is 200 high.
    struct MapperFixture : public ::testing::Test
    {
        MapperFixture()
        {
            auto& keyboard = mapper.getKeyboard();
            // Scroll buttons would take width from the keys and break the fixed pixel positions.
            keyboard.setScrollButtonsVisible (false);
            keyboard.setKeyWidth (12.0f);
            keyboard.setLowestVisibleKey (0);
            mapper.setSize (900, 300);
            // The numbers are low velocity, high velocity, low note, high note. B and C share
            // their keys and split the velocities at 63 and 64.
            source.regions = { OBSampleEditorRegion { "A", 1, 127, 60, 64 },
                               OBSampleEditorRegion { "B", 1, 63, 36, 40 },
                               OBSampleEditorRegion { "C", 64, 127, 36, 40 } };
            // Attached after the keyboard and size are set. This also builds the region
            // components, so tests can use them without calling rebuildRegions() first.
            stage().setDataSource (&source);
        }

        // The source is declared after the mapper and destroyed before it, so the stage must let
        // go of it here.
        ~MapperFixture() override { stage().setDataSource (nullptr); }

        OBSampleEditorSampleMapperStage& stage() { return mapper.getStage(); }
        OBSampleEditorSampleMapperRegion& region (int i) { return *stage().getRegionComponent (i); }

        juce::MidiKeyboardState state;
        OBSampleEditorSampleMapper mapper { state };
        RecordingSource source;
    };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
}

TEST (OBSampleEditorSampleMapperStage, LookupsBeforeTheTablesExistGiveMinusOne)
{
    // A stage on its own has no keyboard to take edges from, so its tables are still empty.
    OBSampleEditorSampleMapperStage stage;
    EXPECT_EQ (stage.getNoteAtX (10.0f), -1);
    EXPECT_EQ (stage.getVelocityAtY (10.0f), -1);
    EXPECT_EQ (stage.getKeyEdge (5), 0.0f);
    EXPECT_EQ (stage.getVelocityEdge (-3), 0.0f);
}

TEST_F (MapperFixture, EdgesAreTwelfthsOfEachKeyboardOctave)
{
    // 128 notes need 129 edges, the last being the right side of note 127. The velocity lines run
    // from 0 to 127, which makes 128.
    ASSERT_EQ (stage().getNumKeyEdges(), 129);
    ASSERT_EQ (stage().getNumVelocityEdges(), 128);
    EXPECT_FLOAT_EQ (stage().getSemitoneWidth(), 7.0f);

    auto& keyboard = mapper.getKeyboard();
    // Note 60 starts five octaves in, at 5 * 84 = 420, and its edge lies half a pixel later at
    // 420.5. The edge of 61 is at 420 + 7 = 427, and the last edge at 840 + 8 * 7 = 896, four
    // pixels short of the full width.
    EXPECT_FLOAT_EQ (stage().getKeyEdge (60), keyboard.getKeyStartPosition (60) + 0.5f);
    EXPECT_FLOAT_EQ (stage().getKeyEdge (61), keyboard.getKeyStartPosition (60) + 7.0f);
    EXPECT_FLOAT_EQ (stage().getKeyEdge (128), keyboard.getKeyStartPosition (120) + 56.0f);
    // Outside the table: before it reads entry 0, past it 0.
    EXPECT_FLOAT_EQ (stage().getKeyEdge (-4), stage().getKeyEdge (0));
    EXPECT_FLOAT_EQ (stage().getKeyEdge (129), 0.0f);

    // Pixels count downwards, so velocity 0 is at the bottom of the 200-pixel stage and 127 at the
    // top.
    EXPECT_FLOAT_EQ (stage().getVelocityEdge (0), 200.0f);
    EXPECT_FLOAT_EQ (stage().getVelocityEdge (127), 0.0f);
}

TEST_F (MapperFixture, PixelsGiveNotesAndVelocities)
{
    // The edge of note 60 is at 420.5, so x 420 still belongs to 59 and 421 to 60. Positions off
    // either side give the first or last note, not -1.
    const struct { float x; int note; } notes[] = { { -5.0f, 0 }, { 420.0f, 59 }, { 421.0f, 60 }, { 427.5f, 61 },
                                                   { 895.0f, 127 }, { 2000.0f, 127 } };
    for (auto c : notes)
        EXPECT_EQ (stage().getNoteAtX (c.x), c.note) << "x " << c.x;

    // 200 pixels over 127 steps are about 1.6 each, so y 1 is already below the top line and reads
    // 126. Positions outside are held at 127 and 0.
    const struct { float y; int velocity; } velocities[] = { { -10.0f, 127 }, { 0.0f, 127 }, { 1.0f, 126 },
                                                            { 100.0f, 63 }, { 199.0f, 0 }, { 250.0f, 0 } };
    for (auto c : velocities)
        EXPECT_EQ (stage().getVelocityAtY (c.y), c.velocity) << "y " << c.y;
}

TEST_F (MapperFixture, PlacesRegionsOnTheGrid)
{
    source.regions = { OBSampleEditorRegion { "one", 1, 127, 60, 60 }, OBSampleEditorRegion { "zero", 0, 127, 60, 60 },
                       OBSampleEditorRegion { "top", 64, 127, 0, 11 } };
    stage().rebuildRegions();

    // One full column from the top of the grid to its bottom.
    EXPECT_EQ (region (0).getBounds(), juce::Rectangle<int> (420, 0, 8, 200));
    // Low velocities 0 and 1 both reach the bottom of the grid, so the two rectangles are the
    // same.
    EXPECT_EQ (region (1).getBounds(), region (0).getBounds());
    // Twelve columns of 7 pixels make 84, and one more pixel takes in the line on the right.
    // Velocities 64 to 127 fill the upper half.
    EXPECT_EQ (region (2).getBounds(), juce::Rectangle<int> (0, 0, 85, 100));
    EXPECT_EQ (region (2).name, "top");
    EXPECT_TRUE (source.reports.isEmpty()) << "placing is not a user edit";
}

TEST_F (MapperFixture, RebuildFollowsTheNumberOfRegions)
{
    EXPECT_EQ (stage().getNumRegionComponents(), 3);
    source.regions.removeLast();
    stage().rebuildRegions();
    EXPECT_EQ (stage().getNumRegionComponents(), 2);
    // Counts the children too, so a removed region cannot stay behind on the stage.
    EXPECT_EQ (stage().getNumChildComponents(), 2);
    source.regions.add (OBSampleEditorRegion { "D", 1, 127, 0, 0 });
    source.regions.add (OBSampleEditorRegion { "E", 1, 127, 1, 1 });
    stage().rebuildRegions();
    EXPECT_EQ (stage().getNumRegionComponents(), 4);
    EXPECT_EQ (region (3).index, 3);
    EXPECT_EQ (region (3).name, "E");
}

TEST_F (MapperFixture, MovesSnapAndStayInsideTheGrid)
{
    const auto previous = region (0).getBounds();   // notes 60-64, velocities 1-127

    // Far to the right: the five-note region stops with its left column at 123.
    auto bounds = previous.withX (880);
    // The four flags say which edges are being stretched, in the order top, left, bottom, right.
    // With none set this is a move, so the size has to be kept.
    stage().checkBounds (bounds, previous, {}, false, false, false, false);
    // Notes 123 to 127 are the last five, so a five-note region can start no further right than
    // 123.
    EXPECT_EQ (bounds.getX(), (int) stage().getKeyEdge (123));
    EXPECT_EQ (bounds.getWidth(), previous.getWidth());
    // checkBounds only corrects the rectangle. Setting it on the component is what produces the
    // one report.
    region (0).setBounds (bounds);
    ASSERT_EQ (source.reports.size(), 1);
    EXPECT_EQ (source.reports[0].second.noteLow, 123);
    EXPECT_EQ (source.reports[0].second.noteHigh, 127);
    EXPECT_EQ (source.reports[0].second.velocityLow, 1);
    EXPECT_EQ (source.reports[0].second.velocityHigh, 127);

    // A half-height region dragged above the top and below the bottom.
    for (int y : { -80, 300 })
    {
        const auto half = region (1).getBounds();   // velocities 1-63
        auto moved = half.withY (y);
        stage().checkBounds (moved, half, {}, false, false, false, false);
        region (1).setBounds (moved);
        const auto report = source.reports.getLast().second;
        EXPECT_GE (report.velocityLow, 1) << "y " << y;
        EXPECT_LE (report.velocityHigh, 127) << "y " << y;
        EXPECT_LE (report.velocityLow, report.velocityHigh);
        // A purely vertical move must not disturb the notes through rounding.
        EXPECT_EQ (report.noteLow, 36);
        EXPECT_EQ (report.noteHigh, 40);
    }
}

TEST_F (MapperFixture, EdgesSnapAndALeftEdgePastTheRightKeepsTheOldOne)
{
    const auto previous = region (0).getBounds();

    // The left edge dragged beyond the right edge: span negative.
    auto crossed = juce::Rectangle<int> (previous.getRight() + 20, previous.getY(), -20, previous.getHeight());
    // The second flag marks the left edge as the one being dragged.
    stage().checkBounds (crossed, previous, {}, false, true, false, false);
    EXPECT_EQ (crossed.getX(), previous.getX());
    EXPECT_EQ (crossed.getRight(), previous.getRight());

    // The right edge two columns further snaps to note 66's column.
    auto wider = previous.withWidth (previous.getWidth() + 14);
    // Fourteen pixels are two columns of 7, so the high note goes from 64 to 66 while the other
    // three values stay.
    stage().checkBounds (wider, previous, {}, false, false, false, true);
    region (0).setBounds (wider);
    ASSERT_FALSE (source.reports.isEmpty());
    const auto report = source.reports.getLast().second;
    EXPECT_EQ (report.noteLow, 60);
    EXPECT_EQ (report.noteHigh, 66);
    EXPECT_EQ (report.velocityLow, 1);
    EXPECT_EQ (report.velocityHigh, 127);
}

TEST_F (MapperFixture, TheBottomEdgeSnapsToTheLineItIsDroppedOn)
{
    // Region C covers velocities 64-127; its bottom edge is dragged.
    const struct { float bottom; int velocityLow; } cases[] = {
        { 1.0f, 64 },                                   // touched: one pixel down moves nothing
        { stage().getVelocityEdge (39) + 0.6f, 40 },   // dropped on the line under velocity 40
        { stage().getVelocityEdge (90), 91 },          // above it: the region shrinks
        { 300.0f, 1 } };                                // past the grid's bottom

    for (auto c : cases)
    {
        // Each case's report changes the stored region, so it is put back before the next case.
        source.regions.set (2, OBSampleEditorRegion { "C", 64, 127, 36, 40 });
        stage().rebuildRegions();
        const auto previous = region (2).getBounds();
        // A case value up to 2 is an offset from the present bottom edge; a larger one is a
        // position on the stage.
        const auto bottom = c.bottom > 2.0f ? (int) c.bottom : previous.getBottom() + (int) c.bottom;
        auto stretched = previous.withBottom (bottom);
        stage().checkBounds (stretched, previous, {}, false, false, true, false);
        region (2).setBounds (stretched);

        const auto report = source.regions[2];
        EXPECT_EQ (report.velocityLow, c.velocityLow) << "bottom " << bottom;
        EXPECT_EQ (report.velocityHigh, 127) << "bottom " << bottom;
        // Places the region again from the stored velocities. Landing on the same bottom edge
        // shows that pixels and velocities convert both ways without drift.
        stage().updateRegion (2);
        EXPECT_EQ (region (2).getBottom(), stretched.getBottom()) << "placed where it was dropped, bottom " << bottom;
    }
}

TEST_F (MapperFixture, SmallRegionsKeepAnInsideToMoveThemBy)
{
    // A one-key region (8 pixels wide), four velocities (6 pixels high) and a
    // large region: the inside moves, the edges resize.
    source.regions = { OBSampleEditorRegion { "key", 1, 127, 60, 60 }, OBSampleEditorRegion { "four", 60, 63, 36, 47 },
                       OBSampleEditorRegion { "big", 1, 63, 96, 107 }, OBSampleEditorRegion { "one", 100, 100, 12, 23 } };
    stage().rebuildRegions();

    // Five-pixel edges on both sides would leave an 8-pixel region no inside, so small regions
    // need thinner ones. The fourth region is left out here because it is too low to have an
    // inside.
    for (int i = 0; i < 3; ++i)
    {
        const auto b = region (i).getBounds();
        EXPECT_EQ (stage().getComponentAt (b.getCentre()), &region (i)) << region (i).name << ": its inside moves it";
        EXPECT_EQ (stage().getComponentAt (b.getPosition().translated (0, b.getHeight() / 2)), &region (i).getBorder())
            << region (i).name << ": its left edge resizes it";
        EXPECT_EQ (stage().getComponentAt (b.getCentre().withY (b.getY())), &region (i).getBorder())
            << region (i).name << ": its top edge resizes it";
    }

    const auto big = region (2).getBounds();
    // With five-pixel edges, offsets 0 to 4 belong to the border and offset 5 is the first inside.
    EXPECT_EQ (stage().getComponentAt (big.getPosition().translated (4, 4)), &region (2).getBorder())
        << "a large region keeps the framework's five-pixel edges";
    EXPECT_EQ (stage().getComponentAt (big.getPosition().translated (5, 5)), &region (2));

    // One velocity is a pixel or two high: its edges still stretch it.
    const auto one = region (3).getBounds();
    ASSERT_LE (one.getHeight(), 2);
    EXPECT_EQ (stage().getComponentAt (one.getCentre().withY (one.getY())), &region (3).getBorder());
}

TEST_F (MapperFixture, ReportsOnlyUserChangesOfItsOwnRegions)
{
    {
        // While this flag is set the stage takes a move as its own placing and does not report it.
        // The setter restores the flag at the end of the block.
        const juce::ScopedValueSetter<bool> placing (stage().updating, true);
        region (0).setTopLeftPosition (0, 0);
    }
    EXPECT_TRUE (source.reports.isEmpty());

    juce::Component stranger;
    stage().componentMovedOrResized (stranger, true, false);
    // Of the right type and given this stage, but never added to its array, so it reaches the
    // second of the two logged refusals.
    OBSampleEditorSampleMapperRegion orphan (&stage());
    stage().componentMovedOrResized (orphan, true, false);
    EXPECT_TRUE (source.reports.isEmpty());

    // The logger is shared by the whole process, so the messages are searched for and not compared
    // with the full text.
    const auto log = OBLogger::getInstance()->getLogText();
    EXPECT_TRUE (log.contains ("OBSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a "
                               "component that isn't a OBSampleEditorSampleMapperRegion. This should never happen."));
    EXPECT_TRUE (log.contains ("OBSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a "
                               "region that isn't in its array. This should never happen."));
}

TEST (OBSampleEditorSampleMapperRegion, NamesShowWhereTheyFit)
{
    // White pixels inside the region's outline (the fill is light green).
    const auto whitePixels = [] (int width, const juce::String& name)
    {
        // A region without a stage can still be drawn.
        OBSampleEditorSampleMapperRegion region (nullptr);
        region.name = name;
        const auto image = OBUiShot::renderComponent (region, width, 60);
        // The start values lie beyond any pixel of the image, so the first white pixel replaces
        // them and an image with none cannot pass for a position near 0.
        int count = 0, firstX = 1 << 20, firstY = 1 << 20;
        for (int y = 1; y < image.getHeight() - 1; ++y)
            for (int x = 1; x < image.getWidth() - 1; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 0xF0 && c.getGreen() > 0xF0 && c.getBlue() > 0xF0)
                {
                    ++count;
                    firstX = std::min (firstX, x);
                    firstY = std::min (firstY, y);
                }
        return std::tuple<int, int, int> { count, firstX, firstY };
    };

    const auto [wide, x, y] = whitePixels (120, "Kick");
    EXPECT_GT (wide, 0);
    EXPECT_GE (x, 3);
    // The small allowance is for the blank space at the left of the first letter and for faint
    // edge pixels below the white threshold.
    EXPECT_LE (x, 6) << "the name starts 3 pixels from the left";
    EXPECT_GE (y, 3);

    EXPECT_EQ (std::get<0> (whitePixels (10, "A long name")), 0) << "a 10-pixel region hides a wider name";
    EXPECT_GT (std::get<0> (whitePixels (30, "Snare hard")), 0) << "a narrow region wraps the name";
}

TEST_F (MapperFixture, SelectsByClickShiftClickAndEmptyPress)
{
    OBMouseEvents::click (region (0), { 10.0f, 50.0f });
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 0 }));
    EXPECT_TRUE (region (0).selected);

    OBMouseEvents::click (region (2), { 10.0f, 20.0f }, shift);
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 0, 2 }));
    // Adding with Shift leaves the focus on the region that was selected first.
    EXPECT_EQ (stage().getFocusedRegion(), 0);

    // Shift-clicking a selected region keeps it; a plain press on an edge
    // replaces the selection before resizing.
    OBMouseEvents::click (region (2), { 10.0f, 20.0f }, shift);
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 0, 2 }));
    OBMouseEvents::click (region (1).getBorder(), { 1.0f, 20.0f });
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 1 }));
    EXPECT_EQ (stage().getFocusedRegion(), 1);

    // An empty press with Shift keeps the selection; the same press without it clears the
    // selection and reports a focus of -1.
    OBMouseEvents::click (stage(), { 800.0f, 20.0f }, shift);
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 1 }));
    OBMouseEvents::click (stage(), { 800.0f, 20.0f });
    EXPECT_TRUE (stage().getSelection().isEmpty());
    EXPECT_EQ (source.focusReports.getLast(), -1);
}

TEST_F (MapperFixture, LassoSelectsWhatItOverlapsNotWhatItTouches)
{
    const auto left = (float) region (0).getX();

    // Ending exactly on the region's left edge only touches it.
    OBMouseEvents::drag (stage(), { left - 40.0f, 10.0f }, { left, 60.0f });
    EXPECT_TRUE (stage().getSelection().isEmpty());

    // One pixel further than the drag before, which is enough to overlap the region.
    OBMouseEvents::drag (stage(), { left - 40.0f, 10.0f }, { left + 1.0f, 60.0f });
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 0 }));
    EXPECT_TRUE (stage().getLasso().isEmpty()) << "the release removes the lasso";

    // With Shift the lassoed regions join the selection.
    const auto bottom = (float) region (1).getBottom();
    // Starts on empty stage left of region 1 and ends beyond its lower right corner, reaching just
    // five pixels up into it. Region 2 covers the same keys in the upper half and is not touched,
    // while region 0 stays selected from the drag before.
    OBMouseEvents::drag (stage(), { 0.0f, bottom - 5.0f }, { (float) region (1).getRight() + 2.0f, bottom + 20.0f },
                         shift);
    EXPECT_EQ (stage().getSelection(), juce::Array<int> ({ 0, 1 }));
}
