/*
 * Asks the user whether to fetch a newer program when a preset calls for one.
 * isNewerVersionRequired() is run before the dialog is shown: it decides whether the question
 * applies and writes it into the labels, which hold no text until then. Either button ends in
 * buttonClicked(), which takes the dialog off the stack and has the file manager resume its check.
 * A backdrop click or Escape closes the dialog without passing through there.
 */
#include "shell/OBMinVersionModal.h"
#include "files/OBDesktopOpener.h"
#include "files/OBFileManager.h"
#include "model/OBPresetFormat.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBApplicationProperties.h"
#include "shell/OBEmbeddedFonts.h"

OBMinVersionModal::OBMinVersionModal (OBAudioProcessor& p)
    : processor (p)
{
    for (int i = 0; i < 3; ++i)
    {
        // Weight and height are plain fields, so updateFont() has to follow them to take effect.
        auto& label = labels[i];
        label.weight = i == 0 ? OBEmbeddedFonts::bold : OBEmbeddedFonts::regular;
        label.fixedFontHeight = 15.0f;
        label.setJustificationType (juce::Justification::centredLeft);
        label.updateFont();
        addAndMakeVisible (label);
    }

    for (auto* b : { &downloadButton, &ignoreButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
}

// The buttons are members and are destroyed before the listener base, so they need no
// removeListener().
OBMinVersionModal::~OBMinVersionModal() = default;

bool OBMinVersionModal::isNewerVersionRequired (const juce::String& minVersion)
{
    if (minVersion.isEmpty())
    {
        OBLogger::logDebug ("Unable to parse minimum version.");
        return false;
    }

    if (! OBPresetFormat::needsNewerProgram (minVersion))
        return false;

    // The labels change on this path only; an answer of false leaves their earlier text. The
    // version goes in as given: "2.5" reads "version 2.5 or later."
    labels[0].setText ("This sample library was designed to work with", juce::dontSendNotification);
    labels[1].setText ("Ombrellophone version " + minVersion + " or later.", juce::dontSendNotification);
    labels[2].setText ("Do you want to download it?", juce::dontSendNotification);
    return true;
}

juce::StringArray OBMinVersionModal::getLabelTexts() const
{
    return { labels[0].getText(), labels[1].getText(), labels[2].getText() };
}

juce::String OBMinVersionModal::getProductPageAddress (OBAudioProcessor& p)
{
    juce::String site (std::getenv ("OB_SITE_URL") != nullptr ? std::getenv ("OB_SITE_URL") : "");
    if (site.isEmpty())
        if (auto* settings = p.getGlobalSettings().getUserSettings())
            site = settings->getValue (siteUrlKey);
    if (site.trim().isEmpty())
        site = placeholderSiteAddress;

    // Trimmed first, because a trailing blank would hide a slash from the loop. productPath begins
    // with a slash of its own, so "site//" must become "site".
    site = site.trim();
    while (site.endsWithChar ('/'))
        site = site.dropLastCharacters (1);
    return site + productPath;
}

void OBMinVersionModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour::fromFloatRGBA (0.3f, 0.3f, 0.3f, 0.98f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), panelCornerSize);
}

void OBMinVersionModal::resized()
{
    // At the default 350 by 160 the area is 310 by 120. Three labels of 25 and the button row of
    // 30 with its margin of 10 take 115. The inner margins leave each button 145 wide, 20 apart.
    const juce::Rectangle<int> area (20, 20, juce::jmax (0, getWidth() - 40), juce::jmax (0, getHeight() - 40));

    juce::FlexBox row;
    row.items.add (juce::FlexItem (downloadButton).withFlex (1.0f).withMargin ({ 0.0f, 10.0f, 0.0f, 0.0f }));
    row.items.add (juce::FlexItem (ignoreButton).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 0.0f, 10.0f }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    for (auto& label : labels)
        column.items.add (juce::FlexItem (label).withHeight (25.0f));
    column.items.add (juce::FlexItem (row).withHeight (30.0f).withMargin ({ 10.0f, 0.0f, 0.0f, 0.0f }));
    column.performLayout (area);
}

void OBMinVersionModal::buttonClicked (juce::Button* button)
{
    const auto self = keepAlive();
    if (button == &downloadButton)
        OBDesktopOpener::openWebPage (getProductPageAddress (processor));

    // The dismissal may destroy this dialog: the file manager is taken first
    // and nothing of the dialog is touched afterwards.
    auto& fileManager = processor.getFileManager();
    dismissSelf();
    fileManager.verifyPreset (false);
}
