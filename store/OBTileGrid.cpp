/*
 * Shows a model's items as a scrolling grid of tiles that can be clicked or walked with the keys.
 * refresh() matches the number of tiles to the model's count and fills each through updateTile(),
 * then resized() derives the column count and tile width. These two numbers are shared state: the
 * container's layout, the arrow keys and the scrolling to a focused tile read them. Mouse and
 * keyboard both end in Tile::clicked(), which tells the listeners.
 */
#include "store/OBTileGrid.h"

int OBTileGrid::columnsFor (int availableWidth) noexcept
{
    // Whole division, then the limits: 799 gives 3, 150 gives 0 and so 1, 1000 gives 5 and so 4.
    return juce::jlimit (1, 4, availableWidth / 200);
}

int OBTileGrid::columnGap (int containerWidth, int columns, int tile) noexcept
{
    // A single column has no gap to share out, and the formula below would divide by zero.
    if (columns <= 1)
        return 20;
    // The 40 is the 20 pixel margin on both sides. With a width of 1000 and three tiles of 200,
    // the gap is (1000 - 600 - 40) / 2 = 180.
    return juce::jmax (20, (int) ((double) (containerWidth - columns * tile - 40) / (double) (columns - 1)));
}

int OBTileGrid::containerHeight (int numTiles, int columns, int tile) noexcept
{
    // Each row counts tile + 40 for the tile and 20 for the row gap. Five tiles of 200 in four
    // columns give (1 + 1) * 260 + 20 = 540; eight give 800, one spare row, because the division
    // comes out even.
    return (numTiles / juce::jmax (1, columns) + 1) * (tile + 60) + 20;
}

//==============================================================================
OBTileGrid::Tile::Tile (OBTileGrid& owner) : grid (owner)
{
    title.setJustificationType (juce::Justification::topLeft);
    title.fixedFontHeight = 20.0f;
    title.setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    subtitle.setJustificationType (juce::Justification::topLeft);
    subtitle.fixedFontHeight = 14.0f;
    subtitle.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    price.setJustificationType (juce::Justification::topRight);
    price.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    for (auto* l : { &title, &subtitle, &price })
        l->updateFont();
    cover.setImagePlacement (juce::RectanglePlacement::centred);
    badge.setImagePlacement (juce::RectanglePlacement::centred);

    for (auto* c : std::initializer_list<juce::Component*> { &title, &subtitle, &price, &cover, &badge })
    {
        // Presses on the texts and images must fall through to the tile, whose mouse handlers make
        // the click.
        c->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (c);
    }

    // Reached by Tab and the arrows; a click opens the tile without leaving
    // the keys (and a focus mark) on it.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void OBTileGrid::Tile::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void OBTileGrid::Tile::paintOverChildren (juce::Graphics& g)
{
    // The focus frame is drawn over the children because the cover would hide it if paint() drew
    // it.
    if (! hasKeyboardFocus (false))
        return;
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (cover.getBounds(), 2);
}

bool OBTileGrid::Tile::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        clicked();
        return true;
    }

    const int columns = juce::jmax (1, grid.numColumns);
    int step = 0;
    if (key == juce::KeyPress::leftKey)       step = -1;
    else if (key == juce::KeyPress::rightKey) step = 1;
    else if (key == juce::KeyPress::upKey)    step = -columns;
    else if (key == juce::KeyPress::downKey)  step = columns;
    else
        return false;

    // At an edge the key is used up and the keys stay where they are.
    const int index = grid.tiles.indexOf (this);
    // An index outside the array gives null, so with four columns Up from tile 2 (index -2) does
    // nothing. Left and right follow the index, so Right at the end of a row goes to the first
    // tile of the next.
    if (auto* next = grid.tiles[index + step]; next != nullptr && next->isShowing())
        next->grabKeyboardFocus();
    return true;
}

void OBTileGrid::Tile::focusGained (FocusChangeType)
{
    scrollIntoView();
    repaint();
}

void OBTileGrid::Tile::scrollIntoView()
{
    auto& view = grid.viewport;
    auto* shown = view.getViewedComponent();
    if (shown == nullptr || ! shown->isParentOf (this))
        return;
    // The row gap above and below the tile comes into view with it; the
    // first row brings the top of the grid (the store's controls, which the
    // keys reach from there). In a view too low for all of it, its top shows.
    auto area = shown->getLocalArea (this, getLocalBounds()).expanded (0, 20);
    // setTop() keeps the bottom where it is, so the area grows upwards to the container's top.
    if (grid.tiles.indexOf (this) < grid.numColumns)
        area.setTop (0);
    const auto visible = view.getViewArea();
    // Cutting the height keeps the top. For an area from 520 to 800 and a view of 300 at the top,
    // the view moves to 800 - 300 = 500.
    area.setHeight (juce::jmin (area.getHeight(), visible.getHeight()));
    if (area.getY() < visible.getY())
        view.setViewPosition (visible.getX(), area.getY());
    else if (area.getBottom() > visible.getBottom())
        view.setViewPosition (visible.getX(), area.getBottom() - visible.getHeight());
}

void OBTileGrid::Tile::resized()
{
    const int h = getHeight();
    // The cover is square and leaves 40 pixels below it for the texts: a tile of 200 x 240 gets a
    // cover of 200.
    const int s = juce::jmin (getWidth(), h - 40);
    cover.setBounds (0, 0, s, s);
    badge.setBounds (s - 30, s - 30, 20, 20);
    title.setBounds (0, h - 37, s - 55, 30);
    price.setBounds (s - 50, h - 37, 50, 30);
    // Kept inside the tile, which clips it: one line, so that a publisher
    // long enough to wrap is not cut through its second line.
    subtitle.setBounds (0, h - 22, s, 22);
}

void OBTileGrid::Tile::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
}

void OBTileGrid::Tile::mouseUp (const juce::MouseEvent& e)
{
    const auto moved = e.getOffsetFromDragStart();
    // A drag of half the tile's size or more in either direction is no click: 100 pixels across on
    // a tile 200 wide.
    if (! pressed || std::abs (moved.x) >= getWidth() / 2.0f || std::abs (moved.y) >= getHeight() / 2.0f)
        return;
    pressed = false;
    clicked();
}

void OBTileGrid::Tile::clicked()
{
    const int index = grid.tiles.indexOf (this);
    grid.listeners.call ([&] (Listener& l) { l.tileClicked (grid, *this, index); });
}

//==============================================================================
void OBTileGrid::TileContainer::resized()
{
    const int n = juce::jmax (1, grid.numColumns), t = grid.tileWidth;
    const int gap = columnGap (getWidth(), n, t);

    juce::Grid layout;
    for (int i = 0; i < n; ++i)
        layout.templateColumns.add (juce::Grid::TrackInfo (juce::Grid::Px (t)));
    // One row per started group of n children: five children in four columns make two rows.
    for (int i = 0; i < getNumChildComponents(); i += n)
        layout.templateRows.add (juce::Grid::TrackInfo (juce::Grid::Px (t + 40)));
    layout.columnGap = juce::Grid::Px (gap);
    layout.rowGap = juce::Grid::Px (20);
    // Tiles are added and removed at the end only, so the children's order is the model's order.
    for (auto* child : getChildren())
        layout.items.add (juce::GridItem (*child));
    layout.performLayout (getLocalBounds().reduced (20));
}

//==============================================================================
OBTileGrid::OBTileGrid()
{
    viewport.setViewedComponent (&container, false);
    addAndMakeVisible (viewport);
}

OBTileGrid::~OBTileGrid()
{
    // The container is declared after the viewport and is destroyed before it, so it is detached
    // first.
    viewport.setViewedComponent (nullptr, false);
}

void OBTileGrid::setModel (Model* newModel)
{
    // Setting the same model again does nothing; when its contents change, call refresh(). The
    // pointer is not owned.
    if (newModel == model)
        return;
    model = newModel;
    repaint();
    refresh();
}

void OBTileGrid::refresh()
{
    const int count = model != nullptr ? juce::jmax (0, model->getNumTiles (*this)) : 0;
    while (tiles.size() > count)
    {
        container.removeChildComponent (tiles.getLast());
        tiles.removeLast();
    }
    while (tiles.size() < count)
    {
        auto* tile = tiles.add (new Tile (*this));
        container.addAndMakeVisible (tile);
    }
    for (int i = 0; i < count; ++i)
        updateTile (i);
    // New tiles need their places, and the container its height.
    resized();
    repaint();
}

void OBTileGrid::updateTile (int index)
{
    auto* tile = tiles[index];
    // An index with no tile is ignored, so an update for a tile that has since been removed does
    // no harm.
    if (tile == nullptr || model == nullptr)
        return;
    const auto titleText = model->getTileTitle (*this, index);
    tile->title.setText (titleText, juce::dontSendNotification);
    // What a screen reader says of the tile the keys are on.
    tile->setTitle (titleText);
    tile->subtitle.setText (model->getTileSubtitle (*this, index), juce::dontSendNotification);
    tile->price.setText (model->getTilePriceText (*this, index), juce::dontSendNotification);
    tile->cover.setImage (model->getTileImage (*this, index));
    const auto badgeImage = model->getTileBadge (*this, index);
    // A reused tile may still hold an earlier item's badge; hiding it is enough, as the image is
    // replaced before it is shown again.
    tile->badge.setVisible (badgeImage.isValid());
    if (badgeImage.isValid())
        tile->badge.setImage (badgeImage);
}

void OBTileGrid::resized()
{
    // The scroll bar's width is set aside whether or not the bar shows.
    const int available = getWidth() - viewport.getScrollBarThickness();
    // Both numbers must be set before the container's bounds, whose change runs the layout that
    // reads them. With 1000 available there are four columns of 250.
    numColumns = columnsFor (available);
    tileWidth = juce::jmax (0, available / numColumns);
    container.setBounds (container.getX(), container.getY(), juce::jmax (0, available),
                         containerHeight (tiles.size(), numColumns, tileWidth));
    viewport.setBounds (getLocalBounds());
}

void OBTileGrid::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
