// The sign-in dialog, the account dialog and the update offer, driven through
// their buttons and keys against the store service on loopback.
#include "store/OBStoreTestSupport.h"
#include "shell/OBModalTestSupport.h"
#include "support/OBFakeXdgOpen.h"
#include "OBShotEditorHost.h"

#include "files/OBFileManager.h"
#include "library/OBLibraryBrowser.h"
#include "shell/OBMainViewOptionsMenu.h"
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "store/OBLoginModal.h"
#include "store/OBMyAccountModal.h"
#include "store/OBVersionChecker.h"
#include "store/OBSampleStoreTileGrid.h"
#include "store/OBStoreProduct.h"

using namespace obtest;

namespace
{
    juce::TextEditor& editor (juce::Component& parent, const juce::String& name, int nth = 0)
    {
        auto* found = findChild<juce::TextEditor> (parent, [&] (juce::TextEditor& e)
        {
            return e.getName() == name && e.getParentComponent()->isVisible() && nth-- == 0;
        });
        if (found == nullptr)
            throw std::runtime_error ("no editor " + name.toStdString());
        return *found;
    }

    juce::Button& button (juce::Component& parent, const juce::String& text)
    {
        auto* found = findChild<juce::Button> (parent, [&] (juce::Button& b)
        {
            return (b.getButtonText() == text || b.getName() == text) && b.isVisible() && b.getParentComponent()->isVisible();
        });
        if (found == nullptr)
            throw std::runtime_error ("no button " + text.toStdString());
        return *found;
    }

    // A click as the framework delivers it: through the button's own message.
    void press (juce::Button& b)
    {
        b.triggerClick();
        for (int i = 0; i < 20; ++i)
            juce::dispatchNextMessageOnSystemQueue (true);
    }

    void typeInto (juce::TextEditor& e, const juce::String& text) { e.setText (text, true); }

    // A key press as the editor gets it; Return reaches the listeners through
    // a message of the editor's own.
    bool pressKey (juce::TextEditor& e, int key)
    {
        const bool used = e.keyPressed (juce::KeyPress (key));
        for (int i = 0; i < 20; ++i)
            juce::dispatchNextMessageOnSystemQueue (true);
        return used;
    }

    struct StoreDialogs : public StoreFixture
    {
        void SetUp() override
        {
            StoreFixture::SetUp();
            host = std::make_unique<ModalHost>();
            host->setSize (812, 375);
        }

        void TearDown() override
        {
            if (host != nullptr)
                host->manager.dismissAll();
            host.reset();
            StoreFixture::TearDown();
        }

        OBModalManager& manager() { return host->manager; }

        std::shared_ptr<OBLoginModal> showLogin (bool welcome)
        {
            store();
            auto login = std::make_shared<OBLoginModal> (*processor, store(), welcome);
            manager().showModal (login, OBLoginModal::preferredWidth, OBLoginModal::preferredHeight (host->getHeight()), true);
            return login;
        }

        // The stack from the bottom: a message as its text, other dialogs by kind.
        juce::String stack()
        {
            juce::StringArray out;
            for (auto& entry : manager().getModals())
            {
                auto* modal = entry.modal.get();
                if (dynamic_cast<OBSimpleMessageModal*> (modal) != nullptr)
                    out.add ("message: " + findChild<juce::Label> (*modal)->getText());
                else if (dynamic_cast<OBLoginModal*> (modal) != nullptr)
                    out.add ("login");
                else if (dynamic_cast<OBSpecifySampleLibraryLocationModal*> (modal) != nullptr)
                    out.add ("location " + juce::String (entry.width) + "x" + juce::String (entry.height));
                else
                    out.add ("other");
            }
            return out.joinIntoString (" | ");
        }

        int loginRequests() const { return (int) requestsTo ("/store/api/auth/login").size(); }
        int registerRequests() const { return (int) requestsTo ("/store/api/auth/register").size(); }

        void dismissMessages()
        {
            while (manager().getModals().size() > 1
                   && dynamic_cast<OBSimpleMessageModal*> (manager().getModals().back().modal.get()) != nullptr)
                manager().dismissModal (manager().getModals().back().modal.get());
        }

        std::unique_ptr<ModalHost> host;
    };
}

//==============================================================================
// The first step says where it was opened from; YES, NO and back walk the
// three panels, back returning to the panel shown before the last change.
TEST_F (StoreDialogs, LoginStepsAndTheBackButton)
{
    {
        auto welcome = showLogin (true);
        EXPECT_NE (findChild<juce::Label> (*welcome, [] (juce::Label& l) { return l.getText() == "WELCOME - STEP 1/2"; }), nullptr);
        EXPECT_EQ (findChild<juce::Button> (*welcome, [] (juce::Button& b) { return b.getName() == "close" && b.isVisible(); }), nullptr);
        manager().dismissAll();
    }

    auto login = showLogin (false);
    EXPECT_NE (findChild<juce::Label> (*login, [] (juce::Label& l) { return l.getText() == "ACCOUNT"; }), nullptr);
    EXPECT_EQ (login->getMode(), OBLoginModal::step1Mode);

    press (button (*login, "YES"));
    EXPECT_EQ (login->getMode(), OBLoginModal::loginMode);
    press (button (*login, "back"));
    EXPECT_EQ (login->getMode(), OBLoginModal::step1Mode);
    press (button (*login, "NO, SIGN ME UP"));
    EXPECT_EQ (login->getMode(), OBLoginModal::registerMode);
    press (button (*login, "back"));
    EXPECT_EQ (login->getMode(), OBLoginModal::step1Mode);

    // Only the current panel is visible.
    login->setMode (OBLoginModal::registerMode);
    int visiblePanels = 0;
    for (auto* child : login->getChildren())
        visiblePanels += child->isVisible() ? 1 : 0;
    EXPECT_EQ (visiblePanels, 1);

    press (button (*login, "back"));
    press (button (*login, "close"));
    EXPECT_FALSE (manager().hasModals());
    EXPECT_TRUE (login->isDismissed());
}

// Blank fields and mismatched passwords are refused before any request, in
// that order; the rest is sent exactly as typed.
TEST_F (StoreDialogs, FormsAreCheckedBeforeAnyRequest)
{
    struct Case { const char* name; bool registration; const char* email; const char* password; const char* retype; const char* message; };
    const Case cases[] = {
        { "login, blank e-mail",                false, "",                "x",     "",      "Email can not be blank." },
        { "login, blank password",              false, "ada@example.com", "",      "",      "Password can not be blank." },
        { "register, blank e-mail first",       true,  "",                "one",   "two",   "Email can not be blank." },
        { "register, blank password",           true,  "ada@example.com", "",      "",      "Password can not be blank." },
        { "register, passwords differ in case", true,  "ada@example.com", "Secret1!", "secret1!", "The two passwords you entered do not match." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        auto login = showLogin (false);
        login->setMode (c.registration ? OBLoginModal::registerMode : OBLoginModal::loginMode);
        typeInto (editor (*login, "email"), c.email);
        typeInto (editor (*login, "password"), c.password);
        if (c.registration)
            typeInto (editor (*login, "password", 1), c.retype);
        press (button (*login, c.registration ? "REGISTER" : "Login"));
        settle();

        EXPECT_EQ (stack(), "login | message: " + juce::String (c.message));
        EXPECT_EQ (loginRequests() + registerRequests(), 0);
        EXPECT_EQ (editor (*login, "email").getText(), juce::String (c.email)) << "the form keeps its contents";
        manager().dismissAll();
    }
}

// Return submits only from the last field of each form; Tab is never typed;
// every press of the button sends a sign-in of its own; a space-only e-mail
// is not blank and goes as typed.
TEST_F (StoreDialogs, ReturnRulesAndRepeatedSignIns)
{
    auto login = showLogin (false);
    login->setMode (OBLoginModal::loginMode);
    auto& email = editor (*login, "email");
    auto& password = editor (*login, "password");
    typeInto (email, "   ");
    typeInto (password, "wrong");

    EXPECT_FALSE (pressKey (email, juce::KeyPress::tabKey) && email.getText().contains ("\t"));
    EXPECT_EQ (email.getText(), "   ");
    pressKey (email, juce::KeyPress::returnKey);
    settle();
    EXPECT_EQ (loginRequests(), 0) << "Return in the e-mail field does nothing";

    pressKey (password, juce::KeyPress::returnKey);
    settle();
    ASSERT_EQ (loginRequests(), 1);
    EXPECT_TRUE (requestsTo ("/store/api/auth/login")[0].body.contains ("email=+++")
                 || requestsTo ("/store/api/auth/login")[0].body.contains ("email=%20%20%20"))
        << requestsTo ("/store/api/auth/login")[0].body;
    EXPECT_EQ (stack(), "login | message: The username or password you entered does not match our records.");
    dismissMessages();

    typeInto (email, "ada@example.com");
    typeInto (password, "correct horse");
    press (button (*login, "Login"));
    press (button (*login, "Login"));
    settle();
    EXPECT_EQ (loginRequests(), 3);
    EXPECT_FALSE (manager().hasModals()) << "a sign-in closes the dialog";
    EXPECT_FALSE (OBLogger::getInstance()->getLogText().contains ("correct horse"));

    // The registration form submits from the re-type field only.
    login.reset(); // it refers to this case's client
    nextCase();
    login = showLogin (false);
    login->setMode (OBLoginModal::registerMode);
    typeInto (editor (*login, "email"), "new@example.com");
    typeInto (editor (*login, "password"), "long enough");
    typeInto (editor (*login, "password", 1), "long enough");
    for (auto* name : { "firstName", "lastName", "email" })
        pressKey (editor (*login, name), juce::KeyPress::returnKey);
    pressKey (editor (*login, "password"), juce::KeyPress::returnKey);
    settle();
    EXPECT_EQ (registerRequests(), 0);
    pressKey (editor (*login, "password", 1), juce::KeyPress::returnKey);
    settle();
    EXPECT_EQ (registerRequests(), 1);
}

// A refused registration shows the service's text over the form; an accepted
// one (names may be empty where the store takes them) leaves the welcome
// message alone on screen.
TEST_F (StoreDialogs, RegistrationOutcomes)
{
    auto login = showLogin (false);
    login->setMode (OBLoginModal::registerMode);
    typeInto (editor (*login, "email"), "ada@example.com");
    typeInto (editor (*login, "password"), "long enough");
    typeInto (editor (*login, "password", 1), "long enough");
    press (button (*login, "REGISTER"));
    settle();
    ASSERT_EQ (registerRequests(), 1);
    EXPECT_TRUE (stack().startsWith ("login | message: ")) << stack();
    EXPECT_TRUE (stack().contains ("taken")) << stack();
    EXPECT_EQ (login->getMode(), OBLoginModal::registerMode);

    // Empty names are sent as they are.
    login.reset(); // it refers to this case's client
    nextCase ("POST", "/store/api/auth/register", 200, nullptr);
    service->script ("POST", "/store/api/auth/register",
                     answer (200, R"({"access_token":")" + service->issueToken ("ada@example.com", 3600)
                                  + R"(","token_type":"bearer","expires_in":3600})"));
    login = showLogin (false);
    OBUiShot::IdleMenuHost menuHost;
    OBMainViewOptionsMenu fileMenu (*processor, manager(), menuHost);
    fileMenu.rebuild(); // as the main view builds it, signed out
    login->setMode (OBLoginModal::registerMode);
    typeInto (editor (*login, "email"), "grace@example.com");
    typeInto (editor (*login, "password"), "long enough");
    typeInto (editor (*login, "password", 1), "long enough");
    press (button (*login, "REGISTER"));
    settle();
    ASSERT_EQ (registerRequests(), 1);
    EXPECT_TRUE (requestsTo ("/store/api/auth/register")[0].body.endsWith ("&first_name&last_name"))
        << requestsTo ("/store/api/auth/register")[0].body;
    EXPECT_EQ (stack(), juce::String ("message: ") + OBRegisterPanel::successText);
    EXPECT_TRUE (login->isDismissed());

    // The registration signed the new account in without a word to the
    // listeners: the FILE... menu built before it offers the account's
    // entries when it is next shown.
    ASSERT_TRUE (store().isUserLoggedIn());
    EXPECT_NE (fileMenu.findItem ("Login..."), 0);
    fileMenu.rebuildIfSignInChanged();
    EXPECT_EQ (fileMenu.findItem ("Login..."), 0);
    EXPECT_NE (fileMenu.findItem ("My Account..."), 0);
    EXPECT_NE (fileMenu.findItem ("Logout..."), 0);
}

// A sign-in in the first-run flow hands over to the location dialog at the
// login dialog's size while no usable folder is set; otherwise it closes.
TEST_F (StoreDialogs, SignInHandsOverToTheLocationDialogInTheWelcomeFlow)
{
    struct Case { bool welcome; int locationStatus; const char* after; };
    const Case cases[] = { { true, 2, "location 400x180" }, { true, 0, "" }, { false, 2, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.welcome ? "welcome " : "menu ") + juce::String (c.locationStatus));
        nextCase();
        auto login = showLogin (c.welcome);
        processor->getFileManager().getLoadState().sampleLibraryLocationStatus = c.locationStatus;
        login->setMode (OBLoginModal::loginMode);
        std::weak_ptr<OBLoginModal> weak = login;
        login.reset(); // the stack is its only owner, as in the editor
        auto* shown = weak.lock().get();
        typeInto (editor (*shown, "email"), "ada@example.com");
        typeInto (editor (*shown, "password"), "correct horse");
        pressKey (editor (*shown, "password"), juce::KeyPress::returnKey);
        settle();
        EXPECT_EQ (stack(), juce::String (c.after));
        EXPECT_TRUE (weak.expired()) << "destroyed in its own loginSucceeded";
        manager().dismissAll();
    }
}

//==============================================================================
// Signed out the dialog has no buttons; signed in each button opens its page
// through a single-use code link (never the token) and the dialog stays; a
// sign-out while it is open leaves its text and opens nothing.
TEST_F (StoreDialogs, MyAccountOpensSignedInPagesOnly)
{
    FakeXdgOpen xdg;
    {
        auto signedOut = std::make_shared<OBMyAccountModal> (store());
        manager().showModal (signedOut, 400, 210, true);
        EXPECT_NE (findChild<juce::Label> (*signedOut, [] (juce::Label& l) { return l.getText() == "You are not currently logged in."; }), nullptr);
        EXPECT_EQ (findChild<juce::Button> (*signedOut), nullptr);
        manager().dismissAll();
    }

    start();
    signIn();
    auto modal = std::make_shared<OBMyAccountModal> (store());
    manager().showModal (modal, 400, 210, true);
    const auto statusText = "You are currently logged in as " + store().getEmail();
    EXPECT_NE (findChild<juce::Label> (*modal, [&] (juce::Label& l) { return l.getText() == statusText; }), nullptr);

    const char* pages[][2] = { { "ACCOUNT DETAILS", "/my-account/" }, { "CHANGE PASSWORD", "/my-account/edit-account/" },
                               { "DELETE ACCOUNT", "/my-account/wpf-delete-account/" }, { "ACCOUNT DETAILS", "/my-account/" } };
    int opened = 0;
    for (auto& page : pages)
    {
        SCOPED_TRACE (page[0]);
        press (button (*modal, page[0]));
        settle();
        const auto calls = xdg.waitForCalls (++opened);
        ASSERT_EQ (calls.size(), opened);
        const auto link = calls.getLast()[0];
        EXPECT_TRUE (link.startsWith (service->getSiteUrl())) << link;
        EXPECT_TRUE (link.contains (juce::String ("redirectUrl={{site_url}}") + page[1] + "&code=")) << link;
        EXPECT_FALSE (link.contains (storedToken()));
        EXPECT_TRUE (manager().hasModals());
    }

    store().logout();
    settle();
    press (button (*modal, "CHANGE PASSWORD"));
    settle();
    juce::Thread::sleep (200);
    EXPECT_EQ (xdg.calls().size(), opened);
    EXPECT_NE (findChild<juce::Label> (*modal, [&] (juce::Label& l) { return l.getText() == statusText; }), nullptr);
}

//==============================================================================
TEST (OBLatestVersionInfo, NewerThanTheProgramAndReadingTheDocument)
{
    struct Newer { const char* version; bool newer; };
    const Newer versions[] = { { "1.13.0", false }, { "1.13.1", true }, { "1.14", true }, { "2", true },
                               { "1.12.9", false }, { "0.99.99", false }, { "1.13.0.7", false }, { "v2.0.0", false },
                               { " 1.14.0", true }, { "", false }, { "1..1", false } };
    for (const auto& v : versions)
        EXPECT_EQ ((OBLatestVersionInfo { v.version, {} }.isNewerThanCurrent()), v.newer) << v.version;

    struct Doc { const char* json; const char* version; const char* notes; };
    const Doc docs[] = {
        { R"({"tag_name":"1.14.0","body":"Notes"})", "1.14.0", "Notes" },
        { R"({"tag_name":"1.14.0"})",                "1.14.0", "" },
        { R"({"tag_name":""})",                      nullptr,  nullptr },
        { R"({"body":"Notes"})",                     nullptr,  nullptr },
        { R"({"tag_name":14})",                      nullptr,  nullptr },
        { R"(["1.14.0"])",                           nullptr,  nullptr },
        { "<html>busy</html>",                       nullptr,  nullptr },
        { "",                                        nullptr,  nullptr },
    };
    for (const auto& d : docs)
    {
        SCOPED_TRACE (d.json);
        const auto info = OBLatestVersionInfo::fromJson (d.json);
        ASSERT_EQ (info != nullptr, d.version != nullptr);
        if (info != nullptr)
        {
            EXPECT_EQ (info->version, d.version);
            EXPECT_EQ (info->releaseNotes, d.notes);
        }
    }
}

// The check against the service: what it sends, when it offers, and what
// the two buttons store and open.
TEST_F (StoreDialogs, UpdateCheckAgainstTheService)
{
    struct Case { const char* name; const char* body; int delayMs; bool offered; int dribbleMs = 0; };
    const Case cases[] = {
        { "newer",            R"({"tag_name":"1.14.0","body":"Faster."})", 0,    true },
        { "newer, no body",   R"({"tag_name":"2"})",                       0,    true },
        { "equal",            R"({"tag_name":"1.13.0","body":"x"})",       0,    false },
        { "no tag_name",      R"({"body":"x"})",                           0,    false },
        { "not an object",    R"("1.14.0")",                               0,    false },
        { "slower than 1 s",  R"({"tag_name":"1.14.0"})",                  1600, false },
        { "a byte each 0.3 s", R"({"tag_name":"1.14.0","body":"Faster."})", 0,   false, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        auto a = answer (200, c.body);
        a.delayMs = c.delayMs;
        a.dribbleMs = c.dribbleMs;
        service->script ("GET", "/ombrellophone-versions.json", a);
        store();
        auto checker = std::make_shared<OBVersionChecker> (*processor);
        bool offered = false;
        std::thread task ([&] { offered = checker->checkForUpdate(); });
        task.join();
        EXPECT_EQ (offered, c.offered);
        const auto sent = requestsTo ("/ombrellophone-versions.json");
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].target, juce::String ("/ombrellophone-versions.json?os=Linux&version=1.13.0&format=") + juce::AudioProcessor::getWrapperTypeDescription (processor->wrapperType)
                  + "&host=Unknown");

        // The texts reach the controls when the dialog is shown, on this thread.
        manager().showModal (checker, 500, 280, false);
        if (c.offered)
            EXPECT_NE (findChild<juce::Label> (*checker, [] (juce::Label& l) { return l.getText().startsWith ("Ombrellophone Version "); }), nullptr);
        manager().dismissAll();
    }

    // dontQueryForUpdate: no request at all.
    nextCase();
    writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, storeRequestKey }, { OBVersionChecker::dontQueryForUpdateKey, "1" } });
    {
        store();
        OBVersionChecker checker (*processor);
        EXPECT_FALSE (checker.checkForUpdate());
        EXPECT_TRUE (requestsTo ("/ombrellophone-versions.json").empty());
        EXPECT_TRUE (findChild<juce::ToggleButton> (checker)->getToggleState()) << "the toggle shows the setting";
    }
}

// The editor that closes stops its task thread: a check still receiving its
// answer ends with it, and the editor's destruction does not wait for it.
TEST_F (StoreDialogs, AStoppedUpdateCheckEndsWhileItsAnswerIsStillComing)
{
    auto a = answer (200, R"({"tag_name":"1.14.0","body":")" + juce::String::repeatedString ("x", 400) + R"("})");
    a.dribbleMs = 100;
    service->script ("GET", "/ombrellophone-versions.json", a);
    store();
    auto checker = std::make_shared<OBVersionChecker> (*processor);

    TaskRunner runner ("update check");
    std::atomic<bool> started { false }, offered { false };
    runner.addTask ([&] { started = true; offered = checker->checkForUpdate(); });
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (requestsTo ("/ombrellophone-versions.json").empty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_TRUE (started.load());

    EXPECT_TRUE (runner.stopAndClear (20000)) << "the answer would take 40 s";
    EXPECT_FALSE (offered.load());
}

// Release notes far longer than the dialog can show (megabytes of them) are
// cut to their beginning before the editor lays them out; the editor held the
// message thread for as long as it took to lay out all of it. A run with no
// space in it (a line of base64) gets a space after every 500 characters:
// the editor took a second to wrap a long one. Notes of a usual length,
// addresses in them included, are shown whole.
TEST_F (StoreDialogs, HugeReleaseNotesAreCutBeforeTheOfferIsShown)
{
    const auto notes = juce::String::repeatedString ("- Fixed a thing that mattered to someone\n", 100000);
    const auto x = [] (int n) { return juce::String::repeatedString ("x", n); };
    const auto address = "https://example.com/news/" + juce::String::repeatedString ("a", 300);
    for (const auto& [given, shown] : { std::pair { notes, notes.substring (0, 20000) + "..." },
                                        std::pair { notes.substring (0, 5000), notes.substring (0, 5000) },
                                        std::pair { "Read " + address + "\n" + x (1200) + "\n" + x (500),
                                                    "Read " + address + "\n" + x (500) + " " + x (500) + " " + x (200) + "\n" + x (500) },
                                        std::pair { x (30000), juce::String::repeatedString (x (500) + " ", 40) + "..." } })
    {
        nextCase();
        store();
        auto checker = std::make_shared<OBVersionChecker> (*processor);
        const OBLatestVersionInfo offer { "1.14.0", given };
        std::thread task ([&] { checker->takeOffer (offer); });
        task.join();
        manager().showModal (checker, OBVersionChecker::preferredWidth, OBVersionChecker::preferredHeight, false);
        auto* editor = findChild<juce::TextEditor> (*checker);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), shown);
        EXPECT_FALSE (checker->createComponentSnapshot (checker->getLocalBounds()).isNull());
        manager().dismissAll();
    }
}

TEST_F (StoreDialogs, UpdateOfferButtonsStoreTheToggleOnlyOnCancel)
{
    FakeXdgOpen xdg;
    struct Case { const char* button; bool toggle; const char* stored; };
    const Case cases[] = { { "Cancel", false, "0" }, { "Cancel", true, "1" }, { "Download", true, nullptr }, { "Download", false, nullptr } };
    int opened = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + (c.toggle ? " on" : " off"));
        nextCase();
        store();
        auto checker = std::make_shared<OBVersionChecker> (*processor);
        manager().showModal (checker, 500, 280, false);
        auto* toggle = findChild<juce::ToggleButton> (*checker);
        toggle->setToggleState (c.toggle, juce::dontSendNotification);
        press (button (*checker, c.button));
        EXPECT_FALSE (manager().hasModals());

        auto* settings = processor->getGlobalSettings().getUserSettings();
        EXPECT_EQ (settings->containsKey (OBVersionChecker::dontQueryForUpdateKey), c.stored != nullptr);
        if (c.stored != nullptr)
            EXPECT_EQ (settings->getValue (OBVersionChecker::dontQueryForUpdateKey), c.stored);
        if (juce::String (c.button) == "Download")
        {
            const auto calls = xdg.waitForCalls (++opened);
            ASSERT_EQ (calls.size(), opened);
            EXPECT_EQ (calls.getLast()[0], service->getSiteUrl() + "/product/ombrellophone-plugin/");
        }
    }
}

//==============================================================================
// The store grid on the client's own list: the fetched catalogue as tiles,
// and the status line following sign-in and sign-out.
TEST_F (StoreDialogs, StoreGridFollowsTheClient)
{
    start();
    OBSampleStoreTileGrid grid (store());
    grid.setSize (840, 600);
    EXPECT_EQ (grid.getStatusText().getText(), "You are not currently logged in.");

    store().fetchCatalog();
    settle();
    ASSERT_GT (store().getProducts().size(), 0);
    grid.setProducts (store().getProducts());
    int patronsOnly = 0;
    for (auto& p : store().getProducts())
        patronsOnly += p->forPatronsOnly ? 1 : 0;
    EXPECT_EQ (grid.getNumTileComponents(), store().getProducts().size() - patronsOnly);
    for (int i = 0; i < grid.getNumTileComponents(); ++i)
        EXPECT_EQ (grid.getTile (i)->price.getText(), OBSampleStoreTileGrid::priceTextFor (*grid.getVisibleProducts()[i]));

    signIn();
    EXPECT_EQ (grid.getStatusText().getText(), "You are currently logged in as ada@example.com");
    // The whole line, address included, fits the 30-pixel box at the grid's
    // narrowest and at a wider size.
    for (const int width : { 840, 1100 })
    {
        grid.setSize (width, 600);
        auto& status = grid.getStatusText();
        EXPECT_TRUE (grid.statusTextFits()) << width << ": " << status.getTextHeight() << " of " << status.getHeight();
        EXPECT_GE (status.getFont().getHeight(), 9.0f) << width;
    }
    store().logout();
    settle();
    EXPECT_EQ (grid.getStatusText().getText(), "You are not currently logged in.");
}

// The store tab follows the client's list as it changes: a catalogue that
// arrives after the tab was opened, and the one the refresh button asks for,
// show without leaving the tab.
TEST_F (StoreDialogs, StoreTabFollowsTheCatalogueWhileOpen)
{
    store();
    OBLibraryBrowser browser (*processor, manager(), store(), [] (int, bool) {});
    browser.setBounds (0, 0, 812, 375);
    auto& grid = browser.getStoreBrowser().getGrid();
    ASSERT_EQ (grid.getNumTileComponents(), 0);

    start();
    ASSERT_GT (store().getProducts().size(), 1);
    int patronsOnly = 0;
    for (auto& p : store().getProducts())
        patronsOnly += p->forPatronsOnly ? 1 : 0;
    EXPECT_EQ (grid.getNumTileComponents(), store().getProducts().size() - patronsOnly) << "the start-up catalogue";

    service->script ("GET", "/store/product_catalog.json",
                     answer (200, R"([{"id":"901","title":"Only One","price":"$0.00","version":"1.0.0"}])"));
    press (grid.getRefreshButton());
    settle();
    ASSERT_EQ (grid.getVisibleProducts().size(), 1) << "the refreshed catalogue";
    EXPECT_EQ (grid.getVisibleProducts()[0]->title, "Only One");
    EXPECT_EQ (grid.getTile (0)->title.getText(), "Only One");
}
