#pragma once

#include "shell/OBSimpleMessageModal.h"

class OBAudioProcessor;
class OBOnlineManager;

// The store's sign-in dialog. Signing in is not available in this build yet:
// the dialog says so and closes with its button or a backdrop click. It is
// shown at 400 x 150, or 400 x 180 when the modal manager is at least 180
// high (see preferredHeight).
class OBLoginModal : public OBSimpleMessageModal
{
public:
    OBLoginModal (OBAudioProcessor& processor, OBOnlineManager& onlineManager, bool isWelcomeFlow);

    bool isSignInDialog() const override { return true; }
    bool isWelcomeFlow() const noexcept { return welcomeFlow; }

    static constexpr int preferredWidth = 400;
    // The height the dialog is shown at under a manager of this height.
    static int preferredHeight (int managerHeight) noexcept { return managerHeight < 180 ? 150 : 180; }

    static constexpr const char* notAvailableText = "Signing in to the store is not available yet.";

private:
    bool welcomeFlow;
};
