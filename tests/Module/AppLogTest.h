// What the tests of the module's application log share: a fresh PROGRAMDATA for each test, and its log files.
#pragma once

#include "TempFolder.h"
#include "YAppSettings.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

// Names in a folder (no hidden ones), sorted.
inline std::vector<std::string> Files(std::string const& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh PROGRAMDATA for one test; the log is closed at both ends.
class AppLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloseAppLog();
        ::setenv("PROGRAMDATA", m_Folder.Path().c_str(), 1);
    }
    void TearDown() override { CloseAppLog(); }
    std::string Logs() const { return m_Folder.Path() + "/Dunmere/Velquin/Logs"; }

    testsupport::TempFolder m_Folder;
};
