// ob-store: signs in to the store and looks after the sign-in, over a
// processor and its store client, the way the program does it.
//
//   ob-store login EMAIL PASSWORD
//   ob-store register EMAIL FIRST_NAME LAST_NAME PASSWORD
//   ob-store status | refresh | logout
//   ob-store device-token TOKEN
//
// A PASSWORD of "-" is read from standard input. The store's address comes
// from the settings storeUrl and siteUrl or from OB_STORE_URL, OB_SITE_URL and
// OB_STORE_CA_FILE (./scripts/store-server prints them). Every request is
// printed with its path, status and outcome; the access token never is.
#include <JuceHeader.h>
#include <iostream>

#include "processor/OBAudioProcessor.h"
#include "store/OBOnlineManager.h"

namespace
{
    int usage()
    {
        std::cerr << "usage: ob-store login EMAIL PASSWORD\n"
                     "       ob-store register EMAIL FIRST_NAME LAST_NAME PASSWORD\n"
                     "       ob-store status | refresh | logout\n"
                     "       ob-store device-token TOKEN\n"
                     "A PASSWORD of - is read from standard input.\n";
        return 2;
    }

    juce::String passwordArgument (const char* arg)
    {
        if (juce::String (arg) != "-")
            return arg;
        std::string line;
        std::getline (std::cin, line);
        return juce::String::fromUTF8 (line.c_str());
    }

    struct Printer : public OBOnlineManager::Listener
    {
        void loginSucceeded() override                 { std::cout << "Signed in." << std::endl; }
        void loginFailed (const juce::String& m) override { std::cout << "Sign-in failed: " << m << std::endl; failed = true; }
        void loggedOut() override                      { std::cout << "Signed out." << std::endl; }
        bool failed = false;
    };

    void printStatus (OBOnlineManager& store)
    {
        std::cout << "Store: " << (store.getStoreAddress().isNotEmpty() ? store.getStoreAddress() : juce::String ("(no address set)")) << "\n";
        if (store.isUserLoggedIn())
            std::cout << "Signed in as " << store.getEmail() << "; the token runs until "
                      << juce::Time (store.getTokenExpiry()).toString (true, true, true, true) << std::endl;
        else if (store.hasToken())
            std::cout << "Not signed in (a token is kept but the store did not confirm it)" << std::endl;
        else
            std::cout << "Signed out" << std::endl;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const juce::String command (argv[1]);
    const int expected = command == "login" ? 4 : command == "register" ? 6 : command == "device-token" ? 3 : 2;
    if (argc != expected || ! juce::StringArray { "login", "register", "status", "refresh", "logout", "device-token" }.contains (command))
        return usage();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int result = 0;
    {
        OBAudioProcessor processor;
        processor.stopTimer();
        auto& store = processor.getOnlineManager();
        Printer printer;

        store.setRequestObserver ([] (const juce::String& method, const juce::String& path, int status, const juce::String& outcome)
        {
            std::cout << method << " " << path << " -> " << status << " " << outcome << std::endl;
        });

        // The saved sign-in first, as at every start.
        store.initialise (processor);
        store.waitUntilIdle (60000);
        store.addListener (&printer);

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
            store.login (argv[2], passwordArgument (argv[3]));
            store.waitUntilIdle (60000);
            result = printer.failed || ! store.isUserLoggedIn() ? 1 : 0;
        }
        else if (command == "register")
        {
            store.registerAccount (argv[2], argv[3], argv[4], passwordArgument (argv[5]), report ("Registration"));
            store.waitUntilIdle (60000);
        }
        else if (command == "refresh")
        {
            store.refreshToken (report ("Refresh"));
            store.waitUntilIdle (60000);
        }
        else if (command == "logout")
        {
            store.logout();
            store.waitUntilIdle (60000);
        }
        else if (command == "device-token")
        {
            store.registerDeviceToken (argv[2]);
            store.waitUntilIdle (60000);
        }

        printStatus (store);
        store.removeListener (&printer);
        processor.getGlobalSettings().saveIfNeeded();
    }
    return result;
}
