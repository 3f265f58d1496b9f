#pragma once

#include <JuceHeader.h>

#include "instrument_ui/OBLabel.h"

// The flat drop-down button of the sample editor's menu bars: the framework's
// text button with room for a chevron at its right.
class OBSampleEditorMenuBarButton : public juce::TextButton
{
public:
    static constexpr int chevronSize = 18;

    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorMenuBarButton)
};

// The dark strip along the top of each list of the sample editor: a title,
// the "EDIT" menu and, on the samples bar, the table and mapper view
// switches. It owns no preset data: its list writes the two counts the edit
// menu is built from and hears every choice through the listener.
//
// Message thread only.
class OBSampleEditorMenuBar : public juce::Component,
                              public juce::Button::Listener
{
public:
    enum Type
    {
        groupsBar = 0,
        samplesBar = 1
    };

    enum ViewMode
    {
        mapperView = 1,
        tableView = 2
    };

    // Edit menu ids of the samples bar; the groups bar adds groupIdOffset.
    enum ItemId
    {
        addItem = 1,
        deleteItem = 2,
        copyItem = 3,
        pasteItem = 4,
        selectAllItem = 5
    };

    static constexpr int groupIdOffset = 100;
    static constexpr int barHeight = 33;
    static constexpr juce::uint32 barColour = 0xFF393939;
    static constexpr juce::uint32 editButtonColour = 0xFF6F6F6F;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Once per closing of the edit menu; 0 when it was dismissed.
        virtual void menuItemSelected (OBSampleEditorMenuBar*, int barType, int itemId) {}
        // After every click on a view button, also when the mode stays.
        virtual void viewModeChanged (OBSampleEditorMenuBar*, int viewMode) {}
    };

    explicit OBSampleEditorMenuBar (int type);
    ~OBSampleEditorMenuBar() override;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    int getType() const noexcept { return type; }
    int getViewMode() const noexcept { return viewMode; }

    // Fills an area in the bars' colour (the sequence manager's bar too).
    static void paintBar (juce::Graphics&, juce::Rectangle<int> area);

    // The edit menu for these counts, as a click on "EDIT" shows it.
    static juce::PopupMenu buildEditMenu (int type, int selectedCount, int clipboardCount);

    // Builds the menu from the current counts and shows it under the edit
    // button; its closing calls editMenuClosed.
    void showEditMenu();
    void editMenuClosed (int itemId);

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    // Written by the owning list.
    int selectedCount = 0;
    int clipboardCount = 0;

    OBLabel title;
    OBSampleEditorMenuBarButton editButton;
    juce::ImageButton tableViewButton, mapperViewButton;

private:
    juce::ListenerList<Listener> listeners;
    const int type;
    int viewMode = mapperView;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OBSampleEditorMenuBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorMenuBar)
};
