#include "OBStoreService.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
    juce::int64 nowMs() { return juce::Time::currentTimeMillis(); }

    juce::String randomHex (int bytes)
    {
        std::vector<unsigned char> data ((size_t) bytes);
        if (RAND_bytes (data.data(), bytes) != 1)
            for (auto& b : data)
                b = (unsigned char) juce::Random::getSystemRandom().nextInt (256);
        return juce::String::toHexString (data.data(), bytes, 0);
    }

    // PBKDF2 with SHA-256 over 2000 rounds gives 32 bytes, returned as 64 hex characters. The salt
    // goes in as the bytes of its hex text, not decoded, so login must pass the same stored string
    // that was used when the account was made.
    juce::String hashPassword (const juce::String& password, const juce::String& salt)
    {
        unsigned char out[32] {};
        const auto pw = password.toStdString();
        const auto s = salt.toStdString();
        PKCS5_PBKDF2_HMAC (pw.data(), (int) pw.size(), (const unsigned char*) s.data(), (int) s.size(),
                           2000, EVP_sha256(), (int) sizeof (out), out);
        return juce::String::toHexString (out, (int) sizeof (out), 0);
    }

    juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : values)
            o->setProperty (k, v);
        return juce::var (o);
    }

    juce::String messageBody (const juce::String& message) { return json (object ({ { "message", message } })); }

    juce::String escapeHtml (const juce::String& text)
    {
        // The ampersand has to go first. Replaced last, it would also escape the ampersands of the
        // entities just written, and the page would show the entity's text instead of the
        // character.
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    juce::String page (const juce::String& title, const juce::String& content)
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
             + "</title></head><body><h1>" + title + "</h1>" + content + "</body></html>";
    }

    // A certificate and key made with OpenSSL, for 127.0.0.1 and localhost.
    struct Certificate
    {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;

        ~Certificate()
        {
            X509_free (cert);
            EVP_PKEY_free (key);
        }

        // Fills key and cert, and returns false with a message in error when a checked step fails.
        // The order counts: the public key must be set before the extensions, since the subject
        // key identifier is a hash of it, and signing comes last because the signature covers
        // everything set before.
        bool make (juce::String& error)
        {
            key = EVP_EC_gen ("P-256");
            cert = X509_new();
            if (key == nullptr || cert == nullptr)
            {
                error = "Unable to make a key";
                return false;
            }

            // X.509 counts versions from zero, so 2 means version 3, the first that allows
            // extensions.
            X509_set_version (cert, 2);
            unsigned char serial[16];
            RAND_bytes (serial, sizeof (serial));
            serial[0] &= 0x7f;
            auto* bn = BN_bin2bn (serial, sizeof (serial), nullptr);
            BN_to_ASN1_INTEGER (bn, X509_get_serialNumber (cert));
            BN_free (bn);
            // Validity starts an hour back, so a clock slightly behind still accepts the
            // certificate, and lasts 60 * 60 * 24 * 30 = 2592000 seconds, or 30 days, from now.
            X509_gmtime_adj (X509_getm_notBefore (cert), -3600);
            X509_gmtime_adj (X509_getm_notAfter (cert), 60L * 60 * 24 * 30);
            X509_set_pubkey (cert, key);

            auto* name = X509_get_subject_name (cert);
            X509_NAME_add_entry_by_txt (name, "O", MBSTRING_ASC, (const unsigned char*) "Ombrellophone test store", -1, -1, 0);
            X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, (const unsigned char*) "127.0.0.1", -1, -1, 0);
            X509_set_issuer_name (cert, name);

            X509V3_CTX ctx;
            X509V3_set_ctx_nodb (&ctx);
            X509V3_set_ctx (&ctx, cert, cert, nullptr, nullptr, 0);
            // CA:TRUE and keyCertSign let a client load the certificate as its own trust root.
            // Clients match the host they connect to against the subject alternative name, so both
            // the address and localhost must be listed there.
            for (auto [nid, value] : { std::pair { NID_basic_constraints, "critical,CA:TRUE" },
                                       std::pair { NID_key_usage, "critical,digitalSignature,keyCertSign" },
                                       std::pair { NID_ext_key_usage, "serverAuth" },
                                       std::pair { NID_subject_key_identifier, "hash" },
                                       std::pair { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" } })
            {
                auto* ext = X509V3_EXT_conf_nid (nullptr, &ctx, nid, value);
                if (ext == nullptr)
                {
                    error = "Unable to make the certificate's extensions";
                    return false;
                }
                X509_add_ext (cert, ext, -1);
                X509_EXTENSION_free (ext);
            }

            if (X509_sign (cert, key, EVP_sha256()) == 0)
            {
                error = "Unable to sign the certificate";
                return false;
            }
            return true;
        }

        bool writePem (const juce::File& file) const
        {
            auto* bio = BIO_new (BIO_s_mem());
            PEM_write_bio_X509 (bio, cert);
            char* data = nullptr;
            const auto size = BIO_get_mem_data (bio, &data);
            // data points into the memory BIO's own buffer, so the file has to be written before
            // BIO_free. The PEM holds the certificate alone; the private key stays in memory.
            const bool ok = file.replaceWithData (data, (size_t) size);
            BIO_free (bio);
            return ok;
        }
    };

    struct Account
    {
        juce::String salt, passwordHash, firstName, lastName;
        juce::StringArray purchases;
        bool isPatron = false;
    };

    // An e-mail with a time limit in milliseconds since the epoch. Tokens, sign-in codes and site
    // sessions share this type.
    struct Grant
    {
        juce::String email;
        juce::int64 expiresAt = 0;
    };

    struct Product
    {
        juce::String id, title, price, shortDescription, longDescription, publisher, version;
        juce::int64 releaseSeconds = 0;
        // Kept apart from price: Patron Pads costs $0.00 yet is not free, so the download route
        // still asks for a purchase or for patron standing.
        bool free = false, forPatronsOnly = false;
        juce::MemoryBlock cover, archive;
        enum class Cover { picture, notAPicture, missing };
        Cover coverKind = Cover::picture;
        bool generated = false;             // cover and archive made when first asked for
    };
}

struct OBStoreService::Impl
{
    Options options;
    Certificate certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    std::atomic<bool> listening { false };
    juce::File certificateFile;
    juce::File ownFolder;
    int port = 0;

    // Held by a handler for its whole run except while it waits on stalled, and by the public
    // methods that touch the shared state below. Mutable so that const getters can take it.
    mutable std::mutex lock;
    // One variable serves delays, stalls, holds and paced bodies alike. They wait with a
    // predicate, so a wake-up meant for another waiter sends them back to waiting.
    std::condition_variable stalled;
    bool stopping = false;
    // Names are not removed again, so a hold whose name was released before the request came in
    // does not wait.
    std::set<juce::String> released;                       // hold names let go

    std::map<juce::String, std::vector<Answer>> scripts;   // "METHOD path" -> answers in turn
    std::vector<Recorded> requests;
    std::map<juce::String, Account> accounts;              // by lower-case e-mail
    std::map<juce::String, Grant> tokens;
    // Refreshed tokens land here after leaving tokens. The refresh route answers 500 for them,
    // where an unknown token gets 401.
    std::set<juce::String> blacklisted;
    std::map<juce::String, Grant> codes;                   // single-use sign-in codes
    std::map<juce::String, Grant> sessions;                // site cookies
    juce::StringArray deviceTokens;
    std::vector<Product> products;

    juce::String site() const { return "https://127.0.0.1:" + juce::String (port); }
    juce::String store() const { return site() + "/store"; }

    //==========================================================================
    static Recorded record (const httplib::Request& req)
    {
        Recorded r;
        r.method = juce::String::fromUTF8 (req.method.c_str());
        r.path = juce::String::fromUTF8 (req.path.c_str());
        r.target = juce::String::fromUTF8 (req.target.c_str());
        r.body = juce::String::fromUTF8 (req.body.data(), (int) req.body.size());
        for (auto& [k, v] : req.headers)
            r.headers.set (juce::String::fromUTF8 (k.c_str()), juce::String::fromUTF8 (v.c_str()));
        for (auto& [k, v] : req.params)
            r.params.set (juce::String::fromUTF8 (k.c_str()), juce::String::fromUTF8 (v.c_str()));
        return r;
    }

    // Reads query parameters and the fields of a form-encoded body alike, since httplib gathers
    // both in params. An absent name gives an empty string, which the routes treat as a missing
    // field.
    static juce::String param (const httplib::Request& req, const char* name)
    {
        return juce::String::fromUTF8 (req.get_param_value (name).c_str());
    }

    // The scheme is matched without regard to case and its 7 characters are cut off. Any other
    // header, or none, gives an empty string, which accountOf takes as no account.
    static juce::String bearer (const httplib::Request& req)
    {
        const auto h = juce::String (req.get_header_value ("Authorization"));
        return h.startsWithIgnoreCase ("Bearer ") ? h.substring (7).trim() : juce::String();
    }

    static void send (httplib::Response& res, int status, const juce::String& body,
                      const char* type = "application/json")
    {
        res.status = status;
        res.set_content (body.toStdString(), type);
    }

    // Which account a bearer token belongs to; empty when none. `expired`
    // tells a known token past its expiry from an unknown one.
    juce::String accountOf (const juce::String& token, bool& expired) const
    {
        expired = false;
        if (token.isEmpty() || blacklisted.count (token) > 0)
            return {};
        auto it = tokens.find (token);
        if (it == tokens.end())
            return {};
        // An expired token stays in tokens, so it keeps being told apart from an unknown one and
        // can still be refreshed. A token whose expiry equals the current millisecond still
        // counts.
        if (it->second.expiresAt < nowMs())
        {
            expired = true;
            return {};
        }
        return it->second.email;
    }

    // Called with lock held. The e-mail must already be in lower case, since it is later looked up
    // in accounts as it stands. A negative lifetime gives a token that is expired from the start.
    juce::String issue (const juce::String& email, int lifetimeSeconds)
    {
        const auto token = randomHex (24);
        tokens[token] = { email, nowMs() + (juce::int64) lifetimeSeconds * 1000 };
        return token;
    }

    juce::String tokenAnswer (const juce::String& email)
    {
        const auto token = issue (email, options.tokenLifetimeSeconds);
        return json (object ({ { "access_token", token }, { "token_type", "bearer" },
                               { "expires_in", options.tokenLifetimeSeconds } }));
    }

    // Keys change with the hour, so the previous hour's key is accepted too: one made in hour 5
    // works through hours 5 and 6 and fails from hour 7. A client that built its key just before
    // the hour turned is thus still served.
    bool requestKeyValid (const juce::String& k) const
    {
        const auto now = nowMs();
        return k.isNotEmpty()
            && (k == requestKeyFor (options.requestKey, now) || k == requestKeyFor (options.requestKey, now - 3600000));
    }

    // purchased reports only ids listed on the account, so a patron sees false for a patrons'
    // product that the download route would still grant. An e-mail without an account gives false.
    // The link turns the title into a slug: Rain Piano becomes rain-piano.
    juce::var productJson (const Product& p, const juce::String& email) const
    {
        bool purchased = false;
        auto it = accounts.find (email);
        if (it != accounts.end())
            purchased = it->second.purchases.contains (p.id);

        return object ({ { "id", p.id.getIntValue() }, { "title", p.title }, { "price", p.price },
                         { "purchased", purchased }, { "thumbnail", store() + "/covers/" + p.id + ".png" },
                         { "url", site() + "/product/" + p.title.toLowerCase().replaceCharacter (' ', '-') + "/" },
                         { "short_description", p.shortDescription }, { "long_description", p.longDescription },
                         { "publisher_name", p.publisher }, { "publisher_id", 7 },
                         { "release_date", p.releaseSeconds }, { "version", p.version },
                         { "for_patrons_only", p.forPatronsOnly } });
    }

    const Product* findProduct (const juce::String& id) const
    {
        for (auto& p : products)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // The product with its cover and archive made (a generated one's are
    // made the first time they are needed). Called with `lock` held.
    const Product* findMadeProduct (const juce::String& id)
    {
        auto* p = const_cast<Product*> (findProduct (id));
        // An empty archive marks files not made yet. Once made they are kept, because zip entries
        // carry the time they were written: a second build could differ from the sha256 already
        // given out.
        if (p != nullptr && p->generated && p->archive.isEmpty())
            makeFiles (*p);
        return p;
    }

    //==========================================================================
    // The built-in routes. Called with `lock` held.
    void answer (const httplib::Request& req, httplib::Response& res)
    {
        // The routes are tried in order and each returns once it has answered; what falls through
        // them all gets the 404 at the end. This includes a cover whose kind is missing.
        const juce::String path (req.path);
        const bool post = req.method == "POST";
        bool expired = false;
        const auto token = bearer (req);
        const auto email = accountOf (token, expired);

        if (post && path == "/store/api/auth/login")
        {
            auto it = accounts.find (param (req, "email").trim().toLowerCase());
            // An unknown e-mail and a wrong password give the same 401. The lookup is tested first
            // because the salt can only be read from an account that exists.
            if (it == accounts.end() || hashPassword (param (req, "password"), it->second.salt) != it->second.passwordHash)
                return send (res, 401, messageBody ("Invalid credentials."));
            return send (res, 200, tokenAnswer (it->first));
        }

        if (post && path == "/store/api/auth/register")
        {
            // errorsVar shares ownership of the object, so it is freed on every path out, while
            // the bare pointer is kept for setting properties. All fields are checked before
            // answering, so one 422 can report several at once.
            auto* errors = new juce::DynamicObject();
            juce::var errorsVar (errors);
            const auto address = param (req, "email").trim().toLowerCase();
            auto add = [errors] (const char* field, const juce::String& text)
            {
                auto list = errors->getProperty (field);
                if (! list.isArray())
                    list = juce::Array<juce::var>();
                list.append (text);
                errors->setProperty (field, list);
            };
            if (! address.containsChar ('@') || address.startsWithChar ('@') || address.endsWithChar ('@'))
                add ("email", "The email must be a valid email address.");
            else if (accounts.count (address) > 0)
                add ("email", "The email has already been taken.");
            if (param (req, "password").length() < 8)
                add ("password", "The password must be at least 8 characters.");
            if (param (req, "first_name").trim().isEmpty())
                add ("first_name", "The first name field is required.");
            if (param (req, "last_name").trim().isEmpty())
                add ("last_name", "The last name field is required.");

            if (! errors->getProperties().isEmpty())
                return send (res, 422, json (object ({ { "message", "The given data was invalid." }, { "errors", errorsVar } })));

            addAccountLocked (address, param (req, "password"), param (req, "first_name"), param (req, "last_name"));
            return send (res, 200, tokenAnswer (address));
        }

        if (post && path == "/store/api/auth/refresh")
        {
            if (blacklisted.count (token) > 0)
                return send (res, 500, messageBody ("The token has been blacklisted"));
            auto it = tokens.find (token);
            if (token.isEmpty() || it == tokens.end())
                return send (res, 401, messageBody ("Unauthenticated."));
            // Copied before the erase, which invalidates the iterator. Expiry is not looked at
            // here, so a token past it can still be traded for a new one, once.
            const auto owner = it->second.email;
            tokens.erase (it);
            blacklisted.insert (token);
            return send (res, 200, tokenAnswer (owner));
        }

        if (post && path == "/store/api/auth/autologin-code")
        {
            if (email.isEmpty())
                return send (res, 401, messageBody ("Unauthenticated."));
            const auto code = randomHex (16);
            // Good for 60000 ms, the same 60 seconds the answer announces; autoLogin uses the code
            // up.
            codes[code] = { email, nowMs() + 60000 };
            return send (res, 200, json (object ({ { "code", code }, { "expires_in", 60 } })));
        }

        if (post && path == "/store/api/push-notifications/save-token")
        {
            if (! requestKeyValid (param (req, "k")))
                return send (res, 403, messageBody ("Invalid request key."));
            if (param (req, "token").isEmpty())
                return send (res, 422, messageBody ("The token field is required."));
            deviceTokens.addIfNotAlreadyThere (param (req, "token"));
            return send (res, 200, messageBody ("Saved."));
        }

        if (! post && path == "/store/product_catalog.json")
        {
            // Only a token known to be expired is refused. An absent, unknown or blacklisted one
            // still gets the list, with the login header set to false.
            if (expired)
                return send (res, 401, messageBody ("Token has expired."));
            juce::Array<juce::var> list;
            for (auto& p : products)
                list.add (productJson (p, email));
            res.set_header ("X-User-Logged-In", email.isNotEmpty() ? "true" : "false");
            return send (res, 200, json (list));
        }

        if (! post && path == "/store/api/products/purchased")
        {
            // Stricter than the catalogue, as a token must be present. An unknown one is still
            // answered with 200, an empty list and the header at false.
            if (expired || token.isEmpty())
                return send (res, 401, messageBody ("Unauthenticated."));
            juce::Array<juce::var> ids;
            bool patron = false;
            if (auto it = accounts.find (email); it != accounts.end())
            {
                for (auto& id : it->second.purchases)
                    ids.add (id);
                patron = it->second.isPatron;
            }
            res.set_header ("X-User-Logged-In", email.isNotEmpty() ? "true" : "false");
            return send (res, 200, json (object ({ { "is_patron", patron }, { "purchases", ids } })));
        }

        if (! post && path.startsWith ("/store/api/products/") && path.endsWith ("/download-url"))
        {
            const auto id = path.fromFirstOccurrenceOf ("/store/api/products/", false, false).upToFirstOccurrenceOf ("/", false, false);
            if (! requestKeyValid (param (req, "k")))
                return send (res, 403, messageBody ("Invalid request key."));
            const auto* product = findMadeProduct (id);
            if (product == nullptr)
                return send (res, 404, messageBody ("No such product."));
            auto it = accounts.find (email);
            // Patron standing opens only products marked for patrons; a paid product such as 102
            // still has to be among the purchases. The free flag lets a request through even
            // without a token.
            const bool owned = it != accounts.end() && (it->second.purchases.contains (id) || (product->forPatronsOnly && it->second.isPatron));
            if (! product->free && ! owned)
                return send (res, 403, messageBody ("This product has not been purchased."));
            return send (res, 200, json (object ({ { "url", store() + "/downloads/" + id + ".zip" },
                                                   { "sha256", juce::SHA256 (product->archive).toHexString() } })));
        }

        if (! post && path.startsWith ("/store/covers/") && path.endsWith (".png"))
            if (const auto* product = findMadeProduct (path.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (".", false, false));
                product != nullptr && product->coverKind != Product::Cover::missing)
            {
                res.status = 200;
                res.set_content ((const char*) product->cover.getData(), product->cover.getSize(), "image/png");
                return;
            }

        if (! post && path.startsWith ("/store/downloads/") && path.endsWith (".zip"))
            if (const auto* product = findMadeProduct (path.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (".", false, false)))
            {
                res.status = 200;
                // The bytes are copied into the answer before the version changes below, since
                // that replaces the archive. The first download of 105 thus delivers 1.2.0,
                // matching the sha256 given for it, and the next download-url answer describes the
                // 1.3.0 archive.
                res.set_content ((const char*) product->archive.getData(), product->archive.getSize(), "application/zip");
                // The demo's update: a new release once the first one is out.
                if (product->id == "105" && product->version == "1.2.0")
                    setVersionLocked ("105", "1.3.0");
                return;
            }

        if (! post && path == "/ombrellophone-versions.json")
            return send (res, 200, json (object ({ { "tag_name", options.latestVersion },
                                                   { "body", "Ombrellophone " + options.latestVersion + " is available." } })));

        // Tested before the plain page for / further down, whose path is the same; in the other
        // order that page would answer sign-in links.
        if (! post && path == "/" && req.has_param ("rest_route"))
            return autoLogin (req, res);

        if (! post && path == "/product/ombrellophone-plugin/")
            return send (res, 200, page ("Ombrellophone", "<p>A sample-playback instrument.</p>"), "text/html; charset=utf-8");

        if (! post && path.startsWith ("/my-account/"))
        {
            const auto cookie = juce::String (req.get_header_value ("Cookie"));
            const auto session = cookie.fromFirstOccurrenceOf ("ob_session=", false, false).upToFirstOccurrenceOf (";", false, false);
            auto it = sessions.find (session);
            const auto who = session.isNotEmpty() && it != sessions.end() ? it->second.email : juce::String();
            return send (res, 200, page ("My account", who.isNotEmpty() ? "<p>Signed in as " + escapeHtml (who) + "</p>"
                                                                        : juce::String ("<p>Please sign in.</p>")),
                         "text/html; charset=utf-8");
        }

        if (! post && path == "/")
            return send (res, 200, page ("Ombrellophone", "<p>The store of our own.</p>"), "text/html; charset=utf-8");

        send (res, 404, messageBody ("Not found."));
    }

    // "/?rest_route=/simple-jwt-login/v1/autologin&redirectUrl=...&code=...":
    // a single-use code turns into a site session and a redirect on the site.
    void autoLogin (const httplib::Request& req, httplib::Response& res)
    {
        if (param (req, "rest_route") != "/simple-jwt-login/v1/autologin")
            return send (res, 404, messageBody ("Not found."));
        if (req.has_param ("JWT"))
            return send (res, 400, page ("Sign-in refused", "<p>Sign-in links carry a code, not a token.</p>"), "text/html; charset=utf-8");

        auto it = codes.find (param (req, "code"));
        if (param (req, "code").isEmpty() || it == codes.end() || it->second.expiresAt < nowMs())
        {
            if (it != codes.end())
                codes.erase (it);
            return send (res, 403, page ("Sign-in link expired", "<p>This sign-in link has expired.</p>"), "text/html; charset=utf-8");
        }

        const auto email = it->second.email;
        // Erased before anything is answered, so opening the same link again is refused.
        codes.erase (it);

        const auto session = randomHex (16);
        sessions[session] = { email, nowMs() + 3600000 };

        auto target = param (req, "redirectUrl").replace ("{{site_url}}", site());
        // A target outside the site falls back to its front page. The slash in the test matters:
        // without it, a service on port 808 would accept a target on port 8080, whose text starts
        // the same way.
        if (! target.startsWith (site() + "/"))
            target = site() + "/";
        res.status = 302;
        res.set_header ("Location", target.toStdString());
        res.set_header ("Set-Cookie", ("ob_session=" + session + "; Path=/; Secure; HttpOnly; SameSite=Lax").toStdString());
        res.set_content ("", "text/plain");
    }

    // Called with lock held. The archive is rebuilt because its OBLibraryInfo.xml carries the
    // version. An unknown id gives false.
    bool setVersionLocked (const juce::String& id, const juce::String& version)
    {
        for (auto& p : products)
            if (p.id == id)
            {
                p.version = version;
                p.archive = makeArchive (p);
                return true;
            }
        return false;
    }

    // Called with lock held. Each account gets its own salt, so equal passwords give different
    // hashes. An existing account under the same e-mail is replaced whole, purchases and patron
    // standing included.
    void addAccountLocked (const juce::String& email, const juce::String& password,
                           const juce::String& firstName, const juce::String& lastName)
    {
        Account a;
        a.salt = randomHex (16);
        a.passwordHash = hashPassword (password, a.salt);
        a.firstName = firstName;
        a.lastName = lastName;
        accounts[email.trim().toLowerCase()] = a;
    }

    //==========================================================================
    void handle (const httplib::Request& req, httplib::Response& res)
    {
        // A unique_lock, because the waits below must let go of the mutex while they last; other
        // requests are handled meanwhile.
        std::unique_lock<std::mutex> l (lock);
        // Recorded before any waiting, so getRequests shows a stalled or held request that has not
        // been answered yet.
        requests.push_back (record (req));

        // The key leaves out the query, so one script serves a path whatever its parameters are. A
        // used-up script leaves an empty list behind, hence the second test below.
        auto it = scripts.find (juce::String::fromUTF8 (req.method.c_str()) + " " + juce::String::fromUTF8 (req.path.c_str()));
        if (it == scripts.end() || it->second.empty())
        {
            // wait_for returns the predicate's value: false when the delay has simply run out,
            // true when the service is stopping, which answers 503.
            if (options.requestDelayMs > 0
                && stalled.wait_for (l, std::chrono::milliseconds (options.requestDelayMs), [this] { return stopping; }))
            {
                res.status = 503;
                return;
            }
            answer (req, res);
            if (options.trickleBytesPerSecond > 0)
                trickle (res);
            return;
        }

        // A copy, because the lock is let go during the waits and the scripts may be changed or
        // cleared meanwhile. An answer with times 2 is used twice: the first request lowers the
        // stored count to 1, the second to 0 and removes it. With times 0 or less it stays at the
        // front until the scripts are cleared.
        auto scripted = it->second.front();
        if (scripted.times > 0 && --it->second.front().times == 0)
            it->second.erase (it->second.begin());

        // The scripted status and body go unused here: the wait ends with the service stopping or
        // after five minutes, both with 503.
        if (scripted.stall)
        {
            stalled.wait_for (l, std::chrono::minutes (5), [this] { return stopping; });
            res.status = 503;
            return;
        }
        // After a release, a stop or five minutes the request goes on to its scripted answer, with
        // delayMs still to come.
        if (scripted.hold.isNotEmpty())
            stalled.wait_for (l, std::chrono::minutes (5), [&] { return stopping || released.count (scripted.hold) > 0; });
        if (scripted.delayMs > 0)
            stalled.wait_for (l, std::chrono::milliseconds (scripted.delayMs), [this] { return stopping; });

        res.status = scripted.status;
        for (auto& k : scripted.headers.getAllKeys())
            res.set_header (k.toStdString(), scripted.headers[k].toStdString());

        if (scripted.drop)
        {
            // Announces a body and closes the connection before any of it.
            res.set_content_provider (1024, "application/json",
                                      [] (size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (scripted.dribbleMs > 0)
        {
            // The provider runs once the handler has returned, outside the lock.
            auto bytes = std::make_shared<std::string> (scripted.body.toStdString());
            // The provider is called again until all bytes are out, one byte after each pause: 20
            // bytes at 50 ms take about a second. bytes is shared and the pause captured by value
            // because scripted is gone by then. Returning false ends the transfer, so stop need
            // not wait for a slow body.
            res.set_content_provider (bytes->size(), "application/json",
                                      [this, bytes, pause = scripted.dribbleMs] (size_t offset, size_t, httplib::DataSink& sink)
            {
                {
                    std::unique_lock<std::mutex> wait (lock);
                    if (stalled.wait_for (wait, std::chrono::milliseconds (pause), [this] { return stopping; }))
                        return false;
                }
                return sink.write (bytes->data() + offset, 1);
            });
            return;
        }
        if (! scripted.data.isEmpty())
            res.set_content ((const char*) scripted.data.getData(), scripted.data.getSize(), "application/zip");
        else
            res.set_content (scripted.body.toStdString(), "application/json");
    }

    // Sends the answer's body at the trickle rate: a tenth of a second's
    // share at a time, the service's lock not held between them.
    void trickle (httplib::Response& res)
    {
        if (res.body.empty())
            return;
        auto bytes = std::make_shared<std::string> (std::move (res.body));
        res.body.clear();
        const auto type = res.get_header_value ("Content-Type");
        // Response headers may hold the same name twice, and set_content_provider adds the type
        // itself, so the old entry goes first, after type has been read from it.
        res.headers.erase ("Content-Type");
        // At 50000 bytes a second each share is 5000. Rates below 10 would round down to 0 and
        // never finish, so a share is at least 1 byte.
        const auto share = (size_t) juce::jmax (1, options.trickleBytesPerSecond / 10);
        res.set_content_provider (bytes->size(), type,
                                  [this, bytes, share] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            {
                std::unique_lock<std::mutex> wait (lock);
                if (stalled.wait_for (wait, std::chrono::milliseconds (100), [this] { return stopping; }))
                    return false;
            }
            return sink.write (bytes->data() + offset, juce::jmin (share, length));
        });
    }

    //==========================================================================
    void makeProducts()
    {
        // Seconds since the epoch, not the member of the same name that holds the hold names. The
        // fixed products step on from it by 86400 seconds, one day each.
        const juce::int64 released = 1700000000;
        products = {
            { "101", "Rain Piano", "$0.00", "A felt piano recorded in the rain.", "A soft upright piano with its felt down.", "Quorvane", "1.2.0", released, true, false, {}, {} },
            { "102", "Glass Strings", "$19.00", "Bowed glass and strings.", "Long bowed textures for slow music.", "Quorvane", "2.0.1", released + 86400, false, false, {}, {} },
            { "103", "Patron Pads", "$0.00", "Pads for patrons.", "Evolving pads made for the patrons of the store.", "Quorvane", "1.0.0", released + 172800, false, true, {}, {} },
            { "104", "Iron Bells", "$9.00", "Struck iron and steel.", "Bells, plates and pipes struck with soft mallets.", "Quorvane", "1.0.3", released + 259200, false, false, {}, {} },
            { "105", "Tape Choir", "$0.00", "A choir on old tape.", "Voices bounced to a worn cassette.", "Quorvane", "1.2.0", released + 345600, true, false, {}, {} },
        };
        // Only these few are made at once; generated products leave it to findMadeProduct, so a
        // large catalogue does not hold up start.
        for (auto& p : products)
            makeFiles (p);

        // The large catalogue: titles and descriptions of every length, a
        // few publishers, prices free and paid, a release a day.
        const char* const words[] = { "Rain", "Glass", "Iron", "Tape", "Felt", "Copper", "Velvet", "Dust", "Harbour",
                                      "Lantern", "Moss", "Quarry", "Ember", "Thistle", "Cinder", "Orchard" };
        const char* const kinds[] = { "Piano", "Strings", "Pads", "Bells", "Choir", "Drums", "Harp", "Organ", "Flutes", "Kalimba" };
        const char* const publishers[] = { "Quorvane", "Northlight Audio", "Small Hours Sampling", "Gullwing" };
        for (int i = 0; i < options.generatedProducts; ++i)
        {
            Product p;
            p.id = juce::String (1001 + i);
            // The first word steps with i, the second once every 16, and the number keeps titles
            // distinct: i = 18 gives Iron Glass Flutes 19, with id 1019.
            p.title = juce::String (words[i % 16]) + " " + words[(i / 16) % 16] + " " + kinds[i % 10] + " " + juce::String (i + 1);
            p.shortDescription = "Generated product " + juce::String (i + 1) + ".";
            p.longDescription = "A library of the large catalogue.";
            if (i % 7 == 3)
            {
                p.title = "The Exceedingly Long and Carefully Recorded " + p.title + " Collection for Patient Listeners";
                for (int k = 0; k < 40; ++k)
                    p.longDescription << " Every note recorded " << (k + 1) << " times, in a room with a tall ceiling.";
            }
            p.price = i % 3 == 0 ? "$0.00" : "$" + juce::String (5 + i % 40) + ".00";
            p.publisher = publishers[i % 4];
            p.version = "1.0." + juce::String (i % 5);
            // Counts backwards from released, so generated products are all older than the fixed
            // ones.
            p.releaseSeconds = released - (juce::int64) (i + 1) * 86400;
            p.free = i % 3 == 0;
            // The first test wins where both hold, as at i = 83, which gets notAPicture.
            p.coverKind = i % 13 == 5 ? Product::Cover::notAPicture
                        : i % 19 == 7 ? Product::Cover::missing : Product::Cover::picture;
            p.generated = true;
            products.push_back (std::move (p));
        }
    }

    static void makeFiles (Product& p)
    {
        if (p.coverKind == Product::Cover::notAPicture)
            p.cover.replaceAll ("GIF89a but not really a picture", 32);
        else
            p.cover = makeCover (p);
        p.archive = makeArchive (p);
    }

    static juce::MemoryBlock makeCover (const Product& p)
    {
        // The id picks one of seven hues: 101 % 7 = 3 gives about 0.43.
        const auto hue = (float) (p.id.getIntValue() % 7) / 7.0f;
        juce::Image image (juce::Image::RGB, 200, 200, true);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.5f, 0.8f, 1.0f), 0.0f, 0.0f,
                                                     juce::Colour::fromHSV (hue, 0.7f, 0.3f, 1.0f), 200.0f, 200.0f, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.drawEllipse (50.0f, 50.0f, 100.0f, 100.0f, 6.0f);
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock makeArchive (const Product& p)
    {
        const auto folder = p.title;
        // The builder takes ownership of the streams added to it, and true makes each stream copy
        // its data, so the strings and blocks they were made from may go before writeToStream.
        juce::ZipFile::Builder builder;

        juce::XmlElement info ("OmbrellophoneLibraryInfo");
        info.setAttribute ("name", p.title);
        info.setAttribute ("productId", p.id);
        info.setAttribute ("coverArt", "cover.png");
        info.setAttribute ("version", p.version);
        builder.addEntry (new juce::MemoryInputStream (info.toString().toRawUTF8(), info.toString().getNumBytesAsUTF8(), true),
                          9, folder + "/OBLibraryInfo.xml", juce::Time::getCurrentTime());

        const juce::String preset = "<Ombrellophone><groups><group><sample path=\"Samples/tone.wav\" rootNote=\"69\" "
                                    "loNote=\"0\" hiNote=\"127\"/></group></groups></Ombrellophone>";
        builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true),
                          9, folder + "/" + p.title + ".obpreset", juce::Time::getCurrentTime());

        builder.addEntry (new juce::MemoryInputStream (p.cover, true), 0, folder + "/cover.png", juce::Time::getCurrentTime());

        // Half a second of a 440 Hz sine.
        juce::MemoryBlock wav;
        {
            // The writer owns the stream once it has been created, and only a failed creation
            // leaves it to be deleted by hand. Both must be gone before wav is used: closing the
            // writer completes the WAV header, and closing the stream trims wav to size.
            auto* stream = new juce::MemoryOutputStream (wav, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
            {
                juce::AudioBuffer<float> tone (1, 22050);
                for (int i = 0; i < tone.getNumSamples(); ++i)
                    tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));
                writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
            }
            else
            {
                delete stream;
            }
        }
        builder.addEntry (new juce::MemoryInputStream (wav, true), 9, folder + "/Samples/tone.wav", juce::Time::getCurrentTime());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }
};

//==============================================================================
OBStoreService::OBStoreService() : OBStoreService (Options()) {}

OBStoreService::OBStoreService (Options o) : impl (std::make_unique<Impl>())
{
    impl->options = std::move (o);
}

OBStoreService::~OBStoreService() { stop(); }

bool OBStoreService::start (juce::String& error)
{
    if (impl->server != nullptr)
        return true;

    if (! impl->certificate.make (error))
        return false;

    auto folder = impl->options.folder;
    // Only a folder made here is kept in ownFolder, and only that one is deleted by stop; a folder
    // from the options is left in place.
    if (folder == juce::File())
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ob-store-service", "", false);
        impl->ownFolder = folder;
    }
    if (! folder.createDirectory())
    {
        error = "Unable to make the folder " + folder.getFullPathName();
        return false;
    }
    impl->certificateFile = folder.getChildFile ("store-service-certificate.pem");
    if (! impl->certificate.writePem (impl->certificateFile))
    {
        error = "Unable to write " + impl->certificateFile.getFullPathName();
        return false;
    }

    impl->server = std::make_unique<httplib::SSLServer> (impl->certificate.cert, impl->certificate.key);
    if (! impl->server->is_valid())
    {
        error = "The TLS server could not be set up";
        impl->server.reset();
        return false;
    }

    auto handler = [this] (const httplib::Request& req, httplib::Response& res) { impl->handle (req, res); };
    impl->server->Get (".*", handler);
    impl->server->Post (".*", handler);
    impl->server->set_read_timeout (5, 0);
    impl->server->set_write_timeout (5, 0);
    impl->server->set_payload_max_length (1 << 20);
    // The library's default also sets SO_REUSEPORT, which lets a second
    // service bind a port one already listens on (and share its requests)
    // instead of being refused: only the address is reused here.
    impl->server->set_socket_options ([] (socket_t sock)
    {
        int yes = 1;
        ::setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*> (&yes), sizeof (yes));
    });

    {
        std::lock_guard<std::mutex> l (impl->lock);
        impl->stopping = false;
        if (impl->products.empty())
            impl->makeProducts();
    }

    // bind_to_port only says whether it worked, while bind_to_any_port returns the port chosen or
    // a negative number; both end up in port, with 0 or less meaning failure. Binding comes before
    // the thread starts, so getPort and the URLs are ready when start returns.
    impl->port = impl->options.port > 0
               ? (impl->server->bind_to_port ("127.0.0.1", impl->options.port) ? impl->options.port : -1)
               : impl->server->bind_to_any_port ("127.0.0.1");
    if (impl->port <= 0)
    {
        error = "Unable to listen on 127.0.0.1"
                + (impl->options.port > 0 ? ":" + juce::String (impl->options.port) + " (is the port in use?)" : juce::String());
        impl->server.reset();
        return false;
    }

    // Set before the thread exists. Set inside it, the loop below could see false and let start
    // return before the thread had begun.
    impl->listening = true;
    impl->listener = std::thread ([this]
    {
        impl->server->listen_after_bind();
        impl->listening = false;
    });

    // The server's stop only takes effect once its accept loop runs (a stop
    // before that is lost, and the loop then waits for ever): the service is
    // running when start returns.
    for (int i = 0; i < 5000 && impl->listening && ! impl->server->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return true;
}

void OBStoreService::stop()
{
    if (impl->server == nullptr)
        return;

    {
        // Without the lock, a waiter could test stopping, miss the change and fall asleep just
        // after the notify, which would then be lost on it.
        std::lock_guard<std::mutex> l (impl->lock);
        impl->stopping = true;
    }
    // Waiting handlers are woken before the server is told to stop, because its loop ends only
    // after the running requests are done. The lock must be free again by now, as they need it to
    // return.
    impl->stalled.notify_all();
    // Repeated until the accept loop has ended: a stop that came before the
    // loop started running does nothing.
    while (impl->listening)
    {
        impl->server->stop();
        if (impl->listening)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (impl->listener.joinable())
        impl->listener.join();
    impl->server.reset();

    if (impl->ownFolder != juce::File())
        impl->ownFolder.deleteRecursively();
}

bool OBStoreService::isRunning() const { return impl->server != nullptr && impl->server->is_running(); }
int OBStoreService::getPort() const { return impl->port; }
juce::String OBStoreService::getSiteUrl() const { return impl->site(); }
juce::String OBStoreService::getStoreUrl() const { return impl->store(); }
juce::File OBStoreService::getCertificateFile() const { return impl->certificateFile; }

// Answers for one method and path are played in the order added. The method is matched as written,
// so GET and POST must be in capitals. An answer with times 0 or less holds back those behind it
// until clearScripts.
void OBStoreService::script (const juce::String& method, const juce::String& path, const Answer& answer)
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->scripts[method + " " + path].push_back (answer);
}

void OBStoreService::clearScripts()
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->scripts.clear();
}

std::vector<OBStoreService::Recorded> OBStoreService::getRequests() const
{
    std::lock_guard<std::mutex> l (impl->lock);
    return impl->requests;
}

void OBStoreService::clearRequests()
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->requests.clear();
}

// Lets go requests held under this name, now and later. The lock is dropped before the notify so
// that woken handlers can take it at once.
void OBStoreService::release (const juce::String& hold)
{
    {
        std::lock_guard<std::mutex> l (impl->lock);
        impl->released.insert (hold);
    }
    impl->stalled.notify_all();
}

void OBStoreService::addAccount (const juce::String& email, const juce::String& password,
                                 const juce::String& firstName, const juce::String& lastName)
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->addAccountLocked (email, password, firstName, lastName);
}

// The e-mail need not have an account: the token is then valid, but the purchases come back empty.
juce::String OBStoreService::issueToken (const juce::String& email, int lifetimeSeconds)
{
    std::lock_guard<std::mutex> l (impl->lock);
    return impl->issue (email.trim().toLowerCase(), lifetimeSeconds);
}

// Replaces the list rather than adding to it. An unknown e-mail gets an account here without a
// password hash, and since a computed hash is 64 characters long, no password matches it at login.
void OBStoreService::setPurchases (const juce::String& email, const juce::StringArray& ids, bool isPatron)
{
    std::lock_guard<std::mutex> l (impl->lock);
    auto& account = impl->accounts[email.trim().toLowerCase()];
    account.purchases = ids;
    account.isPatron = isPatron;
}

bool OBStoreService::isTokenValid (const juce::String& token) const
{
    std::lock_guard<std::mutex> l (impl->lock);
    bool expired = false;
    return impl->accountOf (token, expired).isNotEmpty();
}

juce::StringArray OBStoreService::getDeviceTokens() const
{
    std::lock_guard<std::mutex> l (impl->lock);
    return impl->deviceTokens;
}

// The division drops the remainder, so a key stays the same for a whole hour: 7200000 to 10799999
// ms all give hour 2, and the text hashed is the key followed by ":2". requestKeyValid builds both
// its keys here, so a client has to use this same form.
juce::String OBStoreService::requestKeyFor (const juce::String& key, juce::int64 millisecondsSinceEpoch)
{
    const auto hour = millisecondsSinceEpoch / 3600000;
    return juce::MD5 ((key + ":" + juce::String (hour)).toUTF8()).toHexString();
}

bool OBStoreService::setProductVersion (const juce::String& productId, const juce::String& version)
{
    std::lock_guard<std::mutex> l (impl->lock);
    return impl->setVersionLocked (productId, version);
}

juce::String OBStoreService::getProductVersion (const juce::String& productId) const
{
    std::lock_guard<std::mutex> l (impl->lock);
    const auto* p = impl->findProduct (productId);
    return p != nullptr ? p->version : juce::String();
}

// Builds a generated product's files if they have not been asked for yet, so the caller gets the
// same bytes that a download would send. An unknown id gives an empty block.
juce::MemoryBlock OBStoreService::getProductArchive (const juce::String& productId) const
{
    std::lock_guard<std::mutex> l (impl->lock);
    const auto* p = impl->findMadeProduct (productId);
    return p != nullptr ? p->archive : juce::MemoryBlock();
}
