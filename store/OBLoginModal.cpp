#include "store/OBLoginModal.h"

OBLoginModal::OBLoginModal (OBAudioProcessor&, OBOnlineManager&, bool isWelcomeFlow)
    : OBSimpleMessageModal (notAvailableText), welcomeFlow (isWelcomeFlow)
{
}
