/*
 * Passes a command line from one launch of the program to another over a Unix stream socket. The
 * sending side runs in the caller's thread: connect, send length and bytes, wait for the one-byte
 * answer. The listening side is a thread that serves one connection at a time, queues accepted
 * texts under pendingLock and leaves their delivery to the async updater. startOrHandOver picks
 * the side while it holds a file lock, so that looking for an instance, clearing an old socket and
 * binding a new one count as one step among competing launches.
 */
#include "shell/OBInstanceChannel.h"
#include "processor/OBLogger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    // Closes its descriptor at the end of the scope, so that each early return below gives up its
    // sockets and the lock. -1 means none; after release() the receiver of the number has to close
    // it.
    struct Descriptor
    {
        explicit Descriptor (int d = -1) : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int release() { auto d = fd; fd = -1; return d; }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    // Returns false for an empty path or one that leaves no room in sun_path for a final zero. The
    // memset supplies that zero, which lstat, unlink and chmod rely on when they read sun_path as
    // a string.
    bool makeAddress (const juce::File& socketFile, sockaddr_un& address)
    {
        const std::string path (socketFile.getFullPathName().toRawUTF8());
        std::memset (&address, 0, sizeof (address));
        if (path.empty() || path.size() >= sizeof (address.sun_path))
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.data(), path.size());
        return true;
    }

    // The limit holds for each blocking call, not for a whole message. 1500 ms becomes 1 s and
    // 500000 microseconds.
    void setTimeOuts (int fd, int milliseconds)
    {
        timeval tv { milliseconds / 1000, (milliseconds % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
    }

    // Sends or receives all of the bytes; false on an error, a time-out or
    // the end of the connection.
    bool transferAll (int fd, char* p, size_t size, bool sending)
    {
        while (size > 0)
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would by default end the process. A call may move only some of the bytes, hence the
            // loop.
            const auto n = sending ? ::send (fd, p, size, MSG_NOSIGNAL) : ::recv (fd, p, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t) n;
        }
        return true;
    }

    bool writeAll (int fd, const void* data, size_t size)
    {
        return transferAll (fd, const_cast<char*> (static_cast<const char*> (data)), size, true);
    }

    bool readAll (int fd, void* data, size_t size)
    {
        return transferAll (fd, static_cast<char*> (data), size, false);
    }

    enum class Connection { made, nobodyListening, failed };

    // Separates "no instance" from a real error, because startOrHandOver goes on to listen only
    // for the former. In that case the error text is left alone.
    Connection connectTo (const sockaddr_un& address, Descriptor& socket, juce::String& error)
    {
        socket.fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket.fd < 0)
        {
            error = juce::String ("cannot make a socket: ") + juce::String (std::strerror (errno));
            return Connection::failed;
        }
        if (::connect (socket.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return Connection::made;

        // Saved at once, since a later call may overwrite errno. ECONNREFUSED means a socket file
        // nobody listens on, ENOENT no file at all.
        const auto e = errno;
        if (e == ECONNREFUSED || e == ENOENT)
            return Connection::nobodyListening;
        error = juce::String ("cannot reach the running instance: ") + juce::String (std::strerror (e));
        return Connection::failed;
    }

    OBInstanceChannel::Outcome sendText (int fd, const juce::String& text, juce::String& error)
    {
        const auto size = text.getNumBytesAsUTF8();
        if (size > OBInstanceChannel::maxTextBytes)
        {
            error = "the command line is too long to hand over";
            return OBInstanceChannel::Outcome::refused;
        }

        setTimeOuts (fd, OBInstanceChannel::timeOutMs);
        const auto length = (juce::uint32) size;
        // Highest byte first: a text of 300 bytes gets the header 0, 0, 1, 44.
        const unsigned char header[4] = { (unsigned char) (length >> 24), (unsigned char) (length >> 16),
                                          (unsigned char) (length >> 8), (unsigned char) length };
        // A refusal may come before the whole text is written: the answer is
        // read whatever the write did.
        const bool written = writeAll (fd, header, sizeof (header)) && writeAll (fd, text.toRawUTF8(), size);

        unsigned char answer = 0;
        if (! readAll (fd, &answer, 1))
        {
            error = written ? "the running instance did not answer" : "the running instance closed the connection";
            return OBInstanceChannel::Outcome::failed;
        }
        if (answer != 1)
        {
            error = "the running instance refused the command line";
            return OBInstanceChannel::Outcome::refused;
        }
        return OBInstanceChannel::Outcome::handedOver;
    }

}

juce::File OBInstanceChannel::getSocketFile (const juce::File& folder)
{
    return folder.getChildFile ("instance.socket");
}

// Each path runs to the end, so the caller's error is overwritten even on success, then with an
// empty text. Finding no instance counts as failed.
OBInstanceChannel::Outcome OBInstanceChannel::handOver (const juce::File& folder, const juce::String& text, juce::String* error)
{
    juce::String message;
    auto outcome = Outcome::failed;
    sockaddr_un address;
    Descriptor socket;

    if (folder == juce::File() || ! makeAddress (getSocketFile (folder), address))
        message = "no place for the instance socket";
    else
        switch (connectTo (address, socket, message))
        {
            case Connection::made:            outcome = sendText (socket.fd, text, message); break;
            case Connection::nobodyListening: message = "no instance is running"; break;
            case Connection::failed:          break;
        }

    if (error != nullptr)
        *error = message;
    return outcome;
}

// The outcome stays failed until a text is answered or the socket listens. The lock file is left
// in the folder; the lock itself ends when its descriptor closes on return.
OBInstanceChannel::Start OBInstanceChannel::startOrHandOver (const juce::File& folder, const juce::String& text, Handler handler)
{
    Start start;
    sockaddr_un address;
    const auto socketFile = getSocketFile (folder);
    if (folder == juce::File() || ! folder.isDirectory() || ! makeAddress (socketFile, address))
    {
        start.error = "no place for the instance socket in \"" + folder.getFullPathName() + "\"";
        return start;
    }

    // Held until this launch either listens or has handed over.
    Descriptor lock (::open (folder.getChildFile ("instance.lock").getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0)
    {
        start.error = juce::String ("cannot open the instance lock: ") + juce::String (std::strerror (errno));
        return start;
    }
    // A blocking flock could wait without end. This one tries again every 10 ms until timeOutMs is
    // used up, and gives up at once on an error other than a held lock or a signal.
    for (int waited = 0; ::flock (lock.fd, LOCK_EX | LOCK_NB) != 0; waited += 10)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeOutMs)
        {
            start.error = "another launch holds the instance lock";
            return start;
        }
        juce::Thread::sleep (10);
    }

    Descriptor client;
    switch (connectTo (address, client, start.error))
    {
        case Connection::made:
            start.outcome = sendText (client.fd, text, start.error);
            return start;
        case Connection::failed:
            return start;
        case Connection::nobodyListening:
            break;
    }

    // Nobody accepts: a socket left behind is taken over; anything else at
    // the path stays and the channel is not made.
    struct stat before;
    // bind fails on a path that exists, so an old socket has to go first. lstat does not follow a
    // symbolic link, so a link here counts as being in the way.
    if (::lstat (address.sun_path, &before) == 0)
    {
        if (! S_ISSOCK (before.st_mode) || ::unlink (address.sun_path) != 0)
        {
            start.error = "\"" + socketFile.getFullPathName() + "\" is in the way of the instance socket";
            return start;
        }
    }

    // The order matters: bind creates the file, chmod limits it to the owner, and only listen lets
    // clients connect, so no connection is made under wider permissions.
    Descriptor server (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (server.fd < 0
        || ::bind (server.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::chmod (address.sun_path, 0600) != 0
        || ::listen (server.fd, 8) != 0)
    {
        start.error = juce::String ("cannot listen on the instance socket: ") + juce::String (std::strerror (errno));
        return start;
    }

    // Device and inode identify this very file, so that the destructor can tell it from a socket
    // made later at the same path. They are stored after the thread has started, which works
    // because run() does not read them.
    struct stat bound {};
    ::lstat (address.sun_path, &bound);
    start.channel.reset (new OBInstanceChannel (server.release(), socketFile, std::move (handler)));
    start.channel->boundDevice = (juce::uint64) bound.st_dev;
    start.channel->boundInode = (juce::uint64) bound.st_ino;
    start.outcome = Outcome::listening;
    return start;
}

// Owns the listening socket from here on and starts the thread last, once the members run() uses
// are in place.
OBInstanceChannel::OBInstanceChannel (int listeningSocket, const juce::File& file, Handler h)
    : juce::Thread ("Instance Channel"), listener (listeningSocket), socketFile (file), handler (std::move (h))
{
    startThread();
}

// The wait is longer than timeOutMs, so that a single blocked send or receive can time out first.
// The update is cancelled after the thread has stopped, since serve() could otherwise trigger
// another, and the listener is closed when nothing polls it any more.
OBInstanceChannel::~OBInstanceChannel()
{
    signalThreadShouldExit();
    stopThread (timeOutMs + 1000);
    cancelPendingUpdate();

    // The socket is removed only while it is still the one made here.
    struct stat atPath;
    const auto path = socketFile.getFullPathName();
    if (::lstat (path.toRawUTF8(), &atPath) == 0 && S_ISSOCK (atPath.st_mode)
        && (juce::uint64) atPath.st_dev == boundDevice && (juce::uint64) atPath.st_ino == boundInode)
        ::unlink (path.toRawUTF8());
    ::close (listener);
}

void OBInstanceChannel::run()
{
    while (! threadShouldExit())
    {
        // Waits at most 100 ms, so that the exit signal is noticed even when no client comes.
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, 100) <= 0 || (p.revents & POLLIN) == 0)
            continue;

        Descriptor connection (::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd >= 0)
            serve (connection.fd);
    }
}

// Checks the sender, then the length, then the bytes. The first check that fails counts the
// refusal, answers 0 and ends the call.
void OBInstanceChannel::serve (int connection)
{
    setTimeOuts (connection, timeOutMs);
    const unsigned char refusal = 0, acceptance = 1;

    auto refuse = [&] (const juce::String& why)
    {
        ++numRefused;
        OBLogger::logWarning ("A command line handed over was refused: " + why);
        writeAll (connection, &refusal, 1);
    };

    ucred peer {};
    socklen_t peerSize = sizeof (peer);
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peerSize != sizeof (peer))
        return refuse ("the sender is unknown");
    if (peer.uid != ::geteuid())
        return refuse ("the sender runs as user " + juce::String ((int) peer.uid));

    unsigned char header[4];
    if (! readAll (connection, header, sizeof (header)))
        return refuse ("it ended before its length");
    const auto length = ((juce::uint32) header[0] << 24) | ((juce::uint32) header[1] << 16)
                        | ((juce::uint32) header[2] << 8) | (juce::uint32) header[3];
    // Comes before the allocation, so that the announced length cannot ask for more than
    // maxTextBytes and length + 1 cannot wrap to 0.
    if (length > maxTextBytes)
        return refuse ("it is longer than " + juce::String ((int) maxTextBytes) + " bytes");

    juce::HeapBlock<char> bytes (length + 1, true);
    if (! readAll (connection, bytes.get(), length))
        return refuse ("it ended early");
    // isValidString stops at a zero byte, so memchr looks for one separately; what follows it
    // would otherwise go unchecked.
    if (! juce::CharPointer_UTF8::isValidString (bytes.get(), (int) length)
        || std::memchr (bytes.get(), 0, length) != nullptr)
        return refuse ("it is not text");

    // Answered before delivery, so that the sender need not wait for the message thread. The
    // result is ignored: the text is queued even if the sender has gone.
    writeAll (connection, &acceptance, 1);
    {
        const juce::ScopedLock sl (pendingLock);
        pending.add (juce::String::fromUTF8 (bytes.get(), (int) length));
    }
    triggerAsyncUpdate();
}

// Several triggers can merge into one callback, so the whole list is taken, in order of arrival.
// The handler runs outside the lock and cannot hold up serve().
void OBInstanceChannel::handleAsyncUpdate()
{
    juce::StringArray texts;
    {
        const juce::ScopedLock sl (pendingLock);
        texts.swapWith (pending);
    }
    for (const auto& text : texts)
        if (handler != nullptr)
            handler (text);
}
