/*
 * Turns the argument words into a TBryCommandLine and touches nothing else. A request for help is
 * looked for first, then a leading --batch hands the remaining words to a stricter parser, and
 * whatever is left means the window mode. Mistakes come back as a result in cmError mode with
 * their text in Error, so the caller must look at Mode before using the other fields.
 */
#include "uBryCommandLine.h"

namespace {

// A lone "-" counts as an option too, so ParseBatch refuses it.
bool IsOption(const QString &Word)
{
    return Word.startsWith(QLatin1Char('-'));
}

TBryCommandLine Failure(const QString &Error)
{
    TBryCommandLine Result;
    Result.Mode = TBryCommandLine::cmError;
    Result.Error = Error;
    return Result;
}

// Options may stand before, between or after the two names; a repeated option keeps its last
// value.
TBryCommandLine ParseBatch(const QStringList &Words)
{
    TBryCommandLine Result;
    Result.Mode = TBryCommandLine::cmBatch;
    QStringList Positional;
    for (qsizetype i = 0; i < Words.size(); ++i) {
        const QString &Word = Words[i];
        const bool HasValue = i + 1 < Words.size();
        if (Word == u"--user") {
            if (!HasValue)
                return Failure(QStringLiteral("--user needs a name"));
            // Stepping the index here keeps the value from being read again as a name or option,
            // so a user name may start with a dash.
            Result.User = Words[++i];
            if (Result.User.isEmpty())
                return Failure(QStringLiteral("--user needs a name"));
        } else if (Word == u"--password-file") {
            if (!HasValue)
                return Failure(QStringLiteral("--password-file needs a file name"));
            Result.PasswordFile = Words[++i];
        } else if (Word == u"--") {
            // The words "-- -a.lua b.bry" give the names -a.lua and b.bry, though the first looks
            // like an option.
            Positional += Words.mid(i + 1);
            break;
        } else if (IsOption(Word)) {
            return Failure(QStringLiteral("unknown option %1").arg(Word));
        } else {
            Positional += Word;
        }
    }
    if (Positional.size() != 2)
        return Failure(QStringLiteral("--batch needs a script and a database"));
    if (!Result.PasswordFile.isEmpty() && Result.User.isEmpty())
        return Failure(QStringLiteral("--password-file goes with --user"));
    Result.Script = Positional[0];
    Result.Database = Positional[1];
    return Result;
}

} // namespace

TBryCommandLine ParseBryCommandLine(const QStringList &Arguments)
{
    // Help wins wherever it stands, even as the value of --user.
    if (Arguments.contains(QStringLiteral("--help")) || Arguments.contains(QStringLiteral("-h"))) {
        TBryCommandLine Result;
        Result.Mode = TBryCommandLine::cmHelp;
        return Result;
    }
    if (!Arguments.isEmpty() && Arguments.first() == u"--batch")
        return ParseBatch(Arguments.mid(1));
    // Without this check a misplaced --batch would fall through to the window mode and the last
    // word would be opened as a file.
    if (Arguments.contains(QStringLiteral("--batch")))
        return Failure(QStringLiteral("--batch must come first"));
    TBryCommandLine Result;
    // As the program always did: the last word names the file.
    if (!Arguments.isEmpty())
        Result.File = Arguments.last();
    return Result;
}

// The exit codes are written out as digits, so a change to the kBatch constants must be repeated
// here.
QString BryUsageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  bry [FILE]\n"
        "      Starts the program. FILE (a database *.bry, an archive *.bryarch or a\n"
        "      repair script *.brypatch) is opened; without it the last database is.\n"
        "      When the program already runs for this user, FILE is handed to it.\n"
        "\n"
        "  bry --batch SCRIPT.lua DATABASE.bry [--user NAME --password-file FILE]\n"
        "      Runs SCRIPT without any window: loads bry.ini and bry.lua as at start,\n"
        "      opens DATABASE (logging in with the default account, or as NAME with\n"
        "      the password on the first line of FILE), and runs SCRIPT in the\n"
        "      application's script engine with db, Settings and the libraries bound.\n"
        "      SCRIPT is UTF-8 text (or a file signed by brysign). Its print() goes to\n"
        "      standard output as UTF-8; messages and errors go to standard error. A\n"
        "      question the program would ask (an upgrade of an older database, a\n"
        "      network lock) is answered No. Running a script needs the right\n"
        "      lua_modules. Nothing the script leaves open (a transaction, progress)\n"
        "      survives it.\n"
        "      Exit codes: 0 success, 1 the script failed (its Lua error on standard\n"
        "      error), 2 the database cannot be opened or logged into, 3 the program\n"
        "      cannot start (bry.ini or bry.lua), 64 wrong command line.\n"
        "\n"
        "  bry --help\n"
        "      This text.\n");
}
