#pragma once

#include <string>

// One row of "search_index". The index keeps two generations side by side
// (searchIndex 1 or 2); isPreset is the entry's kind.
struct OBDatabaseSearchIndexFile
{
    enum Kind { folder = 0, sampleLibrary = 1, preset = 2 };

    int id = -1;
    int searchIndex = 0;
    std::string path;   // full path, UTF-8
    std::string name;   // display name, UTF-8
    int isPreset = folder;
};
