// Command "--store-window": the library browser on its "SAMPLE STORE" tab in
// a real window, talking to the store service named by OB_STORE_URL (see
// ./scripts/store-server), for tests that drive it with xdotool.
//
//   ob-ui-shot --store-window FOLDER [--email E --password P]
//
// FOLDER is the sample-library folder the store installs into; the settings
// and the library database live in a scratch folder for the run. With an
// email the tool signs in before the window opens. A small header with
// "BROWSE" stands in for the editor's main view, as in --library-browser.
//
// It prints where a test can click and every change of what it shows:
//   "ready", "signed in: 0|1", "view 1|2", "browse at X Y",
//   "sort at X Y", "refresh at X Y", "search at X Y", "tile TITLE at X Y",
//   "first tile: TITLE",
//   "product TITLE: BUTTON TEXT" for every product of the catalogue,
//   "modals [N] CLASS,CLASS", "backdrop at X Y",
//   on a product page: "page: TITLE", "main button: TEXT", "downloading: 0|1",
//   "back at X Y", "actions at X Y", "main button at X Y",
//   on another dialog: "dialog: LABEL|LABEL", "button TEXT at X Y",
//   "field NAME at X Y" for each text box,
//   "focus CLASS 'TEXT' at X Y" for the control that has the keys (a
//   password box says how many characters it holds, never what they are),
//   while a menu is open: "menu open", "menu item TEXT at X Y",
//   "current library: NAME" and "current preset: NAME", and
//   "mouse down at X Y" for every press.
#include "OBShotEditorHost.h"
#include "OBShotWindow.h"
#include "OBUiShot.h"

#include "files/OBFileManager.h"
#include "library/OBLibraryBrowser.h"
#include "processor/OBAudioProcessor.h"
#include "store/OBOnlineManager.h"
#include "store/OBSampleStoreLibraryDetailModal.h"
#include "store/OBStoreProduct.h"

#include <iostream>

namespace
{
    void say (const juce::String& line) { std::cout << line << std::endl; }

    juce::String describe (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); }

    // The store window's processor: scratch settings, the sample-library
    // folder of the run, and the store client started as the program's
    // timer would start it.
    struct Session
    {
        explicit Session (const juce::File& folder)
        {
            processor.stopTimer();
            auto& fm = processor.getFileManager();
            fm.stopTimer();
            // As a user's choice, so that the file manager's first load keeps it.
            fm.setSampleLibraryDirectory (folder.getFullPathName(), {});
        }

        OBUiShot::ScratchSettings scratch;
        OBAudioProcessor processor;
    };

    class StoreHost : public juce::Component,
                      private juce::Button::Listener,
                      private juce::Timer
    {
    public:
        explicit StoreHost (Session& s) : session (s)
        {
            browseButton.addListener (this);
            addAndMakeVisible (browseButton);
            addAndMakeVisible (browser);
            addChildComponent (modals);
            browser.getTabs().setCurrentTabIndex (0);
            browser.refreshProductList();
            juce::Desktop::getInstance().addGlobalMouseListener (this);
            startTimer (50);
        }

        ~StoreHost() override
        {
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
            stopTimer();
            modals.dismissAll();
            browseButton.removeListener (this);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2228)); }

        void resized() override
        {
            browseButton.setBounds (getLocalBounds().removeFromTop (50).removeFromLeft (160));
            browser.setBounds (getLocalBounds());
            modals.setBounds (getLocalBounds());
        }

        bool windowSettled = false;

        // Every press, so that a test knows its click arrived even where
        // nothing changes.
        void mouseDown (const juce::MouseEvent& e) override
        {
            say ("mouse down at " + describe (e.getEventRelativeTo (this).getPosition()));
        }

    private:
        void setView (int view, bool)
        {
            browser.setVisible (view == 2);
            if (view == 2)
                browser.refreshProductList();
        }

        void buttonClicked (juce::Button* b) override
        {
            if (b == &browseButton)
                setView (2, false);
        }

        juce::String centreOf (juce::Component& c) { return describe (getLocalPoint (&c, c.getLocalBounds().getCentre())); }

        void timerCallback() override
        {
            if (! windowSettled)
                return;
            auto& online = session.processor.getOnlineManager();
            auto& fm = session.processor.getFileManager();
            lines.clear();
            lines.add ("ready");
            lines.add ("signed in: " + juce::String ((int) online.isUserLoggedIn()));
            lines.add ("view " + juce::String (browser.isVisible() ? 2 : 1));
            if (browseButton.isShowing() && ! browser.isVisible())
                lines.add ("browse at " + centreOf (browseButton));

            for (const auto& p : online.getProducts())
                lines.add ("product " + p->title + ": " + OBSampleStoreLibraryDetailModal::mainButtonText (*p));

            addGrid();
            addModals();
            addMenus();
            lines.add (OBUiShot::describeFocus (*this));

            const auto name = [] (const juce::URL& u) { return u.isLocalFile() ? u.getLocalFile().getFileName() : juce::String(); };
            lines.add ("current library: " + name (fm.getCurrentLibraryAddress()));
            lines.add ("current preset: " + name (fm.getCurrentPresetAddress()));

            for (const auto& line : lines)
                if (! said.contains (line))
                    say (line);
            said = lines;
        }

        void addGrid()
        {
            if (! browser.isVisible() || modals.hasModals())
                return;
            auto& grid = browser.getStoreBrowser().getGrid();
            lines.add ("sort at " + centreOf (grid.getSortButton()));
            lines.add ("refresh at " + centreOf (grid.getRefreshButton()));
            lines.add ("search at " + centreOf (grid.getSearchBox()));
            const auto& shown = grid.getVisibleProducts();
            if (! shown.isEmpty())
                lines.add ("first tile: " + shown.getFirst()->title);
            const auto view = grid.getViewport().getViewArea();
            for (int i = 0; i < shown.size() && i < grid.getNumTileComponents(); ++i)
                if (auto* tile = grid.getTile (i); tile != nullptr && tile->isVisible()
                                                   && view.contains (tile->getBounds().getCentre()))
                    lines.add ("tile " + shown[i]->title + " at " + centreOf (*tile));
        }

        void addModals()
        {
            juce::StringArray names;
            for (const auto& entry : modals.getModals())
                names.add (OBUiShot::typeName (typeid (*entry.modal)));
            lines.add ("modals [" + juce::String (names.size()) + "] " + names.joinIntoString (","));
            if (! modals.hasModals())
                return;

            auto& top = *modals.getModals().back().modal;
            lines.add ("backdrop at " + describe (getLocalPoint (&modals, juce::Point<int> (8, 8))));
            if (auto* page = dynamic_cast<OBSampleStoreLibraryDetailModal*> (&top))
            {
                lines.add ("page: " + page->getProduct().title);
                lines.add ("main button: " + page->getMainButton().getButtonText());
                lines.add ("downloading: " + juce::String ((int) page->isDownloadingNow()));
                lines.add ("back at " + centreOf (page->getBackButton()));
                lines.add ("actions at " + centreOf (page->getActionsButton()));
                if (page->getMainButton().isShowing())
                    lines.add ("main button at " + centreOf (page->getMainButton()));
                return;
            }
            juce::StringArray labels;
            addDialogParts (top, labels);
            lines.add ("dialog: " + labels.joinIntoString ("|"));
        }

        void addDialogParts (juce::Component& parent, juce::StringArray& labels)
        {
            for (auto* child : parent.getChildren())
            {
                if (! child->isVisible())
                    continue;
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    labels.add (label->getText().replace ("\n", " "));
                else if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    lines.add ("button " + button->getButtonText() + " at " + centreOf (*button));
                else if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
                    lines.add ("field " + child->getName() + " at " + centreOf (*child));
                addDialogParts (*child, labels);
            }
        }

        // The framework's menu windows are desktop windows of their own; their
        // items are found through their accessibility roles and titles.
        void addMenus()
        {
            auto& desktop = juce::Desktop::getInstance();
            bool open = false;
            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* window = desktop.getComponent (i);
                auto* handler = window != nullptr && window->isVisible() ? window->getAccessibilityHandler() : nullptr;
                if (handler == nullptr || handler->getRole() != juce::AccessibilityRole::popupMenu)
                    continue;
                open = true;
                addMenuItems (*window);
            }
            if (open)
                lines.add ("menu open");
        }

        void addMenuItems (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* handler = child->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                {
                    const auto centre = getLocalPoint (nullptr, child->getScreenBounds().getCentre());
                    lines.add ("menu item " + handler->getTitle() + " at " + describe (centre));
                }
                addMenuItems (*child);
            }
        }

        Session& session;
        juce::TextButton browseButton { "BROWSE" };
        OBModalManager modals;
        OBLibraryBrowser browser { session.processor, modals, session.processor.getOnlineManager(),
                                   [this] (int view, bool force) { setView (view, force); } };
        juce::StringArray lines, said;
    };

    class StoreWindow : public OBUiShot::SettlingWindow
    {
    public:
        explicit StoreWindow (Session& session)
            : OBUiShot::SettlingWindow ("ob-ui-shot store", content, 812, 500), content (session)
        {
            showAndSettle();
        }

        StoreHost content;

    private:
        void settled() override { content.windowSettled = true; }
    };

    int runStoreWindow (const juce::StringArray& args)
    {
        juce::String email, password;
        juce::StringArray positional;
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--email" && i + 1 < args.size())          email = args[++i];
            else if (args[i] == "--password" && i + 1 < args.size())  password = args[++i];
            else if (! args[i].startsWith ("--"))                     positional.add (args[i]);
            else
            {
                std::cerr << "ob-ui-shot: unknown or incomplete option " << args[i] << "\n";
                return 2;
            }
        }
        if (positional.size() != 1)
        {
            std::cerr << "ob-ui-shot: --store-window needs the sample-library FOLDER\n";
            return 2;
        }
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        if (! folder.isDirectory())
        {
            std::cerr << "ob-ui-shot: not a folder: " << folder.getFullPathName() << "\n";
            return 1;
        }

        Session session (folder);
        auto& online = session.processor.getOnlineManager();
        if (online.getStoreAddress().isEmpty())
        {
            std::cerr << "ob-ui-shot: --store-window needs a store service (OB_STORE_URL; see ./scripts/store-server)\n";
            return 1;
        }
        online.initialise (session.processor);
        online.waitUntilAnswered (15000);
        if (email.isNotEmpty())
        {
            online.login (email, password);
            online.waitUntilAnswered (15000);
            if (! online.isUserLoggedIn())
            {
                std::cerr << "ob-ui-shot: signing in as " << email << " failed\n";
                return 1;
            }
        }

        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        session.processor.getFileManager().startTimer (OBFileManager::initialTimerMs);
        {
            StoreWindow window (session);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return 0;
    }

    const OBUiShot::CommandRegistration storeWindowCommand ({
        "--store-window",
        "FOLDER [--email E --password P]: the store tab of the library browser in a real window, against the store "
        "service named by OB_STORE_URL, installing into FOLDER; prints where to click and what changes",
        runStoreWindow });
}
