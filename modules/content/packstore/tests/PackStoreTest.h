// What the store's tests share: a fresh folder per test under the test core's folder, and row
// counts read with the sqlite3 program beside the code under test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ContentTestCore.h"
#include "ShellCommand.h"
#include "kpl/text.h"

class PackStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContentTestCore& core = ContentTestCore::Get();
        core.log->entries.clear();
        folder = core.folder + "/case.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        database = folder + "/contentrepository.db";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The first line the sqlite3 program prints for `sql` on the test's database.
    std::string Sql(const std::string& sql) const
    {
        std::string out = RunCommand("sqlite3 '" + database + "' \"" + sql + "\" 2>&1");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    int Count(const std::string& table) const { return std::atoi(Sql("SELECT COUNT(*) FROM " + table).c_str()); }
    std::u16string DatabasePath() const { return kpl::FromUtf8(database); }
    std::string Logged() const { return ContentTestCore::Get().LogText(); }

    std::string folder;
    std::string database;
};
