/*
 * Paints the strip and turns its clicks into listener calls. A click on the edit button builds a
 * popup menu from the two counts as they stand at that moment, and the menu's closing passes the
 * chosen id on. A click on a view button updates the toggle states and viewMode before the
 * listeners hear of it. The bar type, fixed at construction, decides the title, the menu's words
 * and ids, and whether the view buttons are shown.
 */
#include "sample_editor/OBSampleEditorMenuBar.h"

#include "sample_editor/OBSampleEditorIcons.h"

//==============================================================================
void OBSampleEditorMenuBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    const auto font = lf.getTextButtonFont (*this, getHeight());
    g.setFont (font);
    g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId)
                     .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

    const auto width = getWidth(), height = getHeight();
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
    const auto cornerSize = juce::jmin (width, height) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A side connected to another button gets a smaller indent. An unconnected 96 x 23 button has
    // a cornerSize of 11, so each indent is at most 2 + 11 / 2 = 7 and the text gets at least 96 -
    // 14 - 18 = 64 pixels.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const auto textWidth = width - leftIndent - rightIndent - chevronSize;

    if (textWidth > 0)
        g.drawFittedText (getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                          juce::Justification::centred, 2);

    // The image takes the opacity of the colour set above, so the chevron of a disabled button
    // fades with its text. Its area ends rightIndent short of the button's right edge, even when
    // no width is left for text.
    g.drawImageWithin (OBSampleEditorIcons::chevron(), leftIndent + textWidth, (height - chevronSize) / 2,
                       chevronSize, chevronSize,
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

//==============================================================================
namespace
{
    void setViewButtonImages (juce::ImageButton& button, const juce::Image& image)
    {
        // One picture serves the three states, told apart by opacity: 1 normally, 0.8 under the
        // mouse, 0.3 when pressed. The leading false keeps the bounds that resized() sets.
        button.setImages (false, true, true, image, 1.0f, {}, image, 0.8f, {}, image, 0.3f, {});
    }
}

// Members are built in the order of their declaration, title before type, so the title's text has
// to be chosen from the parameter: type holds no value yet at that point.
OBSampleEditorMenuBar::OBSampleEditorMenuBar (int barType)
    : title ({}, barType == samplesBar ? "SAMPLES" : "GROUPS"),
      editButton ("EDIT"),
      type (barType)
{
    title.setJustificationType (juce::Justification::centred);
    title.weight = 2;
    title.fixedFontHeight = 16.0f;
    title.updateFont();
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    editButton.setColour (juce::TextButton::buttonColourId, juce::Colour (editButtonColour));
    editButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    editButton.addListener (this);
    addAndMakeVisible (editButton);

    for (auto* b : { &tableViewButton, &mapperViewButton })
    {
        // If clicks toggled the state, a second click on the active view would switch it off;
        // buttonClicked sets both states instead.
        b->setClickingTogglesState (false);
        b->addListener (this);
    }

    tableViewButton.setToggleState (false, juce::dontSendNotification);
    mapperViewButton.setToggleState (true, juce::dontSendNotification);

    if (type == samplesBar)
    {
        setViewButtonImages (tableViewButton, OBSampleEditorIcons::tableView());
        setViewButtonImages (mapperViewButton, OBSampleEditorIcons::mapperView());
        addAndMakeVisible (tableViewButton);
        addAndMakeVisible (mapperViewButton);
    }
}

OBSampleEditorMenuBar::~OBSampleEditorMenuBar()
{
    for (auto* b : { static_cast<juce::Button*> (&editButton), static_cast<juce::Button*> (&tableViewButton),
                     static_cast<juce::Button*> (&mapperViewButton) })
        b->removeListener (this);
}

void OBSampleEditorMenuBar::paintBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (barColour));
    g.fillRect (area);
}

// The groups bar's ids are shifted by 100: copy is 3 on the samples bar and 103 on the groups bar.
// One selected group gives "Copy Group", none or several "Copy Groups". The key texts are for
// display only and do not make the keys work.
juce::PopupMenu OBSampleEditorMenuBar::buildEditMenu (int barType, int selectedCount, int clipboardCount)
{
    const bool groups = barType == groupsBar;
    const auto offset = groups ? groupIdOffset : 0;
    const juce::String noun = juce::String (groups ? "Group" : "Sample") + (selectedCount == 1 ? "" : "s");

    const auto shortcut = [] (const juce::KeyPress& key) { return key.getTextDescriptionWithIcons(); };
    const juce::KeyPress copyKey ('c', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress pasteKey ('v', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress deleteKey (juce::KeyPress::backspaceKey);
    const juce::KeyPress selectAllKey ('a', juce::ModifierKeys::commandModifier, 0);

    const auto item = [&] (int id, const juce::String& text, const juce::String& keys, bool enabled)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = id + offset;
        entry.isEnabled = enabled;
        entry.shortcutKeyDescription = keys;
        return entry;
    };

    juce::PopupMenu menu;
    menu.addItem (item (addItem, groups ? "Add Group" : "Add Sample", {}, true));
    menu.addItem (item (copyItem, "Copy " + noun, shortcut (copyKey), selectedCount > 0));
    menu.addItem (item (pasteItem, "Paste " + noun, shortcut (pasteKey), clipboardCount > 0));
    menu.addItem (item (deleteItem, "Delete " + noun + "...", shortcut (deleteKey), selectedCount > 0));
    menu.addSeparator();
    menu.addItem (item (selectAllItem, "Select All", shortcut (selectAllKey), true));
    return menu;
}

void OBSampleEditorMenuBar::showEditMenu()
{
    // The menu is asynchronous and the bar may be destroyed before it closes; the weak reference
    // then gives null and the choice is dropped.
    const juce::WeakReference<OBSampleEditorMenuBar> self (this);
    buildEditMenu (type, selectedCount, clipboardCount)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editButton),
                        [self] (int itemId)
                        {
                            if (auto* bar = self.get())
                                bar->editMenuClosed (itemId);
                        });
}

void OBSampleEditorMenuBar::editMenuClosed (int itemId)
{
    listeners.call ([this, itemId] (Listener& l) { l.menuItemSelected (this, type, itemId); });
}

void OBSampleEditorMenuBar::resized()
{
    const auto width = getWidth(), height = getHeight();
    // 101 is the edit button's right edge (5 + 96), which the title may not cross. A bar 500 wide
    // puts the title at 150 with a width of 200, one 300 wide at 101 with 199.
    const auto x = (int) juce::jmax ((float) (width - 200) * 0.5f, 101.0f);
    title.setBounds (x, 0, juce::jmin (width - x, 200), height);
    editButton.setBounds (5, 5, 96, height - 10);

    if (type == samplesBar)
    {
        const auto s = height - 10;
        tableViewButton.setBounds (width - 10 - 2 * s, 5, s, s);
        mapperViewButton.setBounds (width - 5 - s, 5, s, s);
    }
}

void OBSampleEditorMenuBar::paint (juce::Graphics& g)
{
    paintBar (g, getLocalBounds());
}

void OBSampleEditorMenuBar::buttonClicked (juce::Button* button)
{
    if (button == &editButton)
    {
        showEditMenu();
        return;
    }

    if (button != &tableViewButton && button != &mapperViewButton)
        return;

    const bool table = button == &tableViewButton;
    // Both states are set on a view click, so exactly one button is on afterwards. A notification
    // here would count as another click and lead back into this method.
    tableViewButton.setToggleState (table, juce::dontSendNotification);
    mapperViewButton.setToggleState (! table, juce::dontSendNotification);
    viewMode = table ? tableView : mapperView;
    listeners.call ([this] (Listener& l) { l.viewModeChanged (this, viewMode); });
}
