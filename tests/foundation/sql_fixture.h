// A SQLite database for tests that records what it reports and traces.
#pragma once

#include "uSqLite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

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

    void Watch(TSqlDatabase &Database)
    {
        Database.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
            Errors.push_back({Message, Sql});
        };
        Database.OnTrace = [this](TSqlDatabase *, const std::string &Sql) { Traces.push_back(Sql); };
    }

    // A fresh file name in a directory of this test.
    std::string TempFile(const std::string &Name)
    {
        auto Dir = std::filesystem::path(::testing::TempDir()) / ("h2sql_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        auto Path = Dir / Name;
        std::filesystem::remove(Path);
        return Path.string();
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
