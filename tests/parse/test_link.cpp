// Structure-wide dependency linking: the edges the comparer relies on to
// drop dependent objects first.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"

using namespace qvr;
using namespace qvr::test;

namespace {

bool DependsOn(TDbObj* User, TDbObj* Used)
{
    for (const auto& e : User->UseOf)
        if (e.Obj->Target == Used) return true;
    return false;
}

}  // namespace

TEST(Link, GrantsTriggersAndUserTypes)
{
    TObjs objs;
    objs.SetServerKind(skMSSQL);
    auto dom = std::make_unique<TDmnData>(&objs);
    dom->SetSchema("dbo");
    dom->SetName("Money2");
    TDbObj* domain = objs.AddObject(std::move(dom));
    auto role = std::make_unique<TRolData>(&objs);
    role->SetName("Readers");
    TDbObj* reader = objs.AddObject(std::move(role));
    auto user = std::make_unique<TRolData>(&objs);
    user->SetName("Ann");
    user->RoleKind = rkUser;
    user->RoleName = "READERS";
    TDbObj* ann = objs.AddObject(std::move(user));
    TMSSQLParser p;
    ParseText(p, objs, "CREATE TABLE T (ID int, Amount dbo.Money2, Other Money2)");
    ASSERT_EQ(ErrorsText(p), "");
    TTblData* t = objs.FindTable("DBO.T");
    ASSERT_NE(t, nullptr);
    auto trg = std::make_unique<TTrgData>(&objs);
    trg->SetSchema("dbo");
    trg->SetName("TR_T");
    trg->SetTableName("T");
    TDbObj* trigger = objs.AddObject(std::move(trg));
    auto g = std::make_unique<TGntData>(&objs);
    g->ObjectName = "T";
    g->ObjectSchema = "DBO";
    g->ObjectKind = dboTable;
    g->Grantee = "READERS";
    g->AddPrivilege(static_cast<TPrivilege>(0));
    TGntData* grant = objs.AddGrant(g);
    ASSERT_NE(grant, nullptr);
    p.LinkDependencies();
    p.LinkDependencies();  // linking twice adds no edge twice
    EXPECT_TRUE(DependsOn(t->FindField("AMOUNT"), domain));
    EXPECT_TRUE(DependsOn(t->FindField("OTHER"), domain));
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(DependsOn(trigger, t));
    EXPECT_TRUE(DependsOn(grant, t));
    EXPECT_TRUE(DependsOn(grant, reader));
    EXPECT_EQ(grant->UseOf.Count(), 2);
    ASSERT_NE(ann, nullptr);
    EXPECT_TRUE(DependsOn(ann, reader));
}

TEST(Link, ExpressionsRecordTheFunctionsTheyCall)
{
    TObjs objs;
    objs.SetServerKind(skMSSQL);
    TMSSQLParser p;
    ParseText(p, objs, "CREATE TABLE T (A int, B AS dbo.Fn(A) + LEN('x'), C int CONSTRAINT CK_C CHECK (dbo.Fn(C) > 0), "
                       "D int CONSTRAINT DF_D DEFAULT (dbo.Fn(1)), E int CONSTRAINT DF_E DEFAULT 0)");
    ASSERT_EQ(ErrorsText(p), "");
    // the function is met after the table, as in most scripts
    auto fn = std::make_unique<TPrcData>(&objs);
    fn->SetSchema("dbo");
    fn->SetName("Fn");
    fn->IsFunction = true;
    TDbObj* f = objs.AddObject(std::move(fn));
    ASSERT_NE(f, nullptr);
    p.LinkDependencies();
    EXPECT_TRUE(DependsOn(objs.FindTable("DBO.T"), f));
    EXPECT_TRUE(DependsOn(objs.FindConstraint("DBO.CK_C"), f));
    EXPECT_TRUE(DependsOn(objs.FindConstraint("DBO.DF_D"), f));
    EXPECT_FALSE(DependsOn(objs.FindConstraint("DBO.DF_E"), f));
}

// Linking takes the tables the reference check found only while the lists
// are as they were: a table added after the check (or one taken away) is
// what the links see.
TEST(Link, TablesFoundByTheReferenceCheckHoldUntilAListChanges)
{
    for (const char* change : {"", "add", "remove"}) {
        TObjs objs;
        objs.SetServerKind(skMSSQL);
        TMSSQLParser p;
        ParseText(p, objs,
                  "CREATE TABLE A (ID int CONSTRAINT PK_A PRIMARY KEY)\nGO\n"
                  "CREATE TABLE C (ID int, AID int CONSTRAINT FK_C_A REFERENCES A (ID), "
                  "BID int CONSTRAINT FK_C_B REFERENCES B (ID))\nGO\n"
                  "CREATE INDEX IX_C ON C (AID)\nGO\nCREATE INDEX IX_B ON B (ID)\n");
        p.CheckReferences();
        TTblData* b = nullptr;
        if (std::string(change) == "add") {
            auto t = std::make_unique<TTblData>(&objs);
            t->SetSchema("dbo");
            t->SetName("B");
            b = static_cast<TTblData*>(objs.AddObject(std::move(t)));
            ASSERT_NE(b, nullptr);
            auto id = std::make_unique<TFldData>(&objs);
            id->SetName("ID");
            b->AddField(std::move(id));
        } else if (std::string(change) == "remove") {
            objs.TblList.Delete(objs.TblList.IndexOf("DBO.A"));
        }
        p.LinkDependencies();
        TTblData* a = objs.FindTable("DBO.A");
        TTblData* c = objs.FindTable("DBO.C");
        ASSERT_NE(c, nullptr);
        TDbObj* fkA = objs.FindConstraint("DBO.FK_C_A");
        TDbObj* fkB = objs.FindConstraint("DBO.FK_C_B");
        TDbObj* ixC = objs.FindIndex(SubKey("DBO.C", "IX_C"));
        TDbObj* ixB = objs.FindIndex(SubKey("DBO.B", "IX_B"));
        ASSERT_TRUE(fkA && fkB && ixC && ixB) << change;
        EXPECT_TRUE(DependsOn(fkA, c)) << change;
        EXPECT_TRUE(DependsOn(ixC, c)) << change;
        EXPECT_EQ(a != nullptr && DependsOn(fkA, a), std::string(change) != "remove") << change;
        EXPECT_EQ(fkB->UseOf.Count(), b ? 4 : 2) << change;  // C, BID [, B, B.ID]
        if (b) {
            EXPECT_TRUE(DependsOn(fkB, b) && DependsOn(ixB, b));
        }
        EXPECT_EQ(ixB->UseOf.Count(), b ? 2 : 0) << change;
    }
}

TEST(ObjectBody, CatalogKeyListsAreSplit)
{
    TObjs objs;
    objs.SetServerKind(skMSSQL);
    TMSSQLParser p;
    p.Objs = &objs;
    TIdxData idx(&objs);
    idx.Name = "IX";
    auto entry = std::make_unique<TFldData>(&objs);
    entry->Name = "ID, [Last Name] DESC";
    idx.Columns.Add(entry->Name, std::move(entry));
    p.ParseObjectBody(&idx);
    ASSERT_EQ(idx.Columns.Count(), 2);
    // Entries are names; only the descending one carries an entry object.
    EXPECT_EQ(idx.Columns.Names(0), "ID");
    EXPECT_EQ(idx.Columns[0], nullptr);
    EXPECT_EQ(idx.Columns.Names(1), "LAST NAME");
    ASSERT_NE(idx.Columns[1], nullptr);
    EXPECT_EQ(idx.Columns[1]->SortOrder, 2);
    EXPECT_EQ(idx.GetColumnList(), "ID, [LAST NAME] DESC");
    TCtrData df(&objs);
    df.SetConstraintType(ctDefault);
    df.SetBody("((0))");
    auto one = std::make_unique<TFldData>(&objs);
    one->Name = "A";
    one->SortOrder = 2;
    df.Columns.Add("A", std::move(one));
    p.ParseObjectBody(&df);
    EXPECT_EQ(df.Body, "(0)");
    ASSERT_EQ(df.Columns.Count(), 1);
    EXPECT_EQ(df.Columns[0]->SortOrder, 2);  // a single column keeps its entry
    EXPECT_EQ(p.Messages->Count(), 0);
}
