#pragma once

#include <JuceHeader.h>
#include <memory>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The answer of the web site's versions document.
struct OBLatestVersionInfo
{
    juce::String version;      // of the newest release, e.g. "1.14.0"
    juce::String releaseNotes; // plain text

    // True when the version is newer than this program's; the same rule as a
    // preset's minimum version (OBPresetFormat::needsNewerProgram).
    bool isNewerThanCurrent() const;

    // Reads the document; nothing when it is not a JSON object or has no
    // "tag_name" text.
    static std::unique_ptr<OBLatestVersionInfo> fromJson (const juce::String& text);
};

// The versions document's request for this deliverable: the site's
// "/ombrellophone-versions.json" with os, version, format and host.
juce::URL makeLatestVersionUrl (const juce::String& siteAddress, const juce::String& format, const juce::String& host);

// Asks the web site for the newest release: a blocking GET (1000 ms to
// connect, at most five redirects) off the message thread. Nothing when no
// connection was made or the answer is no usable document. The trust anchor
// is used for loopback hosts only (the tests' and tools' own service).
std::unique_ptr<OBLatestVersionInfo> fetchLatestVersionInfo (const juce::String& format, const juce::String& siteAddress,
                                                             const juce::File& loopbackTrustAnchor = {});

// The offer of a newer program version, shown at 500 x 280 when
// checkForUpdate() says so. The check runs on the editor's task thread; what
// it finds reaches the controls on the message thread, when the dialog is
// shown (or at once when the check itself runs there).
class OBVersionChecker : public OBModal,
                         public juce::Button::Listener
{
public:
    explicit OBVersionChecker (OBAudioProcessor&);
    ~OBVersionChecker() override;

    // Any thread (the editor's task thread): true, with the texts waiting for
    // the controls, when a newer version exists. Sends nothing while the
    // setting dontQueryForUpdate is set.
    bool checkForUpdate();

    // Puts the offer's title and notes up for the controls (any thread; they
    // reach the controls on the message thread). checkForUpdate() uses it.
    void takeOffer (const OBLatestVersionInfo&);

    void downloadClicked();
    void cancelClicked();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void modalShown() override;
    void buttonClicked (juce::Button*) override;

    // The product page the download button opens ("" without a site address).
    juce::String getProductPageAddress() const;

    // The title the last offer found ("" before one), any thread.
    juce::String getOfferTitle() const;

    // What the last check sent ("" before one), for tools.
    juce::String getLastRequest() const;

    static constexpr const char* dontQueryForUpdateKey = "dontQueryForUpdate";
    static constexpr int preferredWidth = 500, preferredHeight = 280;

private:
    void applyFoundTexts();

    OBAudioProcessor& processor;
    OBLabel title, message;
    juce::TextEditor releaseNotes;
    juce::TextButton downloadButton { "Download", "Download" }, cancelButton { "Cancel", "Cancel" };
    juce::ToggleButton dontAskAgain { "Don't ask again" };
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> logoArea { 10, 10, 26, 26 };

    // Read on the message thread when built, for the task thread's check.
    juce::String siteAddress, format, host;
    juce::File trustAnchor;

    juce::CriticalSection foundLock;
    bool hasFound = false;
    juce::String foundTitle, foundNotes, lastRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBVersionChecker)
};
