// A small association database for login tests: the identity row, the user
// table and the settings table, in a private directory; the program settings
// go to a private directory too. Every statement the engine runs and every error it
// reports is recorded, so tests can look for secrets in them.
#pragma once

#include "uBryDatabase.h"
#include "uCodec.h"
#include "uSqLite.h"
#include "uUserLogin.h"

#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The database as scripts see it: a QObject as well.
class TTestDatabase : public QObject, public TSqliteDatabase
{
};

template <class TDatabase>
class TUsersFixtureOf
{
public:
    explicit TUsersFixtureOf(int64_t Version = 70)
    {
        // One settings directory for the whole run: the program's settings
        // object binds to it when first used.
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        Db.OnTrace = [this](TSqlDatabase *, const std::string &Sql) { Trace.push_back(Sql); };
        Db.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
            Errors.push_back(Message + " | " + Sql);
        };
        Open(Version, FileName("test.bry"));
    }

    std::string FileName(const char *Name) const
    {
        return cp1250::FromQString(Dir.path()) + "/" + Name;
    }

    // A new file with the tables of the given schema version: the user table
    // with the default account from version 49 on.
    void Open(int64_t Version, const std::string &File)
    {
        // Unconfigured: the tables here are all the tests need.
        Db.Open(File, false, true);
        Exec("CREATE TABLE [bry]([Verzia] INTEGER, [DataID] INTEGER);");
        Exec("INSERT INTO [bry] VALUES (" + std::to_string(Version) + ", 1);");
        Exec("CREATE TABLE [_nastavenie]([Nazov] VARCHAR UNIQUE, [Hodnota] VARCHAR);");
        if (Version > TUserLogin::LastVersionWithoutUsers) {
            Exec("CREATE TABLE [user]([Nazov] VARCHAR, [Name] VARCHAR, [Password] VARCHAR, [Forbidden] VARCHAR);");
            AddUser("admin", "", "", "Administrátor"_cp);
        }
    }

    int64_t AddUser(const std::string &Name, const std::string &Password, const std::string &Forbidden,
                    const std::string &Nazov = "")
    {
        auto executer = Db.CreateExecuter("INSERT INTO [user] VALUES (?, ?, ?, ?);");
        executer->Prepare();
        TSqlBinder *binder = executer->Binder();
        binder->BindText(0, Nazov);
        binder->BindText(1, Name);
        binder->BindText(2, TUserLogin::PasswordDigest(Password));
        binder->BindText(3, Forbidden);
        executer->Step();
        executer->Finalize();
        return Db.LastInsertRowID();
    }

    void Exec(const std::string &Sql)
    {
        if (!Db.Execute(Sql))
            Errors.push_back("setup failed: " + Sql);
    }

    // Every recorded statement and error.
    std::string Log() const
    {
        std::string all;
        for (const std::string &s : Trace)
            all += s + "\n";
        for (const std::string &s : Errors)
            all += s + "\n";
        return all;
    }

    QTemporaryDir Dir;
    std::vector<std::string> Trace;
    std::vector<std::string> Errors;
    TDatabase Db;   // last: it may still trace while it closes
};

using TUsersFixture = TUsersFixtureOf<TTestDatabase>;
