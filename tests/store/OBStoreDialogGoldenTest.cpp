#include "store/OBStoreTestSupport.h"
#include "OBShotStore.h"
#include "support/OBGoldenImage.h"

// The sign-in, account and update dialogs as the editor shows them.
TEST (OBStoreDialogGoldenTest, DialogsOverTheBackdrop)
{
    obtest::removeGlobalSettings();
    for (auto* kind : { "login", "login-welcome", "login-form", "register", "my-account", "version-checker" })
    {
        SCOPED_TRACE (kind);
        OBShotStore::Options options;
        options.kind = kind;
        juce::String error;
        const auto image = OBShotStore::render (options, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (obMatchesGolden (image, juce::String ("store-") + kind));
    }
}

// Signed in against the service: the account's address and the three buttons.
namespace { struct OBStoreDialogGolden : public obtest::StoreFixture {}; }

TEST_F (OBStoreDialogGolden, MyAccountSignedIn)
{
    OBShotStore::Options options;
    options.kind = "my-account-signed-in";
    options.email = "ada@example.com";
    options.password = "correct horse";
    juce::String error;
    const auto image = OBShotStore::render (options, error);
    ASSERT_TRUE (image.isValid()) << error;
    EXPECT_TRUE (obMatchesGolden (image, "store-my-account-signed-in"));

    // An address too long for the line at its usual size is shown whole, the
    // line at a smaller size (it was cut before its end).
    service->addAccount ("christopher.montgomery@sample-studio-example.com", "long enough");
    options.email = "christopher.montgomery@sample-studio-example.com";
    options.password = "long enough";
    obtest::removeGlobalSettings();
    OBCredentialStore (getAppDataFolderPath()).getFile().deleteFile();
    const auto longAddress = OBShotStore::render (options, error);
    ASSERT_TRUE (longAddress.isValid()) << error;
    EXPECT_TRUE (obMatchesGolden (longAddress, "store-my-account-long-address"));

    options.kind = "nothing";
    EXPECT_FALSE (OBShotStore::render (options, error).isValid());
    EXPECT_EQ (error, "unknown store dialog nothing");
}
