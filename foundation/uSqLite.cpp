#include "uSqLite.h"

#include "uCodec.h"
#include "uCoreRoutines.h"
#include "uFileRoutines.h"
#include "uParsingMisc.h"
#include "uSqlRoutines.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

namespace {

// Extended result codes are switched on in DoOpen, so the primary code is taken from the low byte:
// SQLITE_BUSY_SNAPSHOT, 517, counts as 5, SQLITE_BUSY.
bool IsFailure(int Code)
{
    int Primary = Code & 0xFF;
    return Primary != SQLITE_OK && Primary != SQLITE_ROW && Primary != SQLITE_DONE;
}

// Compares the whole code, so the extended SQLITE_ABORT_ROLLBACK, 516, is a failure but not a
// requested stop.
bool IsAbort(int Code)
{
    return Code == SQLITE_ABORT || Code == SQLITE_INTERRUPT;
}

// ---------------------------------------------------------------------------
// The collation ANSI.
//
// Every byte has a primary weight (its letter, digit or symbol) and a
// secondary one (the accent it carries). Texts compare by their primary
// weights first; only texts equal at that level compare by accents. "ch"
// is one letter, found by looking one byte ahead. Case never counts.

class TAnsiWeights
{
public:
    // Both tables are indexed by the Windows-1250 byte. Upper and lower case of a letter get the
    // same pair of weights, because the constructor folds case before it looks the letter up.
    uint16_t Primary[256];
    uint8_t Secondary[256];
    uint16_t ChPrimary;

    TAnsiWeights()
    {
        // The letters in alphabetical order; each entry lists the lower-case
        // code points that share the letter, the first without an accent and
        // the others in the order their accent sorts.
        static const std::u16string_view Letters[] = {
            u"a\u00E1\u00E2\u0103\u0105", u"\u00E4", u"b", u"c\u0107\u00E7", u"\u010D",
            u"d\u010F\u0111", u"e\u00E9\u011B\u00EB\u0119", u"f", u"g", u"h", u"" /* ch */,
            u"i\u00ED\u00EE", u"j", u"k", u"l\u013A\u013E\u0142", u"m", u"n\u0148\u0144",
            u"o\u00F3\u00F6\u0151", u"\u00F4", u"p", u"q", u"r\u0155", u"\u0159",
            u"s\u015B\u015F\u00DF", u"\u0161", u"t\u0165\u0163", u"u\u00FA\u016F\u00FC\u0171",
            u"v", u"w", u"x", u"y\u00FD", u"z\u017A\u017C", u"\u017E",
        };
        constexpr int kLetterCount = sizeof(Letters) / sizeof(Letters[0]);
        int LetterOf[256];
        for (int b = 0; b < 256; ++b) {
            LetterOf[b] = -1;
            Secondary[b] = 0;
            char16_t Lower = cp1250::kToUnicode[cp1250::kLower[b]];
            for (int l = 0; l < kLetterCount && LetterOf[b] < 0; ++l) {
                // The place in the entry is the accent weight: plain a gets 0 and á gets 1, while
                // both share letter 0. Letters with an entry of their own, such as č, differ at
                // the primary level instead.
                std::size_t At = Letters[l].find(Lower);
                if (At != std::u16string_view::npos) {
                    LetterOf[b] = l;
                    Secondary[b] = static_cast<uint8_t>(At);
                }
            }
        }
        // Byte 0, then symbols and blanks in byte order, digits, letters.
        uint16_t Next = 1;
        // Weight 0 belongs to byte 0 alone, since the numbering of the others starts at 1.
        Primary[0] = 0;
        for (int b = 1; b < 256; ++b)
            if (LetterOf[b] < 0 && (b < '0' || b > '9'))
                Primary[b] = Next++;
        for (int b = '0'; b <= '9'; ++b)
            Primary[b] = Next++;
        uint16_t FirstLetter = Next;
        for (int b = 1; b < 256; ++b)
            if (LetterOf[b] >= 0)
                Primary[b] = static_cast<uint16_t>(FirstLetter + LetterOf[b]);
        // The 10 is the index of the empty entry in Letters, which reserves the place between h
        // and i. It must move along if an entry is added or removed before it.
        ChPrimary = static_cast<uint16_t>(FirstLetter + 10);
    }
};

const TAnsiWeights Weights;

inline bool StartsCh(const unsigned char *S, std::size_t N, std::size_t I)
{
    return (S[I] | 0x20) == 'c' && I + 1 < N && (S[I + 1] | 0x20) == 'h';
}

inline uint16_t NextPrimary(const unsigned char *S, std::size_t N, std::size_t &I)
{
    if (StartsCh(S, N, I)) {
        I += 2;
        return Weights.ChPrimary;
    }
    return Weights.Primary[S[I++]];
}

int CompareAnsiBytes(const unsigned char *A, std::size_t NA, const unsigned char *B, std::size_t NB)
{
    // Equal bytes have equal weights: skip the common prefix, but never stop
    // inside a "ch".
    std::size_t Common = NA < NB ? NA : NB;
    std::size_t P = 0;
    while (P < Common && A[P] == B[P])
        ++P;
    if (P == NA && P == NB)
        return 0;
    // The texts may part between c and h. For "ch" and "cz" the common prefix is "c"; stepping
    // back lets the first be read as the letter ch, which sorts after "cz" and even after "d".
    if (P > 0 && (A[P - 1] | 0x20) == 'c')
        --P;

    std::size_t I = P, J = P;
    for (;;) {
        // The text that runs out first sorts first. If both run out together, all letters were
        // equal and the accents are compared.
        if (I >= NA) {
            if (J < NB)
                return -1;
            break;
        }
        if (J >= NB)
            return 1;
        uint16_t WA = NextPrimary(A, NA, I);
        uint16_t WB = NextPrimary(B, NB, J);
        if (WA != WB)
            return WA < WB ? -1 : 1;
    }

    // Equal letters throughout: the accents decide, from the left.
    I = J = P;
    while (I < NA && J < NB) {
        uint8_t SA = StartsCh(A, NA, I) ? 0 : Weights.Secondary[A[I]];
        uint8_t SB = StartsCh(B, NB, J) ? 0 : Weights.Secondary[B[J]];
        if (SA != SB)
            return SA < SB ? -1 : 1;
        I += StartsCh(A, NA, I) ? 2 : 1;
        J += StartsCh(B, NB, J) ? 2 : 1;
    }
    return 0;
}

// SQLite passes lengths and the text need not end in a zero byte. Indexes that use this collation
// are stored in its order, so after a change of the weights they must be rebuilt with REINDEX.
int AnsiCollation(void *, int NA, const void *A, int NB, const void *B)
{
    return CompareAnsiBytes(static_cast<const unsigned char *>(A), static_cast<std::size_t>(NA),
                            static_cast<const unsigned char *>(B), static_cast<std::size_t>(NB));
}

// ---------------------------------------------------------------------------
// The six built-in functions. They never throw (std::bad_alloc aside, which
// is caught and turned into SQLite's own out-of-memory result).

std::string_view ArgText(sqlite3_value *Value)
{
    // The text must be asked for before its length: the call may convert the value, and
    // sqlite3_value_bytes then measures the converted form. SQL NULL becomes an empty view. The
    // view points into SQLite's memory and must not outlive the function call.
    const auto *Text = reinterpret_cast<const char *>(sqlite3_value_text(Value));
    if (!Text)
        return {};
    return std::string_view(Text, static_cast<std::size_t>(sqlite3_value_bytes(Value)));
}

void FuncAnsiLower(sqlite3_context *Context, int, sqlite3_value **Args)
{
    if (sqlite3_value_type(Args[0]) == SQLITE_NULL) {
        sqlite3_result_null(Context);
        return;
    }
    try {
        std::string Lower = AnsiLowerCase(ArgText(Args[0]));
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because Lower is destroyed
        // at the end of this block.
        sqlite3_result_text64(Context, Lower.data(), Lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (...) {
        sqlite3_result_error_nomem(Context);
    }
}

void FuncPos(sqlite3_context *Context, int, sqlite3_value **Args)
{
    std::string_view Needle = ArgText(Args[0]);
    std::string_view Haystack = ArgText(Args[1]);
    // Positions count bytes from 1, and 0 means not found: pos('b', 'abc') is 2. An empty needle
    // is not found, although find alone would report it at the start.
    std::size_t At = Needle.empty() ? std::string_view::npos : Haystack.find(Needle);
    sqlite3_result_int64(Context, At == std::string_view::npos ? 0 : static_cast<sqlite3_int64>(At) + 1);
}

void FuncDistance(sqlite3_context *Context, int, sqlite3_value **Args)
{
    try {
        sqlite3_result_int64(Context, Levenshtein(ArgText(Args[0]), ArgText(Args[1])));
    } catch (...) {
        sqlite3_result_error_nomem(Context);
    }
}

void FuncTrunc(sqlite3_context *Context, int, sqlite3_value **Args)
{
    // An integer is already whole (and may not survive a trip through double).
    if (sqlite3_value_type(Args[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(Context, sqlite3_value_int64(Args[0]));
        return;
    }
    // Cuts towards zero, so -2.7 gives -2. Results outside the 64-bit range are clamped below,
    // because converting such a double to an integer is undefined in C++.
    double Value = std::trunc(sqlite3_value_double(Args[0]));
    sqlite3_int64 Result;
    if (std::isnan(Value))
        Result = 0;
    else if (Value >= 9223372036854775807.0)
        Result = std::numeric_limits<sqlite3_int64>::max();
    else if (Value <= -9223372036854775808.0)
        Result = std::numeric_limits<sqlite3_int64>::min();
    else
        Result = static_cast<sqlite3_int64>(Value);
    sqlite3_result_int64(Context, Result);
}

void FuncLog(sqlite3_context *Context, int, sqlite3_value **Args)
{
    // This is the natural logarithm. SQLite's own one-argument log, in builds that have it, uses
    // base 10, so the registration changes what log means on this connection.
    sqlite3_result_double(Context, std::log(sqlite3_value_double(Args[0])));
}

void FuncExp(sqlite3_context *Context, int, sqlite3_value **Args)
{
    sqlite3_result_double(Context, std::exp(sqlite3_value_double(Args[0])));
}

// ---------------------------------------------------------------------------
// The process-wide registry of application functions. SQLite keeps a
// record's index as the function's user data; records are never removed, so
// an index stays valid for the whole run.

struct TFunctionRecord {
    // Handed to the handlers together with the tag of the call. OnFinal is empty for a scalar
    // function.
    TSqlDatabase *Database;
    TSqlFunctionEvent OnStep;
    TSqlFunctionEvent OnFinal;
    int32_t StepTag;
    int32_t FinalTag;
};

struct TFunctionRegistry {
    std::mutex Lock;
    std::deque<TFunctionRecord> Records;   // a deque: records never move

    // Returns the index that CreateFunction passes to SQLite. Registering a name again adds a new
    // record and leaves the old one in place, so the registry grows with each registration.
    std::size_t Add(TFunctionRecord Record)
    {
        std::lock_guard Guard(Lock);
        Records.push_back(std::move(Record));
        return Records.size() - 1;
    }

    // The pointer is used after the lock is released. That works because records are not erased
    // and a deque's push_back leaves existing elements where they are.
    const TFunctionRecord *Find(std::size_t Index)
    {
        std::lock_guard Guard(Lock);
        return Index < Records.size() ? &Records[Index] : nullptr;
    }
};

// Built on first use, so it does not depend on the order in which global objects are initialised.
TFunctionRegistry &Registry()
{
    static TFunctionRegistry Instance;
    return Instance;
}

// A C++ exception must never unwind through SQLite's frames: every handler
// runs inside this, and a failure becomes the function's SQL error.
template <class Call>
void Guarded(sqlite3_context *Context, Call &&Body)
{
    try {
        Body();
    } catch (const std::bad_alloc &) {
        // Must come before the std::exception handler, which would otherwise catch bad_alloc as
        // well and report it as an ordinary message.
        sqlite3_result_error_nomem(Context);
    } catch (const std::exception &E) {
        sqlite3_result_error(Context, E.what(), -1);
    } catch (...) {
        sqlite3_result_error(Context, "Unknown exception in an SQL function", -1);
    }
}

const TFunctionRecord *RecordOf(sqlite3_context *Context)
{
    // The user data is an index dressed as a pointer and must not be dereferenced. Index 0 arrives
    // as a null pointer and still names the first record.
    auto Index = reinterpret_cast<std::uintptr_t>(sqlite3_user_data(Context));
    return Registry().Find(static_cast<std::size_t>(Index));
}

// Serves both as a scalar function's only callback and as an aggregate's step for each row. Call
// lives on the stack, so a handler must not keep its address.
void DispatchStep(sqlite3_context *Context, int ArgCount, sqlite3_value **Args)
{
    Guarded(Context, [&] {
        const TFunctionRecord *Record = RecordOf(Context);
        if (!Record || !Record->OnStep)
            throw std::runtime_error("SQL function without a handler");
        TSqlFunctionContext Call{Context, ArgCount, Args};
        Record->OnStep(&Call, Record->Database, Record->StepTag, ArgCount);
    });
}

void DispatchFinal(sqlite3_context *Context)
{
    Guarded(Context, [&] {
        const TFunctionRecord *Record = RecordOf(Context);
        if (!Record || !Record->OnFinal)
            throw std::runtime_error("SQL function without a handler");
        // The final call of an aggregate has no arguments. With Args null the ValueXxx readers
        // return their defaults instead of reaching for a row.
        TSqlFunctionContext Call{Context, 0, nullptr};
        Record->OnFinal(&Call, Record->Database, Record->FinalTag, 0);
    });
}

sqlite3_value *ArgOf(TSqlFunctionContext *Context, int32_t Index)
{
    if (!Context || !Context->Args || Index < 0 || Index >= Context->ArgCount)
        return nullptr;
    return Context->Args[Index];
}

// A pragma value that SQLite's grammar takes as it is: a number, a plain
// word or a well-formed text literal.
bool IsPlainPragmaValue(std::string_view Value)
{
    if (Value.empty())
        return false;
    // A value that opens with a quote must be a complete literal, or it could end early and let
    // the rest be read as SQL.
    if (Value.front() == '\'')
        return IsQuotedWith(Value, '\'');
    std::size_t i = (Value.front() == '-' || Value.front() == '+') ? 1 : 0;
    if (i == Value.size())
        return false;
    // The first character after an optional sign decides between word and number. NORMAL and -2000
    // pass; UTF-8 is taken as a word, fails at the hyphen and is quoted by SetPragma.
    bool Word = !(Value[i] >= '0' && Value[i] <= '9');
    for (; i < Value.size(); ++i) {
        char c = Value[i];
        bool Digit = c >= '0' && c <= '9';
        bool Letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (Word ? !(Digit || Letter) : !(Digit || c == '.'))
            return false;
    }
    return true;
}

bool IsPlainWord(std::string_view Name)
{
    // Stricter than the value check: no sign, no dot, no leading digit. A name such as
    // main.cache_size therefore goes through QuoteQualifiedName in SetPragma.
    if (Name.empty() || (Name.front() >= '0' && Name.front() <= '9'))
        return false;
    for (char c : Name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The file system's name of a file for SQLite, which is built to read a name
// beginning with "file:" as a URI (whose parameters choose another mode, file
// or file system): such a name is written as the same file's "./file:...".
std::string SqliteFileName(const std::string &FileName)
{
    std::string Utf8 = cp1250::ToUtf8(FileName);
    if (Utf8.compare(0, 5, "file:") == 0)
        Utf8.insert(0, "./");
    return Utf8;
}

} // namespace

// Gives application code the same order as the SQL collation ANSI, so lists sorted in memory agree
// with sorted queries.
int CompareAnsi(std::string_view A, std::string_view B)
{
    return CompareAnsiBytes(reinterpret_cast<const unsigned char *>(A.data()), A.size(),
                            reinterpret_cast<const unsigned char *>(B.data()), B.size());
}

// ---------------------------------------------------------------------------
// Connection callbacks. None of them lets an exception reach SQLite.

struct TSqliteDatabase::TCallbacks {
    static int Trace(unsigned Type, void *Data, void *Statement, void *Text)
    {
        if (Type != SQLITE_TRACE_STMT)
            return 0;
        auto *Database = static_cast<TSqliteDatabase *>(Data);
        if (!Database->OnTrace)
            return 0;
        // The statement as written, parameters unexpanded: a bound value
        // (a password digest, say) never reaches the trace. Triggers come
        // as their "-- TRIGGER name" comment.
        const char *Sql = static_cast<const char *>(Text);
        if (!Sql || std::strncmp(Sql, "--", 2) != 0)
            Sql = sqlite3_sql(static_cast<sqlite3_stmt *>(Statement));
        try {
            Database->OnTrace(Database, Sql ? std::string(Sql) : std::string());
        } catch (...) {
            // A failing log must not fail the statement.
        }
        return 0;
    }

    static int Authorize(void *Data, int Action, const char *, const char *Name, const char *,
                         const char *TriggerOrView)
    {
        // SQLite asks this while it compiles a statement, not while it runs it. A denial makes the
        // prepare fail, so it surfaces in the cursor's constructor or in the executer's Prepare.
        auto *Database = static_cast<TSqliteDatabase *>(Data);
        TSqliteTriggerGuards Guards = Database->TriggerGuards;
        switch (Action) {
        case SQLITE_CREATE_TRIGGER:
            return (Guards & DenyCreateTrigger) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_CREATE_TEMP_TRIGGER:
            return (Guards & DenyCreateTempTrigger) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_DROP_TRIGGER:
            return (Guards & DenyDropTrigger) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_DROP_TEMP_TRIGGER:
            return (Guards & DenyDropTempTrigger) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_FUNCTION:
            try {
                return Database->FunctionAllowed(Name ? Name : "", TriggerOrView ? TriggerOrView : "")
                           ? SQLITE_OK
                           : SQLITE_DENY;
            } catch (...) {
                // If the check itself throws, the function is refused rather than let through.
                return SQLITE_DENY;
            }
        default:
            return SQLITE_OK;
        }
    }

    static int Progress(void *Data)
    {
        auto *Database = static_cast<TSqliteDatabase *>(Data);
        // Tested before the pending abort, so that neither a stop request nor the application's
        // handler can interrupt a statement that begins or ends a transaction.
        if (Database->FEndingTransaction)
            return 0;
        // Set by StepStatement for a single step, which then ends at its first check without
        // asking the application again.
        if (Database->FAbortPending)
            return 1;
        bool Abort = false;
        try {
            if (Database->FOnProgress)
                Database->FOnProgress(Database, Abort);
        } catch (...) {
            Abort = true;
        }
        return Abort ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------
// TSqliteDatabase

TSqliteDatabase::TSqliteDatabase() = default;

TSqliteDatabase::~TSqliteDatabase()
{
    // Closing has to happen here, while this class's part of the object still exists. FHandle is
    // tested as well because sqlite3_open_v2 usually hands out a handle even when it fails.
    if (FOpened || FHandle)
        Close();
}

int64_t TSqliteDatabase::LastInsertRowID() const
{
    return FHandle ? sqlite3_last_insert_rowid(FHandle) : 0;
}

bool TSqliteDatabase::ReadOnly() const
{
    // Without an open connection the answer rests on the file's permissions alone.
    if (!FOpened || !FHandle)
        return !IsFileWritable(FFileName);
    // SQLite falls back to a read-only connection when it may not write the file, even though
    // DoOpen asks for read and write.
    if (sqlite3_db_readonly(FHandle, "main") == 1)
        return true;
    const char *Name = sqlite3_db_filename(FHandle, "main");
    if (!Name || !*Name)
        return false;   // in memory or a temporary database
    return !IsFileWritable(FFileName);
}

bool TSqliteDatabase::DoOpen(const std::string &FileName)
{
    if (FHandle)
        DoClose();
    // A connection is used by one thread only, so it needs no mutex of its
    // own (which would otherwise be taken on every column read).
    std::string Utf8 = SqliteFileName(FileName);
    // On failure FHandle usually stays set, which lets GetErrorCode and GetErrorMessage explain
    // what went wrong. The next DoOpen or the destructor closes it.
    int Code = sqlite3_open_v2(Utf8.c_str(), &FHandle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (Code != SQLITE_OK)
        return false;
    sqlite3_trace_v2(FHandle, SQLITE_TRACE_STMT, &TCallbacks::Trace, this);
    // A locked file is retried for up to 250 milliseconds before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(FHandle, 250);
    sqlite3_extended_result_codes(FHandle, 1);
    sqlite3_set_authorizer(FHandle, &TCallbacks::Authorize, this);
    // The handler is called about every 100 virtual machine instructions, and is left out when
    // nobody listens.
    InstallProgressHandler(FOnProgress ? 100 : 0);
    return true;
}

bool TSqliteDatabase::DoClose()
{
    if (!FHandle)
        return true;
    // close_v2: a cursor still alive keeps the connection until it is
    // finalized, instead of a failed close that leaks it.
    int Code = sqlite3_close_v2(FHandle);
    // Cleared whatever the result, so StepStatement refuses cursors that are still alive.
    FHandle = nullptr;
    return Code == SQLITE_OK;
}

bool TSqliteDatabase::Configure()
{
    bool Result = SetPragma("synchronous", "NORMAL") && SetPragma("temp_store", "MEMORY")
                  && SetPragma("cache_size", IntToText(CacheSize));
    RegisterBuiltIns();
    return Result;
}

bool TSqliteDatabase::InitNewDatabase()
{
    // SQLite fixes the encoding and page size when it first writes the database, so this must run
    // before anything is created in it.
    return SetPragma("encoding", QuoteString(Encoding, '\'', true)) && SetPragma("page_size", IntToText(PageSize));
}

void TSqliteDatabase::RegisterBuiltIns()
{
    if (!FHandle)
        return;
    struct TBuiltIn {
        const char *Name;
        int ArgCount;
        void (*Function)(sqlite3_context *, int, sqlite3_value **);
    };
    // The argument count is part of a function's identity in SQLite: a call with another number of
    // arguments does not reach these. SQLITE_DETERMINISTIC lets SQLite reuse a result for equal
    // arguments and allows the functions in indexes, so they must depend on nothing but their
    // arguments.
    static const TBuiltIn BuiltIns[] = {
        {"ansilower", 1, FuncAnsiLower}, {"pos", 2, FuncPos}, {"distance", 2, FuncDistance},
        {"trunc", 1, FuncTrunc},         {"log", 1, FuncLog}, {"exp", 1, FuncExp},
    };
    for (const TBuiltIn &F : BuiltIns)
        sqlite3_create_function(FHandle, F.Name, F.ArgCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                F.Function, nullptr, nullptr);
    sqlite3_create_collation(FHandle, "ANSI", SQLITE_UTF8, nullptr, AnsiCollation);
}

void *TSqliteDatabase::GetHandle() { return FHandle; }
std::string TSqliteDatabase::GetVersion() { return sqlite3_libversion(); }
// Rows changed by the latest INSERT, UPDATE or DELETE itself, without those changed by its
// triggers.
int32_t TSqliteDatabase::GetChanges() { return FHandle ? sqlite3_changes(FHandle) : 0; }

int32_t TSqliteDatabase::GetErrorCode()
{
    if (!FHandle)
        return 0;
    int Code = sqlite3_extended_errcode(FHandle);
    // After a successful step the connection may report SQLITE_ROW or SQLITE_DONE, which callers
    // see as 0.
    return IsFailure(Code) ? Code : 0;
}

std::string TSqliteDatabase::GetErrorMessage()
{
    // Without an error SQLite would still return a text, "not an error", so it is replaced by an
    // empty one.
    if (!FHandle || GetErrorCode() == 0)
        return {};
    const char *Message = sqlite3_errmsg(FHandle);
    return Message ? Message : "";
}

void TSqliteDatabase::InstallProgressHandler(int Period)
{
    if (!FHandle)
        return;
    // A connection has one progress handler, so this replaces the one before it. StepStatement
    // uses that to switch to a period of 1 and back.
    if (Period > 0)
        sqlite3_progress_handler(FHandle, Period, &TCallbacks::Progress, this);
    else
        sqlite3_progress_handler(FHandle, 0, nullptr, nullptr);
}

void TSqliteDatabase::SetOnProgress(TSqlProgressEvent Event)
{
    // The base class stores the event first, since the next line tests FOnProgress. Before
    // opening, the install does nothing and DoOpen makes up for it.
    TSqlDatabase::SetOnProgress(std::move(Event));
    InstallProgressHandler(FOnProgress ? 100 : 0);
}

int TSqliteDatabase::StepStatement(sqlite3_stmt *Statement)
{
    // A statement of a connection closed since (kept alive by SQLite until it
    // is finalized) must not read or write a file that may be replaced by now.
    if (!FHandle || sqlite3_db_handle(Statement) != FHandle)
        return SQLITE_MISUSE;
    bool Abort = false;
    // Asked before each step as well, because a short step may finish before the handler's first
    // check.
    if (FOnProgress && !FEndingTransaction)
        FOnProgress(this, Abort);
    if (!Abort)
        return sqlite3_step(Statement);
    // A progress handler that stops at its first check ends this very step
    // interrupted. (sqlite3_interrupt would not reach a statement that starts
    // while no other one runs, and while one does, it would go on failing
    // every statement of the connection until that one ends.)
    FAbortPending = true;
    // With a period of 1 and the flag set, the Progress callback stops the statement almost at
    // once. Its result then passes through the same paths as any other interrupted step. Flag and
    // period are put back afterwards, so later statements run normally.
    InstallProgressHandler(1);
    int Code = sqlite3_step(Statement);
    FAbortPending = false;
    InstallProgressHandler(FOnProgress ? 100 : 0);
    return Code;
}

// A stop asked for stops work, never the statement that ends a transaction:
// an interrupted COMMIT or ROLLBACK would leave the engine inside a
// transaction that the counter says is over, and every later change would
// go into it and be lost when the file is closed.
bool TSqliteDatabase::RunTransactionStatement(const char *Sql)
{
    // The old value is kept and restored instead of plain false, so a nested call does not clear
    // the flag for the outer one. The catch restores it too; a flag left on would make every later
    // statement impossible to stop.
    bool Was = std::exchange(FEndingTransaction, true);
    bool Result = false;
    try {
        Result = Execute(Sql);
    } catch (...) {
        FEndingTransaction = Was;
        throw;
    }
    FEndingTransaction = Was;
    return Result;
}

bool TSqliteDatabase::DoBegin() { return RunTransactionStatement("BEGIN;"); }

bool TSqliteDatabase::DoCommit()
{
    // False is returned even when the rollback below succeeds, because the changes are lost either
    // way. Autocommit 0 means that SQLite still has a transaction open; if COMMIT's failure
    // already ended it, there is nothing to roll back.
    if (RunTransactionStatement("COMMIT;"))
        return true;
    // The engine may refuse COMMIT and keep its transaction (a deferred
    // constraint, a busy file): nobody is left to try again once the counter
    // is at 0, so it is rolled back rather than left to swallow what follows.
    if (FHandle && sqlite3_get_autocommit(FHandle) == 0)
        RunTransactionStatement("ROLLBACK;");
    return false;
}

bool TSqliteDatabase::DoRollback() { return RunTransactionStatement("ROLLBACK;"); }

std::unique_ptr<TSqlIterator> TSqliteDatabase::IteratorClass(const std::string &Sql)
{
    return std::make_unique<TSqliteIterator>(this, Sql);
}

std::unique_ptr<TSqlExecuter> TSqliteDatabase::ExecuterClass(const std::string &Sql)
{
    return std::make_unique<TSqliteExecuter>(this, Sql);
}

// Gives a new, unopened connection object of the same engine with default settings; Assign copies
// the settings across.
std::unique_ptr<TSqlDatabase> TSqliteDatabase::Create() const
{
    return std::make_unique<TSqliteDatabase>();
}

void TSqliteDatabase::Assign(const TSqlDatabase &Source)
{
    TSqlDatabase::Assign(Source);
    // Source may belong to another engine, in which case only the settings of the base class are
    // taken.
    if (auto *Sqlite = dynamic_cast<const TSqliteDatabase *>(&Source)) {
        Encoding = Sqlite->Encoding;
        PageSize = Sqlite->PageSize;
        CacheSize = Sqlite->CacheSize;
    }
}

bool TSqliteDatabase::Attach(const std::string &FileName, const std::string &Alias)
{
    std::string Utf8 = SqliteFileName(FileName);
    // The file name is bound as a parameter, so quotes in a path need no escaping. It passes
    // through SqliteFileName because ATTACH reads "file:" names as URIs too.
    return Execute("ATTACH ? AS " + QuoteName(Alias) + ";", nullptr, [&](TSqlExecuter *Executer) {
        if (TSqlBinder *Binder = Executer->Binder())
            Binder->BindText(0, Utf8);
    });
}

bool TSqliteDatabase::Detach(const std::string &Alias)
{
    return Execute("DETACH " + QuoteName(Alias) + ";");
}

bool TSqliteDatabase::CreateFunction(const std::string &Name, int32_t ArgCount, TSqlFunctionEvent OnStep,
                                     int32_t StepTag, TSqlFunctionEvent OnFinal, int32_t FinalTag)
{
    if (!FOpened || !FHandle)
        return false;
    // Registering without any callback is SQLite's way of removing a function, so an empty OnStep
    // deletes the one with this name and argument count.
    if (!OnStep) {
        sqlite3_create_function(FHandle, Name.c_str(), ArgCount, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    // Must be read before OnFinal is moved into the registry, after which its state can no longer
    // be relied on.
    bool Aggregate = static_cast<bool>(OnFinal);
    std::size_t Index = Registry().Add({this, std::move(OnStep), std::move(OnFinal), StepTag, FinalTag});
    // An index is passed instead of an address, and RecordOf turns it back.
    void *UserData = reinterpret_cast<void *>(static_cast<std::uintptr_t>(Index));
    // SQLite tells the kinds apart by which callbacks are set: step and final for an aggregate,
    // the function alone for a scalar. SQLITE_DETERMINISTIC is not given, so SQLite does not
    // assume that equal arguments give equal results.
    if (Aggregate)
        sqlite3_create_function(FHandle, Name.c_str(), ArgCount, SQLITE_UTF8, UserData, nullptr, DispatchStep,
                                DispatchFinal);
    else
        sqlite3_create_function(FHandle, Name.c_str(), ArgCount, SQLITE_UTF8, UserData, DispatchStep, nullptr,
                                nullptr);
    return true;
}

void TSqliteDatabase::ResultText(TSqlFunctionContext *Context, std::string_view Text)
{
    // The text is copied, so the handler may pass a temporary.
    sqlite3_result_text64(Context->Context, Text.data(), Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void TSqliteDatabase::ResultInt64(TSqlFunctionContext *Context, int64_t Value)
{
    sqlite3_result_int64(Context->Context, Value);
}

void TSqliteDatabase::ResultFloat(TSqlFunctionContext *Context, double Value)
{
    sqlite3_result_double(Context->Context, Value);
}

void TSqliteDatabase::ResultNull(TSqlFunctionContext *Context)
{
    sqlite3_result_null(Context->Context);
}

void TSqliteDatabase::ResultError(TSqlFunctionContext *Context, std::string_view Text)
{
    if (!Context || !Context->Context)
        return;
    // This SQLite call takes an int length, so longer texts are cut to the largest int instead of
    // wrapping to a negative size, which would mean zero-terminated.
    auto Size = static_cast<int>(std::min<std::size_t>(Text.size(), std::numeric_limits<int>::max()));
    sqlite3_result_error(Context->Context, Text.data(), Size);
}

// Never returns null: a missing argument and SQL NULL both read as "". The pointer belongs to
// SQLite and must not be kept after the handler returns.
const char *TSqliteDatabase::ValueText(TSqlFunctionContext *Context, int32_t Index)
{
    sqlite3_value *Value = ArgOf(Context, Index);
    const auto *Text = Value ? reinterpret_cast<const char *>(sqlite3_value_text(Value)) : nullptr;
    return Text ? Text : "";
}

int64_t TSqliteDatabase::ValueInt64(TSqlFunctionContext *Context, int32_t Index)
{
    // SQLite converts other types where it can, so the text '12abc' reads as 12. A missing
    // argument gives 0, the same as SQL NULL; ValueType tells them apart.
    sqlite3_value *Value = ArgOf(Context, Index);
    return Value ? sqlite3_value_int64(Value) : 0;
}

double TSqliteDatabase::ValueFloat(TSqlFunctionContext *Context, int32_t Index)
{
    sqlite3_value *Value = ArgOf(Context, Index);
    return Value ? sqlite3_value_double(Value) : 0.0;
}

TSqlType TSqliteDatabase::ValueType(TSqlFunctionContext *Context, int32_t Index)
{
    sqlite3_value *Value = ArgOf(Context, Index);
    // The plain cast relies on TSqlType using SQLite's own type codes. sqlNone stands for an
    // argument that does not exist.
    return Value ? static_cast<TSqlType>(sqlite3_value_type(Value)) : sqlNone;
}

std::vector<std::string> TSqliteDatabase::TableColumns(const std::string &Table)
{
    std::vector<std::string> Columns;
    // Column 1 of table_info is the column's name. The loop reads before it calls Next, so it
    // relies on the cursor already standing on its first row.
    for (auto Cursor = TableInfo(Table); !Cursor->Eof(); Cursor->Next())
        Columns.emplace_back(Cursor->AsText(1));
    return Columns;
}

std::vector<std::string> TSqliteDatabase::ListObjects(TSqlObjectKinds Kinds, const std::string &Schema)
{
    // Kinds carries two choices: the type bits build the IN list here, and okMain and okTemp pick
    // the catalogues to read below. okTable with okView gives ('table', 'view'); with neither
    // catalogue bit the result is empty.
    std::string List;
    if (Kinds & okTable)
        AppendWithSeparator(List, "'table'", ", ");
    if (Kinds & okIndex)
        AppendWithSeparator(List, "'index'", ", ");
    if (Kinds & okView)
        AppendWithSeparator(List, "'view'", ", ");
    if (Kinds & okTrigger)
        AppendWithSeparator(List, "'trigger'", ", ");
    List = "(" + List + ")";
    std::string Prefix = Schema.empty() ? std::string() : QuoteName(Schema) + ".";

    std::vector<std::string> Names;
    auto Collect = [&](const char *Master) {
        std::string Sql = "SELECT tbl_name FROM " + Prefix + Master + " WHERE type IN " + List + ";";
        for (auto Cursor = Query(Sql, true); !Cursor->Eof(); Cursor->Next())
            Names.emplace_back(Cursor->AsText(0));
    };
    if (Kinds & okMain)
        Collect("sqlite_master");
    if (Kinds & okTemp)
        Collect("sqlite_temp_master");
    return Names;
}

bool TSqliteDatabase::TableExists(const std::string &Table)
{
    // table_info of an unknown name is not an error but a result without rows. Views have rows as
    // well and so count as existing.
    return !TableInfo(Table)->Eof();
}

// Asked by the Authorize callback for each function a statement uses, with the function's name and
// the innermost trigger or view that calls it. Here everything is allowed.
bool TSqliteDatabase::FunctionAllowed(const std::string &, const std::string &)
{
    return true;
}

bool TSqliteDatabase::SetPragma(const std::string &Name, const std::string &Value)
{
    std::string Literal = IsPlainPragmaValue(Value) ? Value : QuoteString(Value, '\'', true);
    return Execute("PRAGMA " + (IsPlainWord(Name) ? Name : QuoteQualifiedName(Name)) + " = " + Literal + ";");
}

int64_t TSqliteDatabase::LookupInt64(const std::string &Table, const std::string &Column, int64_t Default,
                                     int64_t RowID)
{
    int64_t Value;
    std::string Sql = "SELECT " + QuoteQualifiedName(Column) + " FROM " + QuoteQualifiedName(Table)
                      + " WHERE RowID = " + Int64ToText(RowID) + ";";
    // Value is uninitialised until the query succeeds, so it is read only then; otherwise the
    // caller gets Default.
    return TryQueryInt64(Sql, Value, true) ? Value : Default;
}

std::string TSqliteDatabase::LookupText(const std::string &Table, const std::string &Column,
                                        const std::string &Default, int64_t RowID)
{
    std::string Value;
    std::string Sql = "SELECT " + QuoteQualifiedName(Column) + " FROM " + QuoteQualifiedName(Table)
                      + " WHERE RowID = " + Int64ToText(RowID) + ";";
    return TryQueryText(Sql, Value, true) ? Value : Default;
}

bool TSqliteDatabase::IsSameFile(const std::string &FileName) const
{
    if (!FOpened || FileName.empty())
        return false;
    if (FileName == FFileName)
        return true;
    // Names are case-sensitive here; the same file may still come under
    // another name (a link, a relative path).
    struct stat A, B;
    // stat follows symbolic links, and device plus inode identify a file whatever its name. Both
    // files must exist; if either lookup fails, the names count as different files.
    if (stat(cp1250::ToUtf8(FileName).c_str(), &A) != 0 || stat(cp1250::ToUtf8(FFileName).c_str(), &B) != 0)
        return false;
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

std::unique_ptr<TSqlIterator> TSqliteDatabase::TableInfo(const std::string &Table)
{
    std::string Schema, Object;
    SplitQualifiedName(Table, Schema, Object);
    std::string Sql = "PRAGMA ";
    if (!Schema.empty())
        Sql += QuoteName(Schema) + ".";
    Sql += "table_info(" + QuoteString(Object, '\'', true) + ");";
    return Query(Sql, true);
}

// ---------------------------------------------------------------------------
// TSqliteBinder (index i is SQLite's parameter i + 1)

std::string TSqliteBinder::ParamName(int32_t Index) const
{
    // SQLite returns the name with its prefix, such as ":id". A plain "?" has no name and gives an
    // empty text, as does an index out of range.
    const char *Name = FStatement ? sqlite3_bind_parameter_name(FStatement, Index + 1) : nullptr;
    return Name ? Name : "";
}

bool TSqliteBinder::BindInt64(int32_t Index, int64_t Value)
{
    // Index 0 becomes SQLite's parameter 1. Binding fails while the statement is in the middle of
    // its rows, so it must be reset before new values are bound.
    return FStatement && sqlite3_bind_int64(FStatement, Index + 1, Value) == SQLITE_OK;
}

bool TSqliteBinder::BindFloat(int32_t Index, double Value)
{
    return FStatement && sqlite3_bind_double(FStatement, Index + 1, Value) == SQLITE_OK;
}

bool TSqliteBinder::BindText(int32_t Index, std::string_view Text)
{
    // SQLite takes its own copy, so Text may go away right after the call.
    return FStatement
           && sqlite3_bind_text64(FStatement, Index + 1, Text.data(), Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                  == SQLITE_OK;
}

bool TSqliteBinder::BindBlob(int32_t Index, const TSqlBlob &Blob)
{
    if (!FStatement)
        return false;
    // A null pointer given to sqlite3_bind_blob would bind SQL NULL; the zero-length zeroblob
    // keeps an empty blob a blob.
    if (!Blob.Data || Blob.Size <= 0)
        return sqlite3_bind_zeroblob(FStatement, Index + 1, 0) == SQLITE_OK;
    // Not copied, unlike text: the caller must keep the bytes alive and unchanged until the
    // parameter is bound again or the statement is finalized.
    return sqlite3_bind_blob(FStatement, Index + 1, Blob.Data, Blob.Size, SQLITE_STATIC) == SQLITE_OK;
}

bool TSqliteBinder::BindNull(int32_t Index)
{
    return FStatement && sqlite3_bind_null(FStatement, Index + 1) == SQLITE_OK;
}

int32_t TSqliteBinder::ParamCount() const
{
    return FStatement ? sqlite3_bind_parameter_count(FStatement) : 0;
}

// ---------------------------------------------------------------------------
// TSqliteIterator

TSqliteIterator::TSqliteIterator(TSqliteDatabase *Database, std::string Sql)
    : TSqlIterator(Database, std::move(Sql))
{
    // On a closed connection FStatement stays null. The methods test for that, so such a cursor
    // has no columns, and Next returns false.
    sqlite3 *Handle = Database->Handle();
    if (!Handle || !Database->Opened())
        return;
    // Only the first statement of the text is compiled; the null tail pointer discards the rest.
    // TSqliteExecuter is the class that runs several.
    int Code = sqlite3_prepare_v2(Handle, FSql.c_str(), -1, &FStatement, nullptr);
    if (Code != SQLITE_OK) {
        if (FStatement) {
            sqlite3_finalize(FStatement);
            FStatement = nullptr;
        }
        Database->Error("Error executing SQL", FSql);
    } else if (!FStatement) {
        // SQLite reports success but no statement when the text holds nothing but blanks or
        // comments.
        Database->Error("Could not prepare SQL statement", FSql);
    } else {
        FStatus = SQLITE_OK;
    }
}

TSqliteIterator::~TSqliteIterator()
{
    if (FStatement)
        sqlite3_finalize(FStatement);
}

// The status test matters as much as the range: after the last row FValues still holds pointers
// from the row before, which SQLite no longer keeps valid.
bool TSqliteIterator::HasColumn(int32_t Column) const
{
    // Reading columns without a current row would leave SQLITE_RANGE as the
    // connection's error.
    return FStatus == SQLITE_ROW && Column >= 0 && Column < static_cast<int32_t>(FValues.size());
}

int32_t TSqliteIterator::ColumnCount() const
{
    return FStatement ? sqlite3_column_count(FStatement) : 0;
}

std::string TSqliteIterator::ColumnName(int32_t Column) const
{
    const char *Name = FStatement && Column >= 0 && Column < sqlite3_column_count(FStatement)
                           ? sqlite3_column_name(FStatement, Column)
                           : nullptr;
    return Name ? Name : "";
}

// The readers work on the row's values, fetched once per step: one lookup
// per column instead of one for every reading (a connection is used by one
// thread only, which is what reading them directly requires).
TSqlType TSqliteIterator::ColumnType(int32_t Column) const
{
    // Ask for the type before reading the value in another form. A conversion such as integer to
    // text happens inside SQLite's value, and the type reported afterwards is undefined.
    return HasColumn(Column) ? static_cast<TSqlType>(sqlite3_value_type(FValues[Column])) : sqlNone;
}

int64_t TSqliteIterator::AsInt64(int32_t Column) const
{
    return HasColumn(Column) ? sqlite3_value_int64(FValues[Column]) : 0;
}

double TSqliteIterator::AsFloat(int32_t Column) const
{
    return HasColumn(Column) ? sqlite3_value_double(FValues[Column]) : 0.0;
}

// The pointer is valid until the next step, reset or destruction of the cursor, so callers copy
// what they want to keep. SQL NULL and a missing column both give "".
const char *TSqliteIterator::AsText(int32_t Column) const
{
    const auto *Text = HasColumn(Column) ? reinterpret_cast<const char *>(sqlite3_value_text(FValues[Column]))
                                         : nullptr;
    return Text ? Text : "";
}

void TSqliteIterator::AsBlob(int32_t Column, TSqlBlob &Blob) const
{
    Blob = TSqlBlob();
    if (!HasColumn(Column))
        return;
    // Points into SQLite's row without copying, so it is subject to the same lifetime. The data is
    // fetched before the size because fetching may convert the value.
    Blob.Data = sqlite3_value_blob(FValues[Column]);
    Blob.Size = sqlite3_value_bytes(FValues[Column]);
}

// Reads type and value with one range check. Only the fields that belong to Cell.Type are set, so
// for SQL NULL the others keep what an earlier cell left in them.
void TSqliteIterator::ReadCell(int32_t Column, TSqlCell &Cell) const
{
    if (!HasColumn(Column)) {
        Cell.Type = sqlNone;
        return;
    }
    sqlite3_value *Value = FValues[Column];
    Cell.Type = static_cast<TSqlType>(sqlite3_value_type(Value));
    switch (Cell.Type) {
    case sqlInteger:
        Cell.Integer = sqlite3_value_int64(Value);
        break;
    case sqlFloat:
        Cell.Float = sqlite3_value_double(Value);
        break;
    case sqlText: {
        const unsigned char *Text = sqlite3_value_text(Value);
        Cell.Data = Text ? Text : reinterpret_cast<const unsigned char *>("");
        // The size of a text includes its terminating zero: "abc" gives 4 and an empty text 1.
        // Blobs below are counted without one.
        Cell.Size = Text ? static_cast<std::size_t>(sqlite3_value_bytes(Value)) + 1 : 1;
        break;
    }
    case sqlBlob:
        Cell.Data = sqlite3_value_blob(Value);
        Cell.Size = Cell.Data ? static_cast<std::size_t>(sqlite3_value_bytes(Value)) : 0;
        break;
    default:
        break;
    }
}

TSqlBinder *TSqliteIterator::Binder()
{
    // The cursor keeps one statement for life, so the binder can take it once.
    if (!FBinder)
        FBinder = std::make_unique<TSqliteBinder>(FStatement);
    return FBinder.get();
}

bool TSqliteIterator::Aborted() const { return IsAbort(FStatus); }
// A stop counts as a failure too, so callers that treat the two differently must ask Aborted
// first.
bool TSqliteIterator::Failed() const { return IsFailure(FStatus); }
// True before the first Next as well, because no row has been fetched yet.
bool TSqliteIterator::Eof() const { return FStatus != SQLITE_ROW; }

bool TSqliteIterator::Next()
{
    if (!FStatement)
        return false;
    // A cursor that ran out stays at its end (SQLite would start it over).
    if (FRanOut)
        return false;
    FStatus = static_cast<TSqliteDatabase *>(FDatabase)->StepStatement(FStatement);
    if (FStatus == SQLITE_ROW) {
        // Fetched again for each row, since the previous row's value pointers become invalid with
        // the step.
        FValues.resize(static_cast<std::size_t>(sqlite3_column_count(FStatement)));
        for (std::size_t c = 0; c < FValues.size(); ++c)
            FValues[c] = sqlite3_column_value(FStatement, static_cast<int>(c));
    }
    // A stop by the user ends the rows without an error report; other failures go to the
    // database's Error.
    if (FStatus == SQLITE_DONE)
        FRanOut = true;
    else if (IsFailure(FStatus) && !IsAbort(FStatus))
        FDatabase->Error("Could not retrieve data", FSql);
    return FStatus == SQLITE_ROW;
}

bool TSqliteIterator::Reset()
{
    if (!FStatement)
        return false;
    // Lets Next start over from the first row. Bound values survive sqlite3_reset.
    FRanOut = false;
    FValues.clear();   // the row is gone until the next step
    // SQLite repeats the error of the last step here, so false may mean that the run before the
    // reset had failed.
    return sqlite3_reset(FStatement) == SQLITE_OK;
}

// ---------------------------------------------------------------------------
// TSqliteExecuter

TSqliteExecuter::TSqliteExecuter(TSqliteDatabase *Database, std::string Sql)
    : TSqlExecuter(Database, std::move(Sql))
{
    // The class name spells out which version runs: during construction and destruction a virtual
    // call would not reach a derived class anyway.
    TSqliteExecuter::Restart();
}

TSqliteExecuter::~TSqliteExecuter()
{
    TSqliteExecuter::Finalize();
}

TSqlBinder *TSqliteExecuter::Binder()
{
    if (!FBinder)
        FBinder = std::make_unique<TSqliteBinder>();
    // Each Prepare makes a new statement, so the shared binder is pointed at the current one on
    // every request.
    FBinder->SetStatement(FStatement);
    return FBinder.get();
}

bool TSqliteExecuter::Restart()
{
    Finalize();
    // Points into FSql itself, so that text must not change while the executer is in use.
    FPosition = FSql.c_str();
    // Leading blanks and line breaks are no statement: a blank text is done.
    while (*FPosition >= 1 && *FPosition <= 32)
        ++FPosition;
    return !Done();
}

// Dependable after Restart or Finalize, which skip blanks. Directly after Prepare a trailing line
// break may still stand before the end.
bool TSqliteExecuter::Done() const
{
    return !FPosition || *FPosition == '\0';
}

bool TSqliteExecuter::Prepare()
{
    // Also moves FPosition over the blanks behind the previous statement, so that the Done test
    // below sees the true end.
    if (FStatement)
        Finalize();
    sqlite3 *Handle = Sqlite()->Handle();
    if (!Handle || Done()) {
        FStatus = SQLITE_MISUSE;
        return false;
    }
    const char *Start = FPosition;
    const char *Tail = nullptr;
    int Code = sqlite3_prepare_v2(Handle, Start, -1, &FStatement, &Tail);
    if (Code != SQLITE_OK) {
        if (FStatement) {
            sqlite3_finalize(FStatement);
            FStatement = nullptr;
        }
        FStatus = Code;
        // Nothing after a statement that does not parse can be trusted to run.
        FPosition = Start + std::strlen(Start);
        FDatabase->Error("Error executing SQL", Start);
        return false;
    }
    // Moves to the next statement: for "BEGIN; COMMIT;" the first call stops behind "BEGIN;". If
    // SQLite made no progress, the rest is skipped, so that a loop over the statements cannot run
    // for ever.
    FPosition = Tail && Tail > Start ? Tail : Start + std::strlen(Start);
    if (!FStatement) {
        FStatus = SQLITE_MISUSE;
        FDatabase->Error("Could not prepare SQL statement", Start);
        return false;
    }
    FStatus = SQLITE_OK;
    return true;
}

bool TSqliteExecuter::Finalize()
{
    bool Result = true;
    if (FStatement) {
        // SQLite repeats the error of the latest step here, so false does not mean that the
        // statement is still alive.
        Result = sqlite3_finalize(FStatement) == SQLITE_OK;
        FStatement = nullptr;
    }
    // A caller may still hold the binder. With a null statement its calls return false instead of
    // touching freed memory.
    if (FBinder)
        FBinder->SetStatement(nullptr);
    while (FPosition && *FPosition >= 1 && *FPosition <= 32)
        ++FPosition;
    return Result;
}

bool TSqliteExecuter::Aborted() const { return IsAbort(FStatus); }
bool TSqliteExecuter::Failed() const { return IsFailure(FStatus); }

// True for a row as well as for completion; the status tells them apart. Unlike the cursor's Next,
// a stop by the user is reported through Error too.
bool TSqliteExecuter::Step()
{
    if (!FStatement) {
        FStatus = SQLITE_MISUSE;
        return false;
    }
    FStatus = Sqlite()->StepStatement(FStatement);
    if (!IsFailure(FStatus))
        return true;
    // Reset before Error gets control, so the failed statement no longer holds locks while the
    // error is handled.
    sqlite3_reset(FStatement);
    FDatabase->Error("Error executing SQL statement", FSql);
    return false;
}

// Makes the same statement ready to run again, for example with other values. Parameters that are
// not bound anew keep their old ones.
bool TSqliteExecuter::Reset()
{
    return FStatement && sqlite3_reset(FStatement) == SQLITE_OK;
}
