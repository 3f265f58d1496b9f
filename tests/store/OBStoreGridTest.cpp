// The store grid's rules (filter, orders, prices, badges, layout) and its
// tiles driven by mouse and keys.
#include <gtest/gtest.h>
#include "OBShotStore.h"
#include "processor/OBAudioProcessor.h"
#include "store/OBOnlineManager.h"
#include "store/OBSampleStoreTileGrid.h"
#include "store/OBStoreProduct.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScopedLocale.h"
#include "instrument_ui/OBLookAndFeel.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    using Ptr = std::shared_ptr<OBStoreProduct>;

    Ptr product (const char* id, const char* title, const char* price, const char* publisher = "P",
                 juce::int64 released = 0, bool patrons = false)
    {
        return std::make_shared<OBStoreProduct> (id, juce::String::fromUTF8 (title), "", "", price, "", "", false,
                                                 juce::String::fromUTF8 (publisher), "1", released,
                                                 OBVersionNumber ("1.0.0"), OBVersionNumber(), patrons);
    }

    juce::String ids (const OBSampleStoreTileGrid::ProductList& list)
    {
        juce::StringArray out;
        for (auto& p : list)
            out.add (p->id);
        return out.joinIntoString (" ");
    }

    struct Recorder : public OBSampleStoreTileGrid::Listener
    {
        void productClicked (OBSampleStoreTileGrid&, std::shared_ptr<OBStoreProduct> p) override { clicked.add (p->id); }
        juce::StringArray clicked;
    };

    struct StoreGrid : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            processor = std::make_unique<OBAudioProcessor>();
            processor->stopTimer();
            grid = std::make_unique<OBSampleStoreTileGrid> (processor->getOnlineManager());
            grid->setSize (840, 600);
        }
        void TearDown() override
        {
            grid.reset();
            processor.reset();
        }
        std::unique_ptr<OBAudioProcessor> processor;
        std::unique_ptr<OBSampleStoreTileGrid> grid;
    };
}

TEST (OBStoreGridRules, FilterOrdersAndPrices)
{
    // Patrons and the search: title, else publisher, ignoring case.
    const auto patronOnly = product ("1", "Secret Strings", "$5.00", "Quayside", 0, true);
    const auto plain = product ("2", "Felt Piano", "$5.00", "Lantern Samples");
    const auto accented = product ("3", "\xc3\x89" "CHO Strings", "$5.00",
                                   "\xd0\xa1\xd1\x82\xd1\x83\xd0\xb4\xd0\xb8\xd1\x8f");   // ÉCHO, Студия
    struct Shown { Ptr p; bool patron; const char* search; bool shown; };
    const Shown shown[] = {
        { patronOnly, false, "", false }, { patronOnly, true, "", true },
        { plain, false, "piano", true }, { plain, false, "LANTERN", true }, { plain, false, "harp", false },
        { plain, false, " ", true }, // the title holds a space
        { accented, false, "\xc3\xa9" "cho", true }, { accented, false, "\xd0\xa1\xd0\xa2\xd0\xa3\xd0\x94", true },   // écho, СТУД
    };
    for (const auto& s : shown)
        EXPECT_EQ (OBSampleStoreTileGrid::isShown (*s.p, s.patron, juce::String::fromUTF8 (s.search)), s.shown)
            << s.p->title << " / " << s.search;

    // The six orders; prices by amount ($9.99 below $10.00), a price without
    // an amount by its text, after the amounts (before them, high to low).
    const OBSampleStoreTileGrid::ProductList list { product ("a", "banjo", "$10.00", "P", 3), product ("b", "Apple", "$9.99", "P", 1),
                                                    product ("c", "cello", "$0.00", "P", 2), product ("d", "Drum", "", "P", 4) };
    struct Order { int mode; const char* ids; };
    const Order orders[] = { { -1, "d a c b" }, { -2, "b c a d" }, { -3, "b a c d" }, { -4, "d c a b" },
                             { -5, "d a b c" }, { -6, "c b a d" }, { 7, "a b c d" } };
    for (const auto& o : orders)
    {
        auto sorted = list;
        OBSampleStoreTileGrid::sortProducts (sorted, o.mode);
        EXPECT_EQ (ids (sorted), o.ids) << OBSampleStoreTileGrid::sortModeName (o.mode);
    }
    // apple and Apple are equal by name: both orders keep them together.
    OBSampleStoreTileGrid::ProductList same { product ("x", "apple", "$1.00"), product ("y", "Banana", "$1.00"), product ("z", "Apple", "$1.00") };
    OBSampleStoreTileGrid::sortProducts (same, -3);
    EXPECT_EQ (same[2]->id, "y");

    // By name the same in a host that took a Turkish locale, where "i"
    // upper-cased to a dotted capital I put "iPad Keys" after "Pizzicato".
    {
        OBScopedLocale turkish ("tr_TR.UTF-8");
        OBSampleStoreTileGrid::ProductList named { product ("p", "Pizzicato", "$1.00"), product ("i", "iPad Keys", "$1.00"),
                                                   product ("s", "Istanbul Strings", "$1.00"), product ("l", "LINE", "$1.00") };
        OBSampleStoreTileGrid::sortProducts (named, -3);
        EXPECT_EQ (ids (named), "i s l p") << (turkish.isActive() ? "" : turkish.missingMessage());
    }

    struct Price { const char* price; const char* text; };
    for (const auto& p : { Price { "$0.00", "FREE" }, Price { "$0.0", "$0.0" }, Price { "$4.99", "$4.99" }, Price { "", "" } })
        EXPECT_EQ (OBSampleStoreTileGrid::priceTextFor (*product ("1", "t", p.price)), p.text);
}

TEST (OBStoreGridRules, LayoutAtEveryWidth)
{
    // columns, tile and gap of the store layout, and the base grid's tiles.
    struct Case { int width; int columns; int tile; int gap; };
    const int bar = juce::LookAndFeel_V4().getDefaultScrollbarWidth();
    const Case cases[] = { { 150, 1, 110, 20 }, { 420, 2, 180, 20 }, { 840, 4, 185, 20 }, { 1200, 4, 275, 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const int columns = OBTileGrid::columnsFor (c.width - bar);
        EXPECT_EQ (columns, c.columns);
        const int tile = (c.width - (columns + 1) * 20) / columns;
        EXPECT_EQ (tile, c.tile);
        EXPECT_EQ (OBTileGrid::columnGap (c.width - bar, columns, tile), c.gap);
    }
    EXPECT_EQ (OBTileGrid::columnGap (1000, 3, 200), 180);
    // Eight tiles in four columns: three rows, one of them empty.
    EXPECT_EQ (OBTileGrid::containerHeight (8, 4, 185), 3 * (185 + 60) + 20);
    EXPECT_EQ (OBTileGrid::containerHeight (7, 4, 185), 2 * (185 + 60) + 20);
}

TEST_F (StoreGrid, TilesBadgesClicksAndSearch)
{
    auto demo = OBShotStore::makeDemoProducts();
    grid->setProducts (demo);
    grid->resized();
    ASSERT_EQ (grid->getNumTileComponents(), 8);
    auto* firstTile = grid->getTile (0);

    // Every part of a tile lies inside it, which clips them: a publisher long
    // enough to wrap would lose its second line half-way.
    for (auto* part : std::initializer_list<juce::Component*> { &firstTile->cover, &firstTile->title, &firstTile->price,
                                                                &firstTile->subtitle })
        EXPECT_TRUE (firstTile->getLocalBounds().contains (part->getBounds())) << part->getBounds().toString();

    // Badges by state (demo: 101 update, 103 download, 104 installed, 106
    // installed at 0.9.0 below 1.0.0, the rest none).
    for (int i = 0; i < 8; ++i)
    {
        const auto& p = *grid->getVisibleProducts()[i];
        EXPECT_EQ (grid->getTile (i)->badge.isVisible(), p.getBadgeName().isNotEmpty()) << p.title;
    }
    for (auto& p : demo)
        if (p->id == "106")
            EXPECT_EQ (p->getBadgeName(), "installed");

    // Tiles are reused: a shorter list keeps the first tile object.
    grid->setProducts ({ demo[0], demo[1] });
    EXPECT_EQ (grid->getNumTileComponents(), 2);
    EXPECT_EQ (grid->getTile (0), firstTile);
    grid->setProducts (demo);

    // The click rule: a release within half the tile opens, a longer drag does not.
    Recorder recorder;
    grid->addGridListener (&recorder);
    auto& tile = *grid->getTile (2);
    const float w = (float) tile.getWidth();
    OBMouseEvents::drag (tile, { 10.0f, 10.0f }, { 10.0f + w * 0.49f, 10.0f });
    OBMouseEvents::drag (tile, { 10.0f, 10.0f }, { 10.0f + w * 0.5f + 2.0f, 10.0f });
    EXPECT_EQ (recorder.clicked.joinIntoString (" "), grid->getVisibleProducts()[2]->id);
    grid->removeGridListener (&recorder);

    // The search applies on Return only; the same text again does nothing.
    auto& box = grid->getSearchBox();
    box.setText ("lantern", true);
    EXPECT_EQ (grid->getVisibleProducts().size(), 8) << "typing alone changes nothing";
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    for (int i = 0; i < 20; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (grid->getVisibleProducts().size(), 3) << "the publisher's products";
    grid->setSearchText ("");
    EXPECT_EQ (grid->getVisibleProducts().size(), 8);

    // The menu: the ticked order and a dismissal change nothing.
    grid->sortMenuFinished (0);
    grid->sortMenuFinished (-1);
    EXPECT_EQ (grid->getSortMode(), -1);
    grid->sortMenuFinished (-4);
    EXPECT_EQ (grid->getSortMode(), -4);
    EXPECT_EQ (grid->getVisibleProducts()[0]->title, "Tin Drum Kit");
    grid->rebuildSortMenu();
    int ticked = 0, items = 0;
    for (juce::PopupMenu::MenuItemIterator it (grid->getSortMenu()); it.next();)
    {
        ++items;
        if (it.getItem().isTicked)
        {
            ++ticked;
            EXPECT_EQ (it.getItem().itemID, -4);
            EXPECT_EQ (it.getItem().text, "Name (Z-A)");
        }
    }
    EXPECT_EQ (items, 6);
    EXPECT_EQ (ticked, 1);

    EXPECT_EQ (grid->getStatusText().getText(), "You are not currently logged in.");
}

// The status line in the program's look-and-feel at every width of the
// store tab: each wrapped line lies inside the part of the box that shows.
// (The box used to keep room for a scroll bar it never showed: the text was
// wrapped for the whole box and drawn in a narrower one, so at some widths
// the end of "logged" was cut off.)
TEST_F (StoreGrid, StatusLineShowsWholeAtEveryWidth)
{
    OBLookAndFeel lookAndFeel;
    grid->setLookAndFeel (&lookAndFeel);
    auto& status = grid->getStatusText();
    const auto* shown = dynamic_cast<juce::Viewport*> (status.getChildComponent (0));
    ASSERT_NE (shown, nullptr);
    for (int width = 812; width <= 1920; ++width)
    {
        grid->setSize (width, 600);
        const auto text = status.getTextBounds ({ 0, status.getTotalNumChars() }).getBounds();
        EXPECT_TRUE (grid->statusTextFits()) << width;
        EXPECT_LE (text.getRight(), shown->getViewWidth()) << width << ": " << status.getFont().getHeight();
        EXPECT_LE (text.getBottom(), shown->getViewHeight()) << width << ": " << status.getFont().getHeight();
    }
    grid->setLookAndFeel (nullptr);
}

TEST (OBStoreGridGolden, GridWithEveryBadge)
{
    obtest::removeGlobalSettings();
    OBShotStore::Options options;
    options.kind = "store-grid";
    juce::String error;
    const auto image = OBShotStore::render (options, error);
    ASSERT_TRUE (image.isValid()) << error;
    EXPECT_EQ (image.getWidth(), 840);
    EXPECT_TRUE (obMatchesGolden (image, "store-grid"));
}

// A user scrolled down a long catalogue keeps the place when the window
// changes size (three columns or four, wider tiles or narrower) and when the
// list comes again (a sign-in, a refresh, covers loaded): the grid used to
// go back to its top each time.
TEST_F (StoreGrid, ScrolledPlaceSurvivesResizeAndNewList)
{
    OBSampleStoreTileGrid::ProductList list;
    for (int i = 0; i < 300; ++i)
        list.add (product (juce::String (1000 + i).toRawUTF8(), "Tile", "$1.00", "P", 1000 - i));
    grid->setProducts (list);
    grid->resized();
    auto& view = grid->getViewport();

    // The row of a tile lies at the top of the view (its tile in view, the
    // row above it gone).
    const auto atTop = [&] (int index)
    {
        auto* tile = grid->getTile (index);
        const auto inContent = tile->getBounds() + grid->getContainer().getPosition();
        const int top = view.getViewPositionY();
        return inContent.getY() <= top + tile->getHeight() / 2 && inContent.getBottom() > top
               && inContent.getY() - (grid->getTileWidth() + 60) < top;
    };

    const int rowTop = 36 + 20 + (100 / grid->getNumColumns()) * (grid->getTileWidth() + 60);
    view.setViewPosition (0, rowTop + 10);
    ASSERT_TRUE (atTop (100));

    for (const int width : { 600, 1200, 450, 840 })
    {
        grid->setSize (width, 600);
        EXPECT_TRUE (atTop (100)) << width << ": view at " << view.getViewPositionY();
        grid->setProducts (list);
        grid->resized();
        EXPECT_TRUE (atTop (100)) << width << " after the list came again";
    }

    // Near the top, the controls row stays in view.
    view.setViewPosition (0, 20);
    grid->setSize (600, 600);
    EXPECT_EQ (view.getViewPositionY(), 20);
}

// A tile opens from the keys as from a click (the arrows that move between
// tiles need a real window: store_window.sh).
TEST_F (StoreGrid, TileOpensOnReturnAndSpace)
{
    grid->setProducts (OBShotStore::makeDemoProducts());
    grid->resized();
    Recorder recorder;
    grid->addGridListener (&recorder);
    auto& tile = *grid->getTile (1);
    EXPECT_TRUE (tile.getWantsKeyboardFocus());
    EXPECT_EQ (tile.getTitle(), grid->getVisibleProducts()[1]->title);
    EXPECT_TRUE (tile.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (tile.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (tile.keyPressed (juce::KeyPress ('a')));
    const auto id = grid->getVisibleProducts()[1]->id;
    EXPECT_EQ (recorder.clicked.joinIntoString (" "), id + " " + id);
    grid->removeGridListener (&recorder);

    // Tab passes the status line by: SORT, refresh, the search box, then the
    // tiles in order (after the scrolling view itself, whose keys scroll).
    auto traverser = grid->createKeyboardFocusTraverser();
    const auto stops = traverser->getAllComponents (grid.get());
    const auto sort = std::find (stops.begin(), stops.end(), &grid->getSortButton());
    ASSERT_EQ (std::distance (sort, stops.end()), (std::ptrdiff_t) 3 + grid->getNumTileComponents());
    EXPECT_EQ (sort[1], &grid->getRefreshButton());
    EXPECT_EQ (sort[2], &grid->getSearchBox());
    for (int i = 0; i < grid->getNumTileComponents(); ++i)
        EXPECT_EQ (sort[3 + i], grid->getTile (i)) << i;
}
