#include "uSqlRoutines.h"

#include "uParsingMisc.h"
#include "uProgress.h"

#include <cmath>

TSqlValue MakeValue(std::string Name, std::string Value)
{
    return TSqlValue{std::move(Name), std::move(Value)};
}

void AddValue(TSqlValues &Values, const TSqlValue &Value)
{
    Values.push_back(Value);
}

void AppendWithSeparator(std::string &Text, std::string_view Item, std::string_view Separator)
{
    if (!Text.empty() && !Item.empty())
        Text.append(Separator);
    Text.append(Item);
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// JOIN as a word of its own: a join item may break its lines anywhere.
bool HoldsJoin(std::string_view Item)
{
    for (std::size_t i = 0; i + 4 <= Item.size(); ++i) {
        if ((Item[i] | 0x20) != 'j' || (Item[i + 1] | 0x20) != 'o' || (Item[i + 2] | 0x20) != 'i'
            || (Item[i + 3] | 0x20) != 'n')
            continue;
        bool Before = i == 0 || IsBlank(Item[i - 1]);
        bool After = i + 4 == Item.size() || IsBlank(Item[i + 4]);
        if (Before && After)
            return true;
    }
    return false;
}

} // namespace

void AppendFrom(std::string &Text, std::string_view Item)
{
    if (!Text.empty())
        Text.append(HoldsJoin(Item) ? " " : ", ");
    Text.append(Item);
}

void ValuesToLists(const TSqlValues &Values, std::string &Names, std::string &Literals)
{
    // A plain join: an empty value must not shift the values against the names.
    Names.clear();
    Literals.clear();
    for (std::size_t i = 0; i < Values.size(); ++i) {
        if (i > 0) {
            Names.append(", ");
            Literals.append(", ");
        }
        Names.append(Values[i].Name);
        Literals.append(Values[i].Value);
    }
}

void ValuesToAssignments(const TSqlValues &Values, std::string &Text)
{
    Text.clear();
    for (std::size_t i = 0; i < Values.size(); ++i) {
        if (i > 0)
            Text.append(", ");
        Text.append(Values[i].Name);
        Text.append(" = ");
        Text.append(Values[i].Value);
    }
}

void SqlLiteral(const TSqlData &Data, int32_t Column, std::string &Text)
{
    switch (Data.ColumnType(Column)) {
    case sqlInteger:
        Text = Int64ToText(Data.AsInt64(Column));
        break;
    case sqlFloat: {
        double Value = Data.AsFloat(Column);
        if (std::isnan(Value))
            Text = "NULL";   // what SQLite stores for NaN anyway
        else if (std::isinf(Value))
            Text = Value > 0 ? "1e999" : "-1e999";   // SQLite reads these as infinities
        else
            Text = FloatToText(Value);
        break;
    }
    case sqlText:
        Text = QuoteString(Data.AsText(Column), '\'', true);
        break;
    case sqlBlob: {
        // Blob bytes go as a blob literal: as text they would be cut at the
        // first zero byte or lost altogether.
        static const char Hex[] = "0123456789ABCDEF";
        TSqlBlob Blob;
        Data.AsBlob(Column, Blob);
        const auto *Bytes = static_cast<const unsigned char *>(Blob.Data);
        Text = "X'";
        for (int32_t i = 0; i < Blob.Size && Bytes; ++i) {
            Text.push_back(Hex[Bytes[i] >> 4]);
            Text.push_back(Hex[Bytes[i] & 15]);
        }
        Text.push_back('\'');
        break;
    }
    case sqlNull:
        Text = "NULL";
        break;
    default:
        Text.clear();
        break;
    }
}

std::string SqlLiteral(const TSqlData &Data, int32_t Column)
{
    std::string Text;
    SqlLiteral(Data, Column, Text);
    return Text;
}

bool IsQuotedWith(std::string_view Text, char Quote)
{
    if (Text.size() < 2 || Text.front() != Quote || Text.back() != Quote)
        return false;
    for (std::size_t i = 1; i + 1 < Text.size(); ++i) {
        if (Text[i] != Quote)
            continue;
        if (i + 2 >= Text.size() || Text[i + 1] != Quote)
            return false;
        ++i;
    }
    return true;
}

namespace {

// A quoted identifier spanning the whole of Name: [..] without an inner "]",
// or "..." with every inner quote doubled.
bool IsQuotedName(std::string_view Name)
{
    if (Name.size() >= 2 && Name.front() == '[')
        return Name.back() == ']' && Name.substr(1, Name.size() - 2).find(']') == std::string_view::npos;
    return IsQuotedWith(Name, '"');
}

std::string UnquoteName(std::string_view Name)
{
    if (!IsQuotedName(Name))
        return std::string(Name);
    std::string_view Inner = Name.substr(1, Name.size() - 2);
    if (Name.front() == '[')
        return std::string(Inner);
    std::string Result;
    for (std::size_t i = 0; i < Inner.size(); ++i) {
        Result.push_back(Inner[i]);
        if (Inner[i] == '"')
            ++i;
    }
    return Result;
}

// The position of the "." between schema and name, outside quotes; npos
// when Name is not of that form.
std::size_t QualifierDot(std::string_view Name)
{
    std::size_t i = 0;
    if (!Name.empty() && (Name.front() == '[' || Name.front() == '"')) {
        char Close = Name.front() == '[' ? ']' : '"';
        for (i = 1; i < Name.size(); ++i) {
            if (Name[i] != Close)
                continue;
            if (Close == '"' && i + 1 < Name.size() && Name[i + 1] == '"') {
                ++i;
                continue;
            }
            break;
        }
        ++i;
        return i < Name.size() && Name[i] == '.' ? i : std::string_view::npos;
    }
    return Name.find('.');
}

} // namespace

std::string QuoteName(std::string_view Name)
{
    if (IsQuotedName(Name))
        return std::string(Name);
    if (Name.find(']') == std::string_view::npos)
        return "[" + std::string(Name) + "]";
    return QuoteString(Name, '"', true);
}

void SplitQualifiedName(std::string_view Name, std::string &Schema, std::string &Object)
{
    std::size_t Dot = QualifierDot(Name);
    if (Dot == std::string_view::npos) {
        Schema.clear();
        Object = UnquoteName(Name);
        return;
    }
    Schema = UnquoteName(Name.substr(0, Dot));
    Object = UnquoteName(Name.substr(Dot + 1));
}

std::string QuoteQualifiedName(std::string_view Name)
{
    std::size_t Dot = QualifierDot(Name);
    if (Dot == std::string_view::npos)
        return QuoteName(Name);
    return QuoteName(Name.substr(0, Dot)) + "." + QuoteName(Name.substr(Dot + 1));
}

// ---------------------------------------------------------------------------

TSqlStorage::TSqlStorage(TSqlDatabase *Database) : Database(Database) {}

TSqlStorage::~TSqlStorage()
{
    Clear();
}

void TSqlStorage::Add(std::string Sql)
{
    FStatements.push_back(std::move(Sql));
}

void TSqlStorage::Clear()
{
    FStatements.clear();
}

void TSqlStorage::AddAll(const TSqlStorage &Other)
{
    FStatements.insert(FStatements.end(), Other.FStatements.begin(), Other.FStatements.end());
}

namespace {

// One transaction around the statements. When an exception leaves mid-way
// the batch is rolled back: a half-done batch is never committed.
bool RunInTransaction(TSqlDatabase &Database, const std::vector<std::string> &Statements)
{
    Database.BeginTransaction();
    bool Result = true;
    try {
        for (const std::string &Sql : Statements) {
            if (!Progress.Step(1) || !Database.Execute(Sql)) {
                Result = false;
                break;
            }
        }
    } catch (...) {
        Database.EndTransaction(false);
        throw;
    }
    // A refused COMMIT leaves nothing of the batch in the file.
    return Database.EndTransaction(Result) && Result;
}

} // namespace

bool TSqlStorage::Run()
{
    if (FStatements.empty())
        return true;
    // Esc may stop a batch; whatever the caller allowed comes back afterwards.
    bool OldAllowAbort = Progress.AllowAbort;
    Progress.AllowAbort = true;
    bool Result = false;
    try {
        Progress.BeginProgress(Count(), Caption);
        Result = RunInTransaction(*Database, FStatements);
    } catch (...) {
        Progress.EndProgress();
        Progress.AllowAbort = OldAllowAbort;
        throw;
    }
    Progress.EndProgress();
    Progress.AllowAbort = OldAllowAbort;
    return Result;
}
