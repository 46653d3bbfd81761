#include "uBryDatabase.h"

#include "uAppDir.h"
#include "uBrySqlFunctions.h"
#include "uCheckValue.h"
#include "uCodec.h"
#include "uCoreRoutines.h"
#include "uDefinitions.h"
#include "uFileRoutines.h"
#include "uLocking.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uParsingMisc.h"
#include "uSchema.h"
#include "uSqlRoutines.h"
#include "uXML.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <utility>

const char *const kWholeDatabaseLockText =
    "Táto funkcia vyžaduje uzamknutie celej databázy. Presvedčte sa, že žiadny užívateľ na sieti s databázou "
    "nepracuje."_cp;
const char *const kTableLockText = "Táto funkcia vyžaduje uzamknutie celej tabuľky %1. Presvedčte sa, že žiadny "
                                   "užívateľ na sieti s tabuľkou nepracuje."_cp;
const char *const kRowLockText = "Záznam tabuľky %1 je zamknutý iným používateľom v sieti."_cp;
const char *const kNetworkCaption = "Sieťová prevádzka"_cp;
const char *const kCommonMissingText = "Nepodarilo sa otvoriť databázu s pomocnými zoznamami."_cp;
const char *const kReadOnlyTitleText = "iba na čítanie"_cp;
const char *const kNoUserText = "Nie je prihlásený žiadny užívateľ."_cp;

namespace {

// The tables whose rows a reset template loses: flats, tenants, areas,
// turnovers and distributions. Code lists, services and settings stay.
const char *const kTemplateRecordTables[] = {"byt", "najomca", "plocha", "obrat", "rozuctovanie"};

// Rows of databases created before this version carry no creation date.
constexpr int32_t kLastVersionWithoutCreDat = 65;
// Files up to this version kept one password digest in the setting "Heslo"
// instead of a user table.
constexpr int32_t kLastVersionWithoutUsers = 48;

int32_t RandomDataID()
{
    static std::mt19937 Generator{std::random_device{}()};
    return std::uniform_int_distribution<int32_t>(0, 2147483646)(Generator);
}

bool IsBlank(std::string_view Sql)
{
    return TrimText(Sql).empty();
}

std::string SystemName(const std::string &Name)
{
    return cp1250::ToUtf8(Name);
}

// Writes the file's data and its metadata to the disk.
bool SyncFile(const std::string &Name)
{
    const int Handle = ::open(SystemName(Name).c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0)
        return false;
    const bool Result = ::fsync(Handle) == 0;
    ::close(Handle);
    return Result;
}

// Makes a rename inside the directory durable.
bool SyncDirectory(const std::string &Dir)
{
    const std::string Name = Dir.empty() ? std::string(".") : SystemName(Dir);
    const int Handle = ::open(Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0)
        return false;
    const bool Result = ::fsync(Handle) == 0;
    ::close(Handle);
    return Result;
}

// The rebuilt file takes over the old one's permissions (and, where the
// system lets us, its owner), so that the other users of a shared database
// keep their access.
void CopyAccess(const std::string &From, const std::string &To)
{
    struct stat Old;
    if (::stat(SystemName(From).c_str(), &Old) != 0)
        return;
    const std::string Target = SystemName(To);
    struct stat New;
    if (::stat(Target.c_str(), &New) == 0 && (New.st_uid != Old.st_uid || New.st_gid != Old.st_gid)) {
        if (::chown(Target.c_str(), Old.st_uid, Old.st_gid) != 0) {
            // Only the group may be ours to give; the owner stays the upgrader.
            [[maybe_unused]] const int Ignored = ::chown(Target.c_str(), static_cast<uid_t>(-1), Old.st_gid);
        }
    }
    ::chmod(Target.c_str(), Old.st_mode & 07777);
}

bool SameName(std::string_view A, std::string_view B)
{
    return AsciiLowerCase(A) == AsciiLowerCase(B);
}

// One schema step of an update: S names a table as it was before the step;
// its Name attribute renames it, its children give new columns their old
// name or an expression over the old table.
void ApplySchemaStep(const TXmlElement &Schema, TXmlElement &Map)
{
    for (const TXmlElement &S : Schema.Elements) {
        TXmlElement *Entry = Child(&Map, S.Name);
        if (!Entry) {
            Entry = &Map.Elements.Add();
            Entry->Name = S.Name;
            Entry->Text = S.Name;
        }
        const std::string &NewName = AttributeValue(S.Attributes, "Name");
        if (!NewName.empty())
            Entry->Name = NewName;
        for (const TXmlElement &P : S.Elements) {
            if (TXmlElement *Renamed = Child(Entry, P.Text))
                Renamed->Name = P.Name;   // a column renamed by an earlier step
            else if (TXmlElement *Same = Child(Entry, P.Name))
                Same->Text = P.Text;
            else
                Entry->Elements.Add(P);
        }
    }
}

// Guards OnError off for one statement and restores it on every way out.
class TSilentErrors
{
public:
    TSilentErrors(TSqlDatabase &Database, bool Silent) : FDatabase(Database)
    {
        if (Silent)
            FSaved = std::exchange(FDatabase.OnError, nullptr);
        FActive = Silent;
    }
    ~TSilentErrors()
    {
        if (FActive)
            FDatabase.OnError = std::move(FSaved);
    }
    TSilentErrors(const TSilentErrors &) = delete;
    TSilentErrors &operator=(const TSilentErrors &) = delete;

private:
    TSqlDatabase &FDatabase;
    TSqlErrorEvent FSaved;
    bool FActive = false;
};

void BindTexts(TSqlExecuter *Executer, std::initializer_list<std::string_view> Texts)
{
    TSqlBinder *Binder = Executer->Binder();
    if (!Binder)
        return;
    int32_t Index = 0;
    for (std::string_view Text : Texts)
        Binder->BindText(Index++, Text);
}

} // namespace

// ---------------------------------------------------------------------------

TBryDatabase::TBryDatabase(QObject *Parent)
    : QObject(Parent),
      FLocking(std::make_unique<TLocking>())
{
    PageSize = 4096;
    FLocking->Options = TLocking::loHidden;
    FLocking->Timeout = 100;
}

TBryDatabase::~TBryDatabase()
{
    // The base destructor would reach only the base slots: the lock file and
    // the presence are released here.
    if (Opened())
        Close();
    FLocking->Close();
}

std::string TBryDatabase::Name() const
{
    return ExtractNameOnly(FileName());
}

std::string TBryDatabase::Title() const
{
    std::string Text = Name();
    if (FShowTitleYear)
        Text += " (" + IntToText(BrySettings().Year()) + ")";
    if (Opened() && ReadOnly())
        Text += std::string(" (") + kReadOnlyTitleText + ")";
    return Text;
}

QString TBryDatabase::NameText() const
{
    return cp1250::ToQString(Name());
}

QString TBryDatabase::TitleText() const
{
    return cp1250::ToQString(Title());
}

int64_t TBryDatabase::DatabaseVersion()
{
    return QueryInt64("SELECT [Verzia] FROM [bry];", true);
}

int64_t TBryDatabase::DatabaseID()
{
    return QueryInt64("SELECT [DataID] FROM [bry];", true);
}

bool TBryDatabase::GetBryText(const std::string &Column, std::string &Text)
{
    auto Cursor = Query("SELECT " + QuoteName(Column) + " FROM [bry];", true);
    if (Cursor->Eof())
        return false;
    Text = Cursor->AsText(0);
    return true;
}

std::string TBryDatabase::TableCaption(std::string_view Table) const
{
    if (const TXmlElement *Element = FindTableDef(Table, kMainDatabase))
        return DefCaption(Element, false);
    return std::string(Table);
}

int64_t TBryDatabase::UserID() const
{
    if (FUserID == 0)
        throw ESqlException(kNoUserText);
    return FUserID;
}

std::string TBryDatabase::PasswordDigest(std::string_view Password)
{
    return Md5Hex(Password);
}

// ---------------------------------------------------------------------------
// Engine slots

bool TBryDatabase::DoOpen(const std::string &FileName)
{
    if (!FKeepLocks) {
        // Presence first, the file second: whoever replaces the database
        // holds the presence exclusively until the new file carries the name,
        // so an open that got in can never end up on the replaced file.
        FLocking->SetFileName(ChangeExt(FileName, "lock"));
        if (FLocking->EnterPresence() == TLocking::lrConflict) {
            FLocking->Close();
            return false;
        }
        // A lock file that cannot be made (a read-only folder) leaves the
        // database usable without presence; its locks then fail when asked.
    }
    const bool Result = TSqliteDatabase::DoOpen(FileName);
    if (!Result && !FKeepLocks)
        FLocking->Close();
    FLastWriteTime = 0;
    GetFileWriteTime(FileName, FLastWriteTime);
    return Result;
}

bool TBryDatabase::DoClose()
{
    bool Result = TSqliteDatabase::DoClose();
    FUserID = 0;
    if (Result && !FKeepLocks)
        Result = FLocking->Close();
    return Result;
}

bool TBryDatabase::Configure()
{
    if (!TSqliteDatabase::Configure())
        return false;
    RegisterSqlFunctions();
    const std::string CodeLists = AppDir() + "bry.cis";
    bool Result = true;
    bool Warn = true;
    if (FileExists(CodeLists)) {
        Result = Attach(CodeLists, "common");
        Warn = !Result;
    }
    // The rebuild of an upgrade opens twice more; the user has been told.
    if (Warn && !FKeepLocks)
        MessageBox(kCommonMissingText, "Upozornenie", MB_OK | MB_ICONWARNING);
    return Result;
}

std::unique_ptr<TSqlExecuter> TBryDatabase::ExecuterClass(const std::string &Sql)
{
    FLastExecuterTick = TickCount();
    return TSqliteDatabase::ExecuterClass(Sql);
}

std::unique_ptr<TSqlDatabase> TBryDatabase::Create() const
{
    return std::make_unique<TBryDatabase>();
}

void TBryDatabase::Error(const std::string &Message, const std::string &Sql)
{
    // Extended codes carry the primary code in their low byte.
    const int32_t Code = GetErrorCode() & 0xFF;
    if (OnError && (Code == 5 || Code == 6)) {
        OnError(this, kWholeDatabaseLockText, std::string());
        return;
    }
    TSqliteDatabase::Error(Message, Sql);
}

bool TBryDatabase::AskRetry(std::string Message, std::string_view Table)
{
    if (!Table.empty())
        Message = ExpandString(Message, {TableCaption(Table)});
    if (OnTrace)
        OnTrace(this, Message);
    // Cancel is the default: a box nobody can answer must not retry forever.
    return MessageBox(Message, kNetworkCaption, MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDRETRY;
}

bool TBryDatabase::LockWrapper(const char *Message, const std::string &Table, const std::function<int()> &Lock)
{
    for (;;) {
        switch (Lock()) {
        case TLocking::lrDone:
            return true;
        case TLocking::lrConflict:
        case TLocking::lrBusy:
            if (!AskRetry(Message, Table))
                return false;
            break;
        case TLocking::lrMisuse:
            Error("Locking misuse.", std::string());
            return false;
        default:
            Error("Locking error.", std::string());
            return false;
        }
    }
}

bool TBryDatabase::LockTable(const std::string &Table)
{
    const std::string Key = AsciiLowerCase(Table);
    return LockWrapper(kTableLockText, Table, [&] { return FLocking->LockTable(Key); });
}

bool TBryDatabase::LockRow(const std::string &Table, int64_t RowID)
{
    const std::string Key = AsciiLowerCase(Table);
    return LockWrapper(kRowLockText, Table, [&] { return FLocking->LockRow(Key, RowID); });
}

bool TBryDatabase::LockDatabase()
{
    for (;;) {
        switch (FLocking->LockDatabase()) {
        case TLocking::lrDone:
            return true;
        case TLocking::lrFileError:
            Error("Locking error.", std::string());
            return false;
        case TLocking::lrConflict:
            if (!AskRetry(kWholeDatabaseLockText, {}))
                return false;
            break;
        default:
            return false;
        }
    }
}

bool TBryDatabase::UnlockTable(const std::string &Table)
{
    return FLocking->UnlockTable(AsciiLowerCase(Table)) == TLocking::lrDone;
}

bool TBryDatabase::UnlockRow(const std::string &Table, int64_t RowID)
{
    return FLocking->UnlockRow(AsciiLowerCase(Table), RowID) == TLocking::lrDone;
}

bool TBryDatabase::UnlockDatabase()
{
    return FLocking->UnlockDatabase() == TLocking::lrDone;
}

bool TBryDatabase::HasExternalChange()
{
    const int64_t Known = FLastWriteTime;
    int64_t Now = 0;
    if (!GetFileWriteTime(FileName(), Now))
        return false;
    FLastWriteTime = Now;
    return Now > Known && TickCount() - FLastExecuterTick > 1000;
}

// ---------------------------------------------------------------------------
// Creation and upgrade

bool TBryDatabase::FinishTransaction(bool Success)
{
    // A refused COMMIT (a deferred constraint, a full disk) counts as a
    // failure; the driver has rolled the engine's transaction back.
    return EndTransaction(Success) && Success;
}

bool TBryDatabase::InitializeDatabase(bool ResetTemplate)
{
    TSqlStorage Storage(this);
    Storage.Caption = "Nová"_cp;
    if (ResetTemplate) {
        Storage.Add("UPDATE [bry] SET [DataID] = " + IntToText(RandomDataID()) + ", [Poznamka] = '', [Rok] = "
                    + IntToText(DateYear(Today())) + ";");
        for (const char *Table : kTemplateRecordTables)
            Storage.Add("DELETE FROM " + QuoteName(Table) + ";");
    } else {
        AddCreateSchema(Storage);
        AddToolsSql(Storage);
        Storage.Add("INSERT INTO [bry]([Verzia], [DataID]) VALUES (" + IntToText(ProgramSchemaVersion()) + ", "
                    + IntToText(RandomDataID()) + ");");
    }
    // Our own level around the batch, so that the outcome of the COMMIT is
    // known here; the default account goes in the same transaction, its
    // digest as a bound value so that the statement log never shows it.
    if (!BeginTransaction()) {
        Rollback();
        return false;
    }
    bool Result = false;
    try {
        Result = Storage.Run();
        if (Result && !ResetTemplate) {
            const std::string Digest = PasswordDigest("");
            Result = Execute("INSERT INTO [user]([Nazov], [Name], [Password]) VALUES (?, ?, ?);", nullptr,
                             [&](TSqlExecuter *Executer) {
                                 BindTexts(Executer, {"Administrátor"_cp, "admin", Digest});
                             });
        }
    } catch (...) {
        FinishTransaction(false);
        throw;
    }
    return FinishTransaction(Result);
}

void TBryDatabase::Notify(TUpgradeStep Step)
{
    if (OnUpgradeStep)
        OnUpgradeStep(this, Step);
}

bool TBryDatabase::ClaimSoleUse()
{
    for (;;) {
        switch (FLocking->ClaimPresence()) {
        case TLocking::lrDone:
            return true;
        case TLocking::lrConflict:
            if (!AskRetry(kWholeDatabaseLockText, {}))
                return false;
            break;
        default:
            Error("Locking error.", std::string());
            return false;
        }
    }
}

bool TBryDatabase::ReplaceWithRebuilt(const std::string &Rebuilt, const std::string &Target)
{
    CopyAccess(Target, Rebuilt);
    if (!SyncFile(Rebuilt)) {
        Error("Could not write the upgraded database to disk.", std::string());
        return false;
    }
    // A journal left beside the old file would be played back into the new
    // one on its next open.
    if (FileExists(Target + "-journal") || FileExists(Target + "-wal")) {
        Error("The database has an unfinished journal; it was not replaced.", std::string());
        return false;
    }
    Notify(usFlushed);
    if (::rename(SystemName(Rebuilt).c_str(), SystemName(Target).c_str()) != 0) {
        Error("Could not replace the database file.", std::string());
        return false;
    }
    SyncDirectory(ExtractDir(Target));
    Notify(usReplaced);
    return true;
}

bool TBryDatabase::Upgrade(int32_t FromVersion)
{
    if (!Opened() || !LockDatabase())
        return false;
    // Anybody else who has the file open would go on writing into the
    // replaced file and lose it all.
    if (!ClaimSoleUse()) {
        UnlockDatabase();
        return false;
    }
    const std::string Target = FileName();
    const int64_t User = FUserID;
    const std::string Rebuilt = UniqueFileName(Target, "", "000");

    auto DiscardRebuilt = [&] {
        ForceDeleteFile(Rebuilt);
        ForceDeleteFile(Rebuilt + "-journal");
    };

    // The lock file stays held (database lock and exclusive presence) while
    // the connection moves to the new file and back.
    FKeepLocks = true;
    bool Result = false;
    try {
        Close();
        if (Open(Rebuilt, true, true)) {
            if (Attach(Target, "old")) {
                Result = UpgradeSchema(FromVersion);
                Detach("old");
            }
        }
        Close();
        if (Result) {
            Notify(usRebuilt);
            Result = ReplaceWithRebuilt(Rebuilt, Target);
        }
        if (!Result)
            DiscardRebuilt();
        else
            Result = Open(Target, true, false);
    } catch (...) {
        // Whatever was under way, the old file (or, after the rename, the
        // new one) stays; the rest is let go.
        Close();
        DiscardRebuilt();
        FKeepLocks = false;
        FUserID = User;
        FLocking->Close();
        throw;
    }
    FKeepLocks = false;

    FUserID = User;
    if (Opened()) {
        FLocking->EnterPresence();   // back to shared: others may come in again
        UnlockDatabase();
    } else {
        FLocking->Close();
    }
    return Result;
}

bool TBryDatabase::UpgradeSchema(int32_t FromVersion)
{
    const int32_t ToVersion = ProgramSchemaVersion();
    TSqlStorage Main(this), After(this);
    Main.Caption = "Update";
    AddCreateSchema(Main);

    // The rename map: one element per table, named by its current name, its
    // text the old name; children name current columns, their text the SQL
    // over the old table that gives the value.
    TXmlElement Map;
    if (const TXmlElement *Updates = Child(FindDatabaseDef(kMainDatabase), "updates")) {
        for (const TXmlElement &Update : Updates->Elements) {
            int32_t Version = 0;
            if (!DefWholeNumber(AttributeValue(Update.Attributes, "version"), Version))
                Version = 0;
            if (Version <= FromVersion || Version > ToVersion)
                continue;
            for (const TXmlElement &Step : Update.Elements) {
                if (Step.Name == "sql-before") {
                    if (!IsBlank(Step.Text))
                        Main.Add(Step.Text);
                } else if (Step.Name == "sql-after") {
                    if (!IsBlank(Step.Text))
                        After.Add(Step.Text);
                } else if (Step.Name == "schema") {
                    ApplySchemaStep(Step, Map);
                }
            }
        }
    }

    const std::vector<std::string> OldTables = ListObjects(okTable | okMain, "old");
    if (const TXmlElement *Tables = FindTablesDef(kMainDatabase)) {
        for (const TXmlElement &Table : Tables->Elements) {
            const TXmlElement *Columns = Child(&Table, "columns");
            if (!Columns)
                continue;
            const TXmlElement *Entry = Child(&Map, Table.Name);
            const std::string &Old = Entry ? Entry->Text : Table.Name;
            bool Existed = false;
            for (const std::string &Name : OldTables)
                Existed = Existed || SameName(Name, Old);
            if (!Existed)
                continue;   // new: stays empty
            std::set<std::string> OldColumns;
            for (auto Cursor = Query("PRAGMA [old].table_info(" + QuoteString(Old) + ");", true); !Cursor->Eof();
                 Cursor->Next())
                OldColumns.insert(AsciiLowerCase(Cursor->AsText(1)));

            std::string Dst = "RowID", Src = "RowID";
            for (const TXmlElement &Column : Columns->Elements) {
                if (Column.Name == kCreDatColumn && FromVersion <= kLastVersionWithoutCreDat)
                    continue;   // the upgrade date becomes the creation date
                const TXmlElement *Mapped = Entry ? Child(Entry, Column.Name) : nullptr;
                std::string Value;
                if (Mapped && !IsBlank(Mapped->Text))
                    Value = Mapped->Text;
                else if (OldColumns.count(AsciiLowerCase(Column.Name)))
                    Value = QuoteName(Column.Name);
                else
                    continue;   // a new column gets its declared default
                Dst += ", " + QuoteName(Column.Name);
                Src += ", " + Value;
            }
            Main.Add("INSERT INTO main." + QuoteName(Table.Name) + " (" + Dst + ") SELECT " + Src + " FROM old."
                     + QuoteName(Old) + ";");
        }
    }

    Main.AddAll(After);
    AddToolsSql(Main);
    Main.Add("UPDATE [bry] SET [Verzia] = " + IntToText(ToVersion) + ";");

    // Our own level around the batch: the rebuilt file may replace the old
    // one only when its COMMIT really went through. A file from before the
    // user table had one password for everybody; it becomes the default
    // account's in the same transaction, or nobody could log in.
    if (!BeginTransaction()) {
        Rollback();
        return false;
    }
    bool Result = false;
    try {
        Result = Main.Run() && (FromVersion > kLastVersionWithoutUsers || AddLegacyAccount(OldTables));
    } catch (...) {
        FinishTransaction(false);
        throw;
    }
    return FinishTransaction(Result);
}

bool TBryDatabase::AddLegacyAccount(const std::vector<std::string> &OldTables)
{
    if (!TableExists("user") || QueryInt64("SELECT count(*) FROM main.[user];") > 0)
        return true;
    std::string Digest;
    bool HasSettings = false;
    for (const std::string &Name : OldTables)
        HasSettings = HasSettings || SameName(Name, "_nastavenie");
    if (HasSettings)
        TryQueryText("SELECT [Hodnota] FROM old.[_nastavenie] WHERE [Nazov] = 'Heslo';", Digest, true);
    // No stored password, or an empty one, let only the empty password in.
    if (Digest.empty())
        Digest = PasswordDigest("");
    return Execute("INSERT INTO main.[user]([Nazov], [Name], [Password]) VALUES (?, ?, ?);", nullptr,
                   [&](TSqlExecuter *Executer) { BindTexts(Executer, {"Administrátor"_cp, "admin", Digest}); });
}

// ---------------------------------------------------------------------------
// Settings, legislation values and SQL functions

std::string TBryDatabase::GetSetting(const std::string &Name, const std::string &Default)
{
    auto Cursor = Query("SELECT [Hodnota] FROM [_nastavenie] WHERE [Nazov] = ?;", false);
    if (Cursor->Failed())
        return Default;
    Cursor->Binder()->BindText(0, Name);
    if (!Cursor->Next())
        return Default;
    return Cursor->AsText(0);
}

void TBryDatabase::SetSetting(const std::string &Name, const std::string &Value, bool ShowErrors)
{
    if (!Opened() || ReadOnly())
        return;
    TSilentErrors Silence(*this, !ShowErrors);
    Execute("INSERT OR REPLACE INTO [_nastavenie]([Nazov], [Hodnota]) VALUES (?, ?);", nullptr,
            [&](TSqlExecuter *Executer) { BindTexts(Executer, {Name, Value}); });
}

void TBryDatabase::DeleteSetting(const std::string &Name)
{
    if (!Opened() || ReadOnly())
        return;
    Execute("DELETE FROM [_nastavenie] WHERE [Nazov] = ?;", nullptr,
            [&](TSqlExecuter *Executer) { BindTexts(Executer, {Name}); });
}

std::unique_ptr<TSqlIterator> TBryDatabase::LegislativaQuery(const std::string &Code, TDate Date)
{
    auto Cursor = Query("SELECT [Hodnota] FROM [Legislativa] WHERE [Kod] = ? AND " + Int64ToText(Date)
                            + " BETWEEN [DatumOD] AND [DatumDO];",
                        false);
    if (!Cursor->Failed()) {
        Cursor->Binder()->BindText(0, Code);
        Cursor->Next();
    }
    return Cursor;
}

std::string TBryDatabase::LegislativaText(const std::string &Code, TDate Date)
{
    auto Cursor = LegislativaQuery(Code, Date);
    return Cursor->Eof() ? std::string() : std::string(Cursor->AsText(0));
}

double TBryDatabase::LegislativaFloat(const std::string &Code, TDate Date)
{
    auto Cursor = LegislativaQuery(Code, Date);
    return Cursor->Eof() ? 0.0 : Cursor->AsFloat(0);
}

std::string TBryDatabase::CurrencyText(double Value, int32_t Decimals, TDate Date)
{
    const std::string Mena = LegislativaText("Mena", Date);
    const std::string DualMena = LegislativaText("DualMena", Date);
    const double DualKurz = LegislativaFloat("DualKurz", Date);
    std::string Text = FormatNumber(Value, Decimals, 0, ".", "-", " ") + " " + Mena;
    if (!DualMena.empty())
        Text += " / " + FormatNumber(Value * DualKurz, Decimals, 0, ".", "-", " ") + " " + DualMena;
    return Text;
}

TDate TBryDatabase::DueDate(TDate Date, int32_t Kind, int32_t Day)
{
    return ::DueDate(Date, Kind, Day);
}

bool TBryDatabase::RegisterSqlFunctions()
{
    return RegisterBrySqlFunctions(*this);
}
