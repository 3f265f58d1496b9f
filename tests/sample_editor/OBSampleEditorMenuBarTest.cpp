/*
 * Checks the sample editor's menu bar without opening a menu. The edit menu is built as a
 * juce::PopupMenu, flattened into plain items and compared with a table of cases. The bar's
 * handlers are called directly in place of real clicks, and one recorder listening to both bars
 * turns every call into a line of text, so a single string array proves both the calls and their
 * order. The last part gives the bars a size and reads back where the children landed.
 */
#include <gtest/gtest.h>

#include "sample_editor/OBSampleEditorMenuBar.h"

namespace
{
    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
        bool hasShortcut;
    };

    // Separators become -1, so their place in the order is checked along with the real ids. Of a
    // shortcut only its presence is kept, so its wording can change without failing the test.
    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.isSeparator ? -1 : item.itemID, item.text, item.isEnabled,
                               item.shortcutKeyDescription.isNotEmpty() });
        }
        return items;
    }

    struct Recorder : public OBSampleEditorMenuBar::Listener
    {
        void menuItemSelected (OBSampleEditorMenuBar*, int type, int id) override { log.add ("menu " + juce::String (type) + " " + juce::String (id)); }
        void viewModeChanged (OBSampleEditorMenuBar*, int mode) override { log.add ("view " + juce::String (mode)); }
        juce::StringArray log;
    };
}

// The edit menu is built from the bar's kind and its two counts: the noun is
// singular for exactly one selected item, copy and delete need a selection,
// paste a clipboard, whatever the selection.
TEST (OBSampleEditorMenuBarTest, EditMenuFollowsBarAndCounts)
{
    // The last three lists run parallel, one entry per menu position, with the separator counted
    // as a position.
    struct Case
    {
        int type, selected, clipboard;
        juce::StringArray texts;
        std::vector<int> ids;
        std::vector<bool> enabled;
    };

    // Ids follow the menu's order, not their own: delete is 2 but stands fourth. Each group id is
    // the sample id plus 100, except the separator.
    const std::vector<int> sampleIds { 1, 3, 4, 2, -1, 5 };
    const std::vector<int> groupIds { 101, 103, 104, 102, -1, 105 };
    // The noun of "Paste" follows the selection and not the clipboard: with one sample selected
    // and an empty clipboard the item reads "Paste Sample" and is disabled.
    const Case cases[] = {
        { 1, 0, 0, { "Add Sample", "Copy Samples", "Paste Samples", "Delete Samples...", "", "Select All" },
          sampleIds, { true, false, false, false, true, true } },
        { 1, 0, 3, { "Add Sample", "Copy Samples", "Paste Samples", "Delete Samples...", "", "Select All" },
          sampleIds, { true, false, true, false, true, true } },
        { 1, 1, 0, { "Add Sample", "Copy Sample", "Paste Sample", "Delete Sample...", "", "Select All" },
          sampleIds, { true, true, false, true, true, true } },
        { 1, 2, 1, { "Add Sample", "Copy Samples", "Paste Samples", "Delete Samples...", "", "Select All" },
          sampleIds, { true, true, true, true, true, true } },
        { 0, 0, 0, { "Add Group", "Copy Groups", "Paste Groups", "Delete Groups...", "", "Select All" },
          groupIds, { true, false, false, false, true, true } },
        { 0, 1, 0, { "Add Group", "Copy Group", "Paste Group", "Delete Group...", "", "Select All" },
          groupIds, { true, true, false, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type) + " selected " + std::to_string (c.selected) + " clipboard "
                      + std::to_string (c.clipboard));
        const auto items = itemsOf (OBSampleEditorMenuBar::buildEditMenu (c.type, c.selected, c.clipboard));
        // Stops here on a wrong count, since the loop indexes the six-entry lists of the case by
        // the menu's positions.
        ASSERT_EQ (items.size(), 6u);
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].id, c.ids[i]) << i;
            EXPECT_EQ (items[i].text, c.texts[(int) i]) << i;
            if (c.ids[i] != -1)
                EXPECT_EQ (items[i].enabled, c.enabled[i]) << i;
        }
        // Shortcut texts on copy, paste, delete and select all only.
        EXPECT_FALSE (items[0].hasShortcut);
        EXPECT_TRUE (items[1].hasShortcut && items[2].hasShortcut && items[3].hasShortcut && items[5].hasShortcut);
    }
}

// Each closing of the menu is one call (0 when dismissed); the view buttons
// report also the mode already showing; only the samples bar shows them.
TEST (OBSampleEditorMenuBarTest, ChoicesViewButtonsAndLayout)
{
    OBSampleEditorMenuBar samples (OBSampleEditorMenuBar::samplesBar), groups (OBSampleEditorMenuBar::groupsBar);
    Recorder recorder;
    samples.addListener (&recorder);
    groups.addListener (&recorder);

    // A dismissed menu still reaches the listeners, with id 0, and the group id 105 arrives with
    // its offset still on it.
    samples.editMenuClosed (0);
    groups.editMenuClosed (105);
    samples.buttonClicked (&samples.mapperViewButton);
    samples.buttonClicked (&samples.tableViewButton);
    EXPECT_TRUE (samples.tableViewButton.getToggleState());
    EXPECT_FALSE (samples.mapperViewButton.getToggleState());
    samples.buttonClicked (&samples.tableViewButton);
    EXPECT_EQ (recorder.log, juce::StringArray ({ "menu 1 0", "menu 0 105", "view 1", "view 2", "view 2" }));
    EXPECT_EQ (samples.getViewMode(), OBSampleEditorMenuBar::tableView);

    // At 600 x 33 the buttons are 33 - 2 * 5 = 23 high; the mapper button ends at 572 + 23 = 595,
    // 5 short of the edge, and the table button at 567, 5 before it.
    samples.setBounds (0, 0, 600, 33);
    groups.setBounds (0, 0, 600, 33);
    EXPECT_EQ (samples.editButton.getBounds(), juce::Rectangle<int> (5, 5, 96, 23));
    EXPECT_EQ (samples.title.getBounds(), juce::Rectangle<int> (200, 0, 200, 33));
    EXPECT_EQ (samples.tableViewButton.getBounds(), juce::Rectangle<int> (544, 5, 23, 23));
    EXPECT_EQ (samples.mapperViewButton.getBounds(), juce::Rectangle<int> (572, 5, 23, 23));
    EXPECT_TRUE (samples.mapperViewButton.isVisible());
    EXPECT_FALSE (groups.tableViewButton.isVisible() || groups.mapperViewButton.isVisible());

    // The title never starts left of the edit button's end.
    groups.setSize (250, 33);
    // The edit button ends at 5 + 96 = 101; the title starts there and runs to the bar's right
    // edge, 101 + 149 = 250.
    EXPECT_EQ (groups.title.getBounds(), juce::Rectangle<int> (101, 0, 149, 33));
    groups.setSize (90, 33);
    // A start at 101 lies beyond a bar 90 wide, so no width is left for the title.
    EXPECT_LE (groups.title.getWidth(), 0);

    // The recorder is declared after the bars and destroyed before them, so it must leave their
    // listener lists first.
    samples.removeListener (&recorder);
    groups.removeListener (&recorder);
}
