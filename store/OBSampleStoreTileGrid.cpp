#include "store/OBSampleStoreTileGrid.h"
#include "resources/OBStoreIcons.h"
#include "store/OBStoreProduct.h"
#include "model/OBAsciiCase.h"
#include "model/OBSearchCase.h"

namespace
{
    // A price's amount, when its text has one: an optional currency sign,
    // then digits.
    bool readAmount (const juce::String& price, double& amount)
    {
        auto text = price.trim();
        if (text.isNotEmpty() && ! juce::CharacterFunctions::isDigit (text[0]) && text[0] != '.')
            text = text.substring (1).trimStart();
        if (text.isEmpty() || ! (juce::CharacterFunctions::isDigit (text[0]) || (text[0] == '.' && juce::CharacterFunctions::isDigit (text[1]))))
            return false;
        amount = text.retainCharacters ("0123456789.").getDoubleValue();
        return true;
    }

    // Prices with an amount come first, by amount; the others after them,
    // by their texts.
    bool cheaper (const OBStoreProduct& a, const OBStoreProduct& b)
    {
        double x = 0, y = 0;
        const bool hasX = readAmount (a.price, x), hasY = readAmount (b.price, y);
        if (hasX != hasY)
            return hasX;
        if (hasX && x != y)
            return x < y;
        return a.price.compare (b.price) < 0;
    }

    // Letter case aside for A to Z only, the same in every locale (a Turkish
    // one upper-cases "i" to a dotted capital I, which sorts after "Z").
    bool alphabeticallyBefore (const OBStoreProduct& a, const OBStoreProduct& b)
    {
        return OBAsciiCase::compare (a.title, b.title) < 0;
    }
}

//==============================================================================
bool OBSampleStoreTileGrid::isShown (const OBStoreProduct& p, bool userIsPatron, const juce::String& search)
{
    if (p.forPatronsOnly && ! userIsPatron)
        return false;
    if (search.isEmpty())
        return true;
    return OBSearchCase::contains (p.title, search) || OBSearchCase::contains (p.publisherName, search);
}

void OBSampleStoreTileGrid::sortProducts (ProductList& list, int mode)
{
    using Ptr = std::shared_ptr<OBStoreProduct>;
    std::function<bool (const Ptr&, const Ptr&)> before;
    switch (mode)
    {
        case newestFirst:    before = [] (const Ptr& a, const Ptr& b) { return a->releaseDate > b->releaseDate; }; break;
        case oldestFirst:    before = [] (const Ptr& a, const Ptr& b) { return a->releaseDate < b->releaseDate; }; break;
        case nameAToZ:       before = [] (const Ptr& a, const Ptr& b) { return alphabeticallyBefore (*a, *b); }; break;
        case nameZToA:       before = [] (const Ptr& a, const Ptr& b) { return alphabeticallyBefore (*b, *a); }; break;
        case priceHighToLow: before = [] (const Ptr& a, const Ptr& b) { return cheaper (*b, *a); }; break;
        case priceLowToHigh: before = [] (const Ptr& a, const Ptr& b) { return cheaper (*a, *b); }; break;
        default: return;
    }
    std::sort (list.begin(), list.end(), before);
}

juce::String OBSampleStoreTileGrid::priceTextFor (const OBStoreProduct& p)
{
    return p.price == "$0.00" ? juce::String ("FREE") : p.price;
}

juce::String OBSampleStoreTileGrid::sortModeName (int mode)
{
    switch (mode)
    {
        case newestFirst:    return "Date Released (newest first)";
        case oldestFirst:    return "Date Released (oldest first)";
        case nameAToZ:       return "Name (A-Z)";
        case nameZToA:       return "Name (Z-A)";
        case priceHighToLow: return "Price (high to low)";
        case priceLowToHigh: return "Price (low to high)";
        default:             return {};
    }
}

//==============================================================================
OBSampleStoreTileGrid::OBSampleStoreTileGrid (OBOnlineManager& om)
    : onlineManager (om)
{
    setModel (this);
    OBTileGrid::addListener (this);
    onlineManager.addListener (this);

    statusText.setReadOnly (true);
    statusText.setMultiLine (true);
    // The box never scrolls (its font shrinks instead, below): with scroll
    // bars allowed it kept room for one it did not show, and the text wrapped
    // for the whole box was drawn in the narrower part, its line ends cut off.
    statusText.setScrollbarsShown (false);
    statusText.setCaretVisible (false);
    statusText.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    statusText.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    statusText.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    statusText.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    statusText.setColour (juce::TextEditor::shadowColourId, juce::Colour (0x00000000));
    statusText.setBorder ({});
    statusText.setInterceptsMouseClicks (false, false);
    // A line to read, as it takes no clicks: Tab passes it by.
    statusText.setWantsKeyboardFocus (false);
    updateLoginStatus();
    content.addAndMakeVisible (statusText);

    sortButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff555555));
    sortButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    sortButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    sortButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffffff));
    sortButton.setColour (OBOutlineButton::outlineColourId, juce::Colour (0xff808080));
    sortButton.addListener (this);
    content.addAndMakeVisible (sortButton);

    const auto dark = OBStoreIcons::getRefreshIcon (false);
    refreshButton.setImages (false, true, true, dark, 0.5f, juce::Colour (0xff555555),
                             OBStoreIcons::getRefreshIcon (true), 1.0f, {}, dark, 0.3f, {});
    refreshButton.setName ("refresh");
    refreshButton.addListener (this);
    content.addAndMakeVisible (refreshButton);

    searchBox.setMultiLine (false);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xff808080));
    searchBox.setTextToShowWhenEmpty (" Search", juce::Colour (0xffd3d3d3));
    searchBox.addListener (this);
    content.addAndMakeVisible (searchBox);

    content.addAndMakeVisible (container);
    viewport.setViewedComponent (&content, false);
    rebuildSortMenu();
}

OBSampleStoreTileGrid::~OBSampleStoreTileGrid()
{
    onlineManager.removeListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void OBSampleStoreTileGrid::setProducts (ProductList list)
{
    products = std::move (list);
    applyFilterAndSort();
}

void OBSampleStoreTileGrid::applyFilterAndSort()
{
    visibleProducts.clearQuick();
    const bool patron = onlineManager.isUserPatron();
    for (auto& p : products)
        if (p != nullptr && isShown (*p, patron, searchText))
            visibleProducts.add (p);
    sortProducts (visibleProducts, sortMode);
    refresh();
}

void OBSampleStoreTileGrid::setSearchText (const juce::String& text)
{
    if (text == searchText)
        return;
    searchText = text;
    applyFilterAndSort();
    for (auto* tile : tiles)
        tile->setVisible (text.isEmpty() || OBSearchCase::contains (tile->title.getText(), text)
                          || OBSearchCase::contains (tile->subtitle.getText(), text));
    container.resized();
}

void OBSampleStoreTileGrid::refreshProduct (const juce::String& productId)
{
    for (int i = 0; i < visibleProducts.size(); ++i)
        if (visibleProducts[i]->id == productId)
            return updateTile (i);
}

void OBSampleStoreTileGrid::updateLoginStatus()
{
    statusText.setText (onlineManager.isUserLoggedIn() ? "You are currently logged in as " + onlineManager.getEmail()
                                                       : juce::String ("You are not currently logged in."),
                        false);
    fitStatusFont();
}

// The status box is 30 pixels high and narrower than a tile: at the editor's
// usual font the signed-in line needs three lines, and the e-mail address,
// the one thing the user looks for, was cut off. The font shrinks, a point at
// a time, until the wrapped text fits the box whole (the signed-out text
// also needs two lines, and its second was cut at the box's foot).
void OBSampleStoreTileGrid::fitStatusFont()
{
    constexpr float usualHeight = 15.0f, smallestHeight = 9.0f;
    auto font = juce::Font (usualHeight);
    statusText.applyFontToAllText (font);
    if (statusText.getWidth() <= 0 || statusText.getHeight() <= 0)
        return;
    while (! statusTextFits() && font.getHeight() > smallestHeight)
    {
        font.setHeight (font.getHeight() - 1.0f);
        statusText.applyFontToAllText (font);
    }
}

bool OBSampleStoreTileGrid::statusTextFits() const
{
    return statusText.getTextHeight() <= statusText.getHeight();
}

void OBSampleStoreTileGrid::rebuildSortMenu()
{
    sortMenu.clear();
    for (int mode = newestFirst; mode >= priceLowToHigh; --mode)
        sortMenu.addItem (mode, sortModeName (mode), true, mode == sortMode);
}

void OBSampleStoreTileGrid::sortMenuFinished (int result)
{
    if (result < priceLowToHigh || result > newestFirst || result == sortMode)
        return;
    sortMode = result;
    applyFilterAndSort();
}

//==============================================================================
int OBSampleStoreTileGrid::getNumTiles (OBTileGrid& g)
{
    return &g == this ? visibleProducts.size() : 0;
}

juce::String OBSampleStoreTileGrid::getTileTitle (OBTileGrid& g, int i)
{
    return &g == this && isPositiveAndBelow (i, visibleProducts.size()) ? visibleProducts[i]->title : juce::String();
}

juce::String OBSampleStoreTileGrid::getTileSubtitle (OBTileGrid& g, int i)
{
    return &g == this && isPositiveAndBelow (i, visibleProducts.size()) ? visibleProducts[i]->publisherName : juce::String();
}

juce::String OBSampleStoreTileGrid::getTilePriceText (OBTileGrid& g, int i)
{
    return &g == this && isPositiveAndBelow (i, visibleProducts.size()) ? priceTextFor (*visibleProducts[i]) : juce::String();
}

juce::Image OBSampleStoreTileGrid::getTileImage (OBTileGrid&, int i)
{
    return isPositiveAndBelow (i, visibleProducts.size()) ? visibleProducts[i]->getCoverArt() : juce::Image();
}

juce::Image OBSampleStoreTileGrid::getTileBadge (OBTileGrid& g, int i)
{
    if (&g != this || ! isPositiveAndBelow (i, visibleProducts.size()))
        return {};
    const auto badge = visibleProducts[i]->getBadgeName();
    if (badge == "download")  return OBStoreIcons::getBadge (OBStoreIcons::Badge::download);
    if (badge == "update")    return OBStoreIcons::getBadge (OBStoreIcons::Badge::update);
    if (badge == "installed") return OBStoreIcons::getBadge (OBStoreIcons::Badge::installed);
    return {};
}

//==============================================================================
void OBSampleStoreTileGrid::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &searchBox)
        setSearchText (editor.getText());
}

void OBSampleStoreTileGrid::buttonClicked (juce::Button* button)
{
    if (button == &sortButton)
    {
        rebuildSortMenu();
        juce::Component::SafePointer<OBSampleStoreTileGrid> safe (this);
        sortMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sortButton), [safe] (int result)
        {
            if (safe != nullptr)
                safe->sortMenuFinished (result);
        });
    }
    else if (button == &refreshButton)
    {
        onlineManager.fetchCatalog();
        onlineManager.fetchPurchasedProducts();
    }
}

void OBSampleStoreTileGrid::tileClicked (OBTileGrid& g, Tile&, int index)
{
    if (&g != this || ! isPositiveAndBelow (index, visibleProducts.size()))
        return;
    auto product = visibleProducts[index];
    gridListeners.call ([&] (Listener& l) { l.productClicked (*this, product); });
}

void OBSampleStoreTileGrid::resized()
{
    // The content goes back to (0, 0) below, which alone scrolled the grid
    // to its top at every new width and every new list (a sign-in, a
    // refresh, covers loaded): the user's place is taken first, as the first
    // tile of the row at the top of the view and how far into that row the
    // view starts, and the view returns to that tile's row in the new layout.
    // Above the first row (the controls in view) the offset stays as it was.
    const int viewTop = viewport.getViewPositionY() - firstRowTop;
    const int oldPitch = tileWidth + 60;
    const int topRow = viewTop > 0 && oldPitch > 0 ? viewTop / oldPitch : -1;
    const int topTile = topRow * numColumns;
    const double intoRow = topRow >= 0 ? (viewTop - topRow * oldPitch) / (double) oldPitch : 0.0;

    const int scrollBar = viewport.getScrollBarThickness();
    const int available = getWidth() - scrollBar;
    numColumns = columnsFor (available);
    tileWidth = juce::jmax (0, (getWidth() - (numColumns + 1) * 20) / numColumns);
    const int height = containerHeight (tiles.size(), numColumns, tileWidth);
    container.setSize (juce::jmax (0, available), height);
    viewport.setBounds (getLocalBounds());

    const int gap = columnGap (container.getWidth(), numColumns, tileWidth);
    sortButton.setBounds (20, 10, tileWidth, 30);
    statusText.setBounds (tileWidth + gap + 20, 10, juce::jmax (0, tileWidth - 50), 30);
    fitStatusFont();
    const int searchX = (numColumns - 1) * (tileWidth + gap) + 20;
    searchBox.setBounds (searchX, 10, tileWidth, 30);
    refreshButton.setBounds (searchX - 50, 10, 30, 30);

    container.setTopLeftPosition (0, controlsHeight);
    content.setBounds (0, 0, juce::jmax (0, getWidth() - scrollBar), height + controlsHeight);

    if (topRow >= 0)
        viewport.setViewPosition (0, firstRowTop + juce::roundToInt ((topTile / numColumns + intoRow) * (tileWidth + 60)));
    else
        viewport.setViewPosition (0, juce::jmax (0, viewTop + firstRowTop));
}
