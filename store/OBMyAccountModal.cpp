#include "store/OBMyAccountModal.h"
#include "files/OBDesktopOpener.h"
#include "shell/OBEmbeddedFonts.h"
#include "store/OBOnlineManager.h"

OBMyAccountModal::OBMyAccountModal (OBOnlineManager& om)
    : onlineManager (om), title ("title", "MY ACCOUNT"), status ("status")
{
    setCloseOnBackgroundClick (true);

    makeTitle (title, "MY ACCOUNT", 25.0f);
    title.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (title);

    showsButtons = onlineManager.isUserLoggedIn();
    status.setText (showsButtons ? "You are currently logged in as " + onlineManager.getEmail()
                                 : juce::String ("You are not currently logged in."),
                    juce::dontSendNotification);
    status.setJustificationType (juce::Justification::centred);
    status.setColour (juce::Label::textColourId, juce::Colours::black);
    status.updateFont();
    addAndMakeVisible (status);

    if (showsButtons)
        for (auto* b : { &accountDetailsButton, &changePasswordButton, &deleteAccountButton })
        {
            b->setButtonText (b->getName());
            addAndMakeVisible (b);
            b->addListener (this);
        }
}

OBMyAccountModal::~OBMyAccountModal()
{
    if (showsButtons)
        for (auto* b : { &accountDetailsButton, &changePasswordButton, &deleteAccountButton })
            b->removeListener (this);
}

void OBMyAccountModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void OBMyAccountModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (30.0f));
    column.items.add (juce::FlexItem (status).withHeight (30.0f));
    if (onlineManager.isUserLoggedIn() && showsButtons)
    {
        column.items.add (juce::FlexItem (accountDetailsButton).withHeight (30.0f).withMargin ({ 10.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (changePasswordButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (deleteAccountButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
    }
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.performLayout (getInsetArea());
    fitStatusFont();
}

// The status line is one row high, and at its usual size a long e-mail
// address (the one thing the user looks for) was cut off after its first
// part. A line too long for the row at that size is shown smaller: at the
// largest size at which its words, the address whole, fit the width in the
// lines the row holds.
void OBMyAccountModal::fitStatusFont()
{
    status.fixedFontHeight = -1.0f;
    status.lastFittedHeight = 0.0f;
    status.updateFont();
    status.fitFontToHeight();

    const auto text = status.getText();
    const auto area = status.getBorderSize().subtractedFrom (status.getLocalBounds()).toFloat();
    const auto width = area.getWidth();
    auto font = status.getFont();
    if (width <= 0.0f || font.getStringWidthFloat (text) <= width)
        return;

    // How many lines the words take at this font, each broken at a blank.
    auto linesNeeded = [&text, width] (const juce::Font& f)
    {
        juce::StringArray words;
        words.addTokens (text, " ", {});
        int lines = 1;
        juce::String line;
        for (const auto& word : words)
        {
            if (f.getStringWidthFloat (word) > width)
                return std::numeric_limits<int>::max();
            const auto longer = line.isEmpty() ? word : line + " " + word;
            if (f.getStringWidthFloat (longer) <= width)
                line = longer;
            else
            {
                ++lines;
                line = word;
            }
        }
        return lines;
    };

    constexpr float smallestHeight = 9.0f;
    const auto rowHeight = area.getHeight();
    auto height = juce::jmin (font.getHeight(), std::floor (rowHeight / 2.0f));
    for (; height > smallestHeight; height -= 1.0f)
        if ((float) linesNeeded (font.withHeight (height)) * height <= rowHeight)
            break;
    status.fixedFontHeight = height;
    status.updateFont();
}

juce::String OBMyAccountModal::getPagePath (const juce::Button* button) const
{
    if (button == &accountDetailsButton) return "/my-account/";
    if (button == &changePasswordButton) return "/my-account/edit-account/";
    if (button == &deleteAccountButton)  return "/my-account/wpf-delete-account/";
    return {};
}

void OBMyAccountModal::buttonClicked (juce::Button* button)
{
    const auto path = getPagePath (button);
    if (path.isEmpty())
        return;
    // The answer may come after the dialog has gone: it needs nothing of it.
    onlineManager.getAutoLoginUrl (path, [] (const juce::URL& url)
    {
        if (! url.isEmpty())
            OBDesktopOpener::openWebPage (url.toString (true));
    });
}
