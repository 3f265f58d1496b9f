#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The loaded preset needs a newer program. "Download" opens the program's
// page on the store's web site; both buttons then let the file manager carry
// on checking the preset without the version test.
class OBMinVersionModal : public OBModal,
                          public juce::Button::Listener
{
public:
    explicit OBMinVersionModal (OBAudioProcessor& processor);
    ~OBMinVersionModal() override;

    // Whether the preset's minimum version (as text) names a newer program;
    // when it does, the labels say so. Empty text is logged and never asks.
    bool isNewerVersionRequired (const juce::String& minVersion);

    // The program's page: the web site's address (OB_SITE_URL, else the
    // setting siteUrl, else a placeholder) and the product path.
    static juce::String getProductPageAddress (OBAudioProcessor& processor);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::StringArray getLabelTexts() const;

    static constexpr int defaultWidth = 350, defaultHeight = 160;
    static constexpr float panelCornerSize = 15.0f;
    static constexpr const char* productPath = "/product/ombrellophone-plugin/";
    static constexpr const char* siteUrlKey = "siteUrl";
    static constexpr const char* placeholderSiteAddress = "https://www.example.com";

private:
    OBAudioProcessor& processor;
    OBLabel labels[3];
    juce::TextButton downloadButton { "Download" };
    juce::TextButton ignoreButton { "Ignore" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMinVersionModal)
};
