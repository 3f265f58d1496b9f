// Commands "--library-browser" and "--name-box": the library browser panel on
// a folder and the preset name box, rendered headless; the library browser
// also in a real window, for tests that drive it with xdotool.
//
//   ob-ui-shot --library-browser FOLDER [--tab store|files] [--expand] [--size WxH] [--scale S] OUT.png
//   ob-ui-shot --library-browser FOLDER --window
//   ob-ui-shot --name-box TEXT [--favourite] [--arrows] [--no-star] [--size WxH] [--scale S] OUT.png
//
// Both build a processor in a scratch settings folder, so the user's settings
// and library database are never read or written, whose sample-library
// folder is FOLDER. The window shows a small host of
// the editor's two views: a header with "BROWSE" and the name box, and the
// library browser over it. It prints what a test needs to click and every
// change of what it shows.
#include "OBShotEditorHost.h"
#include "OBUiShot.h"
#include "OBShotWindow.h"

#include "files/OBFileManager.h"
#include "library/OBDatabase.h"
#include "library/OBFilenameBox.h"
#include "library/OBLibraryBrowser.h"
#include "processor/OBAudioProcessor.h"

#include <iostream>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    void pumpMessages()
    {
        // Runs until no message is waiting, or 200 have been handled, so layout posted for later
        // is done before a render and endless posting cannot hang the command.
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    // The options after the command's key, split from the shared ones.
    struct Parsed
    {
        OBUiShot::Options options;
        juce::StringArray positional;
        juce::StringArray flags;
        juce::String tab = "files";
    };

    // Shared by both commands: knownFlags names what the calling command accepts, so --tab is
    // refused for the name box. On false the message is already printed, and the callers just
    // return 2.
    bool parse (const juce::StringArray& args, const juce::StringArray& knownFlags, Parsed& parsed)
    {
        juce::StringArray rest;
        if (const auto result = OBUiShot::parseOptions (args, parsed.options, rest); result.failed())
        {
            std::cerr << "ob-ui-shot: " << result.getErrorMessage() << "\n";
            return false;
        }
        for (int i = 0; i < rest.size(); ++i)
        {
            // A --tab without a value, or with one other than store or files, fails here and is
            // kept out of the flags below, so it ends up reported as an unknown or incomplete
            // option.
            if (rest[i] == "--tab" && knownFlags.contains ("--tab") && i + 1 < rest.size()
                && (rest[i + 1] == "store" || rest[i + 1] == "files"))
                parsed.tab = rest[++i];
            else if (knownFlags.contains (rest[i]) && rest[i] != "--tab")
                parsed.flags.add (rest[i]);
            else if (! rest[i].startsWith ("--"))
                parsed.positional.add (rest[i]);
            else
            {
                std::cerr << "ob-ui-shot: unknown or incomplete option " << rest[i] << "\n";
                return false;
            }
        }
        return true;
    }

    // A processor for one run in a scratch settings folder (its own library
    // database), its sample-library folder set for this run.
    struct Session
    {
        explicit Session (const juce::File& folder)
        {
            // Both timers are stopped so that no periodic work changes the state during a render;
            // the window command starts the file manager's again. The library folder is set before
            // the index is built from it. With an empty folder, as the name box command passes,
            // neither is done.
            processor.stopTimer();
            auto& fm = processor.getFileManager();
            fm.stopTimer();
            if (folder != juce::File())
            {
                fm.getLibraryManager().useSampleLibraryDirectory (folder);
                processor.getDatabase().rebuildSearchIndexNow (folder);
            }
        }

        // Declared before the processor: the settings folder is redirected before the processor is
        // built, and put back and deleted only after the processor is gone.
        OBUiShot::ScratchSettings scratch;
        OBAudioProcessor processor;
    };

    //==============================================================================
    // The two views of the editor, as far as the library browser needs them:
    // view 1 a header with "BROWSE" and the name box, view 2 the browser.
    class ViewHost : public juce::Component,
                     private juce::Button::Listener,
                     private juce::Timer
    {
    public:
        // Listens to its own button and to the name box, and as a global mouse listener also gets
        // presses that land on child components. The modal manager is added last, still hidden, so
        // that it lies over the rest. The timer looks for changes to print every 50 ms.
        explicit ViewHost (Session& s) : session (s)
        {
            browseButton.addListener (this);
            addAndMakeVisible (browseButton);
            nameBox.addListener (this);
            addAndMakeVisible (nameBox);
            addChildComponent (modals);
            juce::Desktop::getInstance().addGlobalMouseListener (this);
            startTimer (50);
        }

        ~ViewHost() override
        {
            // The desktop outlives this object and would keep a dangling pointer, so the listener
            // has to be taken off.
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
            nameBox.removeListener (this);
            browseButton.removeListener (this);
        }

        void setView (int view, bool force)
        {
            // force repeats the switch even when the view is already current, which refreshes the
            // browser's lists again.
            if (view == currentView && ! force)
                return;
            currentView = view;
            if (view == 2)
            {
                // Built on the first visit and kept afterwards, so going back to view 1 only takes
                // it out of the component tree. The callback lets the browser switch views itself;
                // it captures this object, which the browser, as a member, does not outlive.
                if (browser == nullptr)
                    browser = std::make_unique<OBLibraryBrowser> (session.processor, modals,
                                                                  session.processor.getOnlineManager(),
                                                                  [this] (int v, bool f) { setView (v, f); });
                browser->setVisible (true);
                addAndMakeVisible (*browser);
                // Adding the browser put it on top, so the manager is raised again, without taking
                // the focus. resized() is called by hand, because the host's size has not changed
                // and a new browser would otherwise have no bounds.
                modals.toFront (false);
                resized();
                browser->refreshProductList();
                browser->refreshFileBrowser();
            }
            else if (browser != nullptr)
            {
                removeChildComponent (browser.get());
            }
            say ("view " + juce::String (view));
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2228)); }

        void resized() override
        {
            // At a width of 812 the button takes x 0 to 160, one pixel is left free, and the name
            // box gets the other 651. The browser covers the header too.
            auto header = getLocalBounds().removeFromTop (50);
            browseButton.setBounds (header.removeFromLeft (160));
            header.removeFromLeft (1);
            nameBox.setBounds (header);
            if (browser != nullptr)
                browser->setBounds (getLocalBounds());
            modals.setBounds (getLocalBounds());
        }

        OBModalManager modals;
        // Set by HostWindow once the window has settled; the timer holds back its state lines
        // until then.
        bool windowSettled = false;

        // Every press, in this component's coordinates, for the record of a test.
        void mouseDown (const juce::MouseEvent& e) override
        {
            const auto p = e.getEventRelativeTo (this).getPosition();
            say ("mouse down at " + describe (p) + " clicks " + juce::String (e.getNumberOfClicks()));
        }

    private:
        static void say (const juce::String& line) { std::cout << line << std::endl; }

        juce::Point<int> centreOf (juce::Component& c, juce::Rectangle<int> area) const
        {
            return getLocalPoint (&c, area.getCentre());
        }

        // The name box's buttons are told apart by component ID. Their clicks are only reported
        // here, while BROWSE really switches the view.
        void buttonClicked (juce::Button* b) override
        {
            if (b == &browseButton)
                setView (2, false);
            else if (b->getComponentID() == OBFilenameBox::fileNameButtonName)
                say ("preset menu opened");
            else if (b->getComponentID() == OBFilenameBox::leftArrowName)
                say ("previous preset");
            else if (b->getComponentID() == OBFilenameBox::rightArrowName)
                say ("next preset");
        }

        // Says what changed since the last tick.
        void timerCallback() override
        {
            // Builds the full list of lines for the present state on each tick, then prints those
            // missing from the previous list. A line that stays true is therefore printed once,
            // "ready" included.
            auto& fm = session.processor.getFileManager();
            lines.clear();
            if (! announcedStart)
            {
                // setView() is not called at the start, so the first view is announced here.
                announcedStart = true;
                say ("view 1");
            }

            // Ready once the window holds its size and the first load is done.
            if (! windowSettled || ! fm.isInitialLoadDone())
                return;
            lines.add ("ready");
            lines.add ("browse at " + describe (centreOf (browseButton, browseButton.getLocalBounds())));
            auto& button = nameBox.getNameButton();
            lines.add ("name box: " + button.getButtonText());
            if (button.isShowing())
                lines.add ("name button at " + describe (centreOf (button, button.getLocalBounds())));
            lines.add ("name button enabled: " + juce::String ((int) button.isEnabled()));
            if (button.isFavoriteStarShown() && ! button.getStarBounds().isEmpty())
                lines.add ("star at " + describe (getLocalPoint (&button, button.getStarBounds().getCentre().roundToInt())));
            const auto current = fm.getCurrentPresetAddress();
            lines.add ("current preset: " + (current.isLocalFile() ? current.getLocalFile().getFileName() : juce::String()));
            const auto row = session.processor.getDatabase().getPreset (fm.getCurrentPresetId());
            // -1 stands for no database row, 0 and 1 for the stored flag.
            lines.add ("favourite in database: " + juce::String (row.id < 0 ? -1 : (int) row.isFavorite));
            if (modals.hasModals())
                lines.add ("message shown");

            if (browser != nullptr && browser->isShowing())
            {
                auto& tabs = browser->getTabs();
                auto& bar = tabs.getTabbedButtonBar();
                for (int i = 0; i < bar.getNumTabs(); ++i)
                    if (auto* tab = bar.getTabButton (i); tab != nullptr && ! tab->getBounds().isEmpty())
                        lines.add ("tab " + tab->getButtonText() + " at " + describe (centreOf (*tab, tab->getLocalBounds())));
                lines.add ("current tab: " + tabs.getCurrentTabName());
                if (tabs.getCurrentTabName() == OBLibraryBrowser::filesTabName)
                    addRows (browser->getFileBrowser());
            }

            // Only additions are printed: a folder that is closed prints its "closed" line, and
            // opening it again prints "open" again, as that line had left the list in between. A
            // line that just disappears, such as "message shown", prints nothing.
            for (const auto& line : lines)
                if (! said.contains (line))
                    say (line);
            said = lines;
        }

        void addRows (OBFileBrowser& files)
        {
            auto& tree = files.getTree();
            for (int i = 0; i < tree.getNumRowsInTree(); ++i)
                if (auto* item = dynamic_cast<OBFileBrowserTreeViewItem*> (tree.getItemOnRow (i)))
                {
                    // Only rows that can be clicked: laid out and inside the tree.
                    const auto area = item->getItemPosition (true).withHeight (item->getItemHeight());
                    // A null component means the tree has not laid the row out. A row cut off by
                    // the lower edge is left out as well.
                    if (tree.getItemComponent (item) == nullptr || area.getBottom() > tree.getHeight())
                        continue;
                    // A one pixel wide strip 60 pixels in from the row's left edge, whose centre
                    // is the click point: a row at x 20, y 44 and 22 high gives 80 55 in the tree.
                    const auto row = area.withX (area.getX() + 60).withWidth (1);
                    lines.add ("row " + item->getFile().getFileName() + " at " + describe (centreOf (tree, row)));
                    if (item->mightContainSubItems())
                    {
                        // The open and close button lies one indent to the left of the item: with
                        // x 20 and an indent of 20 it spans 0 to 20, and the point is at x 10.
                        const auto opener = area.withX (area.getX() - tree.getIndentSize()).withWidth (tree.getIndentSize());
                        lines.add ("opener " + item->getFile().getFileName() + " at " + describe (centreOf (tree, opener)));
                        lines.add (item->getFile().getFileName() + (item->isOpen() ? " open" : " closed"));
                    }
                }
        }

        static juce::String describe (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); }

        // Declared before nameBox, whose initialiser reads it. The session has to outlive this
        // component.
        Session& session;
        juce::TextButton browseButton { "BROWSE" };
        OBFilenameBox nameBox { session.processor.getFileManager() };
        std::unique_ptr<OBLibraryBrowser> browser;
        int currentView = 1;
        bool announcedStart = false;
        juce::StringArray lines, said;
    };

    class HostWindow : public OBUiShot::SettlingWindow
    {
    public:
        explicit HostWindow (Session& session)
            : OBUiShot::SettlingWindow ("ob-ui-shot library-browser", content, 812, 500),
              content (session)
        {
            showAndSettle();
        }

        ViewHost content;

    private:
        // Only sets the flag; the next tick of the content's timer does the printing.
        void settled() override { content.windowSettled = true; }
    };

    //==============================================================================
    int runLibraryBrowser (const juce::StringArray& args)
    {
        Parsed parsed;
        if (! parse (args, { "--tab", "--expand", "--window" }, parsed))
            return 2;

        const bool window = parsed.flags.contains ("--window");
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        if (parsed.positional.size() == 2 && parsed.options.out == juce::File())
            parsed.options.out = cwd.getChildFile (parsed.positional[1]);
        if (parsed.positional.isEmpty() || parsed.positional.size() > 2 || (! window && parsed.options.out == juce::File()))
        {
            std::cerr << "ob-ui-shot: --library-browser needs FOLDER and OUT.png (or --window)\n";
            return 2;
        }

        const auto folder = cwd.getChildFile (parsed.positional[0]);
        if (! folder.isDirectory())
        {
            std::cerr << "ob-ui-shot: not a folder: " << folder.getFullPathName() << "\n";
            return 1;
        }

        Session session (folder);
        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        // Set before the components are made, and cleared again on both paths before the object
        // itself is deleted.
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        if (window)
        {
            // The file manager's first load comes with its timer, as in the program.
            session.processor.getFileManager().startTimer (OBFileManager::initialTimerMs);
            {
                // The inner block destroys the window before the default look and feel is cleared.
                // The loop runs until the message manager is told to stop.
                HostWindow host (session);
                juce::MessageManager::getInstance()->runDispatchLoop();
            }
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            return 0;
        }

        const int width = parsed.options.width > 0 ? parsed.options.width : 812;
        const int height = parsed.options.height > 0 ? parsed.options.height : 500;
        juce::Image image;
        {
            OBUiShot::EditorHost host;
            // There is no other view to switch to here, so the callback is empty. Index 0 in the
            // next call puts the browser below the manager that the host already holds.
            OBLibraryBrowser browser (session.processor, host.manager, session.processor.getOnlineManager(), {});
            host.addAndMakeVisible (browser, 0);
            host.setBounds (0, 0, width, height);
            browser.setBounds (host.getLocalBounds());
            browser.getTabs().setCurrentTabIndex (parsed.tab == "store" ? 0 : 1);
            if (parsed.flags.contains ("--expand"))
                OBUiShot::expandAll (browser.getFileBrowser().getRootItem());
            pumpMessages();
            image = OBUiShot::renderComponent (host, width, height, parsed.options.scale);
            // The browser is declared after the host and so destroyed before it; it is detached
            // while both still exist.
            host.removeChildComponent (&browser);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return OBUiShot::writeRendered (image, "the library browser could not be rendered", parsed.options.out);
    }

    int runNameBox (const juce::StringArray& args)
    {
        Parsed parsed;
        if (! parse (args, { "--favourite", "--arrows", "--no-star" }, parsed))
            return 2;

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        if (parsed.positional.size() == 2 && parsed.options.out == juce::File())
            parsed.options.out = cwd.getChildFile (parsed.positional[1]);
        if (parsed.positional.isEmpty() || parsed.positional.size() > 2 || parsed.options.out == juce::File())
        {
            std::cerr << "ob-ui-shot: --name-box needs TEXT and OUT.png\n";
            return 2;
        }

        // An empty folder leaves the library folder and index alone. No preset is loaded: the
        // values the box shows are written straight into the file manager.
        Session session ({});
        auto& fm = session.processor.getFileManager();
        fm.getPresetNameValue() = parsed.positional[0];
        fm.getFavouriteValue() = parsed.flags.contains ("--favourite");
        // --no-star works by marking no preset as loaded.
        fm.getLoadState().presetLoaded = ! parsed.flags.contains ("--no-star");
        fm.getLibraryHasPresetsValue() = true;

        const int width = parsed.options.width > 0 ? parsed.options.width : 300;
        const int height = parsed.options.height > 0 ? parsed.options.height : 50;
        juce::Image image;
        {
            // Made after the values are set, so it starts out with them.
            OBFilenameBox box (fm);
            box.setArrowsVisible (parsed.flags.contains ("--arrows"));
            image = OBUiShot::renderComponent (box, width, height, parsed.options.scale);
        }
        return OBUiShot::writeRendered (image, "the name box could not be rendered", parsed.options.out);
    }

    const OBUiShot::CommandRegistration libraryBrowserCommand ({
        "--library-browser",
        "FOLDER [--tab store|files] [--expand] [--size WxH] [--scale S] OUT.png | FOLDER --window",
        runLibraryBrowser });

    const OBUiShot::CommandRegistration nameBoxCommand ({
        "--name-box",
        "TEXT [--favourite] [--arrows] [--no-star] [--size WxH] [--scale S] OUT.png",
        runNameBox });
}
