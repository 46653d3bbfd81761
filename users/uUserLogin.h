// Logging in to one database: who is logged in, and the rights he has.
//
// Each database keeps its users in the table `user` (login Name, display
// Nazov, Password as the lower-case hexadecimal MD5 digest of the password's
// Windows-1250 bytes, Forbidden as the text form of the denied rights).
// Databases older than version 49 have no users, only one password digest in
// the setting "Heslo" of `_nastavenie`.
//
// A login object belongs to one database object (it is found again through
// Of) and lives no longer than it. The application database owns its own,
// made on first demand. Neither a password nor a digest ever
// enters an SQL text, the statement trace or a message: digests are compared
// here, and the login name is a bound parameter.
#pragma once

#include "uBryUserRights.h"

#include <cstdint>
#include <string>
#include <string_view>

class TBryDatabase;
class TSqlDatabase;

// The default account of a new database.
inline constexpr std::string_view kDefaultUser = "admin";

class TUserLogin
{
public:
    explicit TUserLogin(TSqlDatabase &Database);
    ~TUserLogin();
    TUserLogin(const TUserLogin &) = delete;
    TUserLogin &operator=(const TUserLogin &) = delete;

    // The login object of a database, or nullptr.
    static TUserLogin *Of(const TSqlDatabase *Database);
    // The application database's own, made (with the program's rights, from
    // the definition tree) when first asked for and freed with the database.
    static TUserLogin &Of(TBryDatabase &Database);

    TSqlDatabase &Database() const { return FDatabase; }
    TBryUserRights &Rights() { return FRights; }
    const TBryUserRights &Rights() const { return FRights; }

    // Checks the name and password; on success loads the user's denied
    // rights and stores Name as the settings' LastUser.
    bool Login(std::string_view Name, std::string_view Password);
    // The RowID of the logged-in user; throws ESqlException while nobody is
    // logged in to the database as it is open now.
    int64_t UserID() const;
    bool LoggedIn() const;
    // Forgets the user (the database is being closed).
    void Logout();
    // Exactly one user, "admin", without a password.
    bool HasDefaultAccountOnly();

    // The 32-character lower-case hexadecimal MD5 digest of the bytes.
    static std::string PasswordDigest(std::string_view Password);
    // The schema version in [bry]; 0 when there is no row.
    int64_t DatabaseVersion();

    // The last schema version without the user table.
    static constexpr int64_t LastVersionWithoutUsers = 48;

private:
    bool LoginOldDatabase(std::string_view Password);
    void SetUser(int64_t RowID);

    TSqlDatabase &FDatabase;
    // The application database keeps the user itself (and forgets him when
    // it closes); other databases keep him here.
    TBryDatabase *FBryDatabase;
    TBryUserRights FRights;
    int64_t FUserID = 0;
    // The file the user logged in to: a database object reopened on another
    // file has nobody logged in.
    std::string FLoginFile;
};
