/*
 * Keeps one secret per store address, in the Secret Service if it answers and otherwise in a JSON
 * file. load, save and remove take the lock, let decide() rule out the service when there is no
 * session bus, and then try it. The first service call that fails switches the object to the file
 * for the rest of its life. The private helpers take no lock themselves and count on their caller
 * holding it.
 */
#include "store/OBCredentialStore.h"

#include "store/OBStoreJson.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // The schema name and the "store" attribute are what entries are found by: changing either
    // would leave secrets already stored out of reach.
    const SecretSchema& tokenSchema()
    {
        static const SecretSchema schema {
            "com.quorvane.ombrellophone.StoreToken", SECRET_SCHEMA_NONE,
            { { "store", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
        };
        return schema;
    }

    // A session bus we may talk to: named in the environment, or the
    // per-user bus socket. D-Bus is never started for us (no autolaunch).
    bool sessionBusPresent()
    {
        // A set address is taken as it is; whether a service answers there shows in the first
        // call.
        if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
            return true;
        const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        if (runtime.isEmpty())
            return false;
        struct stat info {};
        return ::stat ((runtime + "/bus").toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode);
    }

    // Runs one libsecret call, cancelling it when it has not answered in
    // time. True when the call answered without an error.
    template <typename Call>
    bool callSecretService (Call&& call)
    {
        GCancellable* cancellable = g_cancellable_new();
        std::mutex m;
        std::condition_variable done;
        bool finished = false;

        // The call below blocks this thread, so another one keeps the time. wait_for gives false
        // only when the time is up and finished is still false, so an answer in time cancels
        // nothing.
        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> l (m);
            if (! done.wait_for (l, std::chrono::milliseconds (OBCredentialStore::serviceTimeoutMs), [&] { return finished; }))
                g_cancellable_cancel (cancellable);
        });

        GError* error = nullptr;
        call (cancellable, &error);

        {
            // Set under the mutex so that the watchdog cannot miss it between its check and its
            // wait, which would hold up the join for the full timeout.
            std::lock_guard<std::mutex> l (m);
            finished = true;
        }
        done.notify_all();
        // The watchdog uses the locals by reference and the cancellable, so it must end before
        // they go.
        watchdog.join();

        // A cancelled call returns with an error, so a timeout counts as a failure like any other.
        const bool ok = error == nullptr;
        if (error != nullptr)
            g_error_free (error);
        g_object_unref (cancellable);
        return ok;
    }

    bool secretLookup (const juce::String& address, juce::String& secret)
    {
        return callSecretService ([&] (GCancellable* c, GError** e)
        {
            // Null without an error means that no entry exists: the result is then true with an
            // empty secret, which load() tells apart from a service that failed.
            gchar* value = secret_password_lookup_sync (&tokenSchema(), c, e, "store", address.toRawUTF8(), nullptr);
            secret = value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
            if (value != nullptr)
                secret_password_free (value);
        });
    }

    bool secretStore (const juce::String& address, const juce::String& secret)
    {
        return callSecretService ([&] (GCancellable* c, GError** e)
        {
            secret_password_store_sync (&tokenSchema(), SECRET_COLLECTION_DEFAULT,
                                        ("Ombrellophone store sign-in (" + address + ")").toRawUTF8(),
                                        secret.toRawUTF8(), c, e, "store", address.toRawUTF8(), nullptr);
        });
    }

    bool secretClear (const juce::String& address)
    {
        return callSecretService ([&] (GCancellable* c, GError** e)
        {
            // Only the error counts, not the return value, so clearing an entry that does not
            // exist succeeds.
            secret_password_clear_sync (&tokenSchema(), c, e, "store", address.toRawUTF8(), nullptr);
        });
    }
}

OBCredentialStore::OBCredentialStore (juce::File folder)
    : file (folder.getChildFile (fileName))
{
}

OBCredentialStore::~OBCredentialStore() = default;

OBCredentialStore::Backend OBCredentialStore::getBackend() const
{
    std::lock_guard<std::mutex> l (lock);
    return backend;
}

OBCredentialStore::Backend OBCredentialStore::decide()
{
    // While a bus is present the answer may stay undecided; the caller then tries the service and
    // settles the backend by the outcome.
    if (backend == Backend::undecided && ! sessionBusPresent())
        backend = Backend::file;
    return backend;
}

juce::String OBCredentialStore::load (const juce::String& address)
{
    std::lock_guard<std::mutex> l (lock);
    if (decide() != Backend::file)
    {
        juce::String secret;
        if (secretLookup (address, secret))
        {
            backend = Backend::secretService;
            if (secret.isEmpty())
            {
                // Kept in the file while no keyring answered: move it over.
                secret = loadFromFile (address);
                // The file entry goes only once the service has taken the secret, so a failed move
                // loses nothing.
                if (secret.isNotEmpty() && secretStore (address, secret))
                    removeFromFile (address);
            }
            return secret;
        }
        // Later calls go straight to the file and do not wait for the service again.
        backend = Backend::file;
    }
    return loadFromFile (address);
}

bool OBCredentialStore::save (const juce::String& address, const juce::String& secret)
{
    std::lock_guard<std::mutex> l (lock);
    if (decide() != Backend::file)
    {
        if (secretStore (address, secret))
        {
            backend = Backend::secretService;
            // An older secret left in the file could otherwise come back once the service stops
            // answering.
            removeFromFile (address);
            return true;
        }
        backend = Backend::file;
    }
    return saveToFile (address, secret);
}

bool OBCredentialStore::remove (const juce::String& address)
{
    std::lock_guard<std::mutex> l (lock);
    bool ok = true;
    if (decide() != Backend::file)
    {
        if (secretClear (address))
            backend = Backend::secretService;
        else
            backend = Backend::file, ok = false;
    }
    // The secret may be in either place, so the file is cleaned even when the service failed;
    // removeFromFile stands first so that && cannot skip it.
    return removeFromFile (address) && ok;
}

//==============================================================================
juce::var OBCredentialStore::readFile() const
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};

    // The checks use the open descriptor, so they apply to the very file that is read even if the
    // name changes meanwhile. Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused.
    struct stat info {};
    juce::MemoryBlock data;
    // Only a regular file of ours that nobody else may read or write.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0 && info.st_size < 1024 * 1024)
    {
        data.setSize ((size_t) info.st_size);
        const auto got = ::read (fd, data.getData(), data.getSize());
        data.setSize (got > 0 ? (size_t) got : 0);
    }
    ::close (fd);

    auto parsed = OBStoreJson::parse (data.toString());
    // Anything but a JSON object becomes a void var, so callers see missing, refused and damaged
    // files alike.
    return parsed.getDynamicObject() != nullptr && ! parsed.isArray() ? parsed : juce::var();
}

bool OBCredentialStore::writeFile (const juce::var& entries) const
{
    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
        return false;

    // With no entries left the file is deleted; one that was already gone counts as success.
    auto* object = entries.getDynamicObject();
    if (object == nullptr || object->getProperties().isEmpty())
    {
        ::unlink (file.getFullPathName().toRawUTF8());
        return ! file.existsAsFile();
    }

    const auto text = juce::JSON::toString (entries, true);
    // The temporary file is in the same folder because rename cannot cross file systems.
    const auto temporary = folder.getNonexistentChildFile ("." + juce::String (fileName), ".tmp", false).getFullPathName();
    const int fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    const auto size = text.getNumBytesAsUTF8();
    // The umask may cut the mode given to open, so fchmod sets it exactly. A short write counts as
    // failure, and fsync puts the data on disk before the rename makes it current.
    bool ok = ::fchmod (fd, 0600) == 0 && ::write (fd, text.toRawUTF8(), size) == (ssize_t) size && ::fsync (fd) == 0;
    // close stands first so that it runs even after a failure.
    ok = ::close (fd) == 0 && ok;

    // rename replaces the name itself: a link standing there is replaced, never followed.
    ok = ok && ::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        ::unlink (temporary.toRawUTF8());
    return ok;
}

juce::String OBCredentialStore::loadFromFile (const juce::String& address) const
{
    // An empty address is filed under "-", since a juce::Identifier must not be empty; saving and
    // removing use the same key.
    return readFile().getProperty (juce::Identifier (address.isEmpty() ? "-" : address), {}).toString();
}

bool OBCredentialStore::saveToFile (const juce::String& address, const juce::String& secret) const
{
    auto entries = readFile();
    if (! entries.isObject())
        entries = juce::var (new juce::DynamicObject());
    entries.getDynamicObject()->setProperty (juce::Identifier (address.isEmpty() ? "-" : address), secret);
    return writeFile (entries);
}

bool OBCredentialStore::removeFromFile (const juce::String& address) const
{
    auto entries = readFile();
    if (! entries.isObject())
    {
        // Nothing readable of ours: a file (or link) someone else put there stays untouched
        // unless it is a plain file of our own.
        return true;
    }
    // Taking out the last entry leaves an empty object, for which writeFile deletes the file.
    entries.getDynamicObject()->removeProperty (juce::Identifier (address.isEmpty() ? "-" : address));
    return writeFile (entries);
}
