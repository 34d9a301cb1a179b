// Component references, extractor name filters and acceptance, messages,
// the platform seen from worker threads.
#include <gtest/gtest.h>

#include <thread>

#include "framework/qvrClasses.h"
#include "framework/qvrComponent.h"
#include "framework/qvrTypes.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"
#include "support/RecordingPlatform.h"

using namespace qvr;

TEST(Enumerations, ServerVersionNames)
{
    struct Case { TServerKind kind; int index; const char* name; };
    const Case cases[] = {
        {skMSSQL, 0, "MS SQL 2000"}, {skMSSQL, 7, "MS SQL 2019"}, {skMSSQL, 3, "MS SQL 2012"},
        {skMSSQL, 8, "MS SQL 2022"}, {skMSSQL, 9, ""},            {skMSSQL, -1, ""},
        {skNone, 0, ""},
        {skASE, 0, "ASE 12"},        {skASE, 1, ""},              {skMySQL, 4, "MariaDB 10.x"},
        {static_cast<TServerKind>(42), 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetServerVersionName(c.kind, c.index), c.name) << int(c.kind) << "/" << c.index;
}

TEST(Enumerations, FixedValues)
{
    EXPECT_EQ(coAllObjects, 0x7FFFFFu);
    EXPECT_EQ(CmpSet(coDescription), 1u << 22);
    EXPECT_EQ(int(dboUseOfList), 70);
    EXPECT_EQ(int(dboTblLIst), 62);
    EXPECT_EQ(int(stkPackageBody), 19);
    EXPECT_EQ(int(ptLocal), 3);
}

TEST(ComponentRefs, DestroyedComponentsClearReferences)
{
    TCustomQuarvex cmp;
    auto exec = std::make_unique<TCustomSQLExec>();
    auto master = std::make_unique<TDBStructure>();
    auto target = std::make_unique<TDBStructure>();
    auto extractor = std::make_unique<TCustomExtract>();
    cmp.SetSQLExec(exec.get());
    cmp.SetDBStructureMaster(master.get());
    cmp.SetDBStructureTarget(target.get());
    cmp.SetExtractorMaster(extractor.get());
    cmp.SetExtractorTarget(extractor.get());  // one extractor for both sides

    extractor.reset();
    EXPECT_EQ(cmp.GetExtractorMaster(), nullptr);
    EXPECT_EQ(cmp.GetExtractorTarget(), nullptr);
    target.reset();
    EXPECT_EQ(cmp.GetDBStructureTarget(), nullptr);
    EXPECT_EQ(cmp.GetDBStructureMaster(), master.get());
    exec.reset();
    EXPECT_EQ(cmp.GetSQLExec(), nullptr);
}

TEST(ComponentRefs, ReplacedReferenceStillWatchedWhileNamedElsewhere)
{
    TCustomQuarvex cmp;
    auto a = std::make_unique<TDBStructure>();
    auto b = std::make_unique<TDBStructure>();
    cmp.SetDBStructureMaster(a.get());
    cmp.SetDBStructureTarget(a.get());
    cmp.SetDBStructureMaster(b.get());  // a is still the target
    a.reset();
    EXPECT_EQ(cmp.GetDBStructureTarget(), nullptr);
    EXPECT_EQ(cmp.GetDBStructureMaster(), b.get());
}

TEST(ComponentRefs, ComparerDestroyedFirst)
{
    TDBStructure s;
    {
        TCustomQuarvex cmp;
        cmp.SetDBStructureMaster(&s);
    }
    // s must not notify the destroyed comparer; destroying s is the test.
}

TEST(ComponentRefs, OwnerDestroysOwnedComponents)
{
    auto owner = std::make_unique<TComponent>();
    auto* s = new TDBStructure(owner.get());
    TCustomQuarvex cmp;
    cmp.SetDBStructureMaster(s);
    EXPECT_EQ(owner->ComponentCount(), 1);
    owner.reset();
    EXPECT_EQ(cmp.GetDBStructureMaster(), nullptr);
}

TEST(ExtractorStructure, AttachAndDetach)
{
    TDBStructure s1, s2;
    auto ex = std::make_unique<TCustomExtract>();
    ex->SetDBStructure(&s1);
    EXPECT_EQ(s1.Extractor, ex.get());
    EXPECT_TRUE(static_cast<bool>(s1.Objs->OnAcceptObject));

    ex->SetDBStructure(&s2);
    EXPECT_EQ(s1.Extractor, nullptr);
    EXPECT_FALSE(static_cast<bool>(s1.Objs->OnAcceptObject));
    EXPECT_EQ(s2.Extractor, ex.get());

    ex.reset();
    EXPECT_EQ(s2.Extractor, nullptr);
    EXPECT_FALSE(static_cast<bool>(s2.Objs->OnAcceptObject));

    auto ex2 = std::make_unique<TCustomExtract>();
    {
        TDBStructure s3;
        ex2->SetDBStructure(&s3);
    }
    EXPECT_EQ(ex2->GetDBStructure(), nullptr);
}

TEST(ExtractorFilter, Masks)
{
    struct Case { const char* name; const char* mask; bool match; };
    const Case cases[] = {
        {"ORDERS", "ORD*", true},   {"ORDERS", "%DERS", true}, {"OLD_ORD", "%ORD", true},
        {"ORDERS", "ORDERS", true}, {"ORDERS", "O%S", true},   {"ORDERS", "%RDE%", true},
        {"ORDERS", "*", true},      {"ORDERS", "orders", false}, {"ORDERS", "ORDER", false},
        {"ORDERS", "", false},      {"ORDERS", "X%", false},   {"ORD", "ORD%S", false},
        {"A_B", "A_B", true},       {"", "%", true},           {"ORDERSX", "%DERS", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCustomExtract::MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(ExtractorFilter, AcceptObjectName)
{
    TDBStructure s;
    TCustomExtract ex;
    ex.SetDBStructure(&s);
    EXPECT_TRUE(ex.AcceptObjectName("ANY", dboTable));

    ex.ExcludeObjsNames = {"ORDERS"};
    EXPECT_FALSE(ex.AcceptObjectName("ORDERS", dboTable));
    ex.IncludeObjsNames = {"ORD*", "CUST*"};
    EXPECT_TRUE(ex.AcceptObjectName("CUSTOMERS", dboTable));
    EXPECT_FALSE(ex.AcceptObjectName("PRODUCTS", dboTable));

    ex.ExcludeObjsNames.clear();
    ex.IncludeObjsNames.clear();
    s.NamePrefix = "APP_";
    EXPECT_FALSE(ex.AcceptObjectName("ORDERS", dboTable));
    EXPECT_TRUE(ex.AcceptObjectName("APP_ORDERS", dboView));
    EXPECT_TRUE(ex.AcceptObjectName("ORDERS", dboIndex));  // the prefix applies to named kinds only

    int asked = 0;
    ex.OnAcceptObj = [&](TObject*, const std::string& n, TDbObject, bool& Accept) {
        ++asked;
        Accept = n == "FORCED";
    };
    EXPECT_TRUE(ex.AcceptObjectName("FORCED", dboTable));
    EXPECT_FALSE(ex.AcceptObjectName("APP_X", dboTable));
    EXPECT_EQ(asked, 2);
}

TEST(ExtractorFilter, AcceptObjectUsesTableNameForIndexes)
{
    TDBStructure s;
    s.GetObjs()->SetServerKind(skMSSQL);
    TCustomExtract ex;
    ex.SetDBStructure(&s);
    ex.ExcludeObjsNames = {"SECRET*"};

    auto idx = std::make_unique<TIdxData>(s.Objs.get());
    idx->SetName("IX_OK");
    idx->TableName = "SECRET_TABLE";
    EXPECT_EQ(s.Objs->AddObject(std::move(idx)), nullptr);

    auto tbl = std::make_unique<TTblData>(s.Objs.get());
    tbl->SetName("PUBLIC_TABLE");
    EXPECT_NE(s.Objs->AddObject(std::move(tbl)), nullptr);

    // An OnAccept_Obj handler decides alone.
    ex.OnAccept_Obj = [](TObject*, TDbObj*, bool& Accept) { Accept = true; };
    auto t2 = std::make_unique<TTblData>(s.Objs.get());
    t2->SetName("SECRET_TWO");
    EXPECT_NE(s.Objs->AddObject(std::move(t2)), nullptr);

    // A key worked out before the handler is asked holds for the extractor's
    // own filter; a handler of the program's may rename the object, and the
    // object is listed under its name as it leaves the handler.
    for (const bool handler : {false, true}) {
        ex.OnAccept_Obj = nullptr;
        if (handler)
            ex.OnAccept_Obj = [](TObject*, TDbObj* Obj, bool& Accept) {
                Obj->SetName("RENAMED");
                Accept = true;
            };
        auto t = std::make_unique<TTblData>(s.Objs.get());
        t->SetName(handler ? "BEFORE_HANDLER" : "KEYED");
        std::string key = t->GetKey();
        ex.AddExtractedObject(std::move(t), &key);
        EXPECT_NE(s.GetObjs()->FindTable(handler ? "RENAMED" : "KEYED"), nullptr) << handler;
        EXPECT_EQ(s.GetObjs()->FindTable("BEFORE_HANDLER"), nullptr);
    }
}

TEST(ExtractorErrors, RecordedInMessages)
{
    TCustomExtract ex;
    std::string seen;
    ex.OnErrorMessage = [&](TObject*, const std::string& e) { seen = e; };
    ex.DoErrorMessage("bad");
    EXPECT_EQ(seen, "bad");
    ASSERT_EQ(ex.Messages.Count(), 1);
    EXPECT_TRUE(ex.Messages.HasErrors());
    EXPECT_FALSE(ex.ExtractDatabase());
    EXPECT_EQ(ex.Messages.Count(), 0);
}

TEST(ExtractorLog, ServerVersion)
{
    TDBStructure s;
    TCustomExtract ex;
    std::vector<std::string> log;
    ex.OnLogNextLine = [&](TObject*, const std::string& l) { log.push_back(l); };
    ex.SetDBStructure(&s);
    ex.LogServerVersion();  // kind 0: nothing
    EXPECT_TRUE(log.empty());
    s.GetObjs()->SetServerKind(skMSSQL);
    s.MSSQLServerOptions().SQLServerVersion = st_MSSQL2008;
    ex.LogServerVersion();
    EXPECT_EQ(log, std::vector<std::string>{"Server Version (user defined): MS SQL 2008"});
}

TEST(Messages, CollectAndCopy)
{
    TMsgManager a, b;
    a.AddMessage("one", 1, nullptr);
    EXPECT_FALSE(a.HasErrors());
    a.AddSourceMessage("two", "f.sql", 3, 7, mtError);
    EXPECT_TRUE(a.HasErrors());
    b.AddMessages(&a);
    b.AddMessages(nullptr);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b[1].SourceName, "f.sql");
    EXPECT_EQ(b[1].Column, 3);
    EXPECT_EQ(b[1].Line, 7);
    b.AddMessages(&b);
    EXPECT_EQ(b.Count(), 4);
}

// The window's toolkit is never driven from a worker thread of the
// components: there pending events are not processed and a message goes to
// stderr.
TEST(Platform, WorkerThreadsLeaveTheWindowToolkitAlone)
{
    auto& platform = test::Platform();
    const int processed = platform.ProcessCount;
    const std::size_t shown = platform.Messages.size();
    std::thread worker([] {
        TWorkerThreadScope scope;
        ProcessMessages();
        ShowMessage("from the worker");
    });
    worker.join();
    EXPECT_EQ(platform.ProcessCount, processed);
    EXPECT_EQ(platform.Messages.size(), shown);
    ProcessMessages();
    EXPECT_EQ(platform.ProcessCount, processed + 1);
}
