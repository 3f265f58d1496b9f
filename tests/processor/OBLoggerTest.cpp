/*
 * Exercises the shared OBLogger end to end: a log call opens a file in the user's application data
 * folder if none is open, and the tests read that file back. The instance, its minimum level and
 * its file are shared by the whole process, so the fixture closes the log before and after each
 * test. Lines from the message thread are written directly, those from a worker are posted and
 * need the message loop to run, and those from a marked audio thread are dropped. The later tests
 * follow the count of owners that keeps one file open across several processors.
 */
#include "processor/OBLogger.h"
#include "support/OBLogWait.h"
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace juce
{
    // The framework's own one-step message dispatch (modal loops are off in
    // this build, so runDispatchLoopUntil is not available).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    juce::File logFolder()
    {
        // The per-user folder the logger itself writes to, not a temporary one: the tests empty
        // it, and one of them puts a plain file in its place.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Ombrellophone");
    }

    bool pumpUntilLogged (const juce::String& text) { return obWaitUntilLogged (text); }

    class OBLoggerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Tests that run processBlock on this thread leave it marked as an audio thread.
            OBLogger::markAudioThread (false);
            // Close the log before clearing the folder, so that no file is removed while it is
            // open. Closing also puts the minimum level back to 300, which the banner test counts
            // on.
            OBLogger::deleteInstance();
            for (const auto& f : logFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                f.deleteRecursively();
        }

        void TearDown() override
        {
            OBLogger::deleteInstance();
        }
    };
}

TEST_F (OBLoggerTest, WritesBannerAndTimeStampedLinesAtOrAboveTheThreshold)
{
    EXPECT_EQ (OBLogger::getMinimumLevel(), 300);

    OBLogger::logWarning ("warning at the threshold");
    OBLogger::logInfo ("info below the threshold");
    OBLogger::logDebug ("debug below the threshold");
    OBLogger::log (600, "consistency\r\nsecond line");
    OBLogger::setMinimumLevel (200);
    OBLogger::logInfo ("info with detailed logging");
    OBLogger::logDebug ("debug never");

    auto* logger = OBLogger::getInstance();
    const auto file = logger->getLogFile();
    EXPECT_EQ (file.getParentDirectory(), logFolder());
    EXPECT_EQ (logger->getLogFolder(), logFolder());
    EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(),
                                   std::regex (R"(OBLog_\d{5}_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d( ?\(\d+\))?\.log)")))
        << file.getFileName();

    const auto text = logger->getLogText();
    EXPECT_EQ (text, file.loadFileAsString());
    EXPECT_TRUE (text.startsWith ("\r\n" + juce::String::repeatedString ("*", 58) + "\r\nOmbrellophone 1.13.0\r\nLog started: ")) << text;

    juce::StringArray lines;
    lines.addTokens (text.fromFirstOccurrenceOf ("Log started: ", false, false), "\n", {});
    // The split at \n leaves the \r of a \r\n break, as in the message logged above, and the trim
    // takes it off. The text was cut just after "Log started: ", so lines[0] is the date and the
    // messages start at lines[1].
    lines.trim();
    lines.removeEmptyStrings();

    const char* expected[] = { "warning at the threshold", "consistency", "second line", "info with detailed logging" };
    ASSERT_EQ (lines.size(), 5) << text; // the banner's date line and the four above
    const std::regex stamped (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}: (.*))");
    for (int i = 0; i < 4; ++i)
    {
        const auto line = lines[i + 1].toStdString();
        if (i == 2)
        {
            EXPECT_EQ (line, expected[i]); // a message's own line break is written as it is
            continue;
        }
        std::smatch match;
        ASSERT_TRUE (std::regex_match (line, match, stamped)) << line;
        EXPECT_EQ (match[1].str(), expected[i]);
    }
    EXPECT_FALSE (text.contains ("below the threshold"));
    EXPECT_FALSE (text.contains ("never"));
}

TEST_F (OBLoggerTest, TimeStampFormat)
{
    const juce::Time t (2025, 6, 18, 14, 3, 59, 87, true);
    // juce::Time counts months from zero, so month 6 is July and prints as 07; 87 milliseconds are
    // padded to 087. The last constructor argument asks for local time, so the formatter has to
    // use local time too.
    EXPECT_EQ (OBLogger::formatTimeStamp (t.toMilliseconds()), "2025-07-18 14:03:59.087");
}

TEST_F (OBLoggerTest, OpeningDeletesLogFilesOlderThanSevenDays)
{
    const auto now = juce::Time::getCurrentTime();
    auto days = [] (double n) { return juce::RelativeTime::days (n); };
    logFolder().createDirectory();

    auto makeFile = [] (const juce::String& name, juce::Time modified)
    {
        const auto f = logFolder().getChildFile (name);
        f.replaceWithText ("old");
        // Set after writing, because writing the text stamps the file with the current time.
        f.setLastModificationTime (modified);
        return f;
    };

    const auto justOld = makeFile ("justOld.log", now - days (7.0) - juce::RelativeTime::seconds (1.0));
    const auto ancient = makeFile ("ancient.log", juce::Time (1000));
    // A whole minute inside the limit, because time runs on between taking now and the logger's
    // own look at the clock. justOld needs just one second, as that delay can only make it older.
    const auto young = makeFile ("young.log", now - days (7.0) + juce::RelativeTime::minutes (1.0));
    const auto otherKind = makeFile ("old.txt", now - days (30.0));
    const auto folderNamedLog = logFolder().getChildFile ("archive.log");
    folderNamedLog.createDirectory();
    folderNamedLog.setLastModificationTime (now - days (30.0));

    OBLogger::logError ("opening");

    EXPECT_FALSE (justOld.exists());
    EXPECT_FALSE (ancient.exists());
    EXPECT_TRUE (young.exists());
    EXPECT_TRUE (otherKind.exists());
    EXPECT_TRUE (folderNamedLog.isDirectory());
    EXPECT_TRUE (OBLogger::getInstance()->getLogFile().existsAsFile());
}

TEST_F (OBLoggerTest, WorkerLinesArePostedAndAudioThreadLinesDropped)
{
    OBLogger::logError ("message thread line");
    EXPECT_FALSE (OBLogger::isMarkedAudioThread());

    std::thread audio ([]
    {
        OBLogger::markAudioThread();
        OBLogger::logError ("audio thread line");
    });
    audio.join();

    std::thread worker ([] { OBLogger::logError ("worker thread line"); });
    worker.join();

    // Joining the worker only proves that its line was posted; it reaches the file when this
    // thread handles its messages. The audio thread finished before the worker started, so a line
    // posted from there would have come first and would be in the file by now.
    EXPECT_TRUE (pumpUntilLogged ("worker thread line"));
    const auto text = OBLogger::getInstance()->getLogText();
    EXPECT_TRUE (text.contains ("message thread line"));
    EXPECT_FALSE (text.contains ("audio thread line"));
    EXPECT_LT (text.indexOf ("message thread line"), text.indexOf ("worker thread line"));
}

TEST_F (OBLoggerTest, FileStaysOpenUntilTheLastProcessorGoes)
{
    // Two owners are counted, as with two live processors; each deleteInstance gives one back, and
    // the file closes when none is left.
    OBLogger::acquireInstance();
    OBLogger::acquireInstance();
    OBLogger::setMinimumLevel (200);
    OBLogger::logWarning ("first");
    const auto firstFile = OBLogger::getInstance()->getLogFile();

    OBLogger::deleteInstance(); // one of two processors goes
    OBLogger::logWarning ("second");
    EXPECT_EQ (OBLogger::getInstance()->getLogFile(), firstFile);
    EXPECT_EQ (OBLogger::getMinimumLevel(), 200);

    OBLogger::deleteInstance(); // the last one goes
    EXPECT_EQ (OBLogger::getMinimumLevel(), 300);
    OBLogger::logWarning ("third");

    const auto secondFile = OBLogger::getInstance()->getLogFile();
    EXPECT_NE (secondFile, firstFile);
    EXPECT_TRUE (firstFile.loadFileAsString().contains ("second"));
    EXPECT_FALSE (firstFile.loadFileAsString().contains ("third"));
    EXPECT_TRUE (secondFile.loadFileAsString().contains ("third"));
}

TEST_F (OBLoggerTest, UnwritableFolderLosesLinesSilently)
{
    logFolder().deleteRecursively();
    // With a plain file at the folder's path, neither the folder nor a log file inside it can be
    // created.
    logFolder().replaceWithText ("a file where the folder should be");

    OBLogger::logError ("lost");
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().isEmpty());

    OBLogger::deleteInstance();
    // SetUp clears only what is inside the folder and would leave this plain file standing, so it
    // has to go before later tests need the folder.
    logFolder().deleteFile();
}

#include "processor/OBAudioProcessor.h"

TEST_F (OBLoggerTest, ProcessorsShareTheLogAndMarkTheirAudioThread)
{
    auto first = std::make_unique<OBAudioProcessor>();
    auto second = std::make_unique<OBAudioProcessor>();

    OBLogger::logError ("both processors live");
    const auto file = OBLogger::getInstance()->getLogFile();

    first.reset();
    OBLogger::logError ("one processor left");
    EXPECT_EQ (OBLogger::getInstance()->getLogFile(), file);

    std::thread audio ([&second]
    {
        second->setRateAndBufferSizeDetails (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // processBlock marks the thread it runs on, with no markAudioThread call here; a separate
        // thread keeps that mark off the test's own.
        second->processBlock (buffer, midi);
        OBLogger::logError ("from the audio thread");
    });
    audio.join();

    std::thread worker ([] { OBLogger::logError ("from a worker"); });
    worker.join();
    EXPECT_TRUE (pumpUntilLogged ("from a worker"));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("one processor left"));
    EXPECT_FALSE (text.contains ("from the audio thread"));

    second.reset();
    OBLogger::logError ("after the last processor");
    EXPECT_NE (OBLogger::getInstance()->getLogFile(), file);
}
