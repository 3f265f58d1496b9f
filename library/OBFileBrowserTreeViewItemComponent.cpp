#include "library/OBFileBrowserTreeViewItemComponent.h"

#include "library/OBFileBrowserImages.h"
#include "library/OBFileBrowserTreeViewItem.h"

OBFileBrowserTreeViewItemComponent::OBFileBrowserTreeViewItemComponent (OBFileBrowserTreeViewItem& i)
    : item (i)
{
    setInterceptsMouseClicks (false, true);

    OBFileBrowserImages::setButtonImage (menuButton, OBFileBrowserImages::getThreeDots());
    // A click on the row would hand the button the keyboard focus, and Return
    // would then open this row's menu instead of reaching the tree.
    menuButton.setWantsKeyboardFocus (false);
    menuButton.addListener (this);
    addAndMakeVisible (menuButton);
}

OBFileBrowserTreeViewItemComponent::~OBFileBrowserTreeViewItemComponent()
{
    menuButton.removeListener (this);
}

void OBFileBrowserTreeViewItemComponent::resized()
{
    menuButton.setBounds (getWidth() - buttonWidth, 0, buttonWidth, getHeight());
}

void OBFileBrowserTreeViewItemComponent::buttonClicked (juce::Button* button)
{
    if (button == &menuButton)
        item.showContextMenu (&menuButton);
}
