#pragma once

#include <JuceHeader.h>
#include "shell/OBOutlineButton.h"
#include "store/OBOnlineManager.h"
#include "store/OBTileGrid.h"

class OBStoreProduct;

// The store's catalogue as tiles, under a row of controls that scrolls with
// them: SORT (six orders), the sign-in status, refresh and a search box
// applied on Return. It shows the products last set, less those for patrons
// only (unless the user is one) and those the search does not find, in the
// chosen order. Message thread only.
class OBSampleStoreTileGrid : public OBTileGrid,
                              public OBTileGrid::Model,
                              public juce::TextEditor::Listener,
                              public juce::Button::Listener,
                              public OBTileGrid::Listener,
                              public OBOnlineManager::Listener
{
public:
    using ProductList = juce::Array<std::shared_ptr<OBStoreProduct>>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void productClicked (OBSampleStoreTileGrid&, std::shared_ptr<OBStoreProduct> product) = 0;
    };

    enum SortMode
    {
        newestFirst = -1, oldestFirst = -2, nameAToZ = -3, nameZToA = -4, priceHighToLow = -5, priceLowToHigh = -6
    };

    explicit OBSampleStoreTileGrid (OBOnlineManager& onlineManager);
    ~OBSampleStoreTileGrid() override;

    void setProducts (ProductList);
    void applyFilterAndSort();
    void setSearchText (const juce::String&);
    void refreshProduct (const juce::String& productId);
    void updateLoginStatus();
    void fitStatusFont();
    bool statusTextFits() const;
    void rebuildSortMenu();

    // What the SORT menu's result does: a new order from -6 to -1 is applied,
    // anything else (0 for a dismissed menu) is ignored.
    void sortMenuFinished (int result);

    void addGridListener (Listener* l) { gridListeners.add (l); }
    void removeGridListener (Listener* l) { gridListeners.remove (l); }

    // Model.
    int getNumTiles (OBTileGrid&) override;
    juce::String getTileTitle (OBTileGrid&, int index) override;
    juce::String getTileSubtitle (OBTileGrid&, int index) override;
    juce::String getTilePriceText (OBTileGrid&, int index) override;
    juce::Image getTileImage (OBTileGrid&, int index) override;
    juce::Image getTileBadge (OBTileGrid&, int index) override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void tileClicked (OBTileGrid&, Tile&, int index) override;
    void loginSucceeded() override { updateLoginStatus(); }
    void loginFailed (const juce::String&) override { updateLoginStatus(); }
    void loggedOut() override { updateLoginStatus(); }

    void resized() override;

    const ProductList& getVisibleProducts() const noexcept { return visibleProducts; }
    int getSortMode() const noexcept { return sortMode; }
    juce::PopupMenu& getSortMenu() noexcept { return sortMenu; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::TextEditor& getStatusText() noexcept { return statusText; }
    juce::Button& getSortButton() noexcept { return sortButton; }
    juce::Button& getRefreshButton() noexcept { return refreshButton; }

    // The pure rules, for the grid and its tests.
    static bool isShown (const OBStoreProduct&, bool userIsPatron, const juce::String& searchText);
    static void sortProducts (ProductList&, int sortMode);
    static juce::String priceTextFor (const OBStoreProduct&);
    static juce::String sortModeName (int sortMode);

private:
    // The controls row above the tiles, and the top of the first row of
    // tiles in the scrolled content.
    static constexpr int controlsHeight = 36;
    static constexpr int firstRowTop = controlsHeight + 20;

    juce::ListenerList<Listener> gridListeners;
    juce::Component content;
    OBOnlineManager& onlineManager;
    ProductList products, visibleProducts;
    juce::TextEditor searchBox { "search" };
    OBOutlineButton sortButton { "SORT" };
    juce::TextEditor statusText;
    juce::PopupMenu sortMenu;
    juce::ImageButton refreshButton;
    int sortMode = newestFirst;
    juce::String searchText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleStoreTileGrid)
};
