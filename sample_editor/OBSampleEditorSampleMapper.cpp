/*
 * Shows sample regions as rectangles on a note-by-velocity grid and turns mouse edits of them back
 * into note and velocity ranges. Two cached tables of edges convert both ways: updateRegion()
 * places a rectangle from its record, and snap() reads notes and velocities back from one. A drag
 * or an edge pull is snapped by checkBounds(), and the move that results arrives in
 * componentMovedOrResized(), which reports a new record to the data source. The updating flag
 * keeps the stage's own placing from being reported in the same way.
 */
#include "sample_editor/OBSampleEditorSampleMapper.h"

#include "processor/OBLogger.h"

#include <cmath>
#include <vector>

//==============================================================================
OBSampleRegionResizableBorderComponent::OBSampleRegionResizableBorderComponent (juce::Component* toResize,
                                                                                juce::ComponentBoundsConstrainer* c)
    : juce::ResizableBorderComponent (toResize, c)
{
}

void OBSampleRegionResizableBorderComponent::mouseDown (const juce::MouseEvent& e)
{
    // The press's Shift state reaches the stage before it selects.
    modifierKeysChanged (e.mods);
    listeners.call ([this] (Listener& l) { l.borderMouseDown (*this); });
    juce::ResizableBorderComponent::mouseDown (e);
}

//==============================================================================
OBSampleEditorSampleMapperRegion::OBSampleEditorSampleMapperRegion (juce::ComponentBoundsConstrainer* c)
    : constrainer (c), border (this, c)
{
    // The border takes the presses on the region's edges, so the region's own mouseDown() does not
    // see them; listening here lets an edge press select too.
    border.addListener (this);
    addAndMakeVisible (border);
}

OBSampleEditorSampleMapperRegion::~OBSampleEditorSampleMapperRegion()
{
    border.removeListener (this);
}

void OBSampleEditorSampleMapperRegion::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (0xFF90EE90).withAlpha ((juce::uint8) (selected ? 0xCC : 0x80)));
    g.setColour (juce::Colour (0xFF008000));
    g.drawRect (0, 0, w, h, 1);

    if (name.isEmpty())
        return;

    const juce::Font font (nameFontHeight);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    const auto nameWidth = (int) std::ceil (font.getStringWidthFloat (name));

    // With a name 40 pixels wide, a region of 41 or more shows it on one line, one of 13 to 40
    // wraps it, and a narrower one shows none.
    if (w > nameWidth)
    {
        g.drawFittedText (name, 3, 3, juce::jmax (w - 6, 0), juce::jmax (h - 6, 0),
                          juce::Justification::topLeft, 1);
    }
    else if (w > 12)
    {
        // Too narrow for one line: the name wraps, centred, from the top.
        g.drawMultiLineText (name, 0, 3 + (int) std::ceil (font.getAscent()), w,
                             juce::Justification::centred, 0.0f);
    }
}

void OBSampleEditorSampleMapperRegion::resized()
{
    // The edges keep their usual thickness but take no more than half of a
    // small region (and never less than a pixel), so that a one-key region or
    // a few velocities keep an inside to be moved by: all edges, they could
    // only be stretched.
    const auto thickness = [] (int size) { return juce::jlimit (1, defaultBorderThickness, size / 4); };
    // A region 11 pixels wide gets sides of 2, one of 20 or more the full 5, and one under 4 is
    // raised to 1.
    const auto sides = thickness (getWidth());
    const auto ends = thickness (getHeight());
    border.setBorderThickness ({ ends, sides, ends, sides });
    border.setBounds (getLocalBounds());
}

void OBSampleEditorSampleMapperRegion::mouseDown (const juce::MouseEvent& e)
{
    // The component's default handling passes this up to the stage, which notes Shift. It has to
    // come before the click is announced, because regionClicked() extends or replaces the
    // selection by that flag.
    modifierKeysChanged (e.mods);
    listeners.call ([this] (Listener& l) { l.regionClicked (*this); });
    dragger.startDraggingComponent (this, e);
}

void OBSampleEditorSampleMapperRegion::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, constrainer);
}

void OBSampleEditorSampleMapperRegion::borderMouseDown (OBSampleRegionResizableBorderComponent&)
{
    listeners.call ([this] (Listener& l) { l.regionClicked (*this); });
}

//==============================================================================
OBSampleEditorSampleMapperStage::OBSampleEditorSampleMapperStage() = default;

// Regions are detached before they are deleted, since a component tells its listeners of its
// destruction and the stage is one of them.
OBSampleEditorSampleMapperStage::~OBSampleEditorSampleMapperStage()
{
    for (int i = regions.size(); --i >= 0;)
    {
        detachRegion (*regions.getUnchecked (i));
        regions.remove (i);
    }
}

void OBSampleEditorSampleMapperStage::detachRegion (OBSampleEditorSampleMapperRegion& region)
{
    region.removeComponentListener (this);
    region.removeListener (this);
    removeChildComponent (&region);
}

void OBSampleEditorSampleMapperStage::setDataSource (DataSource* source)
{
    if (source == dataSource)
        return;

    dataSource = source;
    rebuildRegions();
}

// Fits the number of components to the source and reuses those already there: from 5 regions to 3,
// the last two are deleted and the others get new names and bounds through resized(). A component
// thus stands for an index, not for a particular sample.
void OBSampleEditorSampleMapperStage::rebuildRegions()
{
    if (dataSource == nullptr)
        return;

    const auto wanted = juce::jmax (0, dataSource->getNumRegions());

    while (regions.size() > wanted)
    {
        detachRegion (*regions.getLast());
        regions.removeLast();
    }

    while (regions.size() < wanted)
    {
        auto* region = regions.add (new OBSampleEditorSampleMapperRegion (this));
        region->addComponentListener (this);
        region->addListener (this);
        addAndMakeVisible (region);
    }

    // One look at the selection, not one a region.
    std::vector<bool> selected ((size_t) regions.size(), false);
    // The selection may hold indices past the present count after the source has shrunk; they are
    // passed over here but stay in the list.
    for (const auto i : selection)
        if (juce::isPositiveAndBelow (i, regions.size()))
            selected[(size_t) i] = true;

    for (int i = 0; i < regions.size(); ++i)
    {
        auto* region = regions.getUnchecked (i);
        const bool isSelected = selected[(size_t) i];

        if (region->selected != isSelected)
        {
            region->selected = isSelected;
            region->repaint();
        }

        region->index = i;
    }

    resized();
}

// Replaces the whole selection. The focused region keeps its focus while still selected, otherwise
// the first of the list takes it, or -1 when the list is empty: with 4 focused, the list 2, 4
// keeps 4, and the list 2, 7 moves it to 2.
void OBSampleEditorSampleMapperStage::setSelectedRegions (const juce::Array<int>& indices, bool notify)
{
    if (dataSource != nullptr)
        dataSource->updateRegionsNow();

    selection = indices;

    if (! selection.contains (focusedRegion))
        focusedRegion = selection.isEmpty() ? -1 : selection.getFirst();

    rebuildRegions();

    if (notify && dataSource != nullptr)
        dataSource->regionSelectionChanged (focusedRegion);
}

// Setting the bounds calls componentMovedOrResized(), so a caller other than resized() has to set
// updating around this, or the placement goes back to the source as an edit.
void OBSampleEditorSampleMapperStage::updateRegion (int index)
{
    if (dataSource == nullptr)
        return;

    const auto record = dataSource->getRegion (index);

    // The source may count more regions than there are components until the next rebuild, and
    // resized() loops over the source's count.
    if (! juce::isPositiveAndBelow (index, regions.size()))
        return;

    auto* region = regions.getUnchecked (index);
    const auto width = getWidth();
    const auto height = getHeight();

    // The right edge is the start of the key after noteHigh, and the bottom is the top of the row
    // below velocityLow. With keys 10 pixels wide and a stage 254 high, notes 60 to 61 at
    // velocities 81 to 100 run from x 600 to 620 and y 54 to 94; the width then gets one pixel
    // more.
    const auto left = juce::jlimit (0, width, (int) getKeyEdge (record.noteLow));
    const auto right = juce::jlimit (0, width, (int) getKeyEdge (record.noteHigh + 1));
    const auto top = juce::jlimit (0, height, (int) getVelocityEdge (record.velocityHigh));
    const auto bottom = juce::jlimit (0, height, (int) getVelocityEdge (record.velocityLow - 1));

    region->setBounds (left, top, right - left + 1, bottom - top);

    if (record.name != region->name)
    {
        region->name = record.name;
        region->repaint();
    }
}

//==============================================================================
void OBSampleEditorSampleMapperStage::updateKeyPositions()
{
    const auto width = (float) getWidth();

    if (keyboard == nullptr || width == keyEdgesWidth)
        return;

    keyEdgesWidth = width;
    const auto semitone = getSemitoneWidth();

    keyEdges.clearQuick();

    // Notes are spaced evenly from the start of their octave: with a semitone of 10 and note 60
    // starting at 600, note 61 lies at 610. Entry 128 is there as the right edge of note 127.
    for (int n = 0; n <= 128; ++n)
    {
        const auto octaveBase = 12 * (n / 12);
        const auto step = n % 12;
        auto edge = keyboard->getKeyStartPosition (octaveBase) + (float) step * semitone;

        if (step == 0)
            edge += 0.5f;

        keyEdges.add (edge);
    }
}

void OBSampleEditorSampleMapperStage::invalidateKeyPositions() noexcept
{
    keyEdgesWidth = -1.0f;
}

void OBSampleEditorSampleMapperStage::updateVelocityPositions()
{
    const auto height = (float) getHeight();

    if (height == velocityEdgesHeight)
        return;

    velocityEdgesHeight = height;
    velocityEdges.clearQuick();

    // Entry v is the top of velocity v's row. At a height of 254 a row is 2 pixels, so velocity
    // 100 starts at 54, 127 at 0, and entry 0 is the bottom edge.
    for (int v = 0; v <= 127; ++v)
        velocityEdges.add (height - (height / 127.0f) * (float) v);
}

float OBSampleEditorSampleMapperStage::getSemitoneWidth() const
{
    if (keyboard == nullptr)
        return 0.0f;

    return (keyboard->getKeyStartPosition (12) - keyboard->getKeyStartPosition (0)) / 12.0f;
}

// An index below 0 reads the first entry, so a velocityLow of 0 still ends at the bottom of the
// stage. An index past the end, or an empty table, reads 0.
static float readEdge (const juce::Array<float>& table, int index)
{
    if (table.isEmpty())
        return 0.0f;

    if (index < 0)
        return table.getFirst();

    return index < table.size() ? table.getUnchecked (index) : 0.0f;
}

float OBSampleEditorSampleMapperStage::getKeyEdge (int note) const           { return readEdge (keyEdges, note); }
float OBSampleEditorSampleMapperStage::getVelocityEdge (int velocity) const  { return readEdge (velocityEdges, velocity); }

// Finds the first edge right of x and answers with the note before it: between edges at 600.5 and
// 610, x 605 gives 60. Left of the table the answer is 0, right of it 127, and -1 means that the
// table is not filled.
int OBSampleEditorSampleMapperStage::getNoteAtX (float x) const
{
    if (keyEdges.size() != 129)
        return -1;

    for (int n = 0; n <= 128; ++n)
        if (keyEdges.getUnchecked (n) > x)
            return juce::jmax (n - 1, 0);

    return 127;
}

// Answers with the velocity whose top edge is at y or next below it, which suits a region's top
// cut to whole pixels. With 2-pixel rows in 254, y 54 first exceeds entry 101, at 52, and gives
// 100. The result can be 0, which snap() raises to 1.
int OBSampleEditorSampleMapperStage::getVelocityAtY (float y) const
{
    if (velocityEdges.size() != 128)
        return -1;

    for (int v = 0; v <= 127; ++v)
        if (y > velocityEdges.getUnchecked (v))
            return juce::jmax (v - 1, 0);

    return 127;
}

//==============================================================================
void OBSampleEditorSampleMapperStage::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const juce::Colour line (lineColour);

    g.fillAll (juce::Colour (backgroundColour));

    for (int n = juce::jmax (0, firstKeyLine); n < juce::jmin (128, keyLineEnd); ++n)
    {
        const auto x = getKeyEdge (n);
        g.setColour (n % 12 == 0 ? line : line.withAlpha ((juce::uint8) 0x80));
        g.drawLine (x, 0.0f, x, height, 1.0f);
    }

    for (int v = 0; v <= 112; v += 16)
    {
        const auto y = getVelocityEdge (v);
        g.setColour (v % 32 == 0 ? line : line.withAlpha ((juce::uint8) 0x80));
        g.drawLine (0.0f, y, width, y, 1.0f);
    }

    if (lasso.getWidth() > 0.0f && lasso.getHeight() > 0.0f)
    {
        g.setColour (juce::Colour (lassoColour));
        g.drawRect (lasso, 1.0f);
        g.setColour (juce::Colour (lassoColour).withAlpha ((juce::uint8) 0x80));
        g.fillRect (lasso);
    }
}

void OBSampleEditorSampleMapperStage::resized()
{
    updateKeyPositions();
    updateVelocityPositions();

    if (dataSource == nullptr)
        return;

    // The setter puts the old value back, so a caller that had already set updating finds it still
    // set afterwards.
    const juce::ScopedValueSetter<bool> placing (updating, true);
    const auto count = dataSource->getNumRegions();

    for (int i = 0; i < count; ++i)
        updateRegion (i);
}

//==============================================================================
void OBSampleEditorSampleMapperStage::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    shiftHeld = mods.isShiftDown();
}

// A press on a region goes to that region, so this one fell on the bare grid: it clears the
// selection, unless Shift is held to add to it with the lasso.
void OBSampleEditorSampleMapperStage::mouseDown (const juce::MouseEvent& e)
{
    modifierKeysChanged (e.mods);

    if (! shiftHeld && ! selection.isEmpty())
        setSelectedRegions ({}, true);
}

void OBSampleEditorSampleMapperStage::mouseDrag (const juce::MouseEvent& e)
{
    const auto from = e.mouseDownPosition;
    const auto to = e.position;
    updateLasso ({ juce::jmin (from.x, to.x), juce::jmin (from.y, to.y),
                   std::abs (to.x - from.x), std::abs (to.y - from.y) });
}

void OBSampleEditorSampleMapperStage::mouseUp (const juce::MouseEvent&)
{
    lasso = {};
    repaint();
}

// Selects while the mouse is still moving. Without Shift the list starts empty at each step, so a
// region the lasso leaves is dropped again; with Shift it starts from what the last step selected,
// so a region once touched stays in. A lasso without area leaves the selection alone.
void OBSampleEditorSampleMapperStage::updateLasso (juce::Rectangle<float> newLasso)
{
    if (newLasso == lasso)
        return;

    lasso = newLasso;

    if (lasso.getWidth() > 0.0f && lasso.getHeight() > 0.0f)
    {
        auto list = shiftHeld ? selection : juce::Array<int>();

        for (int i = 0; i < regions.size(); ++i)
        {
            const auto b = regions.getUnchecked (i)->getBounds().toFloat();
            const auto overlaps = b.getWidth() > 0.0f && b.getHeight() > 0.0f
                               && b.getRight() > lasso.getX() && b.getBottom() > lasso.getY()
                               && b.getX() < lasso.getRight() && b.getY() < lasso.getBottom();

            if (overlaps && ! (shiftHeld && list.contains (i)))
                list.add (i);
        }

        setSelectedRegions (list, true);
    }

    repaint();
}

void OBSampleEditorSampleMapperStage::regionClicked (OBSampleEditorSampleMapperRegion& region)
{
    auto list = shiftHeld ? selection : juce::Array<int>();
    list.addIfNotAlreadyThere (region.index);
    setSelectedRegions (list, true);
}

//==============================================================================
OBSampleEditorSampleMapperStage::Snap OBSampleEditorSampleMapperStage::snap (juce::Rectangle<int> b) const
{
    Snap s;
    s.semitone = getSemitoneWidth();
    // Testing half a key inside each side rounds it to the nearest key. With keys 10 wide, a
    // rectangle from 597 to 618 is tested at 602 and 613 and gives notes 60 and 61. One narrower
    // than a key can give a high below its low, hence a negative span.
    s.low = getNoteAtX ((float) b.getX() + s.semitone / 2.0f);
    s.high = getNoteAtX ((float) b.getRight() - s.semitone / 2.0f);
    s.span = s.high - s.low;

    s.step = (float) getHeight() / 127.0f;
    s.topVelocity = juce::jlimit (1, 127, getVelocityAtY ((float) b.getY()));
    // This counts the rows below the top one: 40 pixels at 2 a row are 20 rows and give 19, so a
    // top velocity of 100 reaches down to 81.
    s.heightInSteps = s.step > 0.0f ? (float) b.getHeight() / s.step - 1.0f : 0.0f;
    s.bottomVelocity = juce::jlimit (1, 127, s.topVelocity - (int) std::round (s.heightInSteps));
    return s;
}

void OBSampleEditorSampleMapperStage::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                   const juce::Rectangle<int>&, bool stretchingTop,
                                                   bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    const auto moving = ! (stretchingTop || stretchingLeft || stretchingBottom || stretchingRight);
    const auto s = snap (bounds);

    auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    if (stretchingLeft)
    {
        // With a negative span or no key table, the previous edge is kept. The width is worked out
        // again to hold the other side still: x 603 and width 28, snapped to 600, become width 31.
        const auto newX = (s.low == -1 || s.span < 0) ? previous.getX() : (int) getKeyEdge (s.low);
        w = juce::jmax (x + w - newX, 0);
        x = newX;
    }

    if (stretchingRight)
    {
        // This meets the edge updateRegion() would place: note 61 at 610, plus a key of 10, plus
        // the extra pixel, is 621.
        const auto right = (s.high == -1 || s.span < 0)
                               ? previous.getRight()
                               : (int) ((float) (int) getKeyEdge (s.high) + s.semitone + 1.0f);
        x = juce::jmin (x, right);
        w = right - x;
    }

    if (moving)
    {
        if (s.low == -1)
        {
            w = juce::jmax (x + w - previous.getX(), 0);
            x = previous.getX();
        }
        else
        {
            // The width in keys is taken from the bounds before this step: 31 pixels at 10 a key
            // are 3. The column then stops at 125, so that the last note stays within 127.
            const auto semitones = s.semitone > 0.0f ? (int) std::round ((float) previous.getWidth() / s.semitone) : 0;
            const auto column = juce::jmax (0, juce::jmin (s.low, 128 - semitones));
            x = (int) getKeyEdge (column);
        }
    }

    if (stretchingTop)
    {
        const auto newY = s.heightInSteps < 1.0f ? previous.getY() : (int) getVelocityEdge (s.topVelocity);
        h = juce::jmax (y + h - newY, 0);
        y = newY;
    }

    if (stretchingBottom)
    {
        // A region's bottom is the lower edge of its lowest velocity's row,
        // where it is placed (the top edge of the row below).
        const auto bottom = s.heightInSteps < 1.0f ? previous.getBottom()
                                                   : (int) getVelocityEdge (s.bottomVelocity - 1);
        y = juce::jmin (y, bottom);
        h = bottom - y;
    }

    if (moving)
    {
        const auto rows = (s.step > 0.0f ? (int) std::round ((float) previous.getHeight() / s.step - 1.0f) : 0) + 1;
        // A region 20 rows tall keeps its top at velocity 20 or above, since its lowest row would
        // otherwise fall below 1.
        const auto top = s.topVelocity >= rows ? juce::jmin (s.topVelocity, 127) : rows;
        y = (int) getVelocityEdge (top);
    }

    bounds = { x, y, w, h };
}

void OBSampleEditorSampleMapperStage::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (updating)
        return;

    auto* region = dynamic_cast<OBSampleEditorSampleMapperRegion*> (&component);

    if (region == nullptr)
    {
        OBLogger::logError ("OBSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a "
                            "component that isn't a OBSampleEditorSampleMapperRegion. This should never happen.");
        return;
    }

    const auto index = regions.indexOf (region);

    if (index < 0)
    {
        OBLogger::logError ("OBSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a "
                            "region that isn't in its array. This should never happen.");
        return;
    }

    if (dataSource == nullptr)
        return;

    // Starting from the source's record carries the name through, which the rectangle's bounds
    // cannot supply.
    auto record = dataSource->getRegion (index);
    const auto s = snap (region->getBounds());

    // The two steps keep the notes in order even for a negative span: low 60 with high 59 ends as
    // 59 to 59.
    if (s.low != -1)
    {
        record.noteLow = s.low;
        record.noteHigh = juce::jmax (record.noteHigh, s.low);
    }

    if (s.high != -1)
    {
        record.noteHigh = s.high;
        record.noteLow = juce::jmin (record.noteLow, s.high);
    }

    record.velocityHigh = s.topVelocity;
    record.velocityLow = juce::jmin (s.bottomVelocity, s.topVelocity);
    dataSource->regionResized (index, record);
}

//==============================================================================
OBSampleEditorSampleMapper::OBSampleEditorSampleMapper (juce::MidiKeyboardState& state)
    : keyboard (state)
{
    // The keyboard has to be set first, as updateKeyPositions() does nothing without one. The
    // stage keeps a plain pointer to it, which holds because the keyboard is declared before the
    // stage and so is destroyed after it.
    stage.setKeyboard (&keyboard);
    stage.updateKeyPositions();
    stage.updateVelocityPositions();
    addAndMakeVisible (stage);
    keyboard.addChangeListener (this);
    addAndMakeVisible (keyboard);
}

OBSampleEditorSampleMapper::~OBSampleEditorSampleMapper()
{
    keyboard.removeChangeListener (this);
}

void OBSampleEditorSampleMapper::resized()
{
    stage.setBounds (0, 0, getWidth(), getHeight() - keyboardHeight);
    keyboard.setBounds (0, getHeight() - keyboardHeight, getWidth(), keyboardHeight);
}

void OBSampleEditorSampleMapper::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &keyboard)
        return;

    const auto lowest = (int) keyboard.getLowestVisibleKey();

    if (lowest == stage.firstKeyLine)
        return;

    stage.firstKeyLine = lowest;
    // The key positions moved with the keyboard: the columns follow them.
    stage.invalidateKeyPositions();
    stage.repaint();
    // Called directly because the stage's size is unchanged. It has to follow the invalidation, or
    // the old key table would pass as current and the regions would stay where they were.
    stage.resized();
}
