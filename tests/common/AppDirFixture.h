// A program directory (AppDir) for tests of the whole program: a small
// definition file and application script, both signed as the build signs
// them, the code-list database, and helpers that make association databases
// with the program's own schema code. Everything lies in one temporary
// directory, which BRY_APPDIR points at.
//
// The application script collects every line given to print in the global
// table LOG, so tests can read the SQL log.
#pragma once

#include "CoreTables.h"
#include "RawDb.h"
#include "uBryDatabase.h"
#include "uCheckValue.h"
#include "uCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <string>

namespace appdir {

// The tables the program relies on, and a few the tests fill.
inline QString DefinitionXml(int Version)
{
    return QStringLiteral(R"xml(<bry><databases><main version="%1"><tables>
%2  <byt><settings Caption="Byty"/><columns><Cislo Type="VARCHAR DEFAULT ''"/></columns></byt>
  <najomca><settings Caption="Nájomcovia"/><columns><Meno Type="VARCHAR DEFAULT ''"/></columns></najomca>
  <plocha><settings Caption="Plochy"/><columns><Nazov Type="VARCHAR DEFAULT ''"/></columns></plocha>
  <obrat><settings Caption="Obraty"/><columns><Suma Type="FLOAT DEFAULT 0"/></columns></obrat>
  <rozuctovanie><settings Caption="Rozúčtovanie"/><columns><Suma Type="FLOAT DEFAULT 0"/></columns></rozuctovanie>
  <partner><settings Caption="Partneri"/><columns><Nazov Type="VARCHAR DEFAULT ''"/></columns></partner>
</tables></main></databases></bry>
)xml")
        .arg(Version)
        .arg(QString::fromUtf8(kCoreTables));
}

inline const char *const kScript = R"lua(
LOG = {}
function print(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    LOG[#LOG + 1] = table.concat(parts, "\t")
end
function getmenu() return {} end
)lua";

inline std::string Cp(const QString &Text)
{
    return cp1250::FromQString(Text);
}

inline bool WriteBytes(const QString &Path, const std::string &Bytes)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) == static_cast<qint64>(Bytes.size());
}

// UTF-8 source converted to Windows-1250 and signed behind Head (the
// comment opener of the file's language), as brysign does.
inline std::string Signed(const std::string &Head, const std::string &Tail, const std::string &Utf8)
{
    std::string Text = Head + Tail + "\n" + cp1250::FromUtf8(Utf8);
    InsertCheckValue(Text, Head.size());
    return Text;
}

inline std::string SignedScript(const std::string &Utf8)
{
    return Signed("--", "", Utf8);
}

class TAppDirFixture
{
public:
    explicit TAppDirFixture(int Version = 100, const std::string &Script = kScript)
    {
        App = Root.filePath(QStringLiteral("app"));
        Data = Root.filePath(QStringLiteral("Dáta"));
        QDir().mkpath(App);
        QDir().mkpath(Data);
        WriteDefinitions(Version);
        WriteBytes(App + QStringLiteral("/bry.lua"), SignedScript(Script));
        TRawDb(QString(App + QStringLiteral("/bry.cis")).toStdString(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
            .Exec("CREATE TABLE cis(Kod); INSERT INTO cis VALUES ('EUR');");
        qputenv("BRY_APPDIR", App.toUtf8());
    }

    void WriteDefinitions(int Version)
    {
        WriteBytes(App + QStringLiteral("/bry.ini"), Signed("<!--", "-->", DefinitionXml(Version).toStdString()));
    }

    QString DataFile(const QString &Name) const { return Data + QLatin1Char('/') + Name; }

    // A database made by the program itself (the schema of the loaded
    // definition), with Sql (UTF-8) run on it; closed again.
    static bool CreateDatabase(const QString &Path, const std::string &Sql = {})
    {
        TBryDatabase Db;
        bool Ok = Db.Open(Cp(Path), true, true) && Db.InitializeDatabase(false);
        if (Ok && !Sql.empty())
            Ok = Db.Execute(cp1250::FromUtf8(Sql));
        Db.Close();
        return Ok;
    }

    // Raw SQLite, past the program: one value as text ("<none>" without a row).
    static std::string Value(const QString &Path, const std::string &Sql)
    {
        return TRawDb(Path.toStdString()).Value(Sql);
    }
    static bool Exec(const QString &Path, const std::string &Sql) { return TRawDb(Path.toStdString()).Exec(Sql); }

    QTemporaryDir Root;
    QString App;
    QString Data;
};

} // namespace appdir
