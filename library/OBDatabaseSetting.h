#pragma once

#include <string>

// One row of "settings": a named text value.
struct OBDatabaseSetting
{
    int id = -1;
    std::string name;
    std::string value;
};
