#include <gtest/gtest.h>
#include "processor/OBOfflineRender.h"
#include "shell/OBInstanceChannel.h"
#include "support/OBScratchFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Outcome = OBInstanceChannel::Outcome;

    struct OBInstanceChannelThread : public ::testing::Test
    {
        void SetUp() override { ::chmod (scratch.folder.getFullPathName().toRawUTF8(), 0700); }

        OBInstanceChannel::Start listen()
        {
            return OBInstanceChannel::startOrHandOver (scratch.folder, "ignored",
                                                       [this] (const juce::String& t) { received.add (t); });
        }

        bool receive (int count)
        {
            return OBOfflineRender::pumpUntil ([&] { return received.size() >= count; }, 5000);
        }

        sockaddr_un address() const
        {
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            const auto path = OBInstanceChannel::getSocketFile (scratch.folder).getFullPathName();
            std::strncpy (a.sun_path, path.toRawUTF8(), sizeof (a.sun_path) - 1);
            return a;
        }

        // Sends raw bytes as a peer would and gives the answer byte (-1 for none).
        int sendRaw (const std::string& bytes)
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            const auto a = address();
            if (::connect (fd, reinterpret_cast<const sockaddr*> (&a), sizeof (a)) != 0)
            {
                ::close (fd);
                return -2;
            }
            ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown (fd, SHUT_WR);   // the listener sees the end at once
            unsigned char answer = 0;
            const auto n = ::recv (fd, &answer, 1, 0);
            ::close (fd);
            return n == 1 ? answer : -1;
        }

        static std::string header (juce::uint32 length)
        {
            return { (char) (length >> 24), (char) (length >> 16), (char) (length >> 8), (char) length };
        }

        OBScratchFolder scratch;
        juce::StringArray received;
    };
}

// Texts arrive whole on the message thread, up to the cap and not beyond.
TEST_F (OBInstanceChannelThread, DeliversWholeTextsUpToTheCap)
{
    auto server = listen();
    ASSERT_EQ (server.outcome, Outcome::listening) << server.error;

    const juce::String texts[] = {
        "/home/me/My Presets/Grand piano.obpreset",
        juce::String::fromUTF8 ("\"/tmp/caf\xc3\xa9 \xe2\x99\xab.obpreset\"\nsecond line"),
        juce::String::repeatedString ("a", (int) OBInstanceChannel::maxTextBytes),
        "",
    };
    for (const auto& t : texts)
        EXPECT_EQ (OBInstanceChannel::handOver (scratch.folder, t), Outcome::handedOver);
    ASSERT_TRUE (receive (4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (received[i], texts[i]) << i;

    juce::String error;
    EXPECT_EQ (OBInstanceChannel::handOver (scratch.folder,
                                            juce::String::repeatedString ("a", (int) OBInstanceChannel::maxTextBytes + 1),
                                            &error),
               Outcome::refused);
    EXPECT_TRUE (error.contains ("too long")) << error;
}

// A peer that does not keep to the protocol is refused and the listener
// keeps serving.
TEST_F (OBInstanceChannelThread, MalformedMessagesAreRefused)
{
    auto server = listen();
    ASSERT_EQ (server.outcome, Outcome::listening) << server.error;

    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "length over the cap",  header (OBInstanceChannel::maxTextBytes + 1) + "abc" },
        { "huge length",          header (0xffffffffu) },
        { "shorter than its length", header (10) + "abc" },
        { "not UTF-8",            header (2) + "\xff\xfe" },
        { "a NUL inside",         header (3) + std::string ("a\0b", 3) },
        { "half a length",        std::string ("\0\0", 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NE (sendRaw (c.bytes), 1);
    }
    EXPECT_EQ (server.channel->getNumRefused(), (int) std::size (cases));

    EXPECT_EQ (sendRaw (header (2) + "ok"), 1);
    ASSERT_TRUE (receive (1));
    EXPECT_EQ (received, juce::StringArray ("ok"));
}

// A second start hands over; a socket nobody listens on is taken over;
// anything else in its place is left alone.
TEST_F (OBInstanceChannelThread, SecondStartHandsOverAndStaleSocketsAreTakenOver)
{
    const auto socketFile = OBInstanceChannel::getSocketFile (scratch.folder);
    {
        auto first = listen();
        ASSERT_EQ (first.outcome, Outcome::listening) << first.error;
        auto second = OBInstanceChannel::startOrHandOver (scratch.folder, "from the second", {});
        EXPECT_EQ (second.outcome, Outcome::handedOver) << second.error;
        EXPECT_EQ (second.channel, nullptr);
        ASSERT_TRUE (receive (1));
        EXPECT_EQ (received[0], "from the second");
    }
    EXPECT_FALSE (socketFile.exists());
    EXPECT_EQ (OBInstanceChannel::handOver (scratch.folder, "x"), Outcome::failed);

    // Left behind by a crash: bound, never unlinked, nobody accepting.
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const auto a = address();
        ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&a), sizeof (a)), 0);
        ::close (fd);
    }
    ASSERT_TRUE (socketFile.exists());
    {
        auto taken = listen();
        EXPECT_EQ (taken.outcome, Outcome::listening) << taken.error;
        EXPECT_EQ (OBInstanceChannel::handOver (scratch.folder, "after the crash"), Outcome::handedOver);
        ASSERT_TRUE (receive (2));
        EXPECT_EQ (received[1], "after the crash");
    }

    socketFile.replaceWithText ("not a socket");
    auto blocked = listen();
    EXPECT_EQ (blocked.outcome, Outcome::failed);
    EXPECT_EQ (socketFile.loadFileAsString(), "not a socket");

    EXPECT_EQ (OBInstanceChannel::startOrHandOver (scratch.file ("missing"), "x", {}).outcome, Outcome::failed);
}

// The peer's user comes from the kernel: a client of another user that can
// reach the socket is refused and its text never arrives.
TEST_F (OBInstanceChannelThread, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";

    auto server = listen();
    ASSERT_EQ (server.outcome, Outcome::listening) << server.error;
    // Let the other user in, as a careless folder would.
    ::chmod (scratch.folder.getFullPathName().toRawUTF8(), 0777);
    ::chmod (OBInstanceChannel::getSocketFile (scratch.folder).getFullPathName().toRawUTF8(), 0777);

    // Everything the child needs is made before the fork: after it, only
    // system calls. The child starts in the folder and reaches the socket by
    // a relative name (the scratch area's own parents are closed to others).
    const std::string folder (scratch.folder.getFullPathName().toRawUTF8());
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strcpy (a.sun_path, "instance.socket");
    const auto message = header (5) + "intru";
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (::chdir (folder.c_str()) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (10);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&a), sizeof (a)) != 0)
            ::_exit (11);
        ::send (fd, message.data(), message.size(), MSG_NOSIGNAL);
        unsigned char answer = 7;
        if (::recv (fd, &answer, 1, 0) != 1)
            ::_exit (12);
        ::_exit (answer);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1 is taken; 10 and up: the child could not try";
    EXPECT_EQ (server.channel->getNumRefused(), 1);
    OBOfflineRender::pumpUntil ([] { return false; }, 200);
    EXPECT_TRUE (received.isEmpty());
}
