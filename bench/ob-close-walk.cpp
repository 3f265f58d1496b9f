// A host project closing: N processors made, then deleted one by one, each
// step of every destructor timed through the lifecycle trace (the slowest
// and the mean time spent before each step, over all the instances); then
// the impulse-response loader the convolution effects share made and gone
// N times (it goes with the last convolution of the process).
//
//   ob-close-walk [--instances 24]
//
// Runs in a scratch HOME, XDG_CONFIG_HOME and TMPDIR so that no user setting,
// log or database is touched. Prints the figures; nothing passes or fails.
#include <JuceHeader.h>

#include "effects/convolution/OBImpulseResponseLoader.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLifecycleTrace.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    std::string pointEnvironmentAtScratch()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/ob-close-walk.XXXXXX";
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back ('\0');
        if (mkdtemp (buffer.data()) == nullptr)
            return {};
        const std::string root = buffer.data();
        for (auto [name, sub] : { std::pair { "HOME", "/home" },
                                  std::pair { "XDG_CONFIG_HOME", "/home/.config" },
                                  std::pair { "TMPDIR", "/tmp" } })
        {
            const auto path = root + sub;
            juce::File (path).createDirectory();
            setenv (name, path.c_str(), 1);
        }
        const auto runtime = root + "/runtime";
        juce::File (runtime).createDirectory();
        chmod (runtime.c_str(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        return root;
    }
}

int main (int argc, char** argv)
{
    int instances = 24;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--instances" && i + 1 < argc)
            instances = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: ob-close-walk [--instances N]\n");
            return 2;
        }
    }

    const auto scratch = pointEnvironmentAtScratch();
    if (scratch.empty())
    {
        std::fprintf (stderr, "ob-close-walk: no scratch folder\n");
        return 1;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        const auto madeStart = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::unique_ptr<OBAudioProcessor>> processors;
        for (int i = 0; i < instances; ++i)
            processors.push_back (std::make_unique<OBAudioProcessor>());
        std::printf ("made %d instances in %.2f s\n", instances, (juce::Time::getMillisecondCounterHiRes() - madeStart) / 1000.0);
        for (const auto end = juce::Time::getMillisecondCounter() + 1000; juce::Time::getMillisecondCounter() < end;)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);

        // The time spent before each step, from the one before it.
        std::vector<std::string> order;
        std::map<std::string, std::pair<double, double>> spent;   // step: slowest, total
        double last = 0.0;
        bool deleting = false;
        OBLifecycleTrace::setSink ([&] (const char* step)
        {
            if (! deleting)
                return;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const std::string name = step;
            if (spent.find (name) == spent.end())
                order.push_back (name);
            auto& s = spent[name];
            s.first = std::max (s.first, now - last);
            s.second += now - last;
            last = now;
        });

        const auto closeStart = juce::Time::getMillisecondCounterHiRes();
        double slowest = 0.0;
        for (auto& p : processors)
        {
            deleting = true;
            const auto start = last = juce::Time::getMillisecondCounterHiRes();
            p.reset();
            const auto now = juce::Time::getMillisecondCounterHiRes();
            auto& s = spent["(the rest)"];
            if (s.second == 0.0)
                order.push_back ("(the rest)");
            s.first = std::max (s.first, now - last);
            s.second += now - last;
            slowest = std::max (slowest, now - start);
            deleting = false;
        }
        const auto closed = juce::Time::getMillisecondCounterHiRes() - closeStart;
        OBLifecycleTrace::setSink (nullptr);

        std::printf ("closed %d instances in %.2f s (slowest %.0f ms, mean %.0f ms)\n",
                     instances, closed / 1000.0, slowest, closed / instances);
        std::printf ("time before each step, slowest / mean (ms):\n");
        for (const auto& name : order)
            std::printf ("  %-24s %7.1f %7.1f\n", name.c_str(), spent[name].first, spent[name].second / instances);

        double loaderSlowest = 0.0, loaderTotal = 0.0;
        for (int i = 0; i < instances; ++i)
        {
            auto loader = std::make_unique<OBImpulseResponseLoader>();
            juce::Thread::sleep (20);   // its threads started and waiting for a job
            const auto start = juce::Time::getMillisecondCounterHiRes();
            loader.reset();
            const auto took = juce::Time::getMillisecondCounterHiRes() - start;
            loaderSlowest = std::max (loaderSlowest, took);
            loaderTotal += took;
        }
        std::printf ("impulse loader gone %d times: slowest %.1f ms, mean %.1f ms\n",
                     instances, loaderSlowest, loaderTotal / instances);
    }
    juce::File (scratch).deleteRecursively();
    return result;
}
