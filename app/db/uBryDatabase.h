// TBryDatabase: the association's database, an SQLite file whose tables come
// from the definition file.
//
// Besides the SQLite connection it keeps the network lock file beside the
// database (records, tables, the whole database, and the presence of every
// program that has the file open), attaches the code lists of AppDir +
// "bry.cis" as "common", registers the program's SQL functions, creates a
// new database or resets a copied template, and upgrades an older file by
// rebuilding it into a fresh one that then replaces the old file in a single
// rename. It also reads and writes the database's own settings table
// (_nastavenie) and the legislation values (Legislativa).
//
// Texts are Windows-1250; QString appears only in the published properties.
#pragma once

#include "uDateTime.h"
#include "uSqLite.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TLocking;
class TSqlIterator;
class TSqlStorage;
class TXmlElement;

// Texts of the application database (Windows-1250).
extern const char *const kWholeDatabaseLockText;   // "Táto funkcia vyžaduje uzamknutie celej databázy. ..."
extern const char *const kTableLockText;           // "... celej tabuľky %1 ..."
extern const char *const kRowLockText;             // "Záznam tabuľky %1 je zamknutý ..."
extern const char *const kNetworkCaption;          // "Sieťová prevádzka"
extern const char *const kCommonMissingText;       // "Nepodarilo sa otvoriť databázu s pomocnými zoznamami."
extern const char *const kReadOnlyTitleText;       // "iba na čítanie"
extern const char *const kNoUserText;              // "Nie je prihlásený žiadny užívateľ."

class TBryDatabase : public QObject, public TSqliteDatabase
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TBryDatabase")
    Q_CLASSINFO("ClassName", "TSqliteDatabase")
    Q_CLASSINFO("ClassName", "TSqlDatabase")
    Q_PROPERTY(bool ShowTitleYear READ ShowTitleYear WRITE SetShowTitleYear)
    Q_PROPERTY(QString Name READ NameText)
    Q_PROPERTY(QString Title READ TitleText)
    Q_PROPERTY(qlonglong DatabaseVersion READ DatabaseVersion)
    Q_PROPERTY(qlonglong DatabaseID READ DatabaseID)
    // 0 while nobody is logged in (the C++ UserID() throws instead).
    Q_PROPERTY(qlonglong UserID READ LoggedInUser)

public:
    // Points of an upgrade after the rebuilt file is complete, told to
    // OnUpgradeStep (tests interrupt an upgrade there).
    enum TUpgradeStep {
        usRebuilt,    // the new file is written and closed; the old one is untouched
        usFlushed,    // the new file is on disk, about to replace the old one
        usReplaced,   // the new file carries the database's name; not reopened yet
    };

    explicit TBryDatabase(QObject *Parent = nullptr);
    ~TBryDatabase() override;

    bool ShowTitleYear() const { return FShowTitleYear; }
    void SetShowTitleYear(bool Value) { FShowTitleYear = Value; }

    // The file name without directory and extension.
    std::string Name() const;
    // Name, " (" + the working year + ")" when ShowTitleYear, and
    // " (iba na čítanie)" for a read-only database.
    std::string Title() const;
    // Verzia and DataID of the [bry] row; 0 when there is none.
    int64_t DatabaseVersion();
    int64_t DatabaseID();
    // A column of the [bry] row; false when there is no row.
    bool GetBryText(const std::string &Column, std::string &Text);
    // The caption of a table of the main database (its name when undefined).
    std::string TableCaption(std::string_view Table) const;

    // Fills a new empty file (schema, tools SQL, [bry] row, the default
    // account) or, with ResetTemplate, gives a copied template its own
    // identity and empties its record tables. All or nothing.
    bool InitializeDatabase(bool ResetTemplate);
    // Rebuilds the database at ProgramSchemaVersion from FromVersion. Refused
    // (false, file untouched) while anybody else has the database open; a
    // failure at any point leaves the old file as it was. The database is
    // open again afterwards only when the upgrade succeeded.
    bool Upgrade(int32_t FromVersion);
    // The file was written by somebody else since the last look (a write
    // of this object's own within the last second does not count).
    bool HasExternalChange();

    // The logged-in user: 0 when nobody is. UserID throws ESqlException
    // ("Nie je prihlásený žiadny užívateľ.") instead of answering 0.
    int64_t UserID() const;
    int64_t LoggedInUser() const { return FUserID; }
    void SetLoggedInUser(int64_t RowID) { FUserID = RowID; }
    // The 32-character lower-case MD5 hex of the password's bytes.
    static std::string PasswordDigest(std::string_view Password);

    // The database's own settings.
    std::string GetSetting(const std::string &Name, const std::string &Default);
    // Nothing on a read-only database. ShowErrors false: a failure is silent.
    void SetSetting(const std::string &Name, const std::string &Value, bool ShowErrors = true);
    void DeleteSetting(const std::string &Name);

    // Legislation values valid on Date (both bounds included).
    std::unique_ptr<TSqlIterator> LegislativaQuery(const std::string &Code, TDate Date);
    std::string LegislativaText(const std::string &Code, TDate Date);
    double LegislativaFloat(const std::string &Code, TDate Date);
    // "1 234.50 EUR", with " / " and the amount in the dual currency when the
    // legislation names one for Date.
    std::string CurrencyText(double Value, int32_t Decimals, TDate Date);
    static TDate DueDate(TDate Date, int32_t Kind, int32_t Day);
    bool RegisterSqlFunctions();

    TLocking &Locking() { return *FLocking; }

    std::function<void(TBryDatabase *Sender, TUpgradeStep Step)> OnUpgradeStep;

    // Engine operations, in slot order.
    bool DoOpen(const std::string &FileName) override;                               // 0
    bool DoClose() override;                                                         // 1
    bool Configure() override;                                                       // 2
    std::unique_ptr<TSqlExecuter> ExecuterClass(const std::string &Sql) override;    // 14
    std::unique_ptr<TSqlDatabase> Create() const override;                          // 15
    void Error(const std::string &Message, const std::string &Sql) override;         // 17
    bool LockTable(const std::string &Table) override;                               // 32
    bool LockRow(const std::string &Table, int64_t RowID) override;                  // 33
    bool LockDatabase() override;                                                    // 34
    bool UnlockTable(const std::string &Table) override;                             // 35
    bool UnlockRow(const std::string &Table, int64_t RowID) override;                // 36
    bool UnlockDatabase() override;                                                  // 37

protected:
    // Run on the new file with the old one attached as "old": creates the
    // schema, copies every table through the renames of the update steps
    // after FromVersion, runs their SQL and the tools SQL, sets the version.
    bool UpgradeSchema(int32_t FromVersion);

private:
    // Ends a level opened with BeginTransaction; true only when the work is
    // in the file (or left to an enclosing level). The engine may refuse the
    // final COMMIT and keep its transaction open: it is rolled back here.
    bool FinishTransaction(bool Success);
    // The default account of a file upgraded from before the user table,
    // with the file's old password.
    bool AddLegacyAccount(const std::vector<std::string> &OldTables);
    QString NameText() const;
    QString TitleText() const;

    // Asks Retry or Cancel in a "Sieťová prevádzka" box; true for Retry.
    bool AskRetry(std::string Message, std::string_view Table);
    bool LockWrapper(const char *Message, const std::string &Table, const std::function<int()> &Lock);
    // Makes this object the only one with the database open until the
    // presence is entered again; asks Retry or Cancel while others are there.
    bool ClaimSoleUse();
    bool ReplaceWithRebuilt(const std::string &Rebuilt, const std::string &Target);
    void Notify(TUpgradeStep Step);

    bool FShowTitleYear = true;
    std::unique_ptr<TLocking> FLocking;
    int64_t FLastWriteTime = 0;
    uint32_t FLastExecuterTick = 0;
    int64_t FUserID = 0;
    // During an upgrade the lock file stays held across the reopening of
    // the connection: closing and opening leave it alone.
    bool FKeepLocks = false;
};
