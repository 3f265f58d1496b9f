#include "store/OBVersionChecker.h"
#include "files/OBDesktopOpener.h"
#include "model/OBPresetFormat.h"
#include "model/OBVersionNumber.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "resources/OBStoreIcons.h"
#include "shell/OBApplicationProperties.h"
#include "store/OBOnlineManager.h"
#include "store/OBStoreJson.h"
#include "store/OBStoreTransport.h"

namespace
{
    // Pages of the release notes' box, more than anyone scrolls through. A
    // longer text (megabytes of a versions document) is cut to this: the
    // editor lays out all it is given on the message thread when the offer
    // is shown, and held it for seconds to minutes.
    constexpr int longestShownReleaseNotes = 20000;

    // The editor wraps a word wider than its box piece by piece, measuring
    // all the rest of the word again for every piece, when it lays the text
    // out and whenever it paints it: a run of characters with no space in
    // it (a line of base64, a minified script) held the message thread for
    // a second when the offer was shown and at every scroll. Longer runs
    // get a space after each this many characters; an address still fits.
    constexpr int longestUnbrokenRun = 500;

    // What the release notes' box shows of the notes.
    juce::String shownReleaseNotes (const juce::String& notes)
    {
        const auto text = notes.length() > longestShownReleaseNotes
                              ? notes.substring (0, longestShownReleaseNotes) + "..."
                              : notes;
        juce::String shown;
        auto piece = text.getCharPointer();
        int run = 0;
        for (auto p = piece; ! p.isEmpty(); ++p)
        {
            run = p.isWhitespace() ? 0 : run + 1;
            if (run > longestUnbrokenRun)
            {
                shown << juce::String (piece, p) << " ";
                piece = p;
                run = 1;
            }
        }
        return piece == text.getCharPointer() ? text : shown + juce::String (piece);
    }

    juce::String withoutTrailingSlash (juce::String site)
    {
        site = site.trim();
        while (site.endsWithChar ('/'))
            site = site.dropLastCharacters (1);
        return site;
    }
}

//==============================================================================
bool OBLatestVersionInfo::isNewerThanCurrent() const
{
    return OBPresetFormat::needsNewerProgram (version);
}

std::unique_ptr<OBLatestVersionInfo> OBLatestVersionInfo::fromJson (const juce::String& text)
{
    juce::var parsed;
    if (OBStoreJson::parse (text, parsed).failed() || ! parsed.isObject())
        return {};
    const auto tag = parsed.getProperty ("tag_name", {});
    if (! tag.isString() || tag.toString().isEmpty())
        return {};

    auto info = std::make_unique<OBLatestVersionInfo>();
    info->version = tag.toString();
    const auto body = parsed.getProperty ("body", {});
    info->releaseNotes = body.isString() ? body.toString() : juce::String();
    return info;
}

juce::URL makeLatestVersionUrl (const juce::String& siteAddress, const juce::String& format, const juce::String& host)
{
    return juce::URL (withoutTrailingSlash (siteAddress) + "/ombrellophone-versions.json")
        .withParameter ("os", "Linux")
        .withParameter ("version", OBVersionNumber::getProgramVersion().toString())
        .withParameter ("format", format)
        .withParameter ("host", host);
}

std::unique_ptr<OBLatestVersionInfo> fetchLatestVersionInfo (const juce::String& format, const juce::String& siteAddress,
                                                             const juce::File& loopbackTrustAnchor)
{
    if (withoutTrailingSlash (siteAddress).isEmpty())
        return {};

    OBStoreTransport::Request request;
    request.url = makeLatestVersionUrl (siteAddress, format, juce::PluginHostType().getHostDescription());
    // One second to connect, one second for the answer to start and five
    // for all of it: the check is worth nothing to a user who has to wait
    // for it, and the editor that closes ends it.
    request.connectTimeoutMs = 1000;
    request.stallTimeoutMs = 1000;
    request.timeLimitMs = 5000;
    request.shouldCancel = [] { return juce::Thread::currentThreadShouldExit(); };
    request.loopbackTrustAnchor = loopbackTrustAnchor;
    const auto response = OBStoreTransport::perform (request);
    if (! response.completed)
        return {};
    return OBLatestVersionInfo::fromJson (response.bodyText());
}

//==============================================================================
OBVersionChecker::OBVersionChecker (OBAudioProcessor& p)
    : processor (p), title ("title"), message ("message", "A new version is available - would you like to download it?")
{
    setCloseOnBackgroundClick (true);

    title.setFont (juce::Font (15.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    message.setFont (juce::Font (15.0f, juce::Font::plain));
    message.setJustificationType (juce::Justification::topLeft);

    releaseNotes.setMultiLine (true);
    releaseNotes.setReadOnly (true);
    releaseNotes.setScrollbarsShown (true);

    dontAskAgain.setToggleState (OBApplicationProperties::readBoolean (processor.getGlobalSettings().getUserSettings(),
                                                                       dontQueryForUpdateKey, false),
                                 juce::dontSendNotification);

    logo = OBStoreIcons::makeLogo();

    for (auto* c : std::initializer_list<juce::Component*> { &title, &message, &releaseNotes, &downloadButton,
                                                             &cancelButton, &dontAskAgain })
        addAndMakeVisible (c);
    downloadButton.addListener (this);
    cancelButton.addListener (this);

    auto& online = processor.getOnlineManager();
    siteAddress = online.getSiteAddress();
    trustAnchor = online.getTrustAnchor();
    format = juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
    host = juce::PluginHostType().getHostDescription();
}

OBVersionChecker::~OBVersionChecker() = default;

bool OBVersionChecker::checkForUpdate()
{
    if (OBApplicationProperties::readBoolean (processor.getGlobalSettings().getUserSettings(), dontQueryForUpdateKey, false))
        return false;

    {
        const juce::ScopedLock sl (foundLock);
        lastRequest = "GET " + makeLatestVersionUrl (siteAddress, format, host).toString (true);
    }

    const auto info = fetchLatestVersionInfo (format, siteAddress, trustAnchor);
    if (info == nullptr)
    {
        OBLogger::logDebug ("Unable to lookup latest version.");
        return false;
    }
    if (! info->isNewerThanCurrent())
        return false;

    takeOffer (*info);
    return true;
}

void OBVersionChecker::takeOffer (const OBLatestVersionInfo& info)
{
    {
        const juce::ScopedLock sl (foundLock);
        hasFound = true;
        foundTitle = "Ombrellophone Version " + info.version;
        foundNotes = shownReleaseNotes (info.releaseNotes);
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyFoundTexts();
}

juce::String OBVersionChecker::getOfferTitle() const
{
    const juce::ScopedLock sl (foundLock);
    return foundTitle;
}

juce::String OBVersionChecker::getLastRequest() const
{
    const juce::ScopedLock sl (foundLock);
    return lastRequest;
}

void OBVersionChecker::applyFoundTexts()
{
    juce::String t, n;
    {
        const juce::ScopedLock sl (foundLock);
        if (! hasFound)
            return;
        t = foundTitle;
        n = foundNotes;
    }
    title.setText (t, juce::dontSendNotification);
    releaseNotes.setText (n, false);
}

void OBVersionChecker::modalShown()
{
    applyFoundTexts();
}

juce::String OBVersionChecker::getProductPageAddress() const
{
    const auto site = withoutTrailingSlash (siteAddress);
    return site.isEmpty() ? juce::String() : site + "/product/ombrellophone-plugin/";
}

void OBVersionChecker::downloadClicked()
{
    const auto self = keepAlive();
    OBDesktopOpener::openWebPage (getProductPageAddress());
    dismissSelf();
}

void OBVersionChecker::cancelClicked()
{
    const auto self = keepAlive();
    if (auto* settings = processor.getGlobalSettings().getUserSettings())
        settings->setValue (dontQueryForUpdateKey, dontAskAgain.getToggleState());
    dismissSelf();
}

void OBVersionChecker::buttonClicked (juce::Button* button)
{
    if (button == &downloadButton)
        downloadClicked();
    else if (button == &cancelButton)
        cancelClicked();
}

void OBVersionChecker::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour::fromFloatRGBA (0.3f, 0.3f, 0.3f, 0.98f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);
    if (logo != nullptr)
        logo->drawWithin (g, logoArea.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void OBVersionChecker::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto header = area.removeFromTop (64);
    header.removeFromLeft (logoArea.getWidth());
    title.setBounds (header.removeFromTop (25));
    header.removeFromTop (5);
    message.setBounds (header.removeFromTop (25));

    auto footer = area.removeFromBottom (60);
    footer.removeFromBottom (25);
    auto left = footer.removeFromLeft (footer.getWidth() / 2);
    downloadButton.setBounds (left.reduced (20, 0));
    cancelButton.setBounds (footer.reduced (20, 0));
    dontAskAgain.setBounds (cancelButton.getX(), cancelButton.getBottom() + 5, cancelButton.getWidth(), 20);

    area.removeFromTop (10);
    area.removeFromBottom (10);
    releaseNotes.setBounds (area);
}

void OBVersionChecker::lookAndFeelChanged()
{
    releaseNotes.applyFontToAllText (releaseNotes.getFont(), true);
}
