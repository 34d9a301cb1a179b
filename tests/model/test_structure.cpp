// The structure container: adding and finding objects, grants, the
// whole-structure script and per-object files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrOtherKinds.h"
#include "model/qvrDBStructure.h"
#include "support/ModelHelpers.h"
#include "support/TempDir.h"

using namespace qvr;

namespace {

struct Side {
    TDBStructure s;
    TObjs* o;
    TCustomExtract ex;
    std::vector<std::string> errors;
    Side()
    {
        o = s.GetObjs();
        o->SetServerKind(skMSSQL);
        ex.SetDBStructure(&s);
        ex.OnErrorMessage = [this](TObject*, const std::string& e) { errors.push_back(e); };
    }
    template <class T>
    T* Add(const std::string& schema, const std::string& name)
    {
        return test::AddObj<T>(o, schema, name);
    }
};

// A table whose creation text is fixed, for script layout tests.
struct FixedTable : TTblData {
    using TTblData::TTblData;
    // Only the column list is constant. The name still comes from the model, so schema "dbo" and
    // name "A" give CREATE TABLE DBO.A (A INT).
    std::string GetDDL() const override { return "CREATE TABLE " + GetQualifiedName() + " (A INT)"; }
};

}  // namespace

TEST(Container, DuplicateKeysByCaseRule)
{
    Side side;
    // With this option on, Name keeps its spelling, while the default turns names to upper case.
    // It is set before the first Add so that it governs every name below.
    side.o->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers = true;
    EXPECT_NE(side.Add<TTblData>("dbo", "Orders"), nullptr);
    EXPECT_EQ(side.Add<TTblData>("dbo", "ORDERS"), nullptr);  // case-insensitive list
    EXPECT_NE(side.Add<TSchData>("", "Sales"), nullptr);
    EXPECT_NE(side.Add<TSchData>("", "SALES"), nullptr);     // the schema list is case-sensitive
    EXPECT_EQ(side.o->TblList.Count(), 1);
    EXPECT_EQ(side.o->SchList.Count(), 2);
    // The lookup key is upper case although the stored Name is still Orders: key and display name
    // are separate spellings in this mode.
    EXPECT_EQ(side.o->FindTable("DBO.ORDERS")->Name, "Orders");
}

TEST(Container, RejectedObjectCanBeHandedBack)
{
    Side side;
    side.Add<TTblData>("", "T");
    auto dup = std::make_unique<TTblData>(side.o);
    dup->SetName("T");
    TTblData* raw = dup.get();
    std::unique_ptr<TDbObj> back;
    // The third argument receives the refused object. After the move dup is empty, so the address
    // saved in raw is what proves that the same object came back.
    EXPECT_EQ(side.o->AddObject(std::move(dup), false, &back), nullptr);
    EXPECT_EQ(back.get(), raw);
}

TEST(Container, UnknownClassIsReported)
{
    Side side;
    auto plain = std::make_unique<TDbObj>(side.o);
    plain->SetName("E");
    EXPECT_EQ(side.o->AddObject(std::move(plain)), nullptr);
    EXPECT_EQ(side.errors, std::vector<std::string>{"Unknown DbObject to add (TDbObj)"});
}

// Each class goes to its own list and is filtered by name under its own kind.
TEST(Container, EachClassHasItsListAndFilterKind)
{
    struct Case {
        std::function<std::unique_ptr<TDbObj>(TObjs*)> make;
        // A pointer to member lets the table name a list before any structure exists; it is
        // applied to the container of the Side built for that case.
        TObjList TObjs::*list;
        TDbObject filterKind;  // dboUnknown: never filtered
    };
    // The argument carries nothing but a type, which decltype(tag)::type recovers. The returned
    // lambda captures nothing, so all rows fit the same std::function.
    auto make = [](auto tag) {
        using T = typename decltype(tag)::type;
        return [](TObjs* o) -> std::unique_ptr<TDbObj> { return std::make_unique<T>(o); };
    };
    // Indexes and constraints expect dboTable rather than a kind of their own. The grant row, with
    // dboUnknown, checks just the list and the absence of errors.
    const Case cases[] = {
        {make(std::type_identity<TTblData>{}), &TObjs::TblList, dboTable},
        {make(std::type_identity<TViwData>{}), &TObjs::ViwList, dboView},
        {make(std::type_identity<TPrcData>{}), &TObjs::PrcList, dboProcedure},
        {make(std::type_identity<TTrgData>{}), &TObjs::TrgList, dboTrigger},
        {make(std::type_identity<TIdxData>{}), &TObjs::IdxList, dboTable},
        {make(std::type_identity<TCtrData>{}), &TObjs::CtrList, dboTable},
        {make(std::type_identity<TDmnData>{}), &TObjs::DmnList, dboDomain},
        {make(std::type_identity<TSchData>{}), &TObjs::SchList, dboSchema},
        {make(std::type_identity<TRolData>{}), &TObjs::RolList, dboRole},
        {make(std::type_identity<TGntData>{}), &TObjs::GntList, dboUnknown},
        {make(std::type_identity<TRulData>{}), &TObjs::RulList, dboRule},
        {make(std::type_identity<TDefData>{}), &TObjs::DefList, dboDefault},
        {make(std::type_identity<TGnrData>{}), &TObjs::GnrList, dboGenerator},
        {make(std::type_identity<TUdfData>{}), &TObjs::FncList, dboFunction},
        {make(std::type_identity<TCltData>{}), &TObjs::CltList, dboCollation},
    };
    for (const Case& c : cases) {
        // A fresh Side per class keeps the error list and the duplicate check free of earlier
        // cases, since every object is named X.
        Side side;
        std::vector<TDbObject> asked;
        // The handler records the kind and leaves the flag as it came, which lets the object
        // through, as the Find below confirms.
        side.ex.OnAcceptObj = [&](TObject*, const std::string&, TDbObject Kind, bool&) { asked.push_back(Kind); };
        std::unique_ptr<TDbObj> obj = c.make(side.o);
        obj->SetName("X");
        // Class name and address are read before the move, because obj is null afterwards.
        const std::string cls = obj->ClassName();
        TDbObj* raw = obj.get();
        side.ex.AddExtractedObject(std::move(obj));
        EXPECT_EQ(((*side.o).*(c.list)).Find(raw->GetKey()), raw) << cls;
        // The container asks the filter with the object's own kind; the
        // extractor's per-class filter kind comes on top where there is one.
        if (c.filterKind != dboUnknown) {
            EXPECT_NE(std::find(asked.begin(), asked.end(), c.filterKind), asked.end()) << cls;
        }
        EXPECT_TRUE(side.errors.empty()) << cls;
    }
}

TEST(Container, ListsStayInKeyOrderAndFindable)
{
    Side side;
    std::vector<std::string> names;
    // 7919 and 1000 have no common factor, so the 500 remainders are all different and no Add is
    // refused as a duplicate. i = 1 gives 919, the T919 looked up below.
    for (int i = 0; i < 500; ++i)
        names.push_back("T" + std::to_string(i * 7919 % 1000));
    // A fixed seed repeats the same insertion order on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    for (const auto& n : names)
        side.Add<TTblData>("dbo", n);
    ASSERT_EQ(side.o->TblList.Count(), 500);
    // Strictly ascending neighbours prove both the sorting and that no key occurs twice.
    for (int i = 1; i < side.o->TblList.Count(); ++i)
        EXPECT_LT(side.o->TblList.Keys(i - 1), side.o->TblList.Keys(i));
    EXPECT_NE(side.o->FindTable("dbo.t919"), nullptr);
    EXPECT_EQ(side.o->FindTable("DBO.NOPE"), nullptr);
    int idx = side.o->TblList.IndexOf("DBO.T919");
    // Stops the test on a negative index before it is used to fetch an object.
    ASSERT_GE(idx, 0);
    EXPECT_EQ(side.o->TblList.Objects(idx)->Name, "T919");
}

// What is on (or references) a table is looked up by schema and name; an
// object stated without a schema belongs to the table of any schema.
TEST(Container, ObjectsOnTableOfOneSchema)
{
    Side side;
    auto add = [&](auto Obj, const std::string& Schema, const std::string& Name, auto&& Fill) {
        Obj->SetSchema(Schema);
        Obj->SetName(Name);
        Fill(*Obj);
        return side.o->AddObject(std::move(Obj));
    };
    auto onT = [](auto& O) { O.TableName = "T"; };
    TDbObj* a = add(std::make_unique<TIdxData>(side.o), "a", "IX_A", onT);
    TDbObj* b = add(std::make_unique<TIdxData>(side.o), "b", "IX_B", onT);
    TDbObj* any = add(std::make_unique<TIdxData>(side.o), "", "IX_ANY", onT);
    TDbObj* trg = add(std::make_unique<TTrgData>(side.o), "b", "TR_B", onT);
    TDbObj* fk = add(std::make_unique<TCtrData>(side.o), "a", "FK_U_T", [](TCtrData& C) {
        C.TableName = "U";
        C.ConstraintType = ctForeignKey;
        C.RefSchema = "b";
        C.RefTableName = "t";
    });
    using V = std::vector<TDbObj*>;
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgIndexes, "A", "t"), (V{a, any}));
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgIndexes, "", "T"), (V{a, b, any}));
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgIndexes, "c", "T"), (V{any}));
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgTriggers, "a", "T"), V{});
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgTriggers, "b", "T"), (V{trg}));
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgReferencingKeys, "a", "T"), V{});
    EXPECT_EQ(side.o->ObjectsOnTable(TObjs::tgReferencingKeys, "b", "T"), (V{fk}));
}

TEST(Container, FindFieldRolesAndUsers)
{
    Side side;
    TTblData* t = side.Add<TTblData>("dbo", "T");
    auto f = std::make_unique<TFldData>(side.o);
    f->SetName("Col");
    t->Fields.Add(f->Name, std::move(f));
    EXPECT_NE(side.o->FindField("DBO.T", "col"), nullptr);
    EXPECT_EQ(side.o->FindField("DBO.X", "COL"), nullptr);

    // principals are listed by kind and name: the kind is set before listing
    auto user = std::make_unique<TRolData>(side.o);
    user->RoleKind = rkUser;
    user->SetName("Clerk");
    auto* u = static_cast<TRolData*>(side.o->AddObject(std::move(user)));
    EXPECT_EQ(side.o->FindRole("CLERK"), nullptr);
    EXPECT_EQ(side.o->FindUser("CLERK"), u);
    EXPECT_EQ(side.o->FindUser("clerk"), nullptr);  // exact comparison
}

TEST(Container, GrantsMerge)
{
    Side side;
    auto grant = [&](TPrivilegeSet privs, TStringList cols) {
        auto g = std::make_unique<TGntData>(side.o);
        g->Grantee = "CLERK";
        g->ObjectName = "DBO.ORDERS";
        g->Privileges = privs;
        g->Columns = cols;
        g->SetName("G");
        return g;
    };
    auto g1 = grant(2, {"A"});
    TGntData* kept = side.o->AddGrant(g1);
    ASSERT_NE(kept, nullptr);
    auto g2 = grant(2, {"B", "A"});
    EXPECT_EQ(side.o->AddGrant(g2), nullptr);
    EXPECT_EQ(kept->Columns, (TStringList{"A", "B"}));
    auto g3 = grant(4, {});
    TGntData* other = side.o->AddGrant(g3);  // whole-table grant next to a column grant
    ASSERT_NE(other, nullptr);
    auto g4 = grant(8, {});
    EXPECT_EQ(side.o->AddGrant(g4), nullptr);
    EXPECT_EQ(other->Privileges, 4u | 8u);
    side.o->RekeyGrants();
    EXPECT_EQ(side.o->GntList.Count(), 2);

    // a grant taken out of the list behind AddGrant's back absorbs nothing
    side.o->GntList.Delete(side.o->GntList.IndexOfObject(other));
    auto g5 = grant(16, {});
    TGntData* fresh = side.o->AddGrant(g5);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Privileges, 16u);
}

TEST(Container, GetScriptAppendsAndEmptiesScript)
{
    Side side;
    TStringList lines = {"first"};
    side.o->GetScript(lines);
    EXPECT_EQ(lines.front(), "first");
    EXPECT_GT(lines.size(), 1u);
    // GetScript hands its lines over and leaves Script empty, which is why the tests that inspect
    // Script call GenerateScript instead.
    EXPECT_TRUE(side.o->Script.empty());
}

TEST(Container, StreamedScriptIsTheCollectedOneAndStopsWhenRefused)
{
    Side side;
    side.o->ConnectionOptions.DatabaseName = "Sales";
    TStringList collected, streamed;
    side.o->GetScript(collected);
    EXPECT_TRUE(side.o->StreamScript([&](const std::string& Entry) {
        streamed.push_back(Entry);
        return true;
    }));
    EXPECT_EQ(streamed, collected);
    EXPECT_TRUE(side.o->Script.empty());
    int handed = 0;
    EXPECT_FALSE(side.o->StreamScript([&](const std::string&) { return ++handed < 2; }));
    EXPECT_EQ(handed, 2);
    side.o->GenerateScript();  // collected again once the stream is over
    EXPECT_EQ(side.o->Script, collected);
}

// The script as text is its lines joined as a file holds them, whether the
// entries fit the hand-over buffer or one is longer than it; refused, it
// stops.
TEST(Container, ScriptTextIsTheJoinedLinesAndStopsWhenRefused)
{
    for (std::size_t body : {std::size_t{0}, std::size_t{3} << 20}) {
        Side side;
        for (int i = 0; i < 3000; ++i)
            side.Add<TTblData>("dbo", "T" + std::to_string(i));
        if (body)
            side.Add<TViwData>("dbo", "V")->Body = "SELECT '" + std::string(body, 'x') + "' AS A";
        TStringList lines;
        side.o->GetScript(lines);
        std::string want = JoinLines(lines);
        if (!want.empty() && want.back() != '\n') want += "\r\n";
        std::string text;
        int pieces = 0;
        EXPECT_TRUE(side.o->StreamScriptText([&](std::string_view Piece) {
            text += Piece;
            ++pieces;
            return true;
        }));
        EXPECT_EQ(text, want) << body;
        EXPECT_GT(pieces, body ? 2 : 0);
        int handed = 0;
        EXPECT_FALSE(side.o->StreamScriptText([&](std::string_view) { return ++handed < 1; }));
        EXPECT_EQ(handed, 1);
        side.o->GenerateScript();  // collected again once the stream is over
        EXPECT_EQ(side.o->Script, lines);
    }
}

TEST(Container, StreamedScriptReportsItsProgressOncePerPercent)
{
    Side side;
    for (int i = 0; i < 250; ++i)
        side.Add<TTblData>("dbo", "T" + std::to_string(i));
    side.Add<TViwData>("dbo", "V")->Body = "SELECT 1 AS A";
    std::vector<std::pair<int, int>> seen;
    side.o->OnScriptProgress = [&](int Done, int Total) { seen.emplace_back(Done, Total); };
    EXPECT_TRUE(side.o->StreamScript([](const std::string&) { return true; }));
    ASSERT_FALSE(seen.empty());
    // every object once, the percentage rising by one step each time, ending whole
    EXPECT_EQ(seen.back(), std::make_pair(251, 251));
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(100 * seen[i - 1].first / 251, 100 * seen[i].first / 251) << i;
    EXPECT_LE(seen.size(), 101u);

    // a view without its text is named in a comment, and the count still ends whole
    side.Add<TViwData>("dbo", "W");
    seen.clear();
    EXPECT_TRUE(side.o->StreamScript([](const std::string&) { return true; }));
    EXPECT_EQ(seen.back(), std::make_pair(252, 252));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen.back()), 1);
}

TEST(Container, ScriptOfEmptyStructure)
{
    Side side;
    side.o->GenerateScript();
    TStringList expected = {"SET QUOTED_IDENTIFIER OFF\r\nGO\r\n", "SET ANSI_NULLS OFF\r\nGO\r\n"};
    // Pads the two SET entries with nine empty strings: an empty structure still yields a script
    // of eleven entries.
    expected.resize(11);
    EXPECT_EQ(side.o->Script, expected);

    // A database name puts a USE entry in front, with brackets because the name contains a space.
    side.o->ConnectionOptions.DatabaseName = "Sales DB";
    side.o->GenerateScript();
    EXPECT_EQ(side.o->Script[0], "USE [Sales DB]\r\nGO\r\n");
    // Connect switches the USE entry off although the database name is still set. Entry 0 changing
    // back also shows that GenerateScript rebuilds Script instead of appending.
    side.o->ScriptOptions.Connect = false;
    side.o->GenerateScript();
    EXPECT_EQ(side.o->Script[0], "SET QUOTED_IDENTIFIER OFF\r\nGO\r\n");
}

TEST(Container, ScriptSessionOptionsAndDescriptions)
{
    Side side;
    side.o->MSSQLServerOptions.SQLServerVersion = st_MSSQL2000;
    auto add = [&](const char* name, bool qi, bool an) {
        auto t = std::make_unique<FixedTable>(side.o);
        t->SetSchema("dbo");
        t->SetName(name);
        t->QuotedIdentifier = qi;
        t->AnsiNulls = an;
        return static_cast<TTblData*>(side.o->AddObject(std::move(t)));
    };
    add("A", true, true);
    add("B", true, true);
    add("C", true, false)->SetDescription("described");
    side.o->GenerateScript();
    // The tables start at entry 6. Session options are written only when they change: A switches
    // both on after the opening OFF pair, B needs nothing, and C switches ANSI_NULLS off again.
    TStringList tables(side.o->Script.begin() + 6, side.o->Script.begin() + 15);
    EXPECT_EQ(tables, (TStringList{
                          "SET QUOTED_IDENTIFIER ON\r\nGO\r\n",
                          "SET ANSI_NULLS ON\r\nGO\r\n",
                          "CREATE TABLE DBO.A (A INT)\r\nGO",
                          "",
                          "CREATE TABLE DBO.B (A INT)\r\nGO",
                          "",
                          "SET ANSI_NULLS OFF\r\nGO\r\n",
                          "CREATE TABLE DBO.C (A INT)\r\nGO",
                          "",
                      }));
    EXPECT_EQ(side.o->Script[15], "\r\nGO");  // description of a 2000 structure: the terminator alone
    EXPECT_EQ(side.o->Script[16], "");
}

// The creation script notes once which tables a clustered index or key names
// a file group for; every table, key and index it writes must read as the
// same object's text outside the script, which looks each one up.
TEST(Container, ScriptFileGroupsAgreeWithTheObjects)
{
    Side side;
    TObjs* o = side.o;
    auto table = [&](const char* schema, const char* name, const char* fileGroup) {
        auto t = std::make_unique<TTblData>(o);
        t->SetSchema(schema);
        t->SetName(name);
        t->FileGroup = fileGroup;
        auto f = std::make_unique<TFldData>(o);
        f->SetName("ID");
        f->TypeCode = tc::Integer;
        t->AddField(std::move(f));
        return static_cast<TTblData*>(o->AddObject(std::move(t)));
    };
    auto index = [&](const char* schema, const char* tableName, const char* name, bool clustered, const char* fg) {
        auto i = std::make_unique<TIdxData>(o);
        i->SetSchema(schema);
        i->TableName = i->StoredName(tableName);
        i->SetName(name);
        i->Clustered = clustered;
        i->FileGroup = fg;
        i->AddColumn("ID");
        return static_cast<TIdxData*>(o->AddObject(std::move(i)));
    };
    auto key = [&](const char* schema, const char* tableName, const char* name, bool clustered, const char* fg) {
        auto c = std::make_unique<TCtrData>(o);
        c->SetConstraintType(ctPrimaryKey);
        c->SetSchema(schema);
        c->SetTableName(tableName);
        c->SetName(name);
        c->Clustered = clustered;
        c->FileGroup = fg;
        c->AddColumn("ID");
        return static_cast<TCtrData*>(o->AddObject(std::move(c)));
    };
    table("dbo", "ByIndex", "");
    index("dbo", "ByIndex", "CX", true, "FG1");
    table("dbo", "ByKey", "OWN");
    key("dbo", "ByKey", "PK_ByKey", true, "FG2");
    table("dbo", "Own", "FG3");
    index("dbo", "Own", "NX", false, "FG4");
    key("dbo", "Own", "PK_Own", false, "");
    // same name in another schema, and an index that names no schema
    table("other", "ByIndex", "");
    table("dbo", "Loose", "");
    index("", "Loose", "LX", true, "FG5");
    table("dbo", "Plain", "");
    key("dbo", "Plain", "PK_Plain", true, "");
    o->GenerateScript();
    int checked = 0;
    auto expectWritten = [&](const TDbObj* obj, const char* on) {
        const std::string text = obj->GetDDL();
        EXPECT_EQ(std::count(o->Script.begin(), o->Script.end(), text + "\r\nGO"), 1) << text;
        if (*on) {
            EXPECT_NE(text.find(on), std::string::npos) << text;
        }
        ++checked;
    };
    for (TDbObj* t : o->TblList) {
        const std::string name = t->Schema + "." + t->Name;
        expectWritten(t, name == "DBO.BYINDEX"  ? "\r\nON FG1"
                         : name == "DBO.BYKEY"  ? "\r\nON FG2"
                         : name == "DBO.OWN"    ? "\r\nON FG3"
                         : name == "DBO.LOOSE"  ? "\r\nON FG5"
                                                : "");
        if (name == "OTHER.BYINDEX" || name == "DBO.PLAIN") {
            EXPECT_EQ(t->GetDDL().find("\r\nON "), std::string::npos) << t->GetDDL();
        }
    }
    for (TDbObj* i : o->IdxList)
        expectWritten(i, "ON FG");
    for (TDbObj* c : o->CtrList)
        expectWritten(c, "");
    EXPECT_EQ(checked, 6 + 3 + 3);

    // Tables without storage of their own: the indexes and keys are written
    // without looking their tables up, and still as outside the script.
    Side plain;
    o = plain.o;
    table("dbo", "P", "");
    table("dbo", "Q", "PRIMARY");
    index("dbo", "P", "OWN_FG", false, "FG9");
    index("dbo", "P", "ON_SCHEME", false, "PS")->PartitionColumn = "ID";
    index("dbo", "Q", "CQ", true, "");
    key("dbo", "Q", "PK_Q", false, "FG8")->IndexOptions.Mutable().FillFactor = 80;
    o->GenerateScript();
    checked = 0;
    for (TObjList* l : {&o->TblList, &o->IdxList, &o->CtrList})
        for (TDbObj* x : *l)
            expectWritten(x, "");
    EXPECT_EQ(checked, 2 + 3 + 1);
    EXPECT_NE(std::find(o->Script.begin(), o->Script.end(),
                        "CREATE INDEX ON_SCHEME ON DBO.P(ID)\r\nON PS(ID)\r\nGO"),
              o->Script.end());

    // The same facts noted for a comparison's steps: every text as looked
    // up; a list that changes meanwhile ends them.
    for (TObjs* x : {side.o, plain.o}) {
        auto texts = [&] {
            std::vector<std::string> out;
            for (TObjList* l : {&x->TblList, &x->IdxList, &x->CtrList})
                for (TDbObj* obj : *l)
                    out.push_back(obj->GetDDL());
            return out;
        };
        const std::vector<std::string> looked = texts();
        x->NoteStorageFacts();
        EXPECT_EQ(texts(), looked);
        o = x;
        TTblData* later = table("dbo", "Later", "");
        index("dbo", "Later", "CL", true, "FG7");
        EXPECT_NE(later->GetDDL().find("\r\nON FG7"), std::string::npos) << later->GetDDL();
        x->ForgetStorageFacts();
        EXPECT_NE(later->GetDDL().find("\r\nON FG7"), std::string::npos) << later->GetDDL();
    }
}

// A history table is written just before the versioned table that names it,
// each table once, the others in list order.
TEST(Container, ScriptHistoryTableBeforeItsVersionedTable)
{
    Side side;
    auto add = [&](const char* schema, const char* name, const char* historySchema, const char* history) {
        auto t = std::make_unique<FixedTable>(side.o);
        t->SetSchema(schema);
        t->SetName(name);
        if (*history) {
            t->SystemVersioning = true;
            t->HistorySchema = historySchema;
            t->HistoryTable = t->StoredName(history);
        }
        return static_cast<TTblData*>(side.o->AddObject(std::move(t)));
    };
    add("dbo", "A_HISTORY", "", "");
    add("dbo", "B", "", "");
    add("dbo", "Z", "", "A_History");           // its history: dbo.A_History, listed before it
    add("hist", "Y_HISTORY", "", "");
    add("dbo", "Y", "HIST", "Y_History");       // history in another schema
    add("other", "A_HISTORY", "", "");          // same name, no versioned table of its schema
    side.o->GenerateScript();
    std::vector<std::string> order;
    for (const std::string& e : side.o->Script)
        if (e.rfind("CREATE TABLE ", 0) == 0)
            order.push_back(e.substr(13, e.find(' ', 13) - 13));
    EXPECT_EQ(order, (std::vector<std::string>{"DBO.A_HISTORY", "DBO.Z", "DBO.B", "HIST.Y_HISTORY", "DBO.Y",
                                               "OTHER.A_HISTORY"}));
}

TEST(Container, ScriptConstraintsInPasses)
{
    struct FixedCtr : TCtrData {
        using TCtrData::TCtrData;
        // Reduces the text to the name, so the order of the passes can be read back from the
        // script.
        std::string GetDDL() const override { return "ADD " + Name; }
    };
    Side side;
    // Neither this insertion order nor the alphabetical one matches the expected result, so the
    // order can only come from the passes. Keys precede foreign keys because a foreign key needs
    // the key it references.
    const std::pair<const char*, std::uint8_t> ctrs[] = {
        {"C_CHECK", ctCheck}, {"C_FK", ctForeignKey}, {"C_PK", ctPrimaryKey}, {"C_DF", ctDefault}, {"C_UQ", ctUnique}};
    for (const auto& [name, type] : ctrs) {
        auto c = std::make_unique<FixedCtr>(side.o);
        c->SetConstraintType(type);
        c->SetName(name);
        side.o->AddObject(std::move(c));
    }
    side.o->GenerateScript();
    TStringList adds;
    // rfind with position 0 is a prefix test. For "ADD C_DF\r\nGO" the carriage return is at 8, so
    // four characters from offset 4 give C_DF.
    for (const auto& e : side.o->Script)
        if (e.rfind("ADD ", 0) == 0)
            adds.push_back(e.substr(4, e.find('\r') - 4));
    EXPECT_EQ(adds, (TStringList{"C_DF", "C_PK", "C_UQ", "C_FK", "C_CHECK"}));
}

TEST(Container, ObjectFilesStayInTheirFolderOneFilePerObject)
{
    Side side;
    test::TempDir dir("objfiles");
    side.o->ObjectFilesFolder = dir.Path.string();
    auto add = [&](const std::string& schema, const std::string& name) {
        auto t = std::make_unique<FixedTable>(side.o);
        t->SetSchema(schema);
        t->SetName(name);
        side.o->AddObject(std::move(t));
    };
    add("dbo", "../../escape");
    add("dbo", "T");
    add("sales", "T");
    add("dbo", "a/b\\c");
    // A dot inside a name is not the dot between schema and name.
    add("dbo", "a.b");
    add("dbo.a", "b");
    // Index names are unique per table only.
    for (const char* table : {"T1", "T2"}) {
        auto ix = std::make_unique<TIdxData>(side.o);
        ix->SetSchema("dbo");
        ix->SetName("IX");
        ix->TableName = ix->StoredName(table);
        ASSERT_NE(side.o->AddObject(std::move(ix)), nullptr) << table;
    }
    // Over 255 bytes once encoded: a stable prefix and a hash of the whole.
    add("dbo", std::string(100, '/') + "1");
    add("dbo", std::string(100, '/') + "2");
    std::string umlauts;
    for (int i = 0; i < 125; ++i)
        umlauts += "\xC3\x84";  // the cut never splits a character
    add("dbo", umlauts);
    side.o->GenerateScript();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    auto times = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += part;
        return out;
    };
    EXPECT_EQ(files, (std::vector<std::string>{
                         "index_DBO.T1.IX_body.sql",
                         "index_DBO.T2.IX_body.sql",
                         "table_DBO%2EA.B_body.sql",
                         "table_DBO.%2E%2E%2F%2E%2E%2FESCAPE_body.sql",
                         "table_DBO." + times("%2F", 73) + "~61749419191ccb48_body.sql",
                         "table_DBO." + times("%2F", 73) + "~61749719191cd061_body.sql",
                         "table_DBO.A%2EB_body.sql",
                         "table_DBO.A%2FB%5CC_body.sql",
                         "table_DBO.T_body.sql",
                         "table_DBO." + times("\xC3\x84", 109) + "~be0237a3d04e1f99_body.sql",
                         "table_SALES.T_body.sql",
                     }));
    for (const auto& f : files)
        EXPECT_LE(f.size(), 255u) << f;
}

TEST(Container, CodeObjectWithoutTextIsNamedNotScripted)
{
    Side side;
    auto* v = side.Add<TViwData>("dbo", "Secret");  // read encrypted: no body, no definition
    ASSERT_NE(v, nullptr);
    side.o->GenerateScript();
    bool named = false;
    for (const auto& e : side.o->Script) {
        // An empty text followed by the batch terminator would look exactly like this entry.
        EXPECT_NE(e, "\r\nGO") << "empty DDL written for the view";
        named = named || e.find("DBO.SECRET") != std::string::npos;
    }
    EXPECT_TRUE(named);
    // Guards the access to the first message and also demands that the view is reported just once.
    ASSERT_EQ(side.errors.size(), 1u);
    EXPECT_NE(side.errors[0].find("source text is not available"), std::string::npos);
}

// A keyed list against a plain map of upper-cased keys: adds (refused under
// a key present in any case), lookups, removals and the sorted order agree
// through growth and removals of every kind.
TEST(ObjectList, AgreesWithAMapOfUpperCasedKeys)
{
    std::mt19937 rnd(7);
    const char* parts[] = {"dbo.", "Sales.", "t", "T", "able", "ABLE", "_", "1", "2", "\xc3\xa9", "\xc3\x89", "x"};
    auto key = [&] {
        std::string k;
        for (int n = 1 + static_cast<int>(rnd() % 6); n > 0; --n) k += parts[rnd() % std::size(parts)];
        return k;
    };
    TObjList list;
    list.SetCaseSensitive(false);
    std::map<std::string, TDbObj*> want;  // UpperCase(key) -> object
    for (int step = 0; step < 6000; ++step) {
        const std::string k = key();
        const std::string up = UpperCase(k);
        if (rnd() % 4 == 0 && !want.empty()) {
            const int i = list.IndexOf(k);
            ASSERT_EQ(i >= 0, want.count(up) == 1) << k;
            if (i >= 0) {
                EXPECT_EQ(list.Extract(i).get(), want[up]);  // handed back, then freed
                want.erase(up);
            }
        } else {
            auto obj = std::make_unique<TDbObj>();
            TDbObj* raw = obj.get();
            std::unique_ptr<TDbObj> back = list.Add(k, std::move(obj));
            ASSERT_EQ(back == nullptr, want.count(up) == 0) << k;
            if (!back) want[up] = raw;
        }
        const std::string probe = key();
        const auto w = want.find(UpperCase(probe));
        ASSERT_EQ(list.Find(probe), w == want.end() ? nullptr : w->second) << probe;
    }
    ASSERT_EQ(list.Count(), static_cast<int>(want.size()));
    int i = 0;
    for (const auto& [up, obj] : want) {
        EXPECT_EQ(UpperCase(list.Keys(i)), up);
        EXPECT_EQ(list.Objects(i++), obj);
    }
}

// A keyed list against a plain walk that sorts every entry again (stably, by
// upper-cased key) whenever it is read after a change, with its key index
// rebuilt first-come-first after every rekeying: adds in and out of order,
// rekeying (onto taken keys too), removals by position and by object, and
// switching the order and the case rule, most followed by a read.
TEST(ObjectList, OrderAndLookupsAgreeWithASortingWalk)
{
    struct Walk {
        struct E {
            std::string Key;
            TDbObj* Obj;
        };
        std::vector<E> Items;  // as the list would hold them before sorting
        std::map<std::string, TDbObj*> Index;
        bool Sorted = true, CaseSensitive = true, Dirty = false, Stale = false;
        std::string Fold(const std::string& k) const { return CaseSensitive ? k : UpperCase(k); }
        void Order()
        {
            if (!Sorted || !Dirty) return;
            std::vector<std::pair<std::string, E>> folded;
            for (const E& e : Items) folded.emplace_back(Fold(e.Key), e);
            std::stable_sort(folded.begin(), folded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < Items.size(); ++i) Items[i] = folded[i].second;
            Dirty = false;
        }
        void Rebuild()
        {
            Index.clear();
            for (const E& e : Items) Index.emplace(Fold(e.Key), e.Obj);
            Stale = false;
        }
        int PositionOf(TDbObj* o)
        {
            for (std::size_t i = 0; i < Items.size(); ++i)
                if (Items[i].Obj == o) return static_cast<int>(i);
            return -1;
        }
    };
    std::mt19937 rnd(23);
    const char* parts[] = {"a", "A", "b", "B", "c", "\xc3\xa9", "\xc3\x89", "."};
    auto key = [&] {
        std::string k;
        for (int n = 1 + static_cast<int>(rnd() % 5); n > 0; --n) k += parts[rnd() % std::size(parts)];
        return k;
    };
    for (int round = 0; round < 4; ++round) {
        TObjList list;
        Walk walk;
        std::vector<std::unique_ptr<TDbObj>> freed;
        for (int step = 0; step < 2500; ++step) {
            // odd rounds: long runs of removals (the list's holes are laid out again)
            unsigned op = rnd() % 100;
            if (round % 2 && step % 500 > 250 && op < 85) op = 55 + op % 15;
            const int n = list.Count();
            ASSERT_EQ(n, static_cast<int>(walk.Items.size()));
            if (op < 55 || n == 0) {
                // mostly after the last key: the usual way lists grow
                std::string k = key();
                if (rnd() % 3 && n > 0) {
                    walk.Order();  // a read places the list
                    k = list.Keys(n - 1) + k;
                }
                auto obj = std::make_unique<TDbObj>();
                TDbObj* raw = obj.get();
                const bool taken = walk.Index.count(walk.Fold(k)) > 0;
                std::unique_ptr<TDbObj> back = list.Add(k, std::move(obj));
                ASSERT_EQ(back != nullptr, taken && walk.Sorted) << k;
                if (!back) {
                    if (walk.Sorted && !walk.Items.empty() && !walk.Dirty &&
                        walk.Fold(k) <= walk.Fold(walk.Items.back().Key))
                        walk.Dirty = true;
                    walk.Items.push_back({k, raw});
                    walk.Index.emplace(walk.Fold(k), raw);
                }
            } else if (op < 70) {
                walk.Order();
                const int i = static_cast<int>(rnd() % static_cast<unsigned>(n));
                if (walk.Stale) continue;  // the index waits for the list to be sorted again
                const Walk::E e = walk.Items[static_cast<std::size_t>(i)];
                auto it = walk.Index.find(walk.Fold(e.Key));
                if (it != walk.Index.end() && it->second == e.Obj) walk.Index.erase(it);
                walk.Items.erase(walk.Items.begin() + i);
                // by position, or by object (found under its key, or by a walk under a stale one)
                const unsigned how = rnd() % 4;
                freed.push_back(how == 0   ? list.Extract(i)
                                : how == 1 ? list.ExtractObject(e.Obj, "stale")
                                           : list.ExtractObject(e.Obj, e.Key));
                ASSERT_EQ(freed.back().get(), e.Obj);
                ASSERT_FALSE(list.Contains(e.Obj, e.Key));
            } else if (op < 85) {
                // a position as the last read left it: the walk rekeys in place
                const int i = static_cast<int>(rnd() % static_cast<unsigned>(n));
                std::string k = rnd() % 4 ? key() : walk.Items[rnd() % walk.Items.size()].Key;
                list.SetKey(i, k);
                walk.Items[static_cast<std::size_t>(i)].Key = k;
                if (walk.Sorted) {
                    walk.Rebuild();
                    walk.Dirty = true;
                } else {
                    walk.Stale = true;
                }
            } else if (op < 88) {
                list.SetSorted(!walk.Sorted);
                walk.Sorted = !walk.Sorted;
                if (walk.Sorted) {
                    walk.Dirty = !walk.Items.empty();
                    walk.Rebuild();
                }
            } else if (op < 89) {
                list.SetCaseSensitive(!walk.CaseSensitive);
                walk.CaseSensitive = !walk.CaseSensitive;
                walk.Rebuild();
                walk.Dirty = !walk.Items.empty();
            }
            // a read after most changes (removals by object wait for one)
            if (list.Count() == 0 || rnd() % 4 == 0) continue;
            walk.Order();
            const int i = static_cast<int>(rnd() % static_cast<unsigned>(list.Count()));
            ASSERT_EQ(list.Objects(i), walk.Items[static_cast<std::size_t>(i)].Obj) << step;
            ASSERT_EQ(list.Keys(i), walk.Items[static_cast<std::size_t>(i)].Key) << step;
            ASSERT_EQ(list.IndexOfObject(walk.Items[static_cast<std::size_t>(i)].Obj), i);
            if (!walk.Stale) {
                const std::string probe = rnd() % 2 ? key() : walk.Items[rnd() % walk.Items.size()].Key;
                auto it = walk.Index.find(walk.Fold(probe));
                TDbObj* want = it == walk.Index.end() ? nullptr : it->second;
                ASSERT_EQ(list.Find(probe), want) << probe;
                ASSERT_EQ(list.IndexOf(probe), want ? walk.PositionOf(want) : -1) << probe;
            }
            if (step % 200 == 0) {
                for (int j = 0; j < list.Count(); ++j)
                    ASSERT_EQ(list.Objects(j), walk.Items[static_cast<std::size_t>(j)].Obj) << step << " " << j;
            }
        }
    }
}

// A list filed by two names of each object (TObjList::GroupBy) against a
// walk of the whole list: what Grouped gives under a name is what the walk
// finds, in list order, through adds in and out of order, removals by
// position and by object (long runs of them too), rekeys after a change of the names, names changed in
// place and filed again, order and case switches and a clear; filed first
// on a list that already holds entries.
TEST(ObjectList, GroupedAgreesWithAWalkThroughEveryChange)
{
    struct TNamed : TDbObj {
        std::string Other;
    };
    auto names = [](const TDbObj* O, std::string_view (&Names)[TObjList::kGroupNames]) {
        Names[0] = O->Name;
        Names[1] = static_cast<const TNamed*>(O)->Other;
        return 2;
    };
    std::mt19937 rnd(31);
    const char* parts[] = {"t", "T", "ab", "AB", "\xc3\xa9", "\xc3\x89", "1"};
    auto text = [&](int Most) {
        std::string k;
        for (int n = 1 + static_cast<int>(rnd() % static_cast<unsigned>(Most)); n > 0; --n)
            k += parts[rnd() % std::size(parts)];
        return k;
    };
    for (int round = 0; round < 3; ++round) {
        TObjList list;
        list.GroupBy(names);
        std::vector<std::unique_ptr<TDbObj>> freed;
        for (int step = 0; step < 3000; ++step) {
            unsigned op = rnd() % 100;
            if (round == 1 && step % 600 > 400 && op < 80) op = 50 + op % 20;  // runs of removals
            const int n = list.Count();
            auto at = [&] { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
            if (op < 50 || n == 0) {
                auto obj = std::make_unique<TNamed>();
                obj->Name = text(2);
                obj->Other = rnd() % 3 ? text(2) : std::string();
                std::string k = text(6);
                if (rnd() % 2 && n > 0) k = list.Keys(n - 1) + k;  // in order
                list.Add(k, std::move(obj));
            } else if (op < 70) {
                const int i = at();
                freed.push_back(rnd() % 2 ? list.Extract(i) : list.ExtractObject(list.Objects(i), list.Keys(i)));
            } else if (op < 82) {
                const int i = at();
                list.Objects(i)->Name = text(2);  // what the key is made of changed
                list.SetKey(i, text(6));
            } else if (op < 94) {
                const int i = at();
                auto* o = static_cast<TNamed*>(list.Objects(i));
                (rnd() % 2 ? o->Name : o->Other) = text(2);
                list.Regroup(o, rnd() % 4 ? list.Keys(i) : std::string("stale key"));
            } else if (op < 97) {
                list.SetSorted(!list.GetSorted());
            } else if (op < 99) {
                list.SetCaseSensitive(!list.GetCaseSensitive());
            } else if (step % 7 == 0) {
                list.Clear();
            }
            if (round == 2 && step < 500)
                continue;  // filed on first use, with entries there
            const std::string probe = text(2);
            const std::vector<TDbObj*> grouped = list.Grouped(probe);  // before the walk places the list
            std::vector<TDbObj*> walked;
            for (TDbObj* o : list)
                if (SameText(o->Name, probe) || SameText(static_cast<TNamed*>(o)->Other, probe))
                    walked.push_back(o);
            ASSERT_EQ(grouped, walked) << "round " << round << " step " << step << " " << probe;
        }
    }
}

// A named list long enough to look names up through its index, against a
// plain walk: appends, renames, inserts, moves and removals interleaved with
// lookups in both case rules; the first of equal names is found.
TEST(NamedList, LookupsAgreeWithAWalkThroughEveryChange)
{
    std::mt19937 rnd(11);
    const char* parts[] = {"c", "C", "ol", "OL", "_", "1", "2", "\xc3\xa9", "\xc3\x89"};
    auto name = [&] {
        std::string n;
        for (int k = 1 + static_cast<int>(rnd() % 4); k > 0; --k) n += parts[rnd() % std::size(parts)];
        return n;
    };
    TNamedList<TDbObj> list;
    auto walk = [&](const std::string& n, bool cs) {
        for (int i = 0; i < list.Count(); ++i)
            if (cs ? list.Names(i) == n : SameText(list.Names(i), n))
                return i;
        return -1;
    };
    for (int step = 0; step < 4000; ++step) {
        const int count = list.Count();
        const unsigned op = rnd() % 10;
        if (op < 5 || count < 40) {
            list.Add(name(), std::make_unique<TDbObj>());
        } else if (op == 5) {
            list.SetName(static_cast<int>(rnd() % count), name());
        } else if (op == 6) {
            list.Insert(static_cast<int>(rnd() % count), name(), std::make_unique<TDbObj>());
        } else if (op == 7) {
            list.Move(static_cast<int>(rnd() % count), static_cast<int>(rnd() % count));
        } else {
            list.Delete(static_cast<int>(rnd() % count));
        }
        for (int probe = 0; probe < 3; ++probe) {
            const std::string n = probe == 0 && list.Count() ? list.Names(static_cast<int>(rnd() % list.Count())) : name();
            const bool cs = rnd() % 3 == 0;
            ASSERT_EQ(list.IndexOf(n, cs), walk(n, cs)) << "step " << step << " name " << n << " cs " << cs;
        }
    }
}
