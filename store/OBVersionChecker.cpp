#include "store/OBVersionChecker.h"
#include "processor/OBAudioProcessor.h"

OBVersionChecker::OBVersionChecker (OBAudioProcessor& p) : processor (p) {}

OBVersionChecker::~OBVersionChecker() = default;

bool OBVersionChecker::checkForUpdate()
{
    return false;
}
