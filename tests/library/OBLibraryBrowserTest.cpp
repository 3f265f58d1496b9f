#include "library/OBLibraryBrowser.h"

#include "OBUiShot.h"
#include "library/OBFilenameBox.h"
#include "library/OBLibraryPanelFixture.h"
#include "support/OBGoldenImage.h"
#include "support/OBMouseEvents.h"

namespace
{
    using Item = OBFileBrowserTreeViewItem;

    // The editor's side of the browser: the modal manager over a host, and
    // every view switch the browser asks for.
    struct OBLibraryBrowserTest : obtest::LibraryPanelFixture
    {
        void SetUp() override
        {
            LibraryPanelFixture::SetUp();
            host.addChildComponent (modals);
            host.setBounds (0, 0, 812, 500);
            modals.setBounds (host.getLocalBounds());
        }

        void TearDown() override
        {
            if (browser != nullptr)
                host.removeChildComponent (browser.get());
            browser.reset();
            LibraryPanelFixture::TearDown();
        }

        OBLibraryBrowser& makeBrowser()
        {
            browser = std::make_unique<OBLibraryBrowser> (*processor, modals, processor->getOnlineManager(),
                                                          [this] (int view, bool force)
                                                          {
                                                              switches.add (juce::String (view) + (force ? " forced" : ""));
                                                          });
            host.addAndMakeVisible (*browser, 0);
            browser->setBounds (host.getLocalBounds());
            obtest::pumpMessages();
            return *browser;
        }

        // The texts of the dialogs on the modal manager's stack.
        juce::StringArray messages()
        {
            juce::StringArray texts;
            for (const auto& entry : modals.getModals())
                texts.addArray (obtest::labelTexts (*entry.modal));
            return texts;
        }

        Item* findItem (Item::ItemType type, const juce::String& relative)
        {
            return browser->getFileBrowser().findItem (Item::getUniqueName (type, file (relative)));
        }

        juce::Component host;
        OBModalManager modals;
        std::unique_ptr<OBLibraryBrowser> browser;
        juce::StringArray switches;
    };
}

TEST_F (OBLibraryBrowserTest, BuildsTheBackButtonTitleAndTabsAndLaysThemOut)
{
    auto& b = makeBrowser();

    EXPECT_EQ (b.getBackButton().getBounds(), juce::Rectangle<int> (10, 10, 46, 36));
    EXPECT_EQ (b.getTitle().getBounds(), juce::Rectangle<int> ((812 - 200) / 2, 10, 200, 36));
    EXPECT_EQ (b.getTabs().getBounds(), juce::Rectangle<int> (10, 46, 812 - 20, 500 - 56));
    b.setSize (300, 120);
    EXPECT_EQ (b.getTitle().getBounds(), juce::Rectangle<int> (50, 10, 200, 36));
    EXPECT_EQ (b.getTabs().getBounds(), juce::Rectangle<int> (10, 46, 280, 64));

    EXPECT_EQ (b.getTitle().getText(), "SAMPLE LIBRARIES");
    EXPECT_EQ (b.getTitle().fixedFontHeight, 25.0f);
    EXPECT_EQ (b.getTitle().findColour (juce::Label::textColourId), juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f));

    // The store tab first and current; both white; the tabs own neither page.
    auto& tabs = b.getTabs();
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ("SAMPLE STORE", "FILE BROWSER"));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs.getTabContentComponent (0), &b.getStoreBrowser());
    EXPECT_EQ (tabs.getTabContentComponent (1), &b.getFileBrowser());
    EXPECT_EQ (tabs.getTabBackgroundColour (0), juce::Colours::white);
    EXPECT_EQ (tabs.getTabBackgroundColour (1), juce::Colours::white);

    // The file browser was listed at construction from the processor's folder.
    EXPECT_NE (findItem (Item::Preset, "Lead.obpreset"), nullptr);
    EXPECT_NE (findItem (Item::SampleLibrary, "Strings"), nullptr);
}

TEST_F (OBLibraryBrowserTest, TheChosenTabStaysThroughRefreshesAndCloseAndTheBackButtonCloses)
{
    auto& b = makeBrowser();
    b.getTabs().setCurrentTabIndex (1);

    scratch.write ("Libraries/Added.obpreset", presetXml);
    b.refreshProductList();
    b.refreshFileBrowser();
    b.refreshProduct ("7");
    EXPECT_NE (findItem (Item::Preset, "Added.obpreset"), nullptr);

    b.getBackButton().triggerClick();
    obtest::pumpMessages();
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (switches, juce::StringArray ("1"));

    // Shown again, as the editor does on the next switch to the library view.
    b.setVisible (true);
    b.refreshProductList();
    b.refreshFileBrowser();
    EXPECT_EQ (b.getTabs().getCurrentTabIndex(), 1);

    // Without a view switch (no editor to tell) closing only hides.
    b.setViewSwitch ({});
    b.close();
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (switches.size(), 1);
}

// The record's address first, then the file; a load that succeeds returns
// to the main view, one that fails through both says so and stays.
TEST_F (OBLibraryBrowserTest, LoadsThroughTheRecordThenTheFileAndSaysWhenBothFail)
{
    struct Case
    {
        const char* name;
        bool library;
        const char* relativeFile;
        const char* recordAddress; // "=" the file's own address, "" none, else a path under the folder
        const char* loadedPreset;  // "" when nothing may load
    };
    const Case cases[] = {
        { "preset, empty record address", false, "Lead.obpreset", "", "Lead.obpreset" },
        { "preset, stale record address", false, "Pads/Soft.obpreset", "Gone/Soft.obpreset", "Soft.obpreset" },
        { "preset, its own address", false, "Lead.obpreset", "=", "Lead.obpreset" },
        { "preset that cannot load", false, "Broken.obpreset", "=", "" },
        { "library, empty record address", true, "Solo", "", "Flute.obpreset" },
        { "library, stale record address", true, "Solo", "Old Solo", "Flute.obpreset" },
        { "library that is gone", true, "Gone", "=", "" },
    };

    auto& b = makeBrowser();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        switches.clear();
        modals.dismissAll();
        fm().unloadPreset (true, true);
        b.setVisible (true);

        const auto target = file (c.relativeFile);
        const auto record = juce::String (c.recordAddress) == "=" ? juce::URL (target)
                          : juce::String (c.recordAddress).isEmpty() ? juce::URL()
                          : juce::URL (file (c.recordAddress));
        if (c.library)
        {
            OBDatabaseSampleLibrary row;
            row.fileUrl = record;
            b.sampleLibraryLoadRequested (target, row);
        }
        else
        {
            OBDatabasePreset row;
            row.fileUrl = record;
            b.presetLoadRequested (target, row);
        }
        settle();

        const bool shouldLoad = juce::String (c.loadedPreset).isNotEmpty();
        if (shouldLoad)
            EXPECT_EQ (currentPreset(), c.loadedPreset);
        else
            EXPECT_NE (currentPreset(), target.getFileName());
        EXPECT_EQ (switches, shouldLoad ? juce::StringArray ("1") : juce::StringArray());
        EXPECT_EQ (b.isVisible(), ! shouldLoad);
        EXPECT_EQ (messages(), shouldLoad ? juce::StringArray() : juce::StringArray ("Unable to load this sample library."));
    }
}

// A load that fails has already taken the old preset down (the instrument
// stays empty): the name box then says no preset is loaded, as before the
// first load, instead of naming the preset that is gone, and lights no star.
TEST_F (OBLibraryBrowserTest, AFailedLoadLeavesTheNameBoxSayingNoPresetIsLoaded)
{
    struct Case { const char* name; bool library; const char* relativeFile; bool removedFirst; };
    const Case cases[] = {
        { "preset removed by another program", false, "Strings/Violins.obpreset", true },
        { "broken preset", false, "Broken.obpreset", false },
        { "library removed by another program", true, "Solo", true },
    };

    auto& b = makeBrowser();
    OBFilenameBox box (fm());
    auto& name = box.getNameButton();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        modals.dismissAll();
        b.presetLoadRequested (file ("Lead.obpreset"), {});
        settle();
        ASSERT_EQ (name.getButtonText(), "Lead");
        ASSERT_TRUE (name.isFavoriteStarShown());
        ASSERT_FALSE (processor->getInstrument().getGroups().isEmpty());

        const auto target = file (c.relativeFile);
        if (c.removedFirst)
            ASSERT_TRUE (target.deleteRecursively());
        b.setVisible (true);
        if (c.library)
            b.sampleLibraryLoadRequested (target, {});
        else
            b.presetLoadRequested (target, {});
        settle();

        EXPECT_EQ (messages(), juce::StringArray ("Unable to load this sample library."));
        EXPECT_TRUE (processor->getInstrument().getGroups().isEmpty());
        EXPECT_EQ (name.getButtonText(), processor->getProductNameAndVersion());
        EXPECT_FALSE (name.isFavoriteStarShown());
        EXPECT_FALSE ((bool) fm().getFavouriteValue().getValue());
    }
}

// A double-click on a row goes the whole way: the tree asks the browser,
// the file manager loads, and the editor is told to show the main view.
TEST_F (OBLibraryBrowserTest, DoubleClickingAPresetRowLoadsItAndReturnsToTheMainView)
{
    auto& b = makeBrowser();
    b.getTabs().setCurrentTabIndex (1);
    obtest::pumpMessages();

    auto* lead = findItem (Item::Preset, "Lead.obpreset");
    ASSERT_NE (lead, nullptr);
    auto& rows = *b.getFileBrowser().getTree().getViewport()->getViewedComponent();
    const auto area = lead->getItemPosition (false);
    OBMouseEvents::doubleClick (rows, { (float) area.getX() + 60.0f, (float) area.getY() + 10.0f });
    settle();

    EXPECT_EQ (currentPreset(), "Lead.obpreset");
    EXPECT_EQ (fm().getPresetNameValue().toString(), "Lead");
    EXPECT_EQ (switches, juce::StringArray ("1"));
    EXPECT_FALSE (b.isVisible());
    EXPECT_TRUE (messages().isEmpty());
}

// The detail pane's LOAD asks for the selected library like a double-click.
TEST_F (OBLibraryBrowserTest, TheDetailPanesLoadButtonLoadsTheSelectedLibrary)
{
    auto& b = makeBrowser();
    b.getTabs().setCurrentTabIndex (1);
    auto* solo = findItem (Item::SampleLibrary, "Solo");
    ASSERT_NE (solo, nullptr);
    solo->setSelected (true, true);
    obtest::pumpMessages();
    ASSERT_TRUE (b.getFileBrowser().isDetailPaneShown());

    b.getFileBrowser().getDetail().getLoadButton().triggerClick();
    obtest::pumpMessages();
    settle();
    EXPECT_EQ (currentPreset(), "Flute.obpreset");
    EXPECT_EQ (switches, juce::StringArray ("1"));
    EXPECT_FALSE (b.isVisible());
}

// A preset loaded from inside a library keeps that library: the instrument
// plays from its folder whichever way it was opened.
TEST_F (OBLibraryBrowserTest, TheLibraryOfTheLoadedPresetIsNotDeleted)
{
    auto& b = makeBrowser();
    b.getTabs().setCurrentTabIndex (1);
    findItem (Item::SampleLibrary, "Strings")->setOpen (true);
    auto* cellos = findItem (Item::Preset, "Strings/Cellos.obpreset");
    ASSERT_NE (cellos, nullptr);
    b.presetLoadRequested (cellos->getFile(), cellos->getPreset());
    settle();
    ASSERT_EQ (currentPreset(), "Cellos.obpreset");

    auto& files = b.getFileBrowser();
    auto* strings = findItem (Item::SampleLibrary, "Strings");
    ASSERT_NE (strings, nullptr);
    files.deleteConfirmed (true, OBFileBrowser::copyOf (*strings));
    obtest::pumpMessages();
    EXPECT_TRUE (file ("Strings/Cellos.obpreset").existsAsFile());
    EXPECT_GE (database().getSampleLibraryByFileUrl (juce::URL (file ("Strings"))).id, 0);
    EXPECT_EQ (messages(), juce::StringArray ("You can't delete the currently loaded library."));

    // Another library goes.
    modals.dismissAll();
    auto* solo = findItem (Item::SampleLibrary, "Solo");
    ASSERT_NE (solo, nullptr);
    files.deleteConfirmed (true, OBFileBrowser::copyOf (*solo));
    obtest::pumpMessages();
    EXPECT_FALSE (file ("Solo").exists());
    EXPECT_TRUE (messages().isEmpty());
}

TEST_F (OBLibraryBrowserTest, GoldenFileBrowserTab)
{
    auto& b = makeBrowser();
    b.getTabs().setCurrentTabIndex (1);
    findItem (Item::SampleLibrary, "Strings")->setOpen (true);
    obtest::pumpMessages();

    EXPECT_TRUE (obComponentMatchesGolden (host, 812, 500, "library-browser-files"));
}
