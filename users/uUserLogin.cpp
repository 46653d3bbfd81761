/*
 * Keeps one login object findable per database and checks names and passwords against the
 * database's own tables. Login chooses by schema version between the user table and the single old
 * password. SetUser is the one place that records who is logged in, and LoggedIn and UserID read
 * that state back. The denied rights are loaded into FRights as part of a successful login.
 */
#include "uUserLogin.h"

#include "uBryDatabase.h"
#include "uDatabase.h"
#include "uMainSettings.h"

#include <map>

namespace {

std::map<const TSqlDatabase *, TUserLogin *> &Logins()
{
    static std::map<const TSqlDatabase *, TUserLogin *> logins;
    return logins;
}

// Carries a login object as a Qt child of its application database, so the
// database frees it. (It never touches the database on the way out.)
class TLoginHolder : public QObject
{
public:
    // The QObject base makes the database the owner. Qt deletes children in ~QObject, when the
    // derived parts of the database are already gone, so the login object's destructor may use
    // only its address.
    explicit TLoginHolder(TBryDatabase &Database) : QObject(&Database), Login(Database) {}
    TUserLogin Login;
};

} // namespace

TUserLogin::TUserLogin(TSqlDatabase &Database)
    : FDatabase(Database),
      FBryDatabase(dynamic_cast<TBryDatabase *>(&Database))
{
    // A second login object for the same database replaces the first in the map.
    Logins()[&Database] = this;
}

TUserLogin::~TUserLogin()
{
    auto it = Logins().find(&FDatabase);
    // The entry may already belong to a newer login object for the same database; that one must
    // stay findable.
    if (it != Logins().end() && it->second == this)
        Logins().erase(it);
}

TUserLogin *TUserLogin::Of(const TSqlDatabase *Database)
{
    auto it = Logins().find(Database);
    return it == Logins().end() ? nullptr : it->second;
}

TUserLogin &TUserLogin::Of(TBryDatabase &Database)
{
    if (TUserLogin *login = Of(static_cast<const TSqlDatabase *>(&Database)))
        return *login;
    // No pointer needs storing here: the constructor registers the object in Logins, so the next
    // call finds it above.
    return (new TLoginHolder(Database))->Login;
}

std::string TUserLogin::PasswordDigest(std::string_view Password)
{
    return TBryDatabase::PasswordDigest(Password);
}

int64_t TUserLogin::DatabaseVersion()
{
    return FDatabase.QueryInt64("SELECT [Verzia] FROM [bry];", true);
}

bool TUserLogin::LoggedIn() const
{
    if (FBryDatabase)
        return FBryDatabase->LoggedInUser() != 0;
    // For other databases the file name is compared as well, so a user recorded for one file does
    // not count after the object is opened on another.
    return FUserID != 0 && FDatabase.Opened() && FDatabase.FileName() == FLoginFile;
}

int64_t TUserLogin::UserID() const
{
    if (!LoggedIn())
        throw ESqlException(kNoUserText);
    return FBryDatabase ? FBryDatabase->LoggedInUser() : FUserID;
}

// RowID 0 means nobody and also clears the remembered file.
void TUserLogin::SetUser(int64_t RowID)
{
    FUserID = RowID;
    FLoginFile = RowID ? FDatabase.FileName() : std::string();
    if (FBryDatabase)
        FBryDatabase->SetLoggedInUser(RowID);
}

void TUserLogin::Logout()
{
    SetUser(0);
}

bool TUserLogin::Login(std::string_view Name, std::string_view Password)
{
    bool ok = false;
    if (DatabaseVersion() <= LastVersionWithoutUsers) {
        ok = LoginOldDatabase(Password);
        // Old databases have no user to record, so after this successful login LoggedIn is still
        // false and UserID throws.
        if (ok)
            Logout();
    } else {
        const std::string digest = PasswordDigest(Password);
        auto cursor = FDatabase.Query("SELECT RowID, [Password], [Forbidden] FROM [user] WHERE [Name] = ?;", false);
        if (!cursor->Failed() && cursor->Binder()->BindText(0, Name)) {
            // Every row with this name is tried and the first with a matching digest wins. User
            // and rights change only on a match, so a failed attempt here leaves an earlier login
            // as it was.
            while (cursor->Next()) {
                if (digest == cursor->AsText(1)) {
                    SetUser(cursor->AsInt64(0));
                    FRights.LoadForbidden(cursor->AsText(2));
                    ok = true;
                    break;
                }
            }
        }
    }
    if (ok)
        BrySettings().SetLastUser(Name);
    return ok;
}

// Without per-user rights everything is allowed. If the setting has no row, or its text is empty,
// only an empty password is accepted; otherwise the digests must match.
bool TUserLogin::LoginOldDatabase(std::string_view Password)
{
    FRights.AllowAll();
    auto cursor = FDatabase.Query("SELECT [Hodnota] FROM [_nastavenie] WHERE [Nazov] = 'Heslo';");
    if (cursor->Failed() || cursor->Eof())
        return Password.empty();
    const std::string stored = cursor->AsText(0);
    return (stored.empty() && Password.empty()) || stored == PasswordDigest(Password);
}

bool TUserLogin::HasDefaultAccountOnly()
{
    if (DatabaseVersion() <= LastVersionWithoutUsers)
        return false;
    auto users = FDatabase.QueryTable("SELECT Name, Password FROM user;");
    if (users->RowCount() != 1 || users->ColumnCount() < 2)
        return false;
    const TSqlCustomRow *row = users->Rows(0);
    // The column holds a digest, so it is compared with a digest and not with the password itself.
    return row->AsText(0) == kDefaultUser && row->AsText(1) == PasswordDigest("");
}
