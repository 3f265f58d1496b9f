#include <gtest/gtest.h>
#include <cstdlib>
#include "files/OBFileManager.h"
#include "files/OBPresetDialogs.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBChooseLibraryPresetModal.h"
#include "shell/OBFindMissingSampleLibraryModal.h"
#include "shell/OBMinVersionModal.h"
#include "shell/OBSampleLoadingModal.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBWelcomeModal.h"
#include "store/OBLoginModal.h"
#include "support/OBFakeChooser.h"
#include "support/OBFakeXdgOpen.h"
#include "support/OBMouseEvents.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"
#include "OBModalTestSupport.h"

namespace
{
    // The editor's side of the file manager's checks, recorded.
    struct RecordingDialogs : public OBPresetDialogs
    {
        void showMinVersionModal (const juce::String& v) override          { minVersions.add (v); }
        void showFindMissingSampleLibraryModal (const juce::URL&) override { ++missingLibrary; }
        void showSampleLoadingModal (bool) override                        { ++loadingModals; }
        bool showYesNo (const juce::String& question, const juce::String&, const juce::String&,
                        std::function<void (bool)>) override
        {
            questions.add (question);
            return true;
        }

        juce::StringArray minVersions, questions;
        int missingLibrary = 0, loadingModals = 0;
    };

    struct DirectoryListener : public OBFileManager::Listener
    {
        void sampleLibraryDirectoryChanged (const juce::String& path) override { changes.add (path); }
        juce::StringArray changes;
    };

    struct OBLoadDialogsTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String ("dialogs_") + info->name());
            processor = std::make_unique<OBAudioProcessor>();
            host = std::make_unique<obtest::ModalHost>();
        }

        void TearDown() override
        {
            host.reset();
            loading.reset();   // it listens to the file manager: gone before the processor
            fm().setDialogs (nullptr);
            processor.reset();
        }

        OBFileManager& fm() { return processor->getFileManager(); }
        OBLoadingProgress& state() { return fm().getLoadState(); }
        OBModalManager& manager() { return host->manager; }

        juce::File wav (const juce::String& relative)
        {
            OBTestSamples::Spec spec;
            spec.frames = 200;
            return OBTestSamples::write (folder.getChildFile (relative), OBTestSamples::Format::wav, spec);
        }

        // A preset whose one group holds a sample element for each path.
        juce::File preset (const juce::String& name, const juce::StringArray& paths, const juce::String& rootAttributes = {})
        {
            juce::String xml = "<Ombrellophone " + rootAttributes + "><groups><group>";
            for (const auto& p : paths)
                xml << "<sample path=\"" << p << "\" loNote=\"0\" hiNote=\"127\"/>";
            xml << "</group></groups></Ombrellophone>";
            auto f = folder.getChildFile (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (xml);
            return f;
        }

        bool pumpUntil (const std::function<bool()>& done) { return obtest::pumpMessagesUntil (done); }

        bool isStacked (OBModal* modal)
        {
            for (const auto& entry : manager().getModals())
                if (entry.modal.get() == modal)
                    return true;
            return false;
        }

        // The loading dialog as the main view keeps and shows it.
        std::shared_ptr<OBSampleLoadingModal> showLoadingDialog()
        {
            if (loading == nullptr)
                loading = std::make_shared<OBSampleLoadingModal> (*processor, state());
            manager().showModal (loading, OBSampleLoadingModal::defaultWidth, OBSampleLoadingModal::defaultHeight, true);
            loading->sampleLibraryLoadingBegins ({});
            return loading;
        }

        void loadAndFinish (const juce::File& f)
        {
            ASSERT_TRUE (fm().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user).loaded);
            ASSERT_TRUE (pumpUntil ([this] { return ! loading->isLoadingNow(); }));
        }

        juce::File folder;
        std::unique_ptr<OBAudioProcessor> processor;
        std::unique_ptr<obtest::ModalHost> host;
        std::shared_ptr<OBSampleLoadingModal> loading;
    };

    // A click on the list's row as the user makes it: on the row's own component.
    void clickRow (juce::ListBox& list, int row)
    {
        auto* content = list.getViewport()->getViewedComponent();
        ASSERT_NE (content, nullptr);
        const juce::Point<int> inside (5, row * list.getRowHeight() + 2);
        juce::Component* rowComponent = nullptr;
        for (auto* child : content->getChildren())
            if (child->isVisible() && child->getBounds().contains (inside))
                rowComponent = child;
        ASSERT_NE (rowComponent, nullptr) << "row " << row;
        OBMouseEvents::click (*rowComponent, { 5.0f, 2.0f });
    }
}

//==============================================================================
// The program is 1.13.0: only a newer minimum asks, and then the labels say
// which version is needed. Unreadable text compares as 0; empty text is logged.
TEST_F (OBLoadDialogsTest, MinimumVersionTable)
{
    struct Case { const char* version; bool asks; };
    const Case cases[] = { { "1.13", false }, { "1.13.0", false }, { "1.12.9", false }, { "1.13.1", true },
                           { "1.14", true },  { "2", true },       { "", false },       { "x.y", false } };

    OBLogger::markAudioThread (false);
    const int before = OBLogger::getMinimumLevel();
    OBLogger::setMinimumLevel (100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        OBMinVersionModal dialog (*processor);
        EXPECT_EQ (dialog.isNewerVersionRequired (c.version), c.asks);
        const auto labels = dialog.getLabelTexts();
        if (c.asks)
            EXPECT_EQ (labels, juce::StringArray ("This sample library was designed to work with",
                                                  "Ombrellophone version " + juce::String (c.version) + " or later.",
                                                  "Do you want to download it?"));
        else
            EXPECT_EQ (labels.joinIntoString (""), "");
    }
    OBLogger::setMinimumLevel (before);
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains ("Unable to parse minimum version."));
}

// Download opens the site's product page (one argument to xdg-open) and
// Ignore does not; both then let the preset check carry on without the
// version test, here reaching the missing sample. The stack holds the only
// reference to the dialog, which goes with the dismissal.
TEST_F (OBLoadDialogsTest, DownloadAndIgnoreContinueTheCheck)
{
    obtest::FakeXdgOpen opener;
    ::setenv ("OB_SITE_URL", "https://site.test/", 1);
    EXPECT_EQ (OBMinVersionModal::getProductPageAddress (*processor), "https://site.test/product/ombrellophone-plugin/");

    wav ("a.wav");
    const auto f = preset ("new.obpreset", { "a.wav", "gone.wav" }, "minVersion=\"9.1\"");
    RecordingDialogs dialogs;
    fm().setDialogs (&dialogs);

    for (const juce::String button : { "Download", "Ignore" })
    {
        SCOPED_TRACE (button);
        dialogs.loadingModals = 0;
        ASSERT_TRUE (fm().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { return state().verified.load(); }));
        EXPECT_EQ (dialogs.minVersions[dialogs.minVersions.size() - 1], "9.1");
        EXPECT_EQ (dialogs.loadingModals, 0);

        std::weak_ptr<OBMinVersionModal> weak;
        {
            auto dialog = std::make_shared<OBMinVersionModal> (*processor);
            ASSERT_TRUE (dialog->isNewerVersionRequired ("9.1"));
            manager().showModal (dialog, OBMinVersionModal::defaultWidth, OBMinVersionModal::defaultHeight, true);
            weak = dialog;
        }
        auto* raw = weak.lock().get();
        raw->buttonClicked (obtest::findButton (*raw, button));

        EXPECT_TRUE (weak.expired());
        EXPECT_FALSE (manager().hasModals());
        EXPECT_EQ (dialogs.loadingModals, 1);
    }

    const auto calls = opener.waitForCalls (1);
    juce::Thread::sleep (200); // an Ignore that ran the opener would show by now
    ::unsetenv ("OB_SITE_URL");
    ASSERT_EQ (opener.calls().size(), 1);
    EXPECT_EQ (calls[0], juce::StringArray ("https://site.test/product/ombrellophone-plugin/"));
    EXPECT_EQ (OBMinVersionModal::getProductPageAddress (*processor),
               juce::String (OBMinVersionModal::placeholderSiteAddress) + "/product/ombrellophone-plugin/");
}

//==============================================================================
// All samples present: the dialog closes itself at the end and never shows
// the error title. One missing: it stays with "ERRORS WERE ENCOUNTERED",
// refusing backdrop clicks while loading and closing on one afterwards. The
// same dialog behaves alike on the next loads, and shows "LOADING" again
// while each runs.
TEST_F (OBLoadDialogsTest, LoadingDialogOverRealLoads)
{
    wav ("a.wav");
    wav ("b.wav");
    const auto complete = preset ("complete.obpreset", { "a.wav", "b.wav" });
    const auto missing = preset ("missing.obpreset", { "a.wav", "gone.wav" });

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto dialog = showLoadingDialog();
        ASSERT_TRUE (fm().loadPresetFile (juce::URL (missing), juce::URL (missing), {}, false, OBLoadOrigin::user).loaded);
        EXPECT_TRUE (dialog->isLoadingNow());
        EXPECT_EQ (dialog->getTitleText(), "LOADING");
        host->clickBackdrop();
        EXPECT_TRUE (isStacked (dialog.get())) << "a running load refuses backdrop clicks";

        ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isLoadingNow(); }));
        EXPECT_EQ (dialog->getTitleText(), "ERRORS WERE ENCOUNTERED");
        EXPECT_TRUE (isStacked (dialog.get()));
        const auto log = dialog->getLogText();
        EXPECT_TRUE (log.startsWith (OBSampleLoadingModal::startText));
        EXPECT_TRUE (log.contains ("a.wav: OK"));
        EXPECT_TRUE (log.contains ("gone.wav: ERROR"));
        EXPECT_FALSE (log.contains ("NOTE:"));
        host->clickBackdrop();
        EXPECT_FALSE (isStacked (dialog.get()));

        showLoadingDialog();
        juce::StringArray titles;
        ASSERT_TRUE (fm().loadPresetFile (juce::URL (complete), juce::URL (complete), {}, false, OBLoadOrigin::user).loaded);
        ASSERT_TRUE (pumpUntil ([&] { titles.addIfNotAlreadyThere (dialog->getTitleText()); return ! dialog->isLoadingNow(); }));
        EXPECT_FALSE (titles.contains ("ERRORS WERE ENCOUNTERED"));
        EXPECT_EQ (dialog->getTitleText(), "LOADING COMPLETE");
        EXPECT_FALSE (isStacked (dialog.get())) << "a load without errors closes the dialog";
        EXPECT_FALSE (manager().isVisible());
    }
}

// A message that arrives after the file manager has finished, but before the
// dialog's next tick, is still in the log.
TEST_F (OBLoadDialogsTest, LateMessageStillAppears)
{
    wav ("a.wav");
    const auto f = preset ("late.obpreset", { "a.wav", "gone.wav" });
    auto dialog = showLoadingDialog();
    ASSERT_TRUE (fm().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user).loaded);

    // The loading thread ends the load; the message thread is not run meanwhile.
    for (int i = 0; i < 5000 && state().status.load() != OBLoadingProgress::complete; ++i)
        juce::Thread::sleep (2);
    ASSERT_EQ (state().status.load(), (int) OBLoadingProgress::complete);
    ASSERT_TRUE (dialog->isLoadingNow());
    fm().addLoadMessage ("a late message");

    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isLoadingNow(); }));
    EXPECT_TRUE (dialog->getLogText().contains ("gone.wav: ERROR\na late message"));
}

// A load that fails (the file is no preset) finishes the dialog at once: the
// error title, the file manager's message, and closable by the backdrop.
TEST_F (OBLoadDialogsTest, FailedLoadFinishesTheDialog)
{
    const auto broken = folder.getChildFile ("broken.obpreset");
    broken.replaceWithText ("<Ombrellophone><groups>");
    auto dialog = showLoadingDialog();

    EXPECT_FALSE (fm().loadPresetFile (juce::URL (broken), juce::URL (broken), {}, false, OBLoadOrigin::user).loaded);
    EXPECT_FALSE (dialog->isLoadingNow());
    EXPECT_EQ (dialog->getTitleText(), "ERRORS WERE ENCOUNTERED");
    EXPECT_TRUE (dialog->getLogText().contains ("Unable to parse XML"));
    host->clickBackdrop();
    EXPECT_FALSE (isStacked (dialog.get()));
}

// An instrument file that does not convert says why in the dialog.
TEST_F (OBLoadDialogsTest, FailedImportSaysWhy)
{
    const auto notAnInstrument = folder.getChildFile ("notes.exs");
    notAnInstrument.replaceWithText ("just some text");
    auto dialog = showLoadingDialog();

    EXPECT_FALSE (fm().importEXS (juce::URL (notAnInstrument)).loaded);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isLoadingNow(); }));
    EXPECT_EQ (dialog->getTitleText(), "ERRORS WERE ENCOUNTERED");
    EXPECT_TRUE (dialog->getLogText().contains ("Unable to import the instrument file: " + notAnInstrument.getFullPathName()));
    EXPECT_TRUE (dialog->getLogText().contains ("is not an EXS instrument")) << dialog->getLogText();
}

// An imported SFZ with a missing sample adds the SFZ note after its errors.
TEST_F (OBLoadDialogsTest, ImportedSfzAddsItsNote)
{
    wav ("present.wav");
    const auto sfz = folder.getChildFile ("kit.sfz");
    sfz.replaceWithText ("<region> sample=present.wav key=60\n<region> sample=absent.wav key=62\n", false, false, "\n");
    auto dialog = showLoadingDialog();

    fm().importSFZ (juce::URL (sfz));
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isLoadingNow(); }));
    ASSERT_TRUE (fm().isImportedFromSFZ());
    EXPECT_EQ (dialog->getTitleText(), "ERRORS WERE ENCOUNTERED");
    const auto log = dialog->getLogText();
    EXPECT_TRUE (log.contains (OBSampleLoadingModal::importNote ("SFZ")));
    EXPECT_FALSE (log.contains (OBSampleLoadingModal::importNote ("EXS")));
    EXPECT_TRUE (log.indexOf ("ERROR") < log.indexOf ("NOTE:"));
}

//==============================================================================
// Presets are listed in plain character order ("B" before "a"); a click loads
// the clicked one with the library address, every listed preset, no state
// reuse and the user as origin, then closes the chooser. An empty library
// address is replaced by the chosen preset's.
TEST_F (OBLoadDialogsTest, PresetChooserLoadsTheClickedPreset)
{
    wav ("s.wav");
    juce::Array<juce::URL> presets;
    for (auto* name : { "c.obpreset", "a.obpreset", "B.obpreset" })
        presets.add (juce::URL (preset (juce::String ("Lib/") + name, { "../s.wav" })));
    const juce::URL library (folder.getChildFile ("Lib.oblibrary"));

    for (const bool withLibrary : { true, false })
    {
        SCOPED_TRACE (withLibrary ? "with a library address" : "without one");
        auto dialog = std::make_shared<OBChooseLibraryPresetModal> (*processor, presets, withLibrary ? library : juce::URL());
        EXPECT_EQ (dialog->getPresetPaths(), juce::StringArray (folder.getChildFile ("Lib/B.obpreset").getFullPathName(),
                                                                folder.getChildFile ("Lib/a.obpreset").getFullPathName(),
                                                                folder.getChildFile ("Lib/c.obpreset").getFullPathName()));
        manager().showModal (dialog, OBChooseLibraryPresetModal::defaultWidth, OBChooseLibraryPresetModal::defaultHeight, false);
        clickRow (dialog->getList(), 1);

        const juce::URL chosen (folder.getChildFile ("Lib/a.obpreset"));
        EXPECT_EQ (fm().getCurrentPresetAddress(), chosen);
        EXPECT_EQ (fm().getCurrentLibraryAddress(), withLibrary ? library : chosen);
        const auto& listed = fm().getLibraryPresets();
        ASSERT_EQ (listed.size(), 3);
        EXPECT_EQ (listed[0], juce::URL (folder.getChildFile ("Lib/B.obpreset")));
        EXPECT_EQ (listed[2], juce::URL (folder.getChildFile ("Lib/c.obpreset")));
        EXPECT_EQ (state().loadOrigin.load(), OBLoadOrigin::user);
        EXPECT_FALSE (isStacked (dialog.get()));
        ASSERT_TRUE (pumpUntil ([&] { return state().status.load() == OBLoadingProgress::complete; }));
    }
}

// A click on a library, or Return on the one picked with the arrow keys,
// opens its file with the install offer; Return before any row is picked
// does nothing.
TEST_F (OBLoadDialogsTest, LibraryChooserOpensWithTheInstallOffer)
{
    juce::Array<OBDatabaseSampleLibrary> libraries;
    for (auto* name : { "Strings", "Winds" })
    {
        OBDatabaseSampleLibrary record;
        record.name = name;
        record.fileUrl = juce::URL (folder.getChildFile (juce::String (name) + ".oblibrary"));
        libraries.add (record);
    }

    RecordingDialogs dialogs;
    fm().setDialogs (&dialogs);
    for (const bool byKeys : { false, true })
    {
        SCOPED_TRACE (byKeys ? "arrow keys and Return" : "click");
        dialogs.questions.clear();
        auto dialog = std::make_shared<OBChooseProductLibraryModal> (*processor, libraries);
        manager().showModal (dialog, OBChooseProductLibraryModal::defaultWidth, OBChooseProductLibraryModal::defaultHeight, false);
        auto& list = dialog->getList();
        if (byKeys)
        {
            list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            EXPECT_TRUE (isStacked (dialog.get()));
            list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            EXPECT_EQ (list.getSelectedRow(), 1);
            list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        else
        {
            clickRow (list, 1);
        }

        EXPECT_EQ (dialogs.questions, juce::StringArray ("Would you like to install this preset\ninto your instrument library?"));
        EXPECT_FALSE (isStacked (dialog.get()));
    }
}

//==============================================================================
// Status to message, first-start flag to title.
TEST_F (OBLoadDialogsTest, LibraryLocationTexts)
{
    struct Case { int status; bool firstStart; const char* messageStart; const char* title; };
    const Case cases[] = {
        { 0, false, "Before you can start using Ombrellophone, you must choose", "LIBRARY LOCATION" },
        { 1, false, "The bookmark pointing to your instrument library has expired", "LIBRARY LOCATION" },
        { 2, false, "The currently selected location for your instrument library does not exist.", "LIBRARY LOCATION" },
        { 2, true, "The currently selected location for your instrument library does not exist.", "WELCOME - STEP 2/2" },
        { 3, true, "Before you can start using Ombrellophone, you must choose", "WELCOME - STEP 2/2" },
    };
    OBLogger::markAudioThread (false);
    const int before = OBLogger::getMinimumLevel();
    OBLogger::setMinimumLevel (100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        state().sampleLibraryLocationStatus = c.status;
        OBSpecifySampleLibraryLocationModal dialog (*processor, c.firstStart);
        EXPECT_TRUE (dialog.getMessage().startsWith (c.messageStart)) << dialog.getMessage();
        EXPECT_EQ (dialog.getTitle(), c.title);
    }
    OBLogger::setMinimumLevel (before);
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains ("OBSpecifySampleLibraryLocationModal got destroyed"));
}

// The folder chooser starts in "Sample Libraries"; cancelling keeps the
// dialog; so does a file (the framework's own chooser takes the name of an
// existing file typed in), which says the location is no folder; a confirmed
// folder reaches the file manager once and closes it. An answer that comes
// after the dialog has gone changes nothing.
TEST_F (OBLoadDialogsTest, LibraryLocationChooser)
{
    obtest::FakeChooser chooser;
    DirectoryListener listener;
    fm().addListener (&listener);
    const auto chosen = folder.getChildFile ("My Libraries");
    chosen.createDirectory();

    state().sampleLibraryLocationStatus = 3;
    auto dialog = std::make_shared<OBSpecifySampleLibraryLocationModal> (*processor, false);
    manager().showModal (dialog, OBSpecifySampleLibraryLocationModal::defaultWidth,
                         OBSpecifySampleLibraryLocationModal::defaultHeight, false);

    auto* button = obtest::findButton (*dialog, "Choose Location...");
    ASSERT_NE (button, nullptr);
    dialog->buttonClicked (button);
    ASSERT_EQ (chooser.requests.size(), 1u);
    const auto& request = chooser.requests[0];
    EXPECT_EQ (request.title, "Select your sample library location...");
    EXPECT_EQ (request.initialLocation, getDefaultSampleLibraryFolder());
    EXPECT_EQ (request.initialLocation.getFileName(), "Sample Libraries");
    EXPECT_TRUE ((request.flags & juce::FileBrowserComponent::canSelectDirectories) != 0);
    EXPECT_EQ (request.parent, dialog.get());

    chooser.cancel();
    EXPECT_TRUE (isStacked (dialog.get()));
    EXPECT_TRUE (listener.changes.isEmpty());

    const auto before = fm().getSampleLibraryFolder();
    const auto aFile = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));
    dialog->chooseLocation();
    chooser.choose (aFile);
    EXPECT_TRUE (isStacked (dialog.get()));
    EXPECT_TRUE (listener.changes.isEmpty());
    EXPECT_EQ (fm().getSampleLibraryFolder(), before);
    EXPECT_EQ (dialog->getMessage(), OBSpecifySampleLibraryLocationModal::messageForStatus (2));

    dialog->chooseLocation();
    chooser.choose (chosen);
    EXPECT_EQ (listener.changes, juce::StringArray (chosen.getFullPathName()));
    EXPECT_EQ (fm().getSampleLibraryFolder(), chosen.getFullPathName());
    EXPECT_FALSE (isStacked (dialog.get()));

    // Gone before the answer: nothing happens.
    {
        auto second = std::make_shared<OBSpecifySampleLibraryLocationModal> (*processor, false);
        manager().showModal (second, 320, 240, false);
        second->chooseLocation();
    }
    host->clickBackdrop();
    EXPECT_FALSE (manager().hasModals());
    chooser.choose (folder);
    EXPECT_EQ (listener.changes.size(), 1);
    fm().removeListener (&listener);
}

// The missing library's message (escapes decoded) and the chooser's title
// and starting folder, from the library's address: the library's folder, or
// the nearest one above it that is still there.
TEST_F (OBLoadDialogsTest, MissingLibraryTexts)
{
    struct Case { juce::URL address; const char* title; juce::File start; };
    const auto kept = folder.getChildFile ("Kept");
    ASSERT_TRUE (kept.createDirectory());
    const Case cases[] = {
        { juce::URL (kept.getChildFile ("My Lib.oblibrary")), "Locate the file \"My Lib\"", kept },
        { juce::URL (folder.getChildFile ("Moved/Away/Strings")), "Locate the file \"Strings\"", folder },
        { juce::URL (juce::File ("/no such folder/a.b.oblibrary")), "Locate the file \"a.b\"", juce::File ("/") },
        { juce::URL(), "Locate the sample library", juce::File() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (OBFindMissingSampleLibraryModal::chooserTitleFor (c.address), c.title);
        EXPECT_EQ (OBFindMissingSampleLibraryModal::chooserStartFor (c.address).getFullPathName(), c.start.getFullPathName());
    }

    OBFindMissingSampleLibraryModal dialog (*processor, juce::URL ("file:///x/My%20Lib%20%282%29.oblibrary"));
    EXPECT_EQ (dialog.getMessage(), "Unable to find this sample library:\nMy Lib (2).oblibrary\n\nDo you want to try to "
                                    "find it? If you do, we will do our best to preserve your instrument settings.");
}

// Locate: a cancelled chooser keeps the dialog; a chosen preset is opened
// (without the install question) and the dialog closes. Abort only closes.
TEST_F (OBLoadDialogsTest, MissingLibraryLocateAndAbort)
{
    obtest::FakeChooser chooser;
    wav ("s.wav");
    const auto found = preset ("Found.obpreset", { "s.wav" });
    const juce::URL library (folder.getChildFile ("Lib/Found.oblibrary"));
    ASSERT_TRUE (folder.getChildFile ("Lib").createDirectory());

    auto dialog = std::make_shared<OBFindMissingSampleLibraryModal> (*processor, library);
    manager().showModal (dialog, OBFindMissingSampleLibraryModal::defaultWidth, OBFindMissingSampleLibraryModal::defaultHeight, true);
    dialog->buttonClicked (obtest::findButton (*dialog, "Locate Sample Library"));
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Locate the file \"Found\"");
    EXPECT_EQ (chooser.requests[0].initialLocation, folder.getChildFile ("Lib"));
    EXPECT_EQ (chooser.requests[0].patterns, "*.obpreset;*.oblibrary;*.obbundle;*.zip");
    chooser.cancel();
    EXPECT_TRUE (isStacked (dialog.get()));

    // The instrument as the host gave it back: its samples lay in a folder
    // that has gone, and it holds a setting of the user's own. Located, it
    // keeps that setting and is bound to the library found.
    const auto restored = preset ("Gone/Found.obpreset", { "s.wav" });
    ASSERT_TRUE (fm().loadPresetFile (juce::URL (restored), juce::URL (restored), {}, false, OBLoadOrigin::user).loaded);
    ASSERT_TRUE (pumpUntil ([&] { return state().status.load() == OBLoadingProgress::complete; }));
    ASSERT_TRUE (folder.getChildFile ("Gone").deleteRecursively());
    auto group = processor->getStateTree().getChildWithName (OBIdentifiers::groups).getChild (0);
    ASSERT_TRUE (group.isValid());
    group.setProperty (OBIdentifiers::groupTuning, 3.5, nullptr);

    dialog->locateLibrary();
    chooser.choose (found);
    EXPECT_EQ (fm().getCurrentPresetAddress(), juce::URL (found));
    EXPECT_FALSE (isStacked (dialog.get()));
    ASSERT_TRUE (pumpUntil ([&] { return state().status.load() == OBLoadingProgress::complete; }));
    group = processor->getStateTree().getChildWithName (OBIdentifiers::groups).getChild (0);
    EXPECT_EQ ((double) group.getProperty (OBIdentifiers::groupTuning), 3.5);

    auto second = std::make_shared<OBFindMissingSampleLibraryModal> (*processor, library);
    manager().showModal (second, 320, 250, true);
    second->buttonClicked (obtest::findButton (*second, "Abort loading"));
    EXPECT_FALSE (isStacked (second.get()));
    EXPECT_EQ (chooser.requests.size(), 2u);
}

//==============================================================================
// A backdrop click leaves the welcome dialog; NEXT replaces it with the
// sign-in dialog in its welcome flow, 150 high under a manager below 180
// pixels and 180 high from 180 on.
TEST_F (OBLoadDialogsTest, WelcomeLeadsToSignIn)
{
    for (const int managerHeight : { 179, 180 })
    {
        SCOPED_TRACE (managerHeight);
        host->setSize (812, managerHeight);
        auto welcome = std::make_shared<OBWelcomeModal> (*processor);
        manager().showModal (welcome, OBWelcomeModal::defaultWidth, OBWelcomeModal::defaultHeight, false);

        host->clickBackdrop();
        ASSERT_TRUE (isStacked (welcome.get()));

        welcome->buttonClicked (obtest::findButton (*welcome, "NEXT"));
        ASSERT_EQ (manager().getModals().size(), 1u);
        const auto& entry = manager().getModals().front();
        auto* login = dynamic_cast<OBLoginModal*> (entry.modal.get());
        ASSERT_NE (login, nullptr);
        EXPECT_TRUE (login->isWelcomeFlow());
        EXPECT_EQ (entry.width, 400);
        EXPECT_EQ (entry.height, managerHeight < 180 ? 150 : 180);
        manager().dismissAll();
    }
}
