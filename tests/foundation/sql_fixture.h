// A SQLite database for tests that records what it reports and traces.
#pragma once

#include "uSqLite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

// Opens an in-memory SQLite database before each test and collects what it reports and traces. The
// handlers set by Watch append to Errors and Traces in call order, whichever watched database
// fired them, and tests compare those lists or clear them before the step under test. The static
// path helpers hand out file names for tests that need a database on disk.
struct TSqlReport {
    std::string Message;
    std::string Sql;
};

class SqlFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Watch(Db);
        ASSERT_TRUE(Db.Open(":memory:", true, true));
        Errors.clear();
        Traces.clear();
    }

    // The handlers capture this fixture, so a watched database must not fire them after the
    // fixture is gone.
    void Watch(TSqlDatabase &Database)
    {
        Database.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
            Errors.push_back({Message, Sql});
        };
        Database.OnTrace = [this](TSqlDatabase *, const std::string &Sql) { Traces.push_back(Sql); };
    }

    // A directory of this test run, with a trailing "/".
    static std::string TempDir()
    {
        // The process id keeps test runs going on at the same time out of each other's files.
        auto Dir = std::filesystem::path(::testing::TempDir()) / ("bry_sql_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        return Dir.string() + "/";
    }

    // A fresh file name in it.
    static std::string TempFile(const std::string &Name)
    {
        std::string Path = TempDir() + Name;
        std::filesystem::remove(Path);
        return Path;
    }

    int CountTraces(const std::string &Sql) const
    {
        int N = 0;
        for (const auto &T : Traces)
            N += T == Sql;
        return N;
    }

    TSqliteDatabase Db;
    std::vector<TSqlReport> Errors;
    std::vector<std::string> Traces;
};
