#include "engine/OBTuningManager.h"

OBTuningManager::OBTuningManager() = default;
OBTuningManager::~OBTuningManager() = default;
