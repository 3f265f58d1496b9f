#pragma once

#include <JuceHeader.h>
#include <memory>

class OBStoreProduct;

// The store's and account's dialogs as the editor shows them, over the modal
// backdrop in a host of the editor's size. Reached through
// `ob-ui-shot --store NAME` and used by their golden tests. With a store
// service set in the environment (./scripts/store-server) the dialogs talk
// to it: "my-account-signed-in" signs in first, "version-checker" asks it.
namespace OBShotStore
{
    // "store-grid" (840 x 600 by default), "login", "login-welcome", "login-form", "register", "my-account",
    // "my-account-signed-in", "version-checker", "product-page".
    juce::StringArray kindNames();
    // The product page's states: "buy", "get", "download", "update", "load",
    // "downloading".
    juce::StringArray pageStateNames();
    bool isKind (const juce::String& name);

    struct Options
    {
        juce::String kind;
        int width = 812, height = 375;
        float scale = 1.0f;
        juce::String pageState = "get";
        juce::String email = "demo@ombrellophone.test", password = "demo-password";
        // For "version-checker" without a service, or when the service has
        // nothing newer: the offer pictured.
        juce::String version = "1.14.0";
        juce::String notes = "What's new:\n- Faster library downloads\n- The store remembers your sort order\n"
                             "- Fixes for the sample editor";
    };

    juce::Image render (const Options&, juce::String& error);

    // Eight products of a made-up catalogue with generated covers (kept in
    // the image cache under their addresses), one of each badge and a free one.
    juce::Array<std::shared_ptr<OBStoreProduct>> makeDemoProducts();
}
