// ob-store-server: the store web service and site on 127.0.0.1, for running
// the program against a store of our own.
//
//   ob-store-server [--port N] [--folder DIR] [--request-key KEY]
//                   [--demo-account EMAIL PASSWORD] [--slow-download ID MS]
//                   [--products N] [--delay MS] [--trickle BYTES_PER_SECOND]
//                   [--latest-version VERSION]
//                   [--answer METHOD PATH STATUS FILE [--answer-header NAME VALUE]...]...
//
// --products adds N generated products to the catalogue (ids from 1001 on;
// some with long titles and descriptions, some with a cover that is not a
// picture or none at all). --delay waits MS milliseconds before every
// built-in answer and --trickle sends its body at that many bytes a second:
// a slow network. --latest-version is the release the built-in versions
// document names (this program's own by default), so that a slow network
// can bring an update offer too.
// --slow-download holds product ID's archive back for MS milliseconds
// before it is sent (a download that can be watched while it runs).
// --answer answers METHOD PATH (a full path, "/store/product_catalog.json")
// with FILE's bytes and STATUS, in place of the built-in route: a catalogue,
// a cover or an archive of one's own, or a bad reply. STATUS "stall" never
// answers, "drop" sends the headers and closes the connection.
// --answer-header adds a header to the answer before it: a redirect's
// Location, a content type.
//
// Prints OB_STORE_URL, OB_SITE_URL and OB_STORE_CA_FILE as shell assignments,
// then "ready", and serves until it is interrupted or its standard input
// closes. Every request is printed as one line: method, path and status
// (never a query, a body or a header).
#include "OBStoreService.h"
#include "../OBToolArguments.h"

#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
    std::atomic<bool> interrupted { false };
    void onSignal (int) { interrupted = true; }

    int usage (const juce::String& problem = {}, bool asked = false)
    {
        return OBToolArguments::usage ("ob-store-server",
                                       "usage: ob-store-server [--port N] [--folder DIR] [--request-key KEY] [--demo-account EMAIL PASSWORD]"
                                       " [--slow-download ID MS] [--products N] [--delay MS] [--trickle BYTES_PER_SECOND]"
                                       " [--latest-version VERSION]"
                                       " [--answer METHOD PATH STATUS|stall|drop FILE [--answer-header NAME VALUE]...]...\n",
                                       asked, problem);
    }

    // How many values each option takes.
    int valuesOf (const juce::String& option)
    {
        if (option == "--port" || option == "--folder" || option == "--request-key"
            || option == "--products" || option == "--delay" || option == "--trickle"
            || option == "--latest-version")                                       return 1;
        if (option == "--demo-account" || option == "--slow-download"
            || option == "--answer-header")                                        return 2;
        if (option == "--answer")                                                  return 4;
        return -1;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OBStoreService::Options options;
    juce::String demoEmail, demoPassword;
    juce::StringPairArray slowDownloads;    // product id -> delay in ms
    struct Scripted { juce::String method, path, status; juce::File file; juce::StringPairArray headers; };
    std::vector<Scripted> answers;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto next = [&] () -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (OBToolArguments::isHelp (arg))
            return usage ({}, true);
        if (valuesOf (arg) < 0)
            return usage ("unknown argument " + arg);
        if (i + valuesOf (arg) >= argc)
            return usage (arg + " needs " + juce::String (valuesOf (arg)) + (valuesOf (arg) == 1 ? " value" : " values"));
        if (arg == "--port")
        {
            if (! OBToolArguments::readInteger (next(), options.port, 0, 65535))
                return usage ("--port needs a port number from 0 (any free port) to 65535");
        }
        else if (arg == "--products" || arg == "--delay" || arg == "--trickle")
        {
            auto& value = arg == "--products" ? options.generatedProducts
                        : arg == "--delay" ? options.requestDelayMs : options.trickleBytesPerSecond;
            if (! OBToolArguments::readInteger (next(), value, 0, 1000000))
                return usage (arg + " needs a whole number from 0 to 1000000");
        }
        else if (arg == "--folder")         options.folder = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--request-key")    options.requestKey = next();
        else if (arg == "--latest-version") options.latestVersion = next();
        else if (arg == "--demo-account")   { demoEmail = next(); demoPassword = next(); }
        else if (arg == "--slow-download")  { const auto id = next(); slowDownloads.set (id, next()); }
        else if (arg == "--answer")
        {
            Scripted a;
            a.method = next().toUpperCase();
            a.path = next();
            a.status = next();
            a.file = juce::File::getCurrentWorkingDirectory().getChildFile (next());
            answers.push_back (a);
        }
        else if (arg == "--answer-header")
        {
            if (answers.empty())
                return usage ("--answer-header belongs to the --answer before it");
            const auto name = next();
            answers.back().headers.set (name, next());
        }
    }
    if (options.requestKey.isEmpty())
        options.requestKey = juce::SystemStats::getEnvironmentVariable ("OB_STORE_SERVICE_REQUEST_KEY", {});

    OBStoreService service (options);
    juce::String error;
    if (! service.start (error))
    {
        std::cerr << "ob-store-server: " << error << "\n";
        return 1;
    }
    if (demoEmail.isNotEmpty())
    {
        service.addAccount (demoEmail, demoPassword, "Demo", "User");
        service.setPurchases (demoEmail, { "102" }, false);
    }

    for (const auto& id : slowDownloads.getAllKeys())
    {
        OBStoreService::Answer slow;
        slow.data = service.getProductArchive (id);
        slow.delayMs = slowDownloads[id].getIntValue();
        if (slow.data.isEmpty() || slow.delayMs <= 0)
        {
            std::cerr << "ob-store-server: --slow-download needs a product id of the catalogue and a delay in ms\n";
            return 2;
        }
        service.script ("GET", "/store/downloads/" + id + ".zip", slow);
    }

    for (const auto& a : answers)
    {
        OBStoreService::Answer answer;
        answer.stall = a.status == "stall";
        answer.drop = a.status == "drop";
        answer.status = answer.stall || answer.drop ? 200 : a.status.getIntValue();
        answer.headers = a.headers;
        if (! a.file.loadFileAsData (answer.data) && ! answer.stall && ! answer.drop)
        {
            std::cerr << "ob-store-server: --answer cannot read " << a.file.getFullPathName() << "\n";
            return 2;
        }
        if (a.path.isEmpty() || ! a.path.startsWithChar ('/')
            || (! answer.stall && ! answer.drop && ! OBToolArguments::readInteger (a.status, answer.status, 100, 599)))
            return usage ("--answer needs METHOD, a PATH starting with /, a STATUS from 100 to 599 (or stall, drop) and FILE");
        service.script (a.method, a.path, answer);
    }

    std::cout << "OB_STORE_URL=" << service.getStoreUrl() << "\n"
              << "OB_SITE_URL=" << service.getSiteUrl() << "\n"
              << "OB_STORE_CA_FILE=" << service.getCertificateFile().getFullPathName() << "\n"
              << "ready" << std::endl;

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    // Standard input closing (the starting script going away) stops it too.
    std::thread watcher ([] { char c; while (::read (0, &c, 1) > 0) {} interrupted = true; });
    watcher.detach();

    size_t printed = 0;
    while (! interrupted.load())
    {
        juce::Thread::sleep (100);
        const auto requests = service.getRequests();
        for (; printed < requests.size(); ++printed)
            std::cout << requests[printed].method << " " << requests[printed].path << std::endl;
    }
    service.stop();
    return 0;
}
