#pragma once

#include <JuceHeader.h>

class OBFileManager;

// The name button of the preset name box: a transparent text button that
// draws the preset's name in at most two lines and, while the star is shown,
// a favourite star before the name. A left click on the star (not dragged)
// tells the button's favourite listeners and is not a click of the button;
// anywhere else the button clicks as any other.
class OBFilenameBoxTextButton : public juce::TextButton
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void favoriteClicked() = 0;
    };

    static constexpr float starSize = 15.0f;
    static constexpr float fontHeight = 15.0f;
    static constexpr int textInsetX = 20, textInsetY = 10;
    static constexpr int maximumLines = 2;

    OBFilenameBoxTextButton();
    ~OBFilenameBoxTextButton() override;

    void addFavoriteListener (Listener*);
    void removeFavoriteListener (Listener*);

    // Filled star when set, outlined otherwise; repaints on a change.
    void setFavorite (bool);
    bool isFavorite() const noexcept { return favorite; }

    // Shows or hides the star; repaints on a change. The button's enabled
    // state is its owner's business and does not follow the star.
    void setFavoriteStarShown (bool);
    bool isFavoriteStarShown() const noexcept { return starShown; }

    // Where the last paint put the star; empty while the star is hidden.
    juce::Rectangle<float> getStarBounds() const noexcept { return starBounds; }

    // The text laid out as the button draws it, for a button of this size.
    juce::GlyphArrangement layOutText (int width, int height) const;

    // The star's x for a text whose left edge is at textLeft: midway between
    // the button's edge and the text, never closer than 5 to the edge.
    static float starXForTextLeft (float textLeft) noexcept;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::ListenerList<Listener> favoriteListeners;
    bool favorite = false;
    bool starShown = false;
    juce::Rectangle<float> starBounds { 0.0f, 0.0f, starSize, starSize };
    // The last paint's layout and what it was laid out for: a long name takes
    // far longer to fit than to draw, and the button repaints on every hover.
    juce::GlyphArrangement paintedGlyphs;
    juce::String paintedText;
    juce::Rectangle<int> paintedSize { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFilenameBoxTextButton)
};

// The preset name box of the main view's header: a dark bar with the loaded
// preset's name on a button in the middle, a favourite star before the name,
// and a previous and a next arrow at the ends. It only shows state and
// reports clicks: its three buttons tell a button listener (the main view),
// which tells them apart by their component names (also their IDs); a click
// on the star flips the current preset's favourite through the file manager.
//
// What it shows follows four values the file manager publishes: the preset
// name, whether the library has presets (the name button's enabled state),
// the current preset's favourite flag and the load state's preset-loaded
// flag (the star is shown while it is set). Message thread only.
class OBFilenameBox : public juce::Component,
                      private juce::Value::Listener,
                      private OBFilenameBoxTextButton::Listener
{
public:
    static constexpr const char* leftArrowName = "OBFileNameBox.LeftArrowButton";
    static constexpr const char* rightArrowName = "OBFileNameBox.RightArrowButton";
    static constexpr const char* fileNameButtonName = "OBFileNameBox.FileNameButton";
    // The same names as the buttons' component IDs, which the main view matches.
    static constexpr const char* leftArrowId = leftArrowName;
    static constexpr const char* rightArrowId = rightArrowName;
    static constexpr const char* fileNameId = fileNameButtonName;

    static constexpr int arrowSlotWidth = 20, arrowMargin = 10, arrowHeight = 15;
    static constexpr int arrowImageWidth = 45, arrowImageHeight = 84;
    static constexpr juce::uint32 backgroundColour = 0x8c000000; // black at 0.55

    explicit OBFilenameBox (OBFileManager&);
    ~OBFilenameBox() override;

    // The listener hears the clicks of the two arrows and the name button.
    void addListener (juce::Button::Listener*);
    void removeListener (juce::Button::Listener*);

    // A hidden arrow keeps its place as empty space.
    void setLeftArrowVisible (bool);
    void setRightArrowVisible (bool);
    void setArrowsVisible (bool left, bool right);
    void setArrowsVisible (bool bothVisible) { setArrowsVisible (bothVisible, bothVisible); }
    bool isLeftArrowVisible() const noexcept { return leftArrowShown; }
    bool isRightArrowVisible() const noexcept { return rightArrowShown; }

    void setNameButtonEnabled (bool);
    void setFileNameButtonEnabled (bool enabled) { setNameButtonEnabled (enabled); }

    OBFilenameBoxTextButton& getNameButton() noexcept { return nameButton; }
    juce::ImageButton& getLeftArrow() noexcept { return leftArrow; }
    juce::ImageButton& getRightArrow() noexcept { return rightArrow; }
    juce::Button& getLeftArrowButton() noexcept { return leftArrow; }
    juce::Button& getRightArrowButton() noexcept { return rightArrow; }
    juce::Button& getFileNameButton() noexcept { return nameButton; }

    // The chevron pictures: white on transparent, 45 x 84, made once.
    static juce::Image getChevron (bool pointingLeft);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void valueChanged (juce::Value&) override;
    void favoriteClicked() override;
    void setArrowShown (juce::Button& arrow, bool& flag, bool shouldShow);

    OBFileManager& fileManager;
    OBFilenameBoxTextButton nameButton;
    juce::Value& presetName;
    juce::Value& nameButtonEnabled;
    juce::Value& favorite;
    juce::Value& presetHasRecord;
    bool leftArrowShown = false, rightArrowShown = false;
    juce::ImageButton leftArrow, rightArrow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFilenameBox)
};
