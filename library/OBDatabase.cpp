#include "library/OBDatabase.h"

OBDatabase::OBDatabase() = default;
OBDatabase::~OBDatabase() = default;
