/*
 * Drives the store client through catalogue answers, purchases answers, the cache file and the
 * products table, and compares the resulting product list as one line of text. Some tests hand
 * JSON straight to the merge and response methods; others script answers in a local store service
 * and look at the requests it received. Work queued by a call ends only after settle() or
 * waitUntilIdle(), so results are read after those. A second OBAudioProcessor plays another
 * instance or a restart, because it shares the app data folder with the first. Several case tables
 * call nextCase() first, so that one row's products, events and requests do not reach the next.
 */
#include "store/OBStoreCatalogTestSupport.h"
#include "store/OBLockFile.h"
#include "support/OBFileSizeLimit.h"

using namespace obtest;

namespace
{
    // Adds nothing to CatalogFixture; the type exists because TEST_F takes the suite's name from
    // it.
    struct StoreCatalog : public CatalogFixture {};

    // One id is a number and the other a text on purpose: both must end up as text, so that later
    // answers may use either form. Only product 2 starts as bought, which lets a test see a
    // purchases answer both set and clear the flag.
    constexpr const char* twoProducts = R"([{"id":1,"title":"One","price":"$1.00","version":"1.0.0"},
                                            {"id":"2","title":"Two","price":"$2.00","purchased":true,"version":"2.0.0"}])";
}

// In the expected text a product reads as id, title, price, "bought" if owned, version, "patrons"
// if for patrons only, and "@" with the release date in milliseconds. A "-" is a missing title or
// price, and 0.0.0 a version that is not known.
TEST_F (StoreCatalog, MergePruneAndPurchasesChangeTheListAsTheAnswersSay)
{
    // A null pointer in merged, pruned or purchases leaves that step out, so each row tests one
    // operation on top of the two starting products.
    struct Case { const char* name; const char* merged; const char* pruned; const char* purchases; const char* list; };
    const Case cases[] = {
        { "only id and price changes the price", R"([{"id":"1","price":"$9.50"}])", nullptr, nullptr,
          "1 One $9.50 1.0.0 | 2 Two $2.00 bought 2.0.0" },
        { "a new product with only id and price", R"([{"id":"3","price":"$3.00"}])", nullptr, nullptr,
          "1 One $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0 | 3 - $3.00 0.0.0" },
        { "dates in seconds, short and empty versions, flags",
          R"([{"id":"1","release_date":1700000000,"version":"2.1","for_patrons_only":true},{"id":"2","version":""}])", nullptr, nullptr,
          "1 One $1.00 2.1.0 patrons @1700000000000 | 2 Two $2.00 bought 0.0.0" },
        { "elements that are no objects are skipped", R"([7,"x",[{"id":"1"}],{"id":"1","title":"Uno"}])", nullptr, nullptr,
          "1 Uno $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0" },
        { "prune keeps listed ids in order", nullptr, R"([{"id":"2"},5,{"id":1}])", nullptr,
          "1 One $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0" },
        { "prune drops the rest", nullptr, R"([{"id":"2"},"1"])", nullptr, "2 Two $2.00 bought 2.0.0" },
        { "purchases reset and set the flags", nullptr, nullptr, R"(["1"])", "1 One $1.00 bought 1.0.0 | 2 Two $2.00 2.0.0" },
        { "an owned id that no product has is appended", nullptr, nullptr, R"([9])",
          "1 One $1.00 1.0.0 | 2 Two $2.00 2.0.0 | 9 - - bought 0.0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        // The base list goes in through the same merge that is tested. A second merge then changes
        // only the fields an element carries: {"id":"1","price":"$9.50"} turns $1.00 into $9.50
        // and leaves "One" and 1.0.0.
        client().mergeCatalogProducts (array (twoProducts));
        if (c.merged != nullptr)   client().mergeCatalogProducts (array (c.merged));
        // Pruning takes only ids from the array. An element that is no object names no product, so
        // the bare "1" in the last prune row does not save product 1.
        if (c.pruned != nullptr)   client().removeProductsNotInCatalog (array (c.pruned));
        // The purchases array is the whole truth about ownership: ["1"] sets product 1 and also
        // clears product 2, which the catalogue had marked as bought.
        if (c.purchases != nullptr) client().applyPurchases (array (c.purchases));
        EXPECT_EQ (productList(), juce::String (c.list));
    }
}

// A merge has to update every entry with a matching id, not stop at the first, while a lookup
// returns the entry that comes first in the list.
TEST_F (StoreCatalog, DuplicateIdsBothTakeTheMergeAndTheLookupFindsTheFirst)
{
    client().mergeCatalogProducts (array (R"([{"id":"4","title":"A"}])"));
    // Marks only the first entry as bought. The flag later tells the two entries apart, since the
    // merge gives both the same title and price.
    client().applyPurchases (array (R"(["4"])"));
    auto first = client().getProductById ("4");
    // Merging an empty array is a no-op: the product survives it, as the two entries expected
    // below show.
    client().mergeCatalogProducts ({});
    // A second product of the same id (the purchases of a product the list held twice).
    auto second = OBStoreProduct::fromJson (juce::JSON::parse (R"({"id":"4","title":"B"})"));
    // Appends behind the client's back, because a merge would find id 4 in the list and update
    // that entry instead of adding another. The cast is needed as getProducts() gives read-only
    // access.
    const_cast<juce::Array<std::shared_ptr<OBStoreProduct>>&> (client().getProducts()).add (second);

    client().mergeCatalogProducts (array (R"([{"id":"4","title":"C","price":"$4.00"}])"));
    EXPECT_EQ (productList(), "4 C $4.00 bought 0.0.0 | 4 C $4.00 0.0.0");
    // Compares pointers, so it also shows that the merge changed the product in place and a
    // caller's older shared_ptr still refers to the listed one.
    EXPECT_EQ (client().getProductById ("4"), first);
    EXPECT_EQ (client().getProductById ("04"), nullptr) << "ids compare as text";
}

TEST_F (StoreCatalog, TheCacheMarksPurchasesKeepsThePatronFlagWhenAbsentAndDatesTheFetch)
{
    client().mergeCatalogProducts (array (twoProducts));
    client().applyPurchases (array (R"(["1"])"));
    // Accepting a purchases answer sets the patron flag and writes the cache, which is read back
    // from disk below.
    client().handlePurchasesResponse (true, 200, R"({"is_patron":true,"purchases":["1"]})", {}, {});
    ASSERT_TRUE (client().isUserPatron());
    const auto cache = getAppDataFolder().getChildFile (OBOnlineManager::catalogFileName);
    ASSERT_TRUE (cache.existsAsFile());
    // Both sides are parsed and printed again, so spacing does not matter, but the order of the
    // properties still does. The cache holds only ids and purchase flags, no titles or prices.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (cache)),
               juce::JSON::toString (juce::JSON::parse (R"({"products":[{"id":"1","purchased":true},{"id":"2","purchased":false}],"is_patron":true})")));

    // patronBefore and patronAfter differ only where the cache states is_patron itself; a cache
    // without it must not turn a patron into a non-patron.
    struct Case { const char* name; const char* cache; bool patronBefore; const char* list; bool patronAfter; };
    const Case cases[] = {
        { "no is_patron keeps the flag", R"({"products":[{"id":"2","purchased":true}]})", true,
          "1 One $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0", true },
        { "an unknown id becomes a product", R"({"products":[{"id":"7","purchased":true}],"is_patron":false})", true,
          "1 One $1.00 1.0.0 | 2 Two $2.00 2.0.0 | 7 - - bought 0.0.0", false },
        { "not an object merges nothing", R"([{"id":"7"}])", false, "1 One $1.00 1.0.0 | 2 Two $2.00 2.0.0", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        client().mergeCatalogProducts (array (twoProducts));
        // Clears the flag that twoProducts gives product 2, so any "bought" in the expected list
        // can only come from the cache.
        client().applyPurchases ({});
        if (c.patronBefore)
            client().handlePurchasesResponse (true, 200, R"({"is_patron":true,"purchases":[]})", {}, {});
        // Has to follow the purchases answer above, since that answer writes the cache as well and
        // would replace this text.
        ASSERT_TRUE (cache.replaceWithText (c.cache));
        // Has to follow the write, which dates the file to the present. The fetch time is taken
        // from this modification time, not from anything inside the JSON.
        ASSERT_TRUE (cache.setLastModificationTime (juce::Time (1700000000000)));
        client().loadCatalogCache();
        EXPECT_EQ (productList(), juce::String (c.list));
        EXPECT_EQ (client().isUserPatron(), c.patronAfter);
        // Holds for the third row too: a cache whose content is refused still dates the last
        // fetch.
        EXPECT_EQ (client().getLastCatalogFetchTime(), (juce::int64) 1700000000000);
    }
}

// An empty array is a valid answer, yet it is not taken as "the store has no products". Treating
// it so would prune the whole list and, with the rows, the downloaded versions.
TEST_F (StoreCatalog, AnEmptyCatalogueChangesNothingAndKeepsTheDownloadedVersions)
{
    client().mergeCatalogProducts (array (twoProducts));
    // Stands for an installed 1.5.0. Saving copies it into the row as downloadedVersion, which is
    // the value at risk in this test.
    client().getProductById ("2")->installedVersion = OBVersionNumber (1, 5, 0);
    client().saveProductsToDatabase();
    const auto before = client().getLastCatalogFetchTime();

    client().handleCatalogResponse (true, 200, "[]", {}, {});
    settle();

    EXPECT_EQ (productList(), "1 One $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0");
    EXPECT_EQ (database().getAllProducts().size(), 2);
    EXPECT_EQ (database().getProduct (2).downloadedVersion, OBVersionNumber (1, 5, 0));
    // An empty answer does not count as a fetch, so it does not make the catalogue look fresh.
    EXPECT_EQ (client().getLastCatalogFetchTime(), before);
    EXPECT_TRUE (OBLogger::getInstance()->getLogText().contains ("The store's catalog holds no products"));
    // Neither an update nor an error is announced; the log entry is the only sign of the empty
    // answer.
    EXPECT_TRUE (catalogEvents.events.isEmpty());
}

// A product that one catalogue leaves out loses its products row; when the
// next one lists it again with a newer version, its installed library still
// offers the update (the version comes from the library's own row).
TEST_F (StoreCatalog, AProductBackInTheCatalogueStillOffersItsUpdate)
{
    // Product 2 is offered as 2.0.0 and the library registered below is 1.5.0, so an update is due
    // as long as the installed version is known.
    client().mergeCatalogProducts (array (twoProducts));
    juce::String name ("Two"), id ("2");
    OBVersionNumber installed (1, 5, 0);
    const auto folder = getDefaultSampleLibraryFolder().getChildFile ("Two.obbundle");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_GE (database().addOrUpdateSampleLibrary (folder, name, id, installed), 0);

    // Lists product 1 only, which drops product 2 from the list and its row; the answer after it
    // brings product 2 back with no memory of an installed version.
    client().handleCatalogResponse (true, 200, R"([{"id":1,"title":"One","price":"$1.00","version":"1.0.0"}])", {}, {});
    client().handleCatalogResponse (true, 200, twoProducts, {}, {});
    settle();

    // Looked up only now, because the product dropped by the first answer was replaced by a new
    // object.
    const auto two = client().getProductById ("2");
    ASSERT_NE (two, nullptr);
    EXPECT_EQ (two->installedLibraries.size(), 1);
    EXPECT_EQ (two->installedVersion, installed);
    EXPECT_TRUE (two->isUpdateAvailable());
    // The version found through the library is also written back to the products row, so the two
    // tables agree again.
    EXPECT_EQ (database().getProduct (2).downloadedVersion, installed) << "and the row says so again";

    // A row written meanwhile without the version is mended the same way.
    two->installedVersion = {};
    // Saves the cleared version, which leaves the library's own row as the only place that still
    // knows 1.5.0.
    client().saveProductsToDatabase();
    client().handleCatalogResponse (true, 200, twoProducts, {}, {});
    settle();
    EXPECT_EQ (two->installedVersion, installed);
}

// The table keeps a price as a number, so the conversion is tested alone first, and then the whole
// row is sent through the database and back.
TEST_F (StoreCatalog, TheProductsTableMirrorsTheListWithItsPrices)
{
    // stored is the number kept in the row and readBack the text made from it. The currency does
    // not survive: five euros are stored as 5.0 and come back as "$5.00".
    struct Case { const char* price; float stored; const char* readBack; };
    const Case cases[] = {
        { "$12.99", 12.99f, "$12.99" },
        { "12.99",  12.99f, "$12.99" },   // no currency sign: nothing is dropped
        { "\xe2\x82\xac" "5", 5.0f, "$5.00" },
        { "$0.00",  0.0f,   "$0.00" },
        { "",       0.0f,   "$0.00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.price);
        // The euro sign is three bytes of UTF-8, so the text must be decoded as such; the plain
        // juce::String constructor expects ASCII.
        EXPECT_FLOAT_EQ (OBStoreProduct::priceToNumber (juce::String::fromUTF8 (c.price)), c.stored);
        EXPECT_EQ (OBStoreProduct::priceFromNumber (c.stored), juce::String (c.readBack));
    }

    // Fills every field the row can hold, each with its own value, so that two swapped columns
    // would show. Product 32 is there only to be removed.
    client().mergeCatalogProducts (array (R"([{"id":"31","title":"Full","price":"$12.99","thumbnail":"https://a.test/c.png",
        "url":"https://a.test/p/","short_description":"s","long_description":"l","publisher_name":"P","publisher_id":"77",
        "release_date":1700000000,"version":"1.2.3","for_patrons_only":true,"purchased":true},{"id":"32","title":"Gone"}])"));
    client().getProductById ("31")->installedVersion = OBVersionNumber (1, 0, 0);
    // Writes both rows. Without this first save the later check for a single row would prove
    // nothing about deletion.
    client().saveProductsToDatabase();
    client().removeProductsNotInCatalog (array (R"([{"id":"31"}])"));
    // Pruning changes the list in memory; it takes this second save to remove the row of product
    // 32.
    client().saveProductsToDatabase();
    ASSERT_EQ (database().getAllProducts().size(), 1) << "the row of a product that left the list goes";

    // A second client reads the row back.
    OBAudioProcessor second;
    // With its timer stopped, the second processor does only what the test asks of it.
    second.stopTimer();
    second.getOnlineManager().loadProductsFromDatabase();
    ASSERT_EQ (second.getOnlineManager().getProducts().size(), 1);
    const auto& p = *second.getOnlineManager().getProducts().getFirst();
    EXPECT_EQ (p.id, "31");
    EXPECT_EQ (p.title, "Full");
    EXPECT_EQ (p.price, "$12.99");
    EXPECT_EQ (p.thumbnail, "https://a.test/c.png");
    EXPECT_EQ (p.url, "https://a.test/p/");
    // Joins four short fields into one comparison; the distinct values "s", "l", "P" and "77" show
    // a missing or swapped one.
    EXPECT_EQ (p.shortDescription + p.longDescription + p.publisherName + p.publisherId, "slP77");
    // The catalogue gives seconds and the list keeps milliseconds, so 1700000000 becomes
    // 1700000000000 and must not be multiplied again when the row is read.
    EXPECT_EQ (p.releaseDate, (juce::int64) 1700000000000);
    EXPECT_EQ (p.latestVersion, OBVersionNumber (1, 2, 3));
    EXPECT_EQ (p.installedVersion, OBVersionNumber (1, 0, 0));
    EXPECT_TRUE (p.forPatronsOnly);
    // The catalogue said purchased, yet the row does not carry it: ownership comes back from the
    // cache or a purchases answer.
    EXPECT_FALSE (p.purchased) << "not stored";
}

// A cover's file name is the hash of its address plus an extension taken from it. As the address
// comes from the store's answer, the extension must not be able to carry a path.
TEST_F (StoreCatalog, CoverNamesStayInsideTheImagesFolder)
{
    // The hash covers the whole address, query and fragment included, so two addresses that differ
    // only there get two files.
    const auto hashOf = [] (const char* text) { return juce::String (juce::String (text).hashCode64()); };
    struct Case { const char* address; juce::String name; };
    // The first hash can be checked by hand: JUCE multiplies by 101 and adds each character, so
    // "abc" gives (97 * 101 + 98) * 101 + 99 = 999494. The query, the fragment and a last slash
    // are cut before the extension is taken, and its case is kept. An extension with a slash, a
    // percent sign or a space, or one as long as "toolong", becomes ".img".
    const Case cases[] = {
        { "abc",                                   "999494.abc" },
        { "https://a.test/x/cover.PNG?x=1#top",    hashOf ("https://a.test/x/cover.PNG?x=1#top") + ".PNG" },
        { "https://a.test/x/cover.jpeg/",          hashOf ("https://a.test/x/cover.jpeg/") + ".jpeg" },
        { "https://a.test/x/c.ph/../../../etc",    hashOf ("https://a.test/x/c.ph/../../../etc") + ".img" },
        { "https://a.test/x/c.%2e%2e%2fpasswd",    hashOf ("https://a.test/x/c.%2e%2e%2fpasswd") + ".img" },
        { "https://a.test/x/c.toolong",            hashOf ("https://a.test/x/c.toolong") + ".img" },
        { "https://a.test/x/c.p g",                hashOf ("https://a.test/x/c.p g") + ".img" },
    };
    const auto images = getThumbnailFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto name = OBStoreProduct::getCoverFileName (c.address);
        EXPECT_EQ (name, c.name);
        // Resolves the name as a file would be, which shows that no part of it steps out of the
        // folder.
        EXPECT_EQ (images.getChildFile (name).getParentDirectory(), images);
    }
}

TEST_F (StoreCatalog, StalenessAndLockAgesFollowTheClock)
{
    // The client reads this variable through the lambda below, so assigning to it moves time
    // without any sleeping.
    juce::int64 clock = 1800000000000;
    client().setClock ([&clock] { return clock; });
    client().handleCatalogResponse (true, 200, twoProducts, {}, {});
    settle();
    ASSERT_EQ (client().getLastCatalogFetchTime(), clock);

    // A fetch dated a day ahead: the clock was set back since.
    for (auto [after, stale] : { std::pair { 3600000, false }, std::pair { 3600500, true }, std::pair { -86400000, true } })
    {
        SCOPED_TRACE (after);
        clock = client().getLastCatalogFetchTime() + after;
        EXPECT_EQ (client().isCatalogStale(), stale);
    }

    // Another instance's lock file: one 3 s old is waited for until it is
    // 10 s old, one 11 s old is replaced at once; neither is taken while
    // fresh. One made an hour ahead of the clock (set back since) is replaced
    // at once too, and one made 2 s ahead is waited for until it is 10 s old.
    const auto lockFile = getAppDataFolder().getChildFile (OBOnlineManager::refreshLockFileName);
    // age is the lock file's age in seconds and waits the expected number of waits. From 3 s to 10
    // s there are 7000 ms, which at 500 ms a wait makes 14; from -2 s there are 12000 ms, which
    // makes 24.
    for (auto [age, waits] : { std::pair { 3, 14 }, std::pair { 11, 0 }, std::pair { -3600, 0 }, std::pair { -2, 24 } })
    {
        SCOPED_TRACE (age);
        lockFile.deleteFile();
        ASSERT_TRUE (lockFile.create().wasOk());
        // A file's creation time is set by the system, so the test moves its own clock around that
        // time instead of dating the file.
        const auto created = lockFile.getCreationTime().toMilliseconds();
        juce::int64 now = created + age * 1000;
        int waited = 0;
        OBLockFile lock (lockFile, OBOnlineManager::refreshLockStaleSeconds);
        lock.now = [&now] { return now; };
        // Advances the clock by the time asked for, so the lock sees the file grow old while the
        // test takes no real time.
        lock.wait = [&] (int ms) { ++waited; now += ms; };
        EXPECT_TRUE (lock.acquire());
        EXPECT_EQ (waited, waits);
        EXPECT_TRUE (lockFile.existsAsFile());

        OBLockFile second (lockFile, OBOnlineManager::refreshLockStaleSeconds);
        // Its clock stands still at the file's creation and its wait does nothing, so acquire()
        // can only end by giving up after a limited number of tries.
        second.now = [created] { return created; };   // never goes stale
        second.wait = [] (int) {};
        EXPECT_FALSE (second.acquire()) << "a held lock is not taken twice";
        // Releasing deletes the file, since its mere existence is what keeps others out.
        lock.release();
        EXPECT_FALSE (lockFile.exists());
    }

    // The refresh waits for a fresh lock, then reads the cache the other
    // instance wrote, and lets the file go.
    ASSERT_TRUE (lockFile.create().wasOk());
    const auto created = lockFile.getCreationTime().toMilliseconds();
    // The client's clock now governs both the age of the lock and the age of the cache. The lock
    // starts 3 s old, hence the same 14 waits as in the first row above.
    clock = created + 3000;
    int waited = 0;
    client().setLockWait ([&] (int ms) { ++waited; clock += ms; });
    client().saveCatalogCache();
    // Dates the cache by the test's clock. After the 7 s of waiting it is about 7 s old, far below
    // the hour, so no request is due.
    getAppDataFolder().getChildFile (OBOnlineManager::catalogFileName).setLastModificationTime (juce::Time (clock));
    // Forgets what was sent before, so that the empty path list below speaks for the refresh
    // alone.
    service->clearRequests();
    client().refreshCatalogIfNeeded();
    settle();
    EXPECT_EQ (waited, 14);
    EXPECT_FALSE (lockFile.exists());
    EXPECT_TRUE (client().isCatalogReady());
    EXPECT_EQ (requestPaths(), "") << "the cache it read is fresh";
}

//==============================================================================
TEST_F (StoreCatalog, AFetchLeavesRowsCacheAndCoversAndAnnouncesEachPassAfterItsCovers)
{
    client();
    signIn();

    // requestPaths() leaves out the cover requests; those are counted at the end of this test.
    EXPECT_EQ (requestPaths(), "POST /store/api/auth/login | GET /store/product_catalog.json | GET /store/api/products/purchased");
    // The catalogue's pass and the purchases' pass are announced once each, not once per cover.
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "productsUpdated | productsUpdated");
    EXPECT_EQ (productList(), "101 Rain Piano $0.00 1.2.0 @1700000000000 | 102 Glass Strings $19.00 2.0.1 @1700086400000"
                              " | 103 Patron Pads $0.00 1.0.0 patrons @1700172800000 | 104 Iron Bells $9.00 1.0.3 @1700259200000"
                              " | 105 Tape Choir $0.00 1.2.0 @1700345600000");
    EXPECT_EQ (database().getAllProducts().size(), 5);
    EXPECT_TRUE (getAppDataFolder().getChildFile (OBOnlineManager::catalogFileName).existsAsFile());

    int covers = 0;
    for (auto& p : client().getProducts())
    {
        SCOPED_TRACE (p->id);
        const auto file = getThumbnailFolder().getChildFile (OBStoreProduct::getCoverFileName (p->thumbnail));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
        // Counts the products that hold their picture in memory at the full 200 pixels, in
        // addition to the file on disk checked above.
        covers += p->getLoadedCoverArt().getWidth() == 200 ? 1 : 0;
    }
    EXPECT_EQ (covers, 5);
    // The purchases pass goes over the same products again and must find the covers already there.
    EXPECT_EQ ((int) requestsTo ("/store/covers/101.png").size(), 1) << "each cover is fetched once";
}

// A customer who signs in while a large catalogue's covers load: the
// sign-in and the requests that follow it are sent before the covers still
// queued (they waited behind thousands of them), and each pass is still
// announced only after its covers.
TEST_F (StoreCatalog, ASignInIsSentBeforeTheCoversStillQueued)
{
    auto& store = client();
    OBStoreService::Answer heldCover;
    {
        // Builds a real PNG, as the held answer has to be accepted as a picture once it is
        // released.
        juce::MemoryOutputStream png;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8, 8, true), png));
        heldCover.data = png.getMemoryBlock();
    }
    // The service keeps this answer back until release ("cover"), which pins the worker inside the
    // first cover while the test signs in.
    heldCover.hold = "cover";
    heldCover.times = 1;
    service->script ("GET", "/store/covers/101.png", heldCover);

    // The catalogue arrives and the worker takes up its first cover.
    store.fetchCatalog();
    // Messages must be dispatched here, because the catalogue's answer is applied on the message
    // thread and only then are covers queued. The loop sleeps when no message is waiting, and the
    // deadline ends it if the cover is never requested.
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    while ((store.getProducts().isEmpty() || requestsTo ("/store/covers/101.png").empty())
           && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    ASSERT_EQ (store.getProducts().size(), 5);

    // Queued while the worker is blocked and four covers wait behind it, so its place in the queue
    // decides what is sent next.
    store.login ("ada@example.com", "correct horse");
    service->release ("cover");
    settle();

    // The cover the worker had begun goes first; one more may go while the
    // sign-in's answer reaches the message thread, which then sends the
    // catalogue and purchases requests ahead of the rest.
    juce::StringArray sent;
    // Uses the raw request log, because requestPaths() hides the covers whose order matters here.
    for (auto& r : service->getRequests())
        sent.add (r.method + " " + r.path);
    // Index 0 is the catalogue and index 1 the held cover 101, so 2 is the first place the sign-in
    // can have.
    EXPECT_EQ (sent.indexOf ("POST /store/api/auth/login"), 2) << sent.joinIntoString (" | ");
    EXPECT_LT (sent.indexOf ("GET /store/api/products/purchased"), sent.indexOf ("GET /store/covers/104.png"))
        << sent.joinIntoString (" | ");
    EXPECT_EQ (requestPaths(), "GET /store/product_catalog.json | POST /store/api/auth/login"
                               " | GET /store/product_catalog.json | GET /store/api/products/purchased");
    EXPECT_EQ (events.events.joinIntoString (" | "), "loginSucceeded");
    // One announcement for the first catalogue, one for the catalogue fetched after the sign-in
    // and one for its purchases.
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "productsUpdated | productsUpdated | productsUpdated");
}

// Signed out, the purchases request fails and never rewrites the cache: a
// product the store has dropped since must not come back from the cache at
// the next start as a tile without a name.
TEST_F (StoreCatalog, AProductTheStoreDroppedStaysGoneAfterARestart)
{
    client();
    // Leaves a cache that names all five products, four of which the store drops in the next
    // catalogue.
    signIn();
    ASSERT_EQ (client().getProducts().size(), 5);
    client().logout();
    service->script ("GET", "/store/product_catalog.json",
                     answer (200, R"([{"id":102,"title":"Glass Strings","price":"$19.00","version":"2.0.1"}])"));
    client().fetchCatalog();
    client().fetchPurchasedProducts();
    settle();
    // The running client is right already; the restart below shows whether the files it left are
    // too.
    ASSERT_EQ (client().getProducts().size(), 1);

    OBAudioProcessor second;
    second.stopTimer();
    second.getOnlineManager().initialise (second);
    ASSERT_TRUE (second.getOnlineManager().waitUntilIdle (15000));
    juce::StringArray shown;
    // Titles are listed as well, since a product that came from the cache alone would have an id
    // and no title.
    for (auto& p : second.getOnlineManager().getProducts())
        shown.add (p->id + " " + p->title);
    EXPECT_EQ (shown.joinIntoString (" | "), "102 Glass Strings");
}

// Patrons-only products are for a signed-in patron: signing out hides them,
// also at the next start, which reads the flag from the cache.
TEST_F (StoreCatalog, SigningOutEndsThePatronsView)
{
    service->setPurchases ("ada@example.com", {}, true);
    client();
    signIn();
    ASSERT_TRUE (client().isUserPatron());
    // Drops the events of the sign-in, so that the list below holds only what signing out causes.
    catalogEvents.events.clear();
    client().logout();
    EXPECT_FALSE (client().isUserPatron());
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "loggedOut | productsUpdated") << "the shown list changes";

    OBAudioProcessor second;
    second.stopTimer();
    second.getOnlineManager().initialise (second);
    ASSERT_TRUE (second.getOnlineManager().waitUntilIdle (15000));
    EXPECT_FALSE (second.getOnlineManager().isUserPatron());
}

TEST_F (StoreCatalog, TheSignedInHeaderSignsOutUnlessItSaysTrue)
{
    // A null header means the answer carries none, which is different from any value: it says
    // nothing about the session, so the user stays signed in.
    struct Case { const char* name; const char* header; bool signedIn; };
    // The comparison is exact, so "True" with a capital signs the user out just as "false" does.
    const Case cases[] = { { "false", "false", false }, { "True", "True", false }, { "true", "true", true }, { "absent", nullptr, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        nextCase();
        client();
        signIn();
        // A catalogue unlike the service's usual one, so the product list shows that this very
        // answer was applied and not dropped along with the session.
        auto a = answer (200, R"([{"id":"5","title":"Five"}])");
        if (c.header != nullptr)
            a.headers.set ("x-user-logged-in", c.header);
        service->script ("GET", "/store/product_catalog.json", a);
        client().fetchCatalog();
        settle();
        EXPECT_EQ (client().isUserLoggedIn(), c.signedIn);
        EXPECT_EQ (productList(), "5 Five - 0.0.0") << "the answer is applied either way";
    }

    // Without a token the header signs nobody out: the sign-in kept for the
    // next start stays.
    nextCase();
    // Sets the remembered e-mail address but no token, which is the state in which an answer could
    // wrongly wipe the kept sign-in.
    writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, storeRequestKey }, { OBOnlineManager::loginEmailKey, "ada@example.com" } });
    client().fetchCatalog();
    settle();
    EXPECT_FALSE (catalogEvents.events.contains ("loggedOut"));
    EXPECT_EQ (processor->getGlobalSettings().getUserSettings()->getValue (OBOnlineManager::loginEmailKey), "ada@example.com");
    EXPECT_EQ (client().getProducts().size(), 5);
}

TEST_F (StoreCatalog, BadAnswersReportAnErrorAndLeaveTheList)
{
    // A million nested arrays have matching brackets, but a parser that calls itself for each
    // level would run out of stack. The text must outlive the table, which keeps only a pointer to
    // it.
    const auto deep = (juce::String::repeatedString ("[", 1000000) + juce::String::repeatedString ("]", 1000000)).toStdString();
    // event is the whole expected event log, so a row also fails if an update is announced beside
    // the error.
    struct Case { const char* path; int status; const char* body; const char* event; };
    const Case cases[] = {
        { "/store/product_catalog.json",     200, deep.c_str(),            "error: Unable to parse the Parasolle server's response." },
        { "/store/product_catalog.json",     500, R"({"message":"down"})", "error: Server response: down" },
        { "/store/product_catalog.json",     200, R"({"id":1})",           "error: Unable to parse the Parasolle server's response." },
        { "/store/product_catalog.json",     200, "\x01garbage",           "error: Unable to parse the Parasolle server's response." },
        { "/store/api/products/purchased",   200, R"({"purchases":5})",    "error: Unable to parse the Parasolle server's response." },
        { "/store/api/products/purchased",   204, "",                      "error: " },
    };
    for (const auto& c : cases)
    {
        // Only the first 40 characters of the body go into the trace, as the nested one has two
        // million.
        SCOPED_TRACE (juce::String (c.path) + " " + juce::String (c.body).substring (0, 40));
        nextCase ("GET", c.path, c.status, c.body);
        // Gives the client something to lose: a refused answer must neither merge nor prune, nor
        // reset what is bought.
        client().mergeCatalogProducts (array (twoProducts));
        if (juce::String (c.path).contains ("purchased"))
            client().fetchPurchasedProducts();
        else
            client().fetchCatalog();
        settle();
        // An error answer's own "message" is passed on to the listener, as in "Server response:
        // down", while an unreadable body gets a fixed text.
        EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), juce::String (c.event));
        EXPECT_EQ (productList(), "1 One $1.00 1.0.0 | 2 Two $2.00 bought 2.0.0");
    }
}

TEST_F (StoreCatalog, TwoProcessorsSharingOneFolderMakeOneFetch)
{
    // A sign-in kept from an earlier run, as at every start.
    const auto token = service->issueToken ("ada@example.com", 7200);
    ASSERT_TRUE (OBCredentialStore (getAppDataFolderPath()).save (service->getStoreUrl(), token));
    // The token's life of 7200 seconds and the stored expiry, now plus 7200000 milliseconds,
    // describe the same two hours. The pointer from toRawUTF8() is valid only until this statement
    // ends, so the helper has to use it during the call.
    writeGlobalSettings ({ { OBOnlineManager::storeRequestKeyKey, storeRequestKey },
                           { OBOnlineManager::loginEmailKey, "ada@example.com" },
                           { OBOnlineManager::loginJwtExpiresAtKey,
                             juce::String (juce::Time::currentTimeMillis() + 7200000).toRawUTF8() } });
    client();
    start();
    ASSERT_TRUE (client().isUserLoggedIn());

    OBAudioProcessor second;
    second.stopTimer();
    // Starts after the first client has finished, so the rows and the cache are on disk and fresh,
    // and no request is needed.
    second.getOnlineManager().initialise (second);
    ASSERT_TRUE (second.getOnlineManager().waitUntilIdle (15000));

    EXPECT_EQ (requestsTo ("/store/product_catalog.json").size(), 1u);
    EXPECT_EQ (requestsTo ("/store/api/products/purchased").size(), 1u);
    EXPECT_EQ (second.getOnlineManager().getProducts().size(), 5) << "from the rows and the cache";
    EXPECT_TRUE (second.getOnlineManager().isCatalogReady());
    EXPECT_EQ (second.getOnlineManager().getProductById ("102")->purchased, false);
}

// A screen refills itself on every announcement and asks for the covers
// again. A cover that cannot be had (missing, not a picture) is asked for
// once, nothing of it is kept on disk, and the next catalogue's pass on the
// worker tries again.
TEST_F (StoreCatalog, ACoverThatCannotBeHadIsAskedForOnce)
{
    // Served as a successful answer whose bytes are 0, 7, 14 and so on, which is no picture
    // format: the download works and the decoding fails.
    OBStoreService::Answer noise;
    noise.data.setSize (2048);
    for (size_t i = 0; i < noise.data.getSize(); ++i)
        static_cast<char*> (noise.data.getData())[i] = (char) (i * 7);
    service->script ("GET", "/store/covers/noise.png", noise);

    for (const juce::String name : { "gone", "noise" })
    {
        SCOPED_TRACE (name);
        nextCase();
        auto& store = client();
        const auto path = "/store/covers/" + name + ".png";
        store.mergeCatalogProducts (array ("[{\"id\":\"301\",\"thumbnail\":\"" + service->getStoreUrl() + "/covers/" + name + ".png\"}]"));
        auto product = store.getProductById ("301");

        // Acts like a screen that asks for the cover on each announcement. If a failed cover were
        // queued again, every announcement would cause the next and the updates would not end.
        struct Refiller : public OBOnlineManager::Listener
        {
            std::shared_ptr<OBStoreProduct> product;
            int updates = 0;
            void productsUpdated() override { ++updates; product->getCoverArt(); }
        } screen;
        screen.product = product;
        store.addListener (&screen);

        // The first ask on the message thread returns an empty picture and queues the load, which
        // then fails.
        EXPECT_FALSE (product->getCoverArt().isValid());
        settle();
        EXPECT_FALSE (product->getCoverArt().isValid());
        // Gives a load queued by the ask just before the time to show up in the counts.
        settle();
        // Must come before the end of this round, since the listener is a local object that the
        // client would otherwise still call.
        store.removeListener (&screen);
        EXPECT_EQ (requestsTo (path).size(), 1u);
        // The failed load is announced as well, once.
        EXPECT_EQ (screen.updates, 1);
        EXPECT_FALSE (getThumbnailFolder().getChildFile (OBStoreProduct::getCoverFileName (product->thumbnail)).exists());

        // Any thread but the message thread downloads within the call, so a plain thread can stand
        // in for the worker. The join makes sure the request is made before it is counted.
        std::thread worker ([product] { product->getCoverArt(); });
        worker.join();
        EXPECT_EQ (requestsTo (path).size(), 2u) << "the worker tries again";
    }
}

TEST_F (StoreCatalog, AScreenAskingForACoverQueuesItsLoadAndHearsTheUpdate)
{
    auto& store = client();
    store.mergeCatalogProducts (array ("[{\"id\":\"101\",\"thumbnail\":\"" + service->getStoreUrl() + "/covers/101.png\"},"
                                        "{\"id\":\"9\",\"thumbnail\":\"http://127.0.0.1:" + juce::String (service->getPort()) + "/store/covers/101.png\"}]"));
    auto product = store.getProductById ("101");

    // The worker is held in a request of its own while the screen asks, so
    // that both asks find the load still queued (a load that has begun lets
    // the next ask queue one more).
    OBStoreService::Answer held = answer (200, "{}");
    held.hold = "worker";
    service->script ("GET", "/store/held", held);
    // Long limits keep the held request from timing out before it is released, which would free
    // the worker too early.
    store.setTransferTimeouts (60000, 60000);
    ApiResult heldResult;
    // heldResult is written to by the callback, so it has to live until settle() has returned.
    store.makeApiRequest (juce::URL (service->getStoreUrl() + "/held"), false, false, heldResult.callback());

    EXPECT_FALSE (product->getCoverArt().isValid()) << "the message thread does not download";
    EXPECT_FALSE (product->getCoverArt().isValid());
    EXPECT_TRUE (requestsTo ("/store/covers/101.png").empty());
    service->release ("worker");
    settle();
    EXPECT_EQ (heldResult.status, 200);
    // The second ask finds the load still queued and joins it, so there is one request and one
    // announcement.
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "productsUpdated") << "one load for both calls";
    EXPECT_TRUE (product->getCoverArt().isValid());
    EXPECT_EQ (requestsTo ("/store/covers/101.png").size(), 1u);

    // An http address is never fetched.
    auto plain = store.getProductById ("9");
    plain->getCoverArt();
    settle();
    EXPECT_FALSE (plain->getCoverArt().isValid());
    EXPECT_EQ (requestsTo ("/store/covers/101.png").size(), 1u);

    // An installed library's cover, as the products table keeps it after an
    // installation, is read in place at once; a missing one is no cover.
    const auto coverFile = getDefaultSampleLibraryFolder().getChildFile ("Lib.obbundle/cover.png");
    ASSERT_TRUE (coverFile.getParentDirectory().createDirectory().wasOk());
    {
        juce::Image picture (juce::Image::RGB, 8, 8, true);
        // The stream is closed at the end of this block, which puts the whole picture on disk
        // before it is read.
        juce::FileOutputStream out (coverFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    catalogEvents.events.clear();
    store.mergeCatalogProducts (array ("[{\"id\":\"11\",\"thumbnail\":\"" + juce::URL (coverFile).toString (false) + "\"},"
                                        "{\"id\":\"12\",\"thumbnail\":\"" + juce::URL (coverFile.getSiblingFile ("gone.png")).toString (false) + "\"}]"));
    // Returns the picture from the first call, on the message thread, because a local file needs
    // no download.
    EXPECT_EQ (store.getProductById ("11")->getCoverArt().getWidth(), 8);
    EXPECT_FALSE (store.getProductById ("12")->getCoverArt().isValid());
    settle();
    EXPECT_TRUE (catalogEvents.events.isEmpty()) << "nothing was queued";
}

TEST_F (StoreCatalog, CoversAskedForByAScreenAreAnnouncedTogetherWhileTheScreenIsBusy)
{
    // A tab showing thousands of products asks for every cover it lacks; each
    // load announcing on its own refilled every tile once per cover. Loads
    // that finish while an announcement is still on its way share it.
    auto& store = client();
    juce::String elements;
    for (int id = 101; id <= 105; ++id)
        elements << (elements.isEmpty() ? "[" : ",") << "{\"id\":\"" << id << "\",\"thumbnail\":\""
                 << service->getStoreUrl() << "/covers/" << id << ".png\"}";
    store.mergeCatalogProducts (array (elements + "]"));

    // Each ask returns at once without a picture and leaves its load to the worker, so five loads
    // are queued here.
    for (auto& p : store.getProducts())
        EXPECT_FALSE (p->getCoverArt().isValid());

    // The message thread stays busy (dispatches nothing) until every cover is in.
    auto allLoaded = [&store]
    {
        // Looks only at pictures already loaded; getCoverArt() would ask for the missing ones
        // again and change what is measured.
        for (auto& p : store.getProducts())
            if (! p->getLoadedCoverArt().isValid())
                return false;
        return true;
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    // Sleeps instead of dispatching, so the first load's announcement stays undelivered while the
    // other four finish and join it.
    while (! allLoaded() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    ASSERT_TRUE (allLoaded());
    settle();
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "productsUpdated");

    // A load that finishes after the announcement went out is announced again.
    catalogEvents.events.clear();
    // The query makes this a new address with a file name of its own, so cover 104, already on
    // disk, is not used and a real load takes place.
    store.mergeCatalogProducts (array ("[{\"id\":\"107\",\"thumbnail\":\"" + service->getStoreUrl() + "/covers/104.png?again\"}]"));
    EXPECT_FALSE (store.getProductById ("107")->getCoverArt().isValid());
    settle();
    EXPECT_TRUE (store.getProductById ("107")->getCoverArt().isValid());
    EXPECT_EQ (catalogEvents.events.joinIntoString (" | "), "productsUpdated");
}

// A catalogue cache the disk takes only in part (a full disk; here a
// file-size limit) leaves the cache it would have replaced as it was.
TEST_F (StoreCatalog, ACacheTheDiskCannotHoldWholeKeepsTheOldOne)
{
    client();
    signIn();
    const auto cache = getAppDataFolder().getChildFile (OBOnlineManager::catalogFileName);
    const auto before = cache.loadFileAsString();
    // Makes sure there is a cache long enough that half its length is a meaningful limit.
    ASSERT_GT (before.length(), 200);

    {
        // Saving the unchanged list needs the same size again, so a limit of half of it stops the
        // write midway. The limit ends with this block, before the files are read and compared.
        const obtest::ScopedFileSizeLimit limit (before.length() / 2);
        ASSERT_TRUE (limit.isSet());
        client().saveCatalogCache();
    }

    EXPECT_EQ (cache.loadFileAsString(), before);
    // The new text goes to a temporary file first and replaces the cache only when whole; after a
    // failed write that file must be gone too.
    EXPECT_EQ (cache.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
}
