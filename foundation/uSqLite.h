// The SQLite driver of the SQL layer: how every database file of the program
// is opened and tuned, the statement trace, the authorizer with its trigger
// guards, progress and interruption, the six built-in SQL functions, the
// collation ANSI, and the registry through which the application adds SQL
// functions of its own.
//
// Texts go to SQLite and come back as Windows-1250 bytes, unconverted (the
// databases declare UTF-8 but the program never decodes it). Only file names
// are converted, to the file system's UTF-8, at the edge.
#pragma once

#include "uDatabase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

// What an application SQL function's handler gets: SQLite's call context and
// the arguments.
struct TSqlFunctionContext {
    sqlite3_context *Context = nullptr;
    int32_t ArgCount = 0;
    sqlite3_value **Args = nullptr;
};

// Trigger guards of the authorizer.
enum TSqliteTriggerGuard : uint8_t {
    DenyCreateTrigger = 1u << 0,
    DenyCreateTempTrigger = 1u << 1,
    DenyDropTrigger = 1u << 2,
    DenyDropTempTrigger = 1u << 3,
};
using TSqliteTriggerGuards = uint8_t;

// Case-insensitive comparison of Windows-1250 texts by Slovak alphabetical
// order: ä, č, ch, ô, ř, š and ž are letters of their own right after a, c,
// h, o, r, s and z; the other accented letters (á, ď, é, í, ĺ, ľ, ň, ó, ŕ,
// ť, ú, ý...) rank with their base letter and come after it only between
// words that are otherwise equal. Blanks and punctuation come before digits,
// digits before letters. -1, 0 or 1. This is the collation ANSI.
int CompareAnsi(std::string_view A, std::string_view B);

class TSqliteDatabase : public TSqlDatabase
{
public:
    TSqliteDatabase();
    ~TSqliteDatabase() override;

    std::string Encoding = "UTF-8";
    int32_t PageSize = 1024;
    int32_t CacheSize = 2000;
    TSqliteTriggerGuards TriggerGuards = 0;

    sqlite3 *Handle() const { return FHandle; }
    int64_t LastInsertRowID() const;
    // The open file cannot be written (asked of the system and of SQLite;
    // no descriptor is opened on the database file).
    bool ReadOnly() const;

    bool DoOpen(const std::string &FileName) override;                                 // 0
    bool DoClose() override;                                                           // 1
    bool Configure() override;                                                         // 2
    bool InitNewDatabase() override;                                                   // 3
    void *GetHandle() override;                                                        // 4
    std::string GetVersion() override;                                                 // 5
    int32_t GetChanges() override;                                                     // 6
    int32_t GetErrorCode() override;                                                   // 7
    std::string GetErrorMessage() override;                                            // 8
    void SetOnProgress(TSqlProgressEvent Event) override;                              // 9
    bool DoBegin() override;                                                           // 10
    bool DoCommit() override;                                                          // 11
    bool DoRollback() override;                                                        // 12
    std::unique_ptr<TSqlIterator> IteratorClass(const std::string &Sql) override;      // 13
    std::unique_ptr<TSqlExecuter> ExecuterClass(const std::string &Sql) override;      // 14
    std::unique_ptr<TSqlDatabase> Create() const override;                            // 15
    // Also Encoding, PageSize and CacheSize when Source is a SQLite database.
    void Assign(const TSqlDatabase &Source) override;                                  // 16
    // (slot 17, Error, keeps the base behaviour)
    // The file name is bound as a parameter (converted to UTF-8 here).
    bool Attach(const std::string &FileName, const std::string &Alias) override;       // 18
    bool Detach(const std::string &Alias) override;                                    // 19
    bool CreateFunction(const std::string &Name, int32_t ArgCount,
                        TSqlFunctionEvent OnStep, int32_t StepTag,
                        TSqlFunctionEvent OnFinal, int32_t FinalTag) override;         // 20
    void ResultText(TSqlFunctionContext *Context, std::string_view Text) override;     // 21
    void ResultInt64(TSqlFunctionContext *Context, int64_t Value) override;            // 22
    void ResultFloat(TSqlFunctionContext *Context, double Value) override;             // 23
    void ResultNull(TSqlFunctionContext *Context) override;                            // 24
    const char *ValueText(TSqlFunctionContext *Context, int32_t Index) override;       // 25
    int64_t ValueInt64(TSqlFunctionContext *Context, int32_t Index) override;          // 26
    double ValueFloat(TSqlFunctionContext *Context, int32_t Index) override;           // 27
    TSqlType ValueType(TSqlFunctionContext *Context, int32_t Index) override;          // 28
    std::vector<std::string> TableColumns(const std::string &Table) override;          // 29
    std::vector<std::string> ListObjects(TSqlObjectKinds Kinds, const std::string &Schema) override;   // 30
    bool TableExists(const std::string &Table) override;                               // 31
    // (slots 32 to 37, the locks, keep the base behaviour)
    // May an SQL function be called from the named trigger or view? (Empty
    // name: from a statement of its own.)
    virtual bool FunctionAllowed(const std::string &FunctionName,
                                 const std::string &TriggerOrViewName);               // 38
    // (after the numbered slots, as in the base class)
    void ResultError(TSqlFunctionContext *Context, std::string_view Text) override;

    // "PRAGMA Name = Value;". Name is quoted as a name; a Value that is not a
    // number, a plain word or a quoted literal is quoted as a text literal.
    bool SetPragma(const std::string &Name, const std::string &Value);
    // The first row's column of the row RowID; Default when there is none.
    int64_t LookupInt64(const std::string &Table, const std::string &Column, int64_t Default, int64_t RowID);
    std::string LookupText(const std::string &Table, const std::string &Column, const std::string &Default,
                           int64_t RowID);
    // Open on this very file: the same name, or the same file under another.
    bool IsSameFile(const std::string &FileName) const;
    // A cursor over the table's columns (cid, name, type, notnull, dflt_value, pk).
    std::unique_ptr<TSqlIterator> TableInfo(const std::string &Table);

    // One step of a statement of this connection, with the progress check:
    // when the progress event asks to stop, the step ends interrupted. A
    // statement of a connection closed since is not stepped (SQLITE_MISUSE).
    int StepStatement(sqlite3_stmt *Statement);

private:
    void InstallProgressHandler(int Period);
    void RegisterBuiltIns();
    // BEGIN, COMMIT or ROLLBACK, which the progress event cannot stop.
    bool RunTransactionStatement(const char *Sql);
    struct TCallbacks;
    friend struct TCallbacks;

    sqlite3 *FHandle = nullptr;
    bool FAbortPending = false;
    bool FEndingTransaction = false;
};

class TSqliteBinder : public TSqlBinder
{
public:
    explicit TSqliteBinder(sqlite3_stmt *Statement = nullptr) : FStatement(Statement) {}
    void SetStatement(sqlite3_stmt *Statement) { FStatement = Statement; }

    std::string ParamName(int32_t Index) const override;
    bool BindInt64(int32_t Index, int64_t Value) override;
    bool BindFloat(int32_t Index, double Value) override;
    bool BindText(int32_t Index, std::string_view Text) override;
    bool BindBlob(int32_t Index, const TSqlBlob &Blob) override;
    bool BindNull(int32_t Index) override;
    int32_t ParamCount() const override;

private:
    sqlite3_stmt *FStatement;
};

class TSqliteIterator : public TSqlIterator
{
public:
    // Prepares the first statement of Sql (nothing when the database is closed).
    TSqliteIterator(TSqliteDatabase *Database, std::string Sql);
    ~TSqliteIterator() override;

    int32_t ColumnCount() const override;
    std::string ColumnName(int32_t Column) const override;
    TSqlType ColumnType(int32_t Column) const override;
    int64_t AsInt64(int32_t Column) const override;
    double AsFloat(int32_t Column) const override;
    const char *AsText(int32_t Column) const override;
    void AsBlob(int32_t Column, TSqlBlob &Blob) const override;
    void ReadCell(int32_t Column, TSqlCell &Cell) const override;

    TSqlBinder *Binder() override;
    bool Aborted() const override;
    bool Failed() const override;
    bool Eof() const override;
    bool Next() override;
    bool Reset() override;

    sqlite3_stmt *Statement() const { return FStatement; }
    // 1 before a successful preparation, 0 after it, then the last step's code.
    int32_t Status() const { return FStatus; }

private:
    bool HasColumn(int32_t Column) const;

    sqlite3_stmt *FStatement = nullptr;
    int32_t FStatus = 1;
    std::vector<sqlite3_value *> FValues;   // of the current row
    bool FRanOut = false;                   // stepped to the end; only Reset steps again
    std::unique_ptr<TSqliteBinder> FBinder;
};

class TSqliteExecuter : public TSqlExecuter
{
public:
    TSqliteExecuter(TSqliteDatabase *Database, std::string Sql);
    ~TSqliteExecuter() override;

    TSqlBinder *Binder() override;
    bool Prepare() override;
    bool Finalize() override;
    bool Aborted() const override;
    bool Failed() const override;
    bool Step() override;
    bool Done() const override;
    bool Reset() override;
    bool Restart() override;

    sqlite3_stmt *Statement() const { return FStatement; }

private:
    TSqliteDatabase *Sqlite() const { return static_cast<TSqliteDatabase *>(FDatabase); }

    const char *FPosition = nullptr;
    sqlite3_stmt *FStatement = nullptr;
    int32_t FStatus = 0;
    std::unique_ptr<TSqliteBinder> FBinder;
};
