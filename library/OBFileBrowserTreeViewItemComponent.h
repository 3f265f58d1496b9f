#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBImageButton.h"

class OBFileBrowserTreeViewItem;

// What the tree places over each row of the file browser: the "..." button
// at the row's right end, which opens the item's menu. The row itself takes
// no clicks (the tree's own item component under it must get them, for
// selection, the star, double-clicks and drags); only the button does.
class OBFileBrowserTreeViewItemComponent : public juce::Component,
                                           public juce::Button::Listener
{
public:
    static constexpr int buttonWidth = 30;

    explicit OBFileBrowserTreeViewItemComponent (OBFileBrowserTreeViewItem& item);
    ~OBFileBrowserTreeViewItemComponent() override;

    OBFileBrowserTreeViewItem& getItem() const noexcept { return item; }
    juce::ImageButton& getMenuButton() noexcept        { return menuButton; }

    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    OBFileBrowserTreeViewItem& item;
    OBImageButton menuButton { "Item Menu" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileBrowserTreeViewItemComponent)
};
