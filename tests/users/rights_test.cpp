// The rights tree, its text form and the program's rights built from the
// definition tree.
#include "uBryUserRights.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uMessageBox.h"
#include "uUserRights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// core(a, b), menu(byt(view, dele), osoba(view, dele)).
class RightsTree : public testing::Test
{
protected:
    // The names view and dele appear under both byt and osoba, so the tests can tell a search by
    // name alone from one within a parent. Indices follow the order of adding: core is 0, byt's
    // dele 6 and osoba's dele 9.
    void SetUp() override
    {
        Core = R.AddRight("core", "Jadro", -1);
        A = R.AddRight("a", "", Core);
        B = R.AddRight("b", "", Core);
        Menu = R.AddRight("menu", "", -1);
        Byt = R.AddRight("byt", "", Menu);
        BytView = R.AddRight("view", "", Byt);
        BytDele = R.AddRight("dele", "", Byt);
        Osoba = R.AddRight("osoba", "", Menu);
        OsobaView = R.AddRight("view", "", Osoba);
        OsobaDele = R.AddRight("dele", "", Osoba);
    }

    TUserRights R;
    // Array indices returned by AddRight; they stay valid while rights are only appended.
    int32_t Core, A, B, Menu, Byt, BytView, BytDele, Osoba, OsobaView, OsobaDele;
};

TEST_F(RightsTree, AddRightAndFind)
{
    EXPECT_EQ(R.Count(), 10);
    EXPECT_EQ(R.Right(Core).Caption, "Jadro");
    EXPECT_EQ(R.Right(A).Caption, "a");  // no caption: the name
    EXPECT_EQ(R.Right(BytDele).Parent, Byt);

    // Without a parent the first match in array order wins: index 6 under byt, not 9 under osoba.
    EXPECT_EQ(R.Find("dele"), BytDele);
    EXPECT_EQ(R.Find("dele", Osoba), OsobaDele);
    EXPECT_EQ(R.Find("dele", Core), -1);
    EXPECT_EQ(R.Find(""), -1);
    EXPECT_EQ(R.FindPath("view", "osoba"), OsobaView);
    // An empty parent name means any parent, while an unknown one finds nothing and does not fall
    // back to the first match.
    EXPECT_EQ(R.FindPath("view", ""), BytView);
    EXPECT_EQ(R.FindPath("view", "nothing"), -1);

    // Refused: bad names, duplicates, a parent that is no right.
    for (const char *bad : {"", "two words", "dot.ted", " ", "."})
        EXPECT_EQ(R.AddRight(bad, "", -1), -1) << bad;
    EXPECT_EQ(R.AddRight("a", "", Core), -1);
    EXPECT_EQ(R.AddRight("dele", "", -1), -1);  // exists under some parent
    // Valid indices end at Count() - 1, so Count() itself is the smallest index that is no right.
    EXPECT_EQ(R.AddRight("x", "", R.Count()), -1);
    // The refused calls must not leave half-made entries behind.
    EXPECT_EQ(R.Count(), 10);

    // By parent name; an unknown parent puts it at the top.
    const int32_t c = R.AddRight("c", "C", "core");
    EXPECT_EQ(R.Right(c).Parent, Core);
    const int32_t top = R.AddRight("loose", "", "nothing");
    EXPECT_EQ(R.Right(top).Parent, -1);
}

TEST_F(RightsTree, HasFollowsEveryAncestor)
{
    EXPECT_TRUE(R.Has(BytDele));
    // An index outside the array is denied, so the -1 of a failed search can be passed on and
    // never grants anything.
    EXPECT_FALSE(R.Has(-1));
    EXPECT_FALSE(R.Has(R.Count()));
    R.SetAllowed(Byt, false);
    EXPECT_FALSE(R.Has(BytDele));  // not listed, but under a denied parent
    EXPECT_FALSE(R.Has("view", "byt"));
    EXPECT_TRUE(R.Has("view", "osoba"));
    R.SetAllowed(Menu, false);
    EXPECT_FALSE(R.Has(OsobaView));
    EXPECT_TRUE(R.Has("a", -1));
    R.AllowAll();
    // Both marks, on byt and on menu, have to be cleared for this to be true again.
    EXPECT_TRUE(R.Has(BytDele));
}

TEST_F(RightsTree, TextFormBothWays)
{
    // Denied lists the marks stored on the rights themselves, not the children that lose access
    // through a parent.
    struct Case {
        const char *Text;                 // loaded
        std::vector<const char *> Denied; // "parent.name" of each denied right
        const char *Saved;                // written back
    };
    const Case cases[] = {
        {"", {}, ""},
        {".a", {"core.a"}, ".a"},
        {"byt.dele", {"byt.dele"}, "byt.dele"},
        {".a byt.dele", {"core.a", "byt.dele"}, ".a byt.dele"},
        // Order of the array, not of the text.
        {"osoba.view .b", {"core.b", "osoba.view"}, ".b osoba.view"},
        // Extra blanks do nothing.
        {"  .a   .b ", {"core.a", "core.b"}, ".a .b"},
        // A denied parent implies its subtree.
        {".menu .osoba", {"menu", "menu.osoba"}, ".menu"},
        {".byt byt.view", {"menu.byt", "byt.view"}, ".byt"},
        // Only the direct parent's mark counts.
        {".menu byt.dele", {"menu", "byt.dele"}, ".menu byt.dele"},
        // Without a parent the first of that name.
        {".dele", {"byt.dele"}, "byt.dele"},
    };
    for (const Case &c : cases) {
        // Loading replaces all earlier marks, which lets the cases share one tree.
        R.LoadForbidden(c.Text);
        std::vector<std::string> denied;
        for (int32_t i = 0; i < R.Count(); ++i) {
            const TRightRec &r = R.Right(i);
            // Reads the right's own mark. Has would also report each right below a denied parent
            // and the lists would not match.
            if (!r.Allowed)
                denied.push_back(r.Parent >= 0 ? R.Right(r.Parent).Name + "." + r.Name : r.Name);
        }
        const std::vector<std::string> expected(c.Denied.begin(), c.Denied.end());
        EXPECT_EQ(denied, expected) << c.Text;
        // Saving shortens a unique name to ".name" and writes "parent.name" when the name occurs
        // more than once: ".dele" marks the dele under byt and comes back as "byt.dele". A right
        // is left out when its direct parent is denied. With ".menu byt.dele" the parent byt
        // carries no mark of its own, so both are written.
        EXPECT_EQ(R.SaveForbidden(), c.Saved) << c.Text;
        // The texts name only known rights, so loading them must not add any.
        EXPECT_EQ(R.Count(), 10) << c.Text;
    }
}

TEST_F(RightsTree, UnknownRightsAreKeptForTheNextSave)
{
    R.LoadForbidden(".skript zmazana.dele byt.novy");
    // Ten rights plus skript, zmazana, its dele and byt's novy make 14.
    ASSERT_EQ(R.Count(), 14);
    const int32_t skript = R.Find("skript");
    EXPECT_EQ(R.Right(skript).Parent, -1);
    EXPECT_FALSE(R.Has(skript));
    // The old table's right, not the first table's "dele".
    const int32_t old = R.Find("zmazana");
    EXPECT_EQ(R.Right(old).Parent, -1);
    // Created only to hold its dele, so it is not denied itself.
    EXPECT_TRUE(R.Has(old));
    EXPECT_FALSE(R.Has("dele", "zmazana"));
    EXPECT_TRUE(R.Has(BytDele));
    EXPECT_FALSE(R.Has("novy", "byt"));
    // There is just one novy, so its parent is dropped when saving. The name dele now exists three
    // times, so zmazana has to be written with it.
    EXPECT_EQ(R.SaveForbidden(), ".skript zmazana.dele .novy");

    // Loading again reuses them and allows what is not listed.
    R.LoadForbidden(R.SaveForbidden());
    EXPECT_EQ(R.Count(), 14);
    R.LoadForbidden("");
    // Loading an empty text clears the marks, but rights created by an earlier load remain.
    EXPECT_TRUE(R.Has(skript));
    EXPECT_EQ(R.SaveForbidden(), "");
}

TEST_F(RightsTree, AssignCopiesEverything)
{
    R.LoadForbidden("byt.dele .b");
    TUserRights copy;
    // This right must disappear: Assign replaces the content and does not merge, as the equal
    // counts show.
    copy.AddRight("other", "", -1);
    copy.Assign(R);
    EXPECT_EQ(copy.Count(), R.Count());
    EXPECT_EQ(copy.SaveForbidden(), ".b byt.dele");
    copy.AllowAll();
    // Allowing everything in the copy must not reach the source, where byt's dele is still denied.
    EXPECT_FALSE(R.Has(BytDele));
    EXPECT_TRUE(R.IsUnique("osoba"));
    EXPECT_FALSE(R.IsUnique("view"));
    // Unique means exactly one, so a name that does not occur fails just like one that occurs
    // twice.
    EXPECT_FALSE(R.IsUnique("nothing"));
}

// The program's rights over a small definition tree.
class ProgramRights : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tables try out the NoUserRights values. "1" and "TRUE" leave a table without rights,
        // while "False", "0", an empty value and a missing attribute keep them. The ciselnik table
        // under common gets no rights in the expected list.
        const std::string xml = cp1250::FromUtf8(R"(<bry><databases><main version="70"><tables>
  <byt><settings Caption="Byty"/><columns/></byt>
  <user><settings Caption="Užívatelia" NoUserRights="1"/><columns/></user>
  <osoba><columns/></osoba>
  <_nastavenie><settings NoUserRights="TRUE"/></_nastavenie>
  <vypnute><settings NoUserRights="False"/></vypnute>
  <prazdne><settings NoUserRights=""/></prazdne>
  <nula><settings NoUserRights="0"/></nula>
  <menu><settings Caption="Jedálny lístok"/></menu>
</tables></main><common version="1"><tables><ciselnik/></tables></common></databases></bry>)");
        // Parse returns -1 on success. The assertion stops a test from running over a broken tree.
        ASSERT_EQ(Definitions().Parse(xml), -1);
    }
    // The definitions are shared by the whole program, and the test without definitions must not
    // find this tree.
    void TearDown() override { Definitions().Root.reset(); }
};

TEST_F(ProgramRights, OrderNamesAndCaptions)
{
    TBryUserRights r;
    std::vector<std::string> paths;
    // Builds "parent/name=caption" for each right in array order. Captions are stored in
    // Windows-1250 and converted to match the UTF-8 literals.
    for (const TRightRec &rec : r.Rights())
        paths.push_back((rec.Parent >= 0 ? r.Right(rec.Parent).Name + "/" : std::string()) + rec.Name + "=" +
                        cp1250::ToUtf8(rec.Caption));
    // Each table is followed directly by its own four rights, and a table without a Caption shows
    // its name. The last table is itself called menu, so its rights read "menu/view" although they
    // lie one level deeper than "menu/byt".
    const std::vector<std::string> expected = {
        "core=Práva jadra programu",
        "core/upgrade_database=Upgrade databázy na novšiu verziu",
        "core/lua_modules=Spúštať opravné skripty Lua",
        "core/lock_obdobie=Zamknúť obdobie",
        "core/unlock_obdobie=Odomknúť obdobie",
        "core/run_synchro=Synchronizácia",
        "core/edit_my_user=Opravovať vlastný užívateľský účet",
        "menu=Tabuľky programu - menu",
        "menu/byt=Byty",
        "byt/view=Zobraziť", "byt/edit=Pridať a opravovať záznamy", "byt/dele=Mazať záznamy", "byt/expo=Exportovať",
        "menu/osoba=osoba",
        "osoba/view=Zobraziť", "osoba/edit=Pridať a opravovať záznamy", "osoba/dele=Mazať záznamy", "osoba/expo=Exportovať",
        "menu/vypnute=vypnute",
        "vypnute/view=Zobraziť", "vypnute/edit=Pridať a opravovať záznamy", "vypnute/dele=Mazať záznamy", "vypnute/expo=Exportovať",
        "menu/prazdne=prazdne",
        "prazdne/view=Zobraziť", "prazdne/edit=Pridať a opravovať záznamy", "prazdne/dele=Mazať záznamy", "prazdne/expo=Exportovať",
        "menu/nula=nula",
        "nula/view=Zobraziť", "nula/edit=Pridať a opravovať záznamy", "nula/dele=Mazať záznamy", "nula/expo=Exportovať",
        "menu/menu=Jedálny lístok",
        "menu/view=Zobraziť", "menu/edit=Pridať a opravovať záznamy", "menu/dele=Mazať záznamy", "menu/expo=Exportovať",
    };
    EXPECT_EQ(paths, expected);
}

TEST_F(ProgramRights, TableChecks)
{
    TBryUserRights r;
    r.LoadForbidden("byt.dele osoba.expo .nula");
    EXPECT_TRUE(r.CanView("byt"));
    EXPECT_TRUE(r.CanEdit("byt"));
    EXPECT_FALSE(r.CanDelete("byt"));
    EXPECT_TRUE(r.CanExport("byt"));
    EXPECT_FALSE(r.CanExport("osoba"));
    EXPECT_TRUE(r.CanDelete("osoba"));
    // Denying the table's own right closes all its actions, though none of the four is marked.
    EXPECT_FALSE(r.CanView("nula"));
    EXPECT_FALSE(r.CanEdit("nula"));
    // Tables without rights of their own are not guarded.
    EXPECT_TRUE(r.CanDelete("user"));
    EXPECT_TRUE(r.CanEdit("_nastavenie"));
    // A table named like a right of the program has rights of its own.
    EXPECT_TRUE(r.CanView("menu"));
    // Works from the inside out: the first menu is the top-level branch, the second the table of
    // that name below it, and dele is then searched under the table. A plain search for dele would
    // hit byt's.
    r.SetAllowed(r.Find("dele", r.Find("menu", r.Find("menu"))), false);
    EXPECT_FALSE(r.CanDelete("menu"));
    EXPECT_TRUE(r.CanEdit("menu"));
    // The whole menu denied: every table with rights is closed.
    r.LoadForbidden(".menu");
    EXPECT_FALSE(r.CanView("byt"));
    EXPECT_FALSE(r.CanView("osoba"));
    // The user table has no rights in the tree, so even a denied menu does not close it.
    EXPECT_TRUE(r.CanView("user"));
    EXPECT_EQ(r.SaveForbidden(), ".menu");
}

TEST_F(ProgramRights, CheckRightSaysWhatIsMissing)
{
    TBryUserRights r;
    r.LoadForbidden(".lock_obdobie");
    TMessageBoxSpy spy;
    EXPECT_TRUE(r.CheckRight("unlock_obdobie"));
    // An allowed right passes without a message.
    EXPECT_TRUE(spy.Calls.empty());
    EXPECT_FALSE(r.CheckRight("lock_obdobie"));
    // A name that is no right counts as refused and reports it, so a misspelt name cannot let an
    // action through.
    EXPECT_FALSE(r.CheckRight("no_such_right"));
    // Stops the test here if a message is missing, since Calls[0] is read next.
    ASSERT_EQ(spy.Calls.size(), 2u);
    EXPECT_EQ(spy.Calls[0].Text, " Na túto akciu nemáte oprávnenie."_cp);
    EXPECT_EQ(spy.Calls[0].Caption, "Chyba");
    EXPECT_EQ(spy.Calls[0].Type & MB_ICONMASK, MB_ICONERROR);
    r.LoadForbidden(".core");
    // Run_synchro is refused through its parent core, without a mark of its own.
    EXPECT_FALSE(r.CheckRight("run_synchro"));
}

TEST(ProgramRightsWithoutDefinitions, OnlyTheProgramsOwn)
{
    TBryUserRights r;
    // Core with its six rights and the empty menu branch make 8, so menu sits at index 7, where
    // the table rights would follow.
    EXPECT_EQ(r.Count(), 8);
    EXPECT_EQ(r.Right(7).Name, "menu");
}

} // namespace
