// Direct SQLite access for tests, bypassing the program's classes: for
// checking files from outside and for changing them behind the program's back.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

class TRawDb
{
public:
    explicit TRawDb(const std::filesystem::path &Path, int Flags = SQLITE_OPEN_READWRITE)
    {
        if (sqlite3_open_v2(Path.string().c_str(), &FHandle, Flags, nullptr) != SQLITE_OK) {
            sqlite3_close(FHandle);
            FHandle = nullptr;
        }
    }
    ~TRawDb() { sqlite3_close(FHandle); }
    TRawDb(const TRawDb &) = delete;
    TRawDb &operator=(const TRawDb &) = delete;

    bool Ok() const { return FHandle != nullptr; }
    sqlite3 *Handle() const { return FHandle; }

    bool Exec(const std::string &Sql)
    {
        return FHandle && sqlite3_exec(FHandle, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of every row, as text ("NULL" for null); {"ERROR: ..."} on failure.
    std::vector<std::string> Column(const std::string &Sql)
    {
        std::vector<std::string> Rows;
        sqlite3_stmt *Statement = nullptr;
        if (!FHandle || sqlite3_prepare_v2(FHandle, Sql.c_str(), -1, &Statement, nullptr) != SQLITE_OK)
            return {std::string("ERROR: ") + (FHandle ? sqlite3_errmsg(FHandle) : "not open")};
        int Code;
        while ((Code = sqlite3_step(Statement)) == SQLITE_ROW) {
            const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(Statement, 0));
            Rows.emplace_back(Text ? Text : "NULL");
        }
        if (Code != SQLITE_DONE)
            Rows = {std::string("ERROR: ") + sqlite3_errmsg(FHandle)};
        sqlite3_finalize(Statement);
        return Rows;
    }
    std::string Value(const std::string &Sql)
    {
        const auto Rows = Column(Sql);
        return Rows.empty() ? std::string("<none>") : Rows.front();
    }

private:
    sqlite3 *FHandle = nullptr;
};
