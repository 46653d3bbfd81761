// Logging in to a database: digests, the user table, old databases with one
// password, the default account, and no secret in the statement log.
#include "UsersFixture.h"

#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uCodec.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uUserLogin.h"
#include "uUserRightsLua.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The digest is lower-case hex, and the empty password has a digest of its own rather than an
// empty text. The accented case pins the encoding: the same words hashed as UTF-8 would give
// another value.
TEST(PasswordDigest, Md5OverWindows1250Bytes)
{
    EXPECT_EQ(TUserLogin::PasswordDigest(""), "d47674ac2c7e54972b55dccb0338e717");
    EXPECT_EQ(TUserLogin::PasswordDigest("abc"), "9098b617171e5464c43a69093fed6963");
    EXPECT_EQ(TUserLogin::PasswordDigest("Žltý kôň"_cp), "5bea86f001a900f450b608e729cffefe");
}

// Users is initialised from F.Db, so it must be declared after F; it is then also destroyed first.
class Login : public testing::Test
{
protected:
    TUsersFixture F;
    TUserLogin Users {F.Db};
};

TEST_F(Login, RightPasswordLogsInWithTheUsersRights)
{
    // The last argument lists what is denied, so a right it does not mention, such as
    // unlock_obdobie, stays allowed.
    const int64_t jozo = F.AddUser("jožo"_cp, "Žltý kôň"_cp, ".lock_obdobie .run_synchro");
    EXPECT_EQ(TUserLogin::Of(&F.Db), &Users);
    EXPECT_FALSE(Users.LoggedIn());

    ASSERT_TRUE(Users.Login("jožo"_cp, "Žltý kôň"_cp));
    EXPECT_EQ(Users.UserID(), jozo);
    EXPECT_EQ(BrySettings().LastUser(), "jožo"_cp);
    // Has is also false for a name it does not know. That the same question turns true for admin
    // below shows the right exists and was really denied here.
    EXPECT_FALSE(Users.Rights().Has("lock_obdobie", -1));
    EXPECT_FALSE(Users.Rights().Has("run_synchro", -1));
    EXPECT_TRUE(Users.Rights().Has("unlock_obdobie", -1));

    // The next user's rights replace the marks.
    ASSERT_TRUE(Users.Login("admin", ""));
    EXPECT_EQ(Users.UserID(), 1);
    EXPECT_TRUE(Users.Rights().Has("lock_obdobie", -1));
    EXPECT_EQ(BrySettings().LastUser(), "admin");
}

TEST_F(Login, WrongPasswordOrNameFails)
{
    F.AddUser("peter", "tajne", "");
    // A name that no login uses, so the check below can tell that failed attempts leave the
    // setting alone.
    BrySettings().SetLastUser("nobody");
    // Case and trailing blanks count: neither "Tajne" nor "tajne " passes for "tajne".
    for (const char *password : {"", "Tajne", "tajne ", "7705d7354f3de82dbcf42bc392f3b97a"})
        EXPECT_FALSE(Users.Login("peter", password)) << password;
    // The name is compared with its case as well, even when the password is right.
    EXPECT_FALSE(Users.Login("Peter", "tajne"));
    EXPECT_FALSE(Users.Login("", ""));
    EXPECT_FALSE(Users.LoggedIn());
    EXPECT_EQ(BrySettings().LastUser(), "nobody");
    try {
        // With nobody logged in, asking for the id raises an exception instead of returning some
        // number that could pass for a row.
        Users.UserID();
        FAIL() << "no exception";
    } catch (const ESqlException &e) {
        EXPECT_STREQ(e.what(), "Nie je prihlásený žiadny užívateľ."_cp);
    }
    // A refused login is an ordinary result; it must not come from a failed SQL statement.
    EXPECT_TRUE(F.Errors.empty()) << F.Log();
}

TEST_F(Login, NamesAreDataNotSql)
{
    const int64_t obrien = F.AddUser("o'brien", "x", "");
    F.AddUser("a\"b", "y", "");
    EXPECT_TRUE(Users.Login("o'brien", "x"));
    EXPECT_EQ(Users.UserID(), obrien);
    EXPECT_TRUE(Users.Login("a\"b", "y"));
    // The empty password is admin's real one, so matching the name alone would be enough to get
    // in. "%" and "_dmin" would match admin in a LIKE, and "ADMIN" in a comparison that ignores
    // case.
    for (const char *hostile : {"admin' OR '1'='1", "admin' --", "x' OR Name = 'admin", "'; DROP TABLE user; --",
                                "%", "_dmin", "ADMIN"})
        EXPECT_FALSE(Users.Login(hostile, "")) << hostile;
    // Nothing changed the table.
    EXPECT_EQ(F.Db.QueryInt64("SELECT COUNT(*) FROM user;"), 3);
    EXPECT_TRUE(F.Errors.empty()) << F.Log();
}

TEST_F(Login, NoSecretReachesTheLog)
{
    const std::string password = "Veľmi tajné"_cp;
    const std::string digest = TUserLogin::PasswordDigest(password);
    F.AddUser("jana", password, "");
    // Drops the statements of the setup, so that Trace holds only what the login calls run.
    F.Trace.clear();
    EXPECT_FALSE(Users.Login("jana", "zlé"_cp));
    EXPECT_TRUE(Users.Login("jana", password));
    EXPECT_FALSE(Users.HasDefaultAccountOnly());
    // With an empty trace the searches below would all succeed without proving anything.
    ASSERT_FALSE(F.Trace.empty());
    const std::string log = F.Log();
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_EQ(log.find(digest), std::string::npos) << log;
    EXPECT_EQ(log.find(TUserLogin::PasswordDigest("")), std::string::npos) << log;
    EXPECT_EQ(log.find(TUserLogin::PasswordDigest("zlé"_cp)), std::string::npos) << log;
    EXPECT_EQ(log.find("jana"), std::string::npos) << "the name is bound, not written: " << log;

    // The settings keep the name, nothing else of the login.
    QFile store(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KetraBry")).fileName());
    // The file is read as raw bytes, so a secret would be found under whatever key it was stored.
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const std::string stored = store.readAll().toStdString();
    EXPECT_NE(stored.find("lastuser=jana"), std::string::npos) << stored;
    // Only "tajn" is searched for, since an INI file may write the accented letters around it in
    // escaped form and a search for the whole password would then miss it.
    for (const std::string &secret : {std::string("tajn"), digest, TUserLogin::PasswordDigest("zlé"_cp)})
        EXPECT_EQ(stored.find(secret), std::string::npos) << stored;
}

TEST_F(Login, DefaultAccountOnly)
{
    EXPECT_TRUE(Users.HasDefaultAccountOnly());
    // The admin with a password.
    F.Exec("UPDATE user SET Password = '" + TUserLogin::PasswordDigest("a") + "';");
    // Still one user named admin, but the password digest is no longer that of the empty password,
    // and that is enough to say no.
    EXPECT_FALSE(Users.HasDefaultAccountOnly());
    F.Exec("UPDATE user SET Password = '" + TUserLogin::PasswordDigest("") + "';");
    EXPECT_TRUE(Users.HasDefaultAccountOnly());
    // A second user.
    F.AddUser("eva", "", "");
    // Eva's password is empty too, so it is the number of users that decides here.
    EXPECT_FALSE(Users.HasDefaultAccountOnly());
    F.Exec("DELETE FROM user WHERE Name = 'admin';");
    EXPECT_FALSE(Users.HasDefaultAccountOnly());  // eva alone is not the default account
    F.Exec("DELETE FROM user;");
    // An empty user table does not count as the default account either.
    EXPECT_FALSE(Users.HasDefaultAccountOnly());
}

TEST_F(Login, UserIsForgottenWhenTheDatabaseCloses)
{
    ASSERT_TRUE(Users.Login("admin", ""));
    EXPECT_TRUE(Users.LoggedIn());
    F.Db.Close();
    // Logout was not called; closing the database alone has to end the login.
    EXPECT_THROW(Users.UserID(), ESqlException);
    // Another file opened by the same object: nobody is logged in there.
    F.Open(70, F.FileName("other.bry"));
    // The new file has an admin with row id 1 as well, so an id kept from the old file would look
    // valid here.
    EXPECT_FALSE(Users.LoggedIn());
    ASSERT_TRUE(Users.Login("admin", ""));
    Users.Logout();
    EXPECT_THROW(Users.UserID(), ESqlException);
}

TEST(LoginOnTheApplicationDatabase, TheDatabaseKeepsTheUser)
{
    TUsersFixtureOf<TBryDatabase> f;
    // Both the login object and TBryDatabase can report the user, so the checks below ask both and
    // expect the same id at each stage.
    TUserLogin users(f.Db);
    EXPECT_EQ(TUserLogin::Of(&f.Db), &users);
    const int64_t eva = f.AddUser("eva", "heslo", "");
    ASSERT_TRUE(users.Login("eva", "heslo"));
    EXPECT_EQ(f.Db.UserID(), eva);
    // The id must also be readable by name through the Qt property system, where it arrives as a
    // variant.
    EXPECT_EQ(f.Db.property("UserID").toLongLong(), eva);
    EXPECT_EQ(users.UserID(), eva);
    // The database forgets him when it closes.
    f.Db.Close();
    EXPECT_FALSE(users.LoggedIn());
    EXPECT_THROW(users.UserID(), ESqlException);
    f.Open(70, f.FileName("again.bry"));
    ASSERT_TRUE(users.Login("admin", ""));
    EXPECT_EQ(f.Db.UserID(), 1);
    users.Logout();
    // After a logout the database answers 0 for nobody, while UserID on the login object raises an
    // exception.
    EXPECT_EQ(f.Db.LoggedInUser(), 0);
    EXPECT_TRUE(f.Errors.empty()) << f.Log();
}

TEST(LoginRegistry, TheApplicationDatabaseOwnsItsOwn)
{
    auto db = std::make_unique<TBryDatabase>();
    // The address is kept as a lookup key so that the registry can be asked again after the object
    // is gone.
    const TSqlDatabase *key = db.get();
    // Given a pointer, Of only looks up and returns null when there is no entry. Given a
    // TBryDatabase reference, as in the next call, it supplies a login object, and later calls
    // return that same one.
    EXPECT_EQ(TUserLogin::Of(key), nullptr);
    TUserLogin &login = TUserLogin::Of(*db);
    EXPECT_EQ(&TUserLogin::Of(*db), &login);
    EXPECT_EQ(TUserLogin::Of(key), &login);
    EXPECT_GE(login.Rights().Find("edit_my_user"), 0);
    db.reset();
    // The entry must vanish with its database. Otherwise a new database at the same address would
    // be handed a login object that no longer exists.
    EXPECT_EQ(TUserLogin::Of(key), nullptr);
}

TEST(LoginRegistry, EachDatabaseFindsItsOwn)
{
    TUsersFixture a, b;
    EXPECT_EQ(TUserLogin::Of(&a.Db), nullptr);
    {
        // With two databases alive, each lookup must return the login built over that very
        // database. The inner block ends both logins before their databases, so the last check can
        // see the entry removed.
        TUserLogin la(a.Db), lb(b.Db);
        EXPECT_EQ(TUserLogin::Of(&a.Db), &la);
        EXPECT_EQ(TUserLogin::Of(&b.Db), &lb);
    }
    EXPECT_EQ(TUserLogin::Of(&a.Db), nullptr);
}

// Databases before the user table: one password digest in "Heslo".
class OldDatabase : public testing::Test
{
protected:
    // For version 48 the fixture creates no user table, and a password can come only from the
    // settings table.
    TUsersFixture F {48};
    TUserLogin Users {F.Db};
};

TEST_F(OldDatabase, PasswordFromTheSetting)
{
    // Without a user table there is no default account to speak of, even though the empty password
    // works.
    EXPECT_FALSE(Users.HasDefaultAccountOnly());
    // No "Heslo": only the empty password.
    EXPECT_TRUE(Users.Login("kto", ""));
    EXPECT_FALSE(Users.Login("kto", "x"));

    F.Exec("INSERT INTO _nastavenie VALUES ('Heslo', '" + TUserLogin::PasswordDigest("tajne") + "');");
    // The INSERT above carried the digest in its text and was traced. Clearing the trace keeps it
    // from spoiling the searches at the end.
    F.Trace.clear();
    // Denies the whole core branch beforehand, so that lua_modules being allowed later proves that
    // the login reset the rights.
    Users.Rights().LoadForbidden(".core");
    EXPECT_FALSE(Users.Login("kto", ""));
    EXPECT_TRUE(Users.Login("kto", "tajne"));
    EXPECT_EQ(BrySettings().LastUser(), "kto");
    // Every right is allowed; there is no user row to name.
    EXPECT_TRUE(Users.Rights().Has("lua_modules", -1));
    // The login succeeded, yet the id is refused because no row stands behind it.
    EXPECT_THROW(Users.UserID(), ESqlException);

    F.Exec("UPDATE _nastavenie SET Hodnota = '' WHERE Nazov = 'Heslo';");
    // An empty stored value behaves like a missing row: the empty password works again and the
    // former one does not.
    EXPECT_TRUE(Users.Login("kto", ""));
    EXPECT_FALSE(Users.Login("kto", "tajne"));
    const std::string log = F.Log();
    EXPECT_EQ(log.find(TUserLogin::PasswordDigest("tajne")), std::string::npos) << log;
    EXPECT_EQ(log.find("tajne"), std::string::npos) << log;
}

// db:AddUserRight and db:HasUserRight.
TEST(UserRightsInScripts, AddAndAsk)
{
    TUsersFixture f;
    // The script functions look up the login that belongs to the database given to Init, so it has
    // to exist before they run.
    TUserLogin users(f.Db);
    TMessageBoxSpy spy;
    TBryLua lua;
    lua.Init(&f.Db);
    RegisterUserRightFunctions(lua);

    // Runs a script that leaves one result and pops it as text, which is why numbers are compared
    // as strings below. EXPECT is used since ASSERT cannot stand in a lambda that returns a value.
    auto run = [&](const std::string &code) {
        EXPECT_TRUE(lua.DoString(code, "test", 1)) << lua.LastError;
        return lua.PopString();
    };
    // A nil parent puts the right at the top level, and the script gets back its index in the
    // rights array.
    const std::string top = run("return db:AddUserRight('reports', 'Tlač zostáv', nil)");
    const int32_t reports = users.Rights().Find("reports");
    ASSERT_GE(reports, 0);
    EXPECT_EQ(top, std::to_string(reports));
    EXPECT_EQ(users.Rights().Right(reports).Parent, -1);
    // The parent can be given by name, as here, or by index, as for monthly. New rights go to the
    // end of the array, hence reports + 1 and reports + 2.
    EXPECT_EQ(run("return db:AddUserRight('yearly', '', 'reports')"), std::to_string(reports + 1));
    EXPECT_EQ(run("return db:AddUserRight('monthly', 'Mesačné', " + std::to_string(reports) + ")"),
              std::to_string(reports + 2));
    EXPECT_EQ(users.Rights().Right(reports + 2).Parent, reports);
    // A name with a blank and a second yearly under the same parent are both refused with -1; the
    // script does not fail.
    EXPECT_EQ(run("return db:AddUserRight('bad name', '', nil)"), "-1");
    EXPECT_EQ(run("return db:AddUserRight('yearly', '', 'reports')"), "-1");

    users.Rights().LoadForbidden("reports.yearly");
    EXPECT_EQ(run("return tostring(db:HasUserRight('yearly', 'reports'))"), "false");
    EXPECT_EQ(run("return tostring(db:HasUserRight('monthly', " + std::to_string(reports) + "))"), "true");
    // The index alone is enough: reports + 1 is yearly, which was just forbidden.
    EXPECT_EQ(run("return tostring(db:HasUserRight(" + std::to_string(reports + 1) + "))"), "false");
    EXPECT_EQ(run("return tostring(db:HasUserRight('lock_obdobie'))"), "true");
    // An index outside the array means no right; it is not an error.
    EXPECT_EQ(run("return tostring(db:HasUserRight(9999))"), "false");
    users.Rights().LoadForbidden(".reports");
    // Monthly is not listed itself but falls with its denied parent.
    EXPECT_EQ(run("return tostring(db:HasUserRight('monthly', 'reports'))"), "false");
    // Adding and asking stay silent, even for refused names and denied rights.
    EXPECT_TRUE(spy.Calls.empty());
}

TEST(UserRightsInScripts, TheApplicationDatabaseNeedsNoSetUp)
{
    TMessageBoxSpy spy;
    // Neither opened nor given a TUserLogin; the functions must manage with the login the database
    // supplies itself.
    TBryDatabase db;
    TBryLua lua;
    lua.Init(&db);
    RegisterUserRightFunctions(lua);
    ASSERT_TRUE(lua.DoString("return db:AddUserRight('app', 'Funkcie aplikácie', -1)"_cp, "test", 1)) << lua.LastError;
    EXPECT_EQ(lua.PopString(), std::to_string(TUserLogin::Of(db).Rights().Find("app")));
    EXPECT_EQ(TUserLogin::Of(db).Rights().Right(TUserLogin::Of(db).Rights().Find("app")).Caption,
              "Funkcie aplikácie"_cp);

    // Another database without a login object: the script is told.
    TUsersFixture plain;
    TBryLua other;
    other.Init(&plain.Db);
    RegisterUserRightFunctions(other);
    // The script fails instead of getting false, so a missing login object cannot be confused with
    // a denied right.
    EXPECT_FALSE(other.DoString("return db:HasUserRight('core')", "test", 1));
    EXPECT_NE(other.LastError.find(kLuaNotAssigned), std::string::npos) << other.LastError;
}

} // namespace
