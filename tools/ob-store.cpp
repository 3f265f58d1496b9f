// ob-store: signs in to the store and looks after the sign-in, over a
// processor and its store client, the way the program does it.
//
//   ob-store login EMAIL PASSWORD
//   ob-store register EMAIL FIRST_NAME LAST_NAME PASSWORD
//   ob-store status | refresh | logout
//   ob-store device-token TOKEN
//   ob-store catalog | purchases
//   ob-store download ID [--update] [--into FOLDER]
//
// catalog and purchases fetch the store's lists and print the product list
// as a table (id, title, price, purchased, installed and latest version,
// badge). download fetches the catalogue, downloads the product's library
// and installs it (into FOLDER instead of the sample-library folder when
// given; --update removes the older versions), then prints each installed
// folder's tree and the product's library rows.
//
// A PASSWORD of "-" is read from standard input. The store's address comes
// from the settings storeUrl and siteUrl or from OB_STORE_URL, OB_SITE_URL and
// OB_STORE_CA_FILE (./scripts/store-server prints them). Every request is
// printed with its path, status and outcome; the access token never is.
#include <JuceHeader.h>
#include "OBToolArguments.h"
#include <iostream>
#include <string_view>

#include "files/OBFileManager.h"
#include "files/OBFolderTree.h"
#include "files/OBLibraryManager.h"
#include "library/OBDatabase.h"
#include "processor/OBAudioProcessor.h"
#include "store/OBOnlineManager.h"
#include "store/OBStoreProduct.h"
#include "store/OBVersionChecker.h"
#include "shell/OBApplicationProperties.h"
#include "model/OBVersionNumber.h"

namespace
{
    // The result is the exit status for the caller to return: 0 when help was asked for, 2 for a
    // wrong command line.
    int usage (bool asked = false)
    {
        (asked ? std::cout : std::cerr) << "usage: ob-store login EMAIL PASSWORD\n"
                     "       ob-store register EMAIL FIRST_NAME LAST_NAME PASSWORD\n"
                     "       ob-store status | refresh | logout\n"
                     "       ob-store device-token TOKEN\n"
                     "       ob-store catalog | purchases\n"
                     "       ob-store download ID [--update] [--into FOLDER]\n"
                     "       ob-store check-update\n"
                     "A PASSWORD of - is read from standard input.\n";
        return asked ? 0 : 2;
    }

    juce::String passwordArgument (const char* arg)
    {
        // The view compares the characters; comparing arg itself with "-" would compare pointers.
        if (std::string_view (arg) != "-")
            return juce::String::fromUTF8 (arg);
        std::string line;
        // The line end is not kept. When the input is already at its end the line stays empty, and
        // so does the password.
        std::getline (std::cin, line);
        return juce::String::fromUTF8 (line.c_str());
    }

    // Prints the store's events and keeps what main needs for the exit status. The flags are only
    // ever raised, so one failure outlasts later successes within the run.
    struct Printer : public OBOnlineManager::Listener
    {
        void loginSucceeded() override                 { std::cout << "Signed in." << std::endl; }
        void loginFailed (const juce::String& m) override { std::cout << "Sign-in failed: " << m << std::endl; failed = true; }
        void loggedOut() override                      { std::cout << "Signed out." << std::endl; }
        void productsUpdated() override                { ++updates; }
        void errorOccurred (const juce::String& m) override { std::cout << "Store error: " << m << std::endl; failed = true; }
        void downloadProgressChanged (const juce::String& id, double p) override
        {
            // Every quarter, not every block.
            const int quarter = (int) (p * 4.0);
            // With lastQuarter at -1 the first report of 0.0 prints 0%. After that 0.30 falls in
            // quarter 1 and prints 30%, while 0.45 is still quarter 1 and stays silent. A negative
            // progress prints nothing, and the maximum below keeps it from lowering the mark.
            if (p >= 0.0 && quarter > lastQuarter)
                std::cout << "Downloading " << id << ": " << juce::roundToInt (p * 100.0) << "%" << std::endl;
            lastQuarter = juce::jmax (lastQuarter, quarter);
        }
        void downloadFinished (bool success, const juce::String& id, const juce::String& m) override
        {
            std::cout << "Download of " << id << (success ? juce::String (" finished.") : " failed: " + m) << std::endl;
            downloadFailed = downloadFailed || ! success;
            // Counts failed downloads as well, so a count of 0 means that no download came to an
            // end at all.
            ++downloadsFinished;
        }
        bool failed = false, downloadFailed = false;
        int updates = 0, downloadsFinished = 0, lastQuarter = -1;
    };

    juce::String cell (const juce::String& text, int width)
    {
        // Gives exactly width characters ending in at least one space, so columns never touch. For
        // width 6, "1234" is padded with two spaces and "1234567" becomes "12345" and a space.
        return text.length() >= width ? text.substring (0, width - 1) + " " : text.paddedRight (' ', width);
    }

    void printProducts (OBOnlineManager& store)
    {
        std::cout << cell ("id", 6) << cell ("title", 18) << cell ("price", 9) << cell ("purchased", 11)
                  << cell ("installed", 11) << cell ("latest", 9) << "badge" << "\n";
        // An installed version of zero stands for a product that is not installed and is shown as
        // a dash, as is an empty badge name.
        for (auto& p : store.getProducts())
            std::cout << cell (p->id, 6) << cell (p->title, 18) << cell (p->price, 9) << cell (p->purchased ? "yes" : "no", 11)
                      << cell (p->installedVersion.isZero() ? juce::String ("-") : p->installedVersion.toString(), 11)
                      << cell (p->latestVersion.toString(), 9) << (p->getBadgeName().isEmpty() ? juce::String ("-") : p->getBadgeName())
                      << "\n";
        std::cout << store.getProducts().size() << " products" << (store.isUserPatron() ? ", patron" : "") << std::endl;
    }

    void printInstalled (OBAudioProcessor& processor, const juce::String& productId)
    {
        for (auto& row : processor.getDatabase().getSampleLibrariesForProduct (productId))
        {
            std::cout << "row " << row.id << ": " << row.name << " " << row.version.toString() << " "
                      << row.fileUrl.toString (false) << "\n";
            // A row whose address is not a local file gets an empty File, which is not a
            // directory, so only its row line is printed.
            const auto folder = row.fileUrl.isLocalFile() ? row.fileUrl.getLocalFile() : juce::File();
            if (folder.isDirectory())
            {
                std::cout << folder.getFullPathName() << "/\n";
                for (const auto& line : OBFolderTree::describe (folder))
                    std::cout << line << "\n";
            }
        }
        std::cout.flush();
    }

    void printStatus (OBOnlineManager& store)
    {
        std::cout << "Store: " << (store.getStoreAddress().isNotEmpty() ? store.getStoreAddress() : juce::String ("(no address set)")) << "\n";
        // The order of the tests separates three states: a confirmed sign-in, a token that is kept
        // without confirmation, and no token. Only the expiry of the token is printed.
        if (store.isUserLoggedIn())
            std::cout << "Signed in as " << store.getEmail() << "; the token runs until "
                      << juce::Time (store.getTokenExpiry()).toString (true, true, true, true) << std::endl;
        else if (store.hasToken())
            std::cout << "Not signed in (a token is kept but the store did not confirm it)" << std::endl;
        else
            std::cout << "Signed out" << std::endl;
    }
}

// The editor's update check, as it runs when an editor opens: prints the
// request and the decision. 0 when a newer version is offered, 1 otherwise.
static int checkUpdate()
{
    // Declared first so that it is destroyed last, after the processor and the checker.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    OBAudioProcessor processor;
    processor.stopTimer();
    OBVersionChecker checker (processor);
    // The last argument is the value for a missing setting, so the check goes ahead unless it was
    // switched off.
    if (OBApplicationProperties::readBoolean (processor.getGlobalSettings().getUserSettings(),
                                              OBVersionChecker::dontQueryForUpdateKey, false))
    {
        std::cout << "No request: dontQueryForUpdate is set." << std::endl;
        return 1;
    }
    if (processor.getOnlineManager().getSiteAddress().isEmpty())
    {
        std::cout << "No request: no site address (setting siteUrl or OB_SITE_URL)." << std::endl;
        return 1;
    }
    // Has to run before the lines below, which print the request it made and, when there is an
    // offer, the title.
    const bool offered = checker.checkForUpdate();
    std::cout << checker.getLastRequest() << std::endl;
    std::cout << (offered ? "Offer: " + checker.getOfferTitle()
                          : juce::String ("No offer: this is ") + OBVersionNumber::getProgramVersion().toString()
                                + " and the site has nothing newer, or no usable answer.")
              << std::endl;
    return offered ? 0 : 1;
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // The command line is checked in full before a processor is made, so a wrong one ends without
    // a request being sent.
    const auto command = juce::String::fromUTF8 (argv[1]);
    if (OBToolArguments::isHelp (command))
        return usage (true);
    // Branches off here because checkUpdate makes its own JUCE initialiser and processor.
    if (command == "check-update")
        return argc == 2 ? checkUpdate() : usage();
    bool update = false;
    juce::File into;
    juce::String productId;
    if (command == "download")
    {
        for (int i = 2; i < argc; ++i)
        {
            const auto arg = juce::String::fromUTF8 (argv[i]);
            // The options may stand before or after the id. An --into without a folder, an unknown
            // option and a second id all fall through to the last branch.
            if (arg == "--update")                  update = true;
            else if (arg == "--into" && i + 1 < argc) into = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
            else if (productId.isEmpty() && ! arg.startsWith ("-")) productId = arg;
            else                                    return usage();
        }
        if (productId.isEmpty())
            return usage();
    }
    else
    {
        // The counts include the program name and the command: login with EMAIL and PASSWORD makes
        // 4. They also guarantee the argv entries read further down. An unknown word gets 2 and
        // could pass on count alone, so the list of names is tested as well.
        const int expected = command == "login" ? 4 : command == "register" ? 6 : command == "device-token" ? 3 : 2;
        if (argc != expected || ! juce::StringArray { "login", "register", "status", "refresh", "logout", "device-token",
                                                      "catalog", "purchases" }.contains (command))
            return usage();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Lives outside the block that owns the processor, because the callbacks made by report hold a
    // reference to it and it must outlast the store they are given to.
    int result = 0;
    {
        OBAudioProcessor processor;
        processor.stopTimer();
        auto& store = processor.getOnlineManager();
        Printer printer;

        // Set before the saved sign-in is tried, so that its requests are printed too. The
        // function captures nothing and so depends on no local variable.
        store.setRequestObserver ([] (const juce::String& method, const juce::String& path, int status, const juce::String& outcome)
        {
            std::cout << method << " " << path << " -> " << status << " " << outcome << std::endl;
        });

        // The saved sign-in first, as at every start.
        store.initialise (processor);
        store.waitUntilAnswered (60000);
        // Added only after the wait above, so events raised by the saved sign-in until then are
        // not printed and do not set the failed flag that decides the exit status of the command.
        store.addListener (&printer);

        // Builds a completion callback for one request. The text is kept as a pointer, so pass
        // string literals, which live as long as the program; result is changed only when the
        // callback runs.
        auto report = [&result] (const char* what)
        {
            return [&result, what] (bool success, int, const juce::String&, const juce::String& error, const juce::StringPairArray&)
            {
                std::cout << what << (success ? juce::String (" succeeded.") : " failed: " + error) << std::endl;
                result = success ? 0 : 1;
            };
        };

        if (command == "login")
        {
            store.login (juce::String::fromUTF8 (argv[2]), passwordArgument (argv[3]));
            store.waitUntilAnswered (60000);
            // Both tests are needed: a store that has not answered when the wait ends raises no
            // failure, but then nobody is signed in either, and the status is still 1.
            result = printer.failed || ! store.isUserLoggedIn() ? 1 : 0;
        }
        else if (command == "register")
        {
            store.registerAccount (juce::String::fromUTF8 (argv[2]), juce::String::fromUTF8 (argv[3]),
                                  juce::String::fromUTF8 (argv[4]), passwordArgument (argv[5]), report ("Registration"));
            store.waitUntilAnswered (60000);
        }
        else if (command == "refresh")
        {
            store.refreshToken (report ("Refresh"));
            store.waitUntilAnswered (60000);
        }
        else if (command == "logout")
        {
            store.logout();
            store.waitUntilAnswered (60000);
        }
        else if (command == "device-token")
        {
            store.registerDeviceToken (juce::String::fromUTF8 (argv[2]));
            store.waitUntilAnswered (60000);
        }
        else if (command == "catalog" || command == "purchases")
        {
            if (command == "catalog")
                store.fetchCatalog();
            // For catalog the purchases are added only when the saved sign-in holds. The purchases
            // command asks for them regardless, so a refusal can show up as an error. One wait
            // then covers both requests.
            if (command == "purchases" || store.isUserLoggedIn())
                store.fetchPurchasedProducts();
            store.waitUntilAnswered (120000);
            printProducts (store);
            result = printer.failed ? 1 : 0;
        }
        else if (command == "download")
        {
            // An empty File means that --into was not given. The folder is created and made the
            // library directory before the download is requested, so the installation goes there.
            if (into != juce::File())
            {
                into.createDirectory();
                processor.getFileManager().getLibraryManager().useSampleLibraryDirectory (into);
            }
            store.fetchCatalog();
            store.waitUntilAnswered (120000);
            // Requested after the wait for the catalogue, so that the product list has had time to
            // arrive before a product is named by its id.
            store.requestDownloadUrl (productId, update);
            store.waitUntilAnswered (600000);
            printProducts (store);
            printInstalled (processor, productId);
            // A run in which no download ended, because it never began or the wait ran out, counts
            // as a failure even though no failure was reported.
            result = printer.downloadFailed || printer.downloadsFinished == 0 ? 1 : 0;
        }

        printStatus (store);
        // Printed only beside a failure, as its likely cause; a command that succeeded without an
        // address stays quiet.
        if (result != 0 && store.getStoreAddress().isEmpty())
            std::cerr << "ob-store: no store address is set, so nothing was sent (the setting storeUrl or OB_STORE_URL)\n";
        // The printer is destroyed before the processor, being declared later, so it has to be
        // taken off the store while both still exist.
        store.removeListener (&printer);
        processor.getGlobalSettings().saveIfNeeded();
    }
    return result;
}
