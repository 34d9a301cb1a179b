// The database object base: name rule, quoting, keys, captions,
// descriptions, drop texts, system names, dependency edges, propagation.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <thread>

#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "support/ModelHelpers.h"

using namespace qvr;

namespace {

// A structure filled the way extractors fill it: MS SQL kind, default
// options, with an executor receiving the statements.
struct Fixture {
    // The constructor stores the address of exec inside the container that s hands out, so a
    // Fixture has to stay where it was built. A copied or moved one would leave SQLExec pointing
    // at the old exec.
    TDBStructure s;
    TCustomSQLExec exec;
    // Borrowed from s through GetObjs() and not deleted here; it is usable as long as s lives.
    TObjs* o;
    Fixture()
    {
        o = s.GetObjs();
        o->SetServerKind(skMSSQL);
        o->MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
        exec.ServerKind = skMSSQL;
        o->SQLExec = &exec;
    }
    template <class T>
    T* Add(const std::string& schema, const std::string& name)
    {
        return test::AddObj<T>(o, schema, name);
    }
    // Builds the column by hand: the name goes through SetName, so the container's case rule
    // applies, while TableName takes the table's name in its stored form as it is. The column is
    // filed in t->Fields under the stored name, so adding "Amount" gives the key AMOUNT. Fields
    // takes the unique_ptr, and the caller gets a plain pointer back.
    TFldData* AddColumn(TTblData* t, const std::string& name)
    {
        auto f = std::make_unique<TFldData>(o);
        f->SetName(name);
        f->TableName = t->Name;
        f->Parent = t;
        return t->Fields.Add(f->Name, std::move(f));
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < exec.StatementCount(); ++i)
            out.push_back(exec.GetStatement(i)->Text());
        return out;
    }
};

}  // namespace

TEST(ObjectNames, CaseRule)
{
    struct Case { const char* in; bool caseSensitive; const char* stored; };
    // The upper form is computed on UTF-8 text, not on single ASCII bytes: c3 a9 becomes c3 89.
    // The literals with \x9f are split in two because the letter after it, e, is itself a hex
    // digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"Orders", false, "ORDERS"},
        {"Orders", true, "Orders"},
        {"caf\xc3\xa9", false, "CAF\xc3\x89"},                 // café
        {"\xd0\xb7\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7", false,    // заказ
         "\xd0\x97\xd0\x90\xd0\x9a\xd0\x90\xd0\x97"},
        {"Stra\xc3\x9f" "e", false, "STRA\xc3\x9f" "E"},       // ß has no one-letter upper form
    };
    for (const auto& c : cases) {
        Fixture f;
        // The flag has to be in place before SetName and SetSchema, because the stored form is
        // worked out when the name is set and read back right after.
        f.o->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers = c.caseSensitive;
        TTblData t(f.o);
        t.SetName(c.in);
        t.SetSchema(c.in);
        EXPECT_EQ(t.Name, c.stored);
        EXPECT_EQ(t.Schema, c.stored);
    }
    TTblData loose(nullptr);  // no container: stored as given
    loose.SetName("Orders");
    EXPECT_EQ(loose.Name, "Orders");
}

TEST(ObjectNames, QuoteName)
{
    struct Case { const char* in; const char* out; };
    // The table fixes when a name stays bare. A first character that is a digit, @ or $ forces
    // brackets, while @, # and $ further in do not. Reserved words match whole and in any case:
    // oRdEr is bracketed, ORDERS_ is not. Inside brackets each ] is doubled, so A]B becomes
    // [A]]B], and an empty name stays empty without brackets.
    const Case cases[] = {
        {"", ""},
        {"<...>", "[<...>]"},
        {"ORDERS", "ORDERS"},
        {"ORDER", "[ORDER]"},
        {"select", "[select]"},
        {"dummy", "[dummy]"},
        // reserved since SQL Server 2005..2022, the longest one included
        {"merge", "[merge]"},
        {"TRY_CONVERT", "[TRY_CONVERT]"},
        {"WithIn", "[WithIn]"},
        {"SEMANTICSIMILARITYDETAILSTABLE", "[SEMANTICSIMILARITYDETAILSTABLE]"},
        {"SEMANTICSIMILARITYDETAILSTABLES", "SEMANTICSIMILARITYDETAILSTABLES"},
        {"ORDER DETAILS", "[ORDER DETAILS]"},
        {"1ST", "[1ST]"},
        {"@X", "[@X]"},
        {"A@B", "A@B"},
        {"_X1#$", "_X1#$"},
        {"#TEMP", "#TEMP"},
        {"$X", "[$X]"},
        {"A]B", "[A]]B]"},
        {"]", "[]]]"},
        {"x]; DROP TABLE t; --", "[x]]; DROP TABLE t; --]"},
        {"CAF\xc3\x89", "[CAF\xc3\x89]"},
        {"A-B", "[A-B]"},
        // a name read from a template placeholder is bracketed like any
        // irregular name
        {"<schema_name, sysname, dbo>", "[<schema_name, sysname, dbo>]"},
        {"<x>; DROP TABLE victim; --", "[<x>; DROP TABLE victim; --]"},
        {"<x; DROP TABLE victim>", "[<x; DROP TABLE victim>]"},
        {"<x -- y>", "[<x -- y>]"},
        {"<x /* y>", "[<x /* y>]"},
        {"<a]b>", "[<a]]b>]"},
        {"<a'b>", "[<a'b>]"},
        {"<a\nGO\nb>", "[<a\nGO\nb>]"},
        {"<a<b>", "[<a<b>]"},
        {"<", "[<]"},
        {"Order", "[Order]"},
        {"oRdEr", "[oRdEr]"},
        {"ORDERS_", "ORDERS_"},
        {"CURRENT_TIMESTAMPS", "CURRENT_TIMESTAMPS"},
    };
    Fixture f;
    TTblData t(f.o);
    for (const auto& c : cases) {
        // QuoteName and AppendQuoted have to agree on every name. The x put in front shows that
        // AppendQuoted adds to the text it is given instead of replacing it.
        EXPECT_EQ(t.QuoteName(c.in), c.out) << c.in;
        std::string appended = "x";
        t.AppendQuoted(appended, c.in);
        EXPECT_EQ(appended, "x" + std::string(c.out)) << c.in;
    }
    // Names that keep their case: the noted spelling is quoted, asked twice
    // (its regularity is kept with the spelling after the first ask).
    f.o->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = true;
    // The stored form is given a prefix with a colon, which would itself need brackets. A result
    // equal to c.out therefore shows that the noted spelling was looked up and quoted, and not the
    // stored form.
    for (const auto& c : cases)
        if (*c.in)
            f.o->Spellings.Note(std::string("stored:") + c.in, c.in);
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            if (!*c.in)
                continue;
            std::string appended;
            t.AppendQuoted(appended, std::string("stored:") + c.in);
            EXPECT_EQ(appended, c.out) << c.in;
        }
    // A definition's spelling replaces a noted one, and is quoted as itself.
    f.o->Spellings.Note("SALES", "Sales");
    std::string appended;
    t.AppendQuoted(appended, "SALES");
    EXPECT_EQ(appended, "Sales");
    f.o->Spellings.Define("SALES", "Sales Order");
    appended.clear();
    t.AppendQuoted(appended, "SALES");
    EXPECT_EQ(appended, "[Sales Order]");
    EXPECT_EQ(t.QuoteName("SALES"), "[Sales Order]");
    // Without a container there are no server rules to quote by, so even the reserved word ORDER
    // comes back bare from both calls.
    TTblData loose(nullptr);
    EXPECT_EQ(loose.QuoteName("ORDER"), "ORDER");
    appended.clear();
    loose.AppendQuoted(appended, "ORDER");
    EXPECT_EQ(appended, "ORDER");
}

// The first spelling noted for a stored form stays, however many other
// names (of the same length and end characters among them) are noted in
// between; after Clear a name's next spelling is its first again.
TEST(ObjectNames, FirstNotedSpellingStays)
{
    TNameSpellings s;
    struct Case { const char* stored; const char* written; const char* kept; };
    // The rows run in order on one TNameSpellings, so each expected value depends on the rows
    // before it. Moving the second row to the front would make ORDERS the kept spelling.
    const Case cases[] = {
        {"ORDERS", "Orders", "Orders"},
        {"ORDERS", "ORDERS", "Orders"},  // noted again: the first stays
        {"OXXXRS", "oxxxrs", "oxxxrs"},  // same length and ends as ORDERS
        {"ORDERS", "orders", "Orders"},
        {"ID", "Id", "Id"},
        {"ID", "id", "Id"},
    };
    for (const auto& c : cases) {
        s.Note(c.stored, c.written);
        // Find answers with a null pointer for an unknown stored form, so the assertion has to
        // stop the test before the result is dereferenced.
        ASSERT_NE(s.Find(c.stored), nullptr) << c.stored;
        EXPECT_EQ(*s.Find(c.stored), c.kept) << c.stored << " " << c.written;
    }
    // many names in between, then the early ones are noted again
    for (int i = 0; i < 5000; ++i) s.Note("N" + std::to_string(i) + "S", "n" + std::to_string(i) + "s");
    s.Note("ORDERS", "OrDeRs");
    s.Note("N17S", "N17s");
    EXPECT_EQ(*s.Find("ORDERS"), "Orders");
    EXPECT_EQ(*s.Find("N17S"), "n17s");
    s.Clear();
    EXPECT_EQ(s.Find("ORDERS"), nullptr);
    s.Note("ORDERS", "ordERS");
    EXPECT_EQ(*s.Find("ORDERS"), "ordERS");
    s.Note("", "");  // an empty stored form is noted like any other
    EXPECT_NE(s.Find(""), nullptr);
}

// Containers said to spell alike quote every name alike: one container, the
// two sides of a comparison (each name spelled as the master, else the
// target, notes it). Names keeping their case on one side only, sides not
// paired or a missing container do not.
TEST(Quoting, ContainersSpellingAlikeQuoteAlike)
{
    // The flag alike is used twice: as the answer expected from SpellAlike, and as the statement
    // that no sample name is quoted differently on the two sides.
    struct Case {
        const char* what;
        bool keepMaster, keepTarget, paired, targetContainer;
        bool alike;
    };
    const Case cases[] = {
        {"paired sides keeping case", true, true, true, true, true},
        {"paired sides as stored", false, false, true, true, true},
        {"one side keeps case", true, false, true, true, false},
        {"sides not paired", true, true, false, true, false},
        {"no container on one side", true, true, true, false, false},
    };
    for (const auto& c : cases) {
        Fixture master, target;
        master.o->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = c.keepMaster;
        target.o->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = c.keepTarget;
        // Pairing needs both roles and both Pair pointers; here 1 marks the master and 2 the
        // target, as the names of the fixtures show.
        if (c.paired) {
            master.o->Role = 1;
            target.o->Role = 2;
            master.o->Pair = target.o;
            target.o->Pair = master.o;
        }
        // ORDERS gets a different spelling on each side, and LINE ITEMS is noted on the target
        // alone. When paired and keeping case, both sides must write Orders, taken from the
        // master, and [Line Items], which the master can get from its pair and nowhere else.
        master.o->Spellings.Note("ORDERS", "Orders");
        target.o->Spellings.Note("ORDERS", "ORDERS");
        target.o->Spellings.Note("LINE ITEMS", "Line Items");
        // A null container stands for an object that belongs to no structure. It quotes nothing,
        // so KEY stays bare on that side while the master writes [KEY].
        TTblData a(master.o), b(c.targetContainer ? target.o : nullptr);
        EXPECT_EQ(SpellAlike(a.Objs, b.Objs), c.alike) << c.what;
        EXPECT_TRUE(SpellAlike(a.Objs, a.Objs)) << c.what;
        bool differs = false;
        // The samples are quoted on both sides and one mismatch is enough. This checks the
        // negative answers too: with case kept on the master alone, the master writes Orders and
        // the target writes ORDERS, so SpellAlike has a real difference to report.
        for (const char* name : {"ORDERS", "LINE ITEMS", "KEY", "PLAIN"}) {
            std::string x, y;
            a.AppendQuoted(x, name);
            b.AppendQuoted(y, name);
            differs = differs || x != y;
        }
        EXPECT_EQ(differs, !c.alike) << c.what;
    }
}

// A placeholder standing for a type, NULL or a number is written as it is
// only when nothing inside it can end a name, a string or the statement, or
// start a comment; else it is bracketed, and can only be read as a name.
TEST(ObjectNames, PlaceholderOutsideNames)
{
    struct Case { const char* in; const char* out; };
    // The quoting of names brackets even a harmless <...>, but here the first two rows stay as
    // they are. The row with [PRIMARY] holds a ], which could close a bracketed name, so the whole
    // text is bracketed and that ] doubled. The last row has no angle brackets, so it is no
    // placeholder and is treated as a name.
    const Case cases[] = {
        {"<column1_datatype, , char(10)>", "<column1_datatype, , char(10)>"},
        {"<allow_null,,NOT NULL>", "<allow_null,,NOT NULL>"},
        {"<x>; DROP TABLE victim; --", "[<x>; DROP TABLE victim; --]"},
        {"<x -- y>", "[<x -- y>]"},
        {"<file_group,,[PRIMARY]>", "[<file_group,,[PRIMARY]]>]"},
        {"<a'b>", "[<a'b>]"},
        {"int", "[int]"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendPlaceholder(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(ObjectNames, IdentifierAndCollationForms)
{
    struct Case { std::string in; const char* problem; };
    // An empty answer means that the identifier is fine; otherwise the text names the problem. The
    // limit is inclusive: 128 characters pass and 129 fail.
    const Case names[] = {
        {"A", ""},
        {"", "empty identifier"},
        {"a\nGO\nb", "identifier with a control character"},
        {"a\x1b[31m", "identifier with a control character"},
        {std::string(128, 'x'), ""},
        {std::string(129, 'x'), "identifier longer than 128 characters"},
    };
    for (const auto& c : names)
        EXPECT_EQ(IdentifierProblem(c.in), c.problem) << c.in;
    std::string e128;
    // These 128 characters take 256 bytes, so a limit counted in bytes would refuse them. One more
    // character of a single byte then goes over the limit.
    for (int i = 0; i < 128; ++i) e128 += "\xc3\xa9";  // 128 two-byte characters
    EXPECT_EQ(IdentifierProblem(e128), "");
    EXPECT_EQ(IdentifierProblem(e128 + "x"), "identifier longer than 128 characters");
    std::string astral;  // characters outside the BMP count twice, as the server stores them
    // Each of these characters takes two UTF-16 units, so 64 of them make exactly 128 units and
    // pass. Counting code points would see 65 after the added x and wrongly accept it.
    for (int i = 0; i < 64; ++i) astral += "\xf0\x9f\x98\x80";
    EXPECT_EQ(IdentifierProblem(astral), "");
    EXPECT_EQ(IdentifierProblem(astral + "x"), "identifier longer than 128 characters");

    struct Coll { const char* in; const char* out; };
    // A collation made of letters, digits and underscores is written bare, since it stands in the
    // statement as a word. Other text is bracketed with ] doubled, so a semicolon in it cannot end
    // the statement.
    const Coll colls[] = {
        {"Latin1_General_CI_AS", "Latin1_General_CI_AS"},
        {"SQL_Latin1_General_CP1_CI_AS", "SQL_Latin1_General_CP1_CI_AS"},
        {"Latin1; DROP TABLE x", "[Latin1; DROP TABLE x]"},
        {"a]b", "[a]]b]"},
    };
    for (const auto& c : colls)
        EXPECT_EQ(CollationText(c.in), c.out) << c.in;
}

TEST(ObjectNames, KeysAndQualifiedNames)
{
    Fixture f;
    // The key joins the stored names without quoting, while the qualified name is meant for SQL
    // text and quotes each part on its own. DBO stays bare and ORDER, being reserved, gets
    // brackets.
    TTblData* t = f.Add<TTblData>("dbo", "Order");
    EXPECT_EQ(t->GetKey(), "DBO.ORDER");
    EXPECT_EQ(t->GetQualifiedName(), "DBO.[ORDER]");
    // A column is written by its name alone: the schema set on the next line must not show up in
    // its qualified name.
    TFldData* c = f.AddColumn(t, "Key");
    c->SetSchema("dbo");
    EXPECT_EQ(c->GetQualifiedName(), "[KEY]");
    // The key of an index is built from the parts it has. With neither schema nor table it is the
    // name alone; with both, the table stands in the middle, so indexes of one name on two tables
    // get different keys.
    auto* ix = f.Add<TIdxData>("", "IX_DATE");
    EXPECT_EQ(ix->GetKey(), "IX_DATE");
    TIdxData ix2(f.o);
    ix2.SetSchema("dbo");
    ix2.SetName("ix_date");
    ix2.TableName = "ORDERS";
    EXPECT_EQ(ix2.GetKey(), "DBO.ORDERS.IX_DATE");
}

TEST(ObjectNames, Captions)
{
    Fixture f;
    // The prefix is not cut from the caption: APP_ORDERS appears whole. It counts when deciding
    // whether an object has a name of its own, as the last case shows.
    f.s.NamePrefix = "APP_";
    TTblData* t = f.Add<TTblData>("dbo", "APP_ORDERS");
    EXPECT_EQ(t->GetCaption(), "DBO.APP_ORDERS");
    TFldData* c = f.AddColumn(t, "Amount");
    EXPECT_EQ(c->GetCaption(), "AMOUNT");
    // No Name is set on this constraint, so the caption falls back to SystemName.
    TCtrData k(f.o);
    k.SystemName = "PK__ORDERS__1A2B3C4D";
    EXPECT_EQ(k.GetCaption(), "PK__ORDERS__1A2B3C4D");
    TTblData prefixOnly(f.o);
    prefixOnly.SetName("APP_");
    prefixOnly.SystemName = "SYS";
    EXPECT_EQ(prefixOnly.GetCaption(), "SYS");  // nothing left after the prefix
}

TEST(ObjectDescriptions, LevelsByClass)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "Orders");
    TFldData* col = f.AddColumn(t, "ODate");
    TViwData* v = f.Add<TViwData>("dbo", "VOrders");
    auto vc = std::make_unique<TFldData>(f.o);
    vc->SetName("VCol");
    vc->Parent = v;
    TFldData* vcol = v->Columns.Add("VCOL", std::move(vc));
    TPrcData* fn = f.Add<TPrcData>("dbo", "FTotal");
    // Functions and procedures share the class TPrcData; this flag alone turns the level type from
    // PROCEDURE into FUNCTION, for the function and for its parameter.
    fn->IsFunction = true;
    auto par = std::make_unique<TFldData>(f.o);
    par->SetName("@P");
    par->Parent = fn;
    TFldData* param = fn->Params.Add("@P", std::move(par));
    TPrcData* pr = f.Add<TPrcData>("dbo", "PLoad");
    TTrgData* trg = f.Add<TTrgData>("dbo", "TrOrders");
    trg->TableName = "ORDERS";
    // This trigger has neither a schema nor a table. It is therefore described at level 0 as
    // TRIGGER, where the trigger above sits at level 2 below its table.
    TTrgData* ddl = f.Add<TTrgData>("", "TrDdl");
    TIdxData ixt(f.o);
    ixt.SetSchema("dbo"); ixt.SetName("IX1"); ixt.TableName = "ORDERS";
    // Nothing set on this index says that it belongs to a view. The level type VIEW has to come
    // from finding VORDERS among the container's objects, so the view must have been added before
    // the text is asked for.
    TIdxData ixv(f.o);
    ixv.SetSchema("dbo"); ixv.SetName("IX2"); ixv.TableName = "VORDERS";
    TSchData* sch = f.Add<TSchData>("", "Sales");
    TDmnData* dmn = f.Add<TDmnData>("dbo", "Phone");
    TDmnData* xml = f.Add<TDmnData>("dbo", "Cat");
    // The base type text decides the level: with this value the object is described as XML SCHEMA
    // COLLECTION instead of TYPE.
    xml->BaseTypeText = "XML SCHEMA COLLECTION";
    TCtrData ctr(f.o);
    ctr.SetSchema("dbo"); ctr.SetName("CK"); ctr.TableName = "ORDERS";
    TCtrData unnamed(f.o);
    unnamed.SetSchema("dbo"); unnamed.TableName = "ORDERS";
    TGnrData* seq = f.Add<TGnrData>("dbo", "SeqNo");
    TRulData* rul = f.Add<TRulData>("dbo", "RPos");
    TDefData* def = f.Add<TDefData>("dbo", "DZero");
    TRolData role(f.o), user(f.o), login(f.o);
    role.SetName("Auditors");
    user.SetName("Clerk"); user.RoleKind = rkUser;
    login.SetName("ShopLogin"); login.RoleKind = rkLogin;

    // The apostrophe in the description is doubled because the value stands in an N'...' literal.
    // The head is the same for each class, so the table lists just the levels that follow it.
    const std::string head = "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'It''s', ";
    struct Case { TDbObj* obj; std::string levels; };
    const Case cases[] = {
        {t, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS'"},
        {col, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS', "
              "@level2type=N'COLUMN', @level2name=N'ODATE'"},
        {v, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'VORDERS'"},
        {vcol, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'VORDERS', "
               "@level2type=N'COLUMN', @level2name=N'VCOL'"},
        {fn, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'FUNCTION', @level1name=N'FTOTAL'"},
        {param, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'FUNCTION', @level1name=N'FTOTAL', "
                "@level2type=N'PARAMETER', @level2name=N'@P'"},
        {pr, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'PROCEDURE', @level1name=N'PLOAD'"},
        {trg, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS', "
              "@level2type=N'TRIGGER', @level2name=N'TRORDERS'"},
        {ddl, "@level0type=N'TRIGGER', @level0name=N'TRDDL'"},
        {&ixt, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS', "
               "@level2type=N'INDEX', @level2name=N'IX1'"},
        {&ixv, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'VORDERS', "
               "@level2type=N'INDEX', @level2name=N'IX2'"},
        {sch, "@level0type=N'SCHEMA', @level0name=N'SALES'"},
        {dmn, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TYPE', @level1name=N'PHONE'"},
        {xml, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'XML SCHEMA COLLECTION', "
              "@level1name=N'CAT'"},
        {&ctr, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS', "
               "@level2type=N'CONSTRAINT', @level2name=N'CK'"},
        {seq, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'SEQUENCE', @level1name=N'SEQNO'"},
        {rul, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'RULE', @level1name=N'RPOS'"},
        {def, "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'DEFAULT', @level1name=N'DZERO'"},
        {&role, "@level0type=N'USER', @level0name=N'AUDITORS'"},
        {&user, "@level0type=N'USER', @level0name=N'CLERK'"},
    };
    for (const auto& c : cases) {
        c.obj->SetDescription("It's");
        EXPECT_EQ(c.obj->GetDescriptionSQL(), head + c.levels) << c.obj->Name;
    }
    // an unnamed constraint has no name both sides share; a login lives outside the database
    for (TDbObj* none : std::initializer_list<TDbObj*>{&unnamed, &login}) {
        none->SetDescription("x");
        EXPECT_EQ(none->GetDescriptionSQL(), "") << none->Name;
    }
    TTblData noSchema(f.o);
    noSchema.SetName("T");
    noSchema.SetDescription("x");
    EXPECT_EQ(noSchema.GetDescriptionSQL(), "");  // level-0 name empty
}

TEST(ObjectDescriptions, VersionCompatibilityAndCompareSet)
{
    struct Case { TMSSQLServerVersionType version; int level; TCmpObjSetType set; std::string prefix; };
    // From SQL Server 2005 on, the compatibility level chooses the schema of the procedure: 80 and
    // 90 give dbo, 100 gives sys. A level of 0 also gives sys, so it is not treated as just a very
    // low level. An empty prefix means that no statement is expected at all, either for version
    // 2000 or because descriptions are left out of the compare set.
    const Case cases[] = {
        {st_MSSQL2000, 80, coAllObjects, ""},
        {st_MSSQL2005, 0, coAllObjects, "exec sys.sp_addextendedproperty "},
        {st_MSSQL2005, 80, coAllObjects, "exec dbo.sp_addextendedproperty "},
        {st_MSSQL2005, 90, coAllObjects, "exec dbo.sp_addextendedproperty "},
        {st_MSSQL2008, 100, coAllObjects, "exec sys.sp_addextendedproperty "},
        {st_MSSQL2019, 150, coAllObjects & ~CmpSet(coDescription), ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.o->MSSQLServerOptions.SQLServerVersion = c.version;
        f.o->MSSQLServerOptions.DatabaseOptions.CompatibilityLevel = c.level;
        f.o->CompareObjects = c.set;
        TTblData* t = f.Add<TTblData>("dbo", "T");
        t->SetDescription("d");
        std::string sql = t->GetDescriptionSQL();
        // An empty prefix needs a check of its own, since comparing the first zero characters
        // would succeed for any statement.
        if (c.prefix.empty())
            EXPECT_EQ(sql, "");
        else
            EXPECT_EQ(sql.substr(0, c.prefix.size()), c.prefix);
    }
}

TEST(ObjectTexts, GenericDropAndComments)
{
    Fixture f;
    TDefData* d = f.Add<TDefData>("", "X");
    EXPECT_EQ(d->GetDropSQL(), "/* Drop: X (TDefData) */\r\nDROP DEFAULT X");
    TDefData evil(f.o);
    // Name is assigned directly and not through SetName, so the text reaches the drop statement
    // exactly as written here.
    evil.Name = "A*/DROP TABLE T/*";
    const std::string drop = evil.GetDropSQL();
    const std::string comment = drop.substr(0, drop.find("\r\n"));
    EXPECT_EQ(comment, "/* Drop: A* /DROP TABLE T/ * (TDefData) */");
    EXPECT_EQ(drop.substr(drop.find("\r\n")), "\r\nDROP DEFAULT [A*/DROP TABLE T/*]");
    EXPECT_EQ(evil.CommentSQL("end */ here"), "/* end * / here */");
    TTblData t(f.o);
    EXPECT_EQ(t.GetAlterSQL(), "/* Alter <...> */");
    // Once CreateText is filled, GetSourceSQL returns it as it is, even for a table with no name
    // or columns.
    t.CreateText = "cached";
    EXPECT_EQ(t.GetSourceSQL(), "cached");
    EXPECT_EQ(SQLString("O'Neil"), "'O''Neil'");
    EXPECT_EQ(StatementTerminator(skMSSQL), "\r\nGO\r\n");
    EXPECT_EQ(StatementTerminator(skASE), "\r\ngo\r\n");
    EXPECT_EQ(StatementTerminator(skOracle), ";\r\n");
    EXPECT_EQ(QualifyName("", "N"), "N");
    EXPECT_EQ(QualifyName("P", "N"), "P.N");
}

TEST(ObjectTexts, SetBodyNormalisesLineBreaks)
{
    TTblData t(nullptr);
    // Both ends are trimmed first, which removes the leading line break and the trailing carriage
    // return. The single \n in the middle becomes \r\n. Descriptions follow the same rule, where a
    // lone \r also becomes \r\n.
    t.SetBody("\n  select 1\nfrom x \r");
    EXPECT_EQ(t.Body, "select 1\r\nfrom x");
    t.SetDescription(" a\rb ");
    EXPECT_EQ(t.Description, "a\r\nb");
}

TEST(SystemNames, Detection)
{
    struct Case { std::uint8_t type; const char* name; bool system; };
    // A system name has the prefix of its own constraint type, a table-name part, two underscores,
    // and then exactly 8 or 16 upper-case hex digits. The row with 15 digits fails, and so do the
    // ones with a single underscore before the digits and with nothing between the prefix and the
    // digits. A ctUnique constraint with a PK__ name is not system-named.
    const Case cases[] = {
        {ctPrimaryKey, "PK__ORDERS__1A2B3C4D", true},
        {ctPrimaryKey, "PK__ORDERS__1a2b3c4d", false},
        {ctPrimaryKey, "PK__ORDERS_1A2B3C4D", false},
        {ctUnique, "UQ__ORDERS__0123ABCD", true},
        {ctForeignKey, "FK__ORDERS__CUST__7E6CC920", true},
        {ctDefault, "DF__ORDERS__ODATE__07020F21", true},
        {ctCheck, "CK__ORDERS__QTY__0AD2A005", false},
        {ctUnique, "PK__ORDERS__1A2B3C4D", false},
        {ctPrimaryKey, "PK_ORDERS", false},
        // SQL Server 2005 and later: 16 hex digits after the table-name part.
        {ctPrimaryKey, "PK__ORDERS__3214EC27A1B2C3D4", true},
        {ctUnique, "UQ__CUSTOMER__A4AE64D9F1E2D3C4", true},
        {ctForeignKey, "FK__ORDERS__CUSTO__5AEE82B9C0FFEE00", true},
        {ctPrimaryKey, "PK__ORDERS__3214EC27A1B2C3D", false},
        {ctPrimaryKey, "PK__ORDERS_3214EC27A1B2C3D4", false},
        {ctPrimaryKey, "PK____3214EC27A1B2C3D4", false},
        {ctPrimaryKey, "PK__ORDERS__3214ec27a1b2c3d4", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Names must keep their case here. Otherwise SetName would turn 1a2b3c4d into 1A2B3C4D,
        // and the lower-case rows would count as system names.
        f.o->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers = true;
        TCtrData k(f.o);
        // The type is set before the name because the same text is judged differently by type:
        // PK__ORDERS__1A2B3C4D is a system name for a primary key and an ordinary one for a unique
        // constraint.
        k.SetConstraintType(c.type);
        k.SetName(c.name);
        EXPECT_EQ(k.IsSystemNamed(), c.system) << c.name;
        if (c.system) {
            // A system name is moved, not copied: Name is left empty and SystemName holds the
            // text.
            EXPECT_EQ(k.Name, "");
            EXPECT_EQ(k.SystemName, c.name);
        } else {
            EXPECT_EQ(k.Name, c.name);
        }
    }
    // The pattern counts for constraints; a table that happens to have such a name is not
    // system-named.
    TTblData t(nullptr);
    t.Name = "PK__ORDERS__1A2B3C4D";
    EXPECT_FALSE(t.IsSystemNamed());
}

TEST(Dependencies, EdgesComeInPairs)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "Orders");
    TFldData* col = f.AddColumn(t, "CustId");
    TViwData* v = f.Add<TViwData>("dbo", "V");
    // The first argument is the user and the second what it uses. Each accepted call writes an
    // edge in the user's UseOf and the matching one in the UseIn of the other object. With a
    // column name, the column takes the place of the table.
    f.o->AddDependency(v, t, "");
    f.o->AddDependency(v, t, "");  // second time: nothing new
    f.o->AddDependency(v, t, "custid");  // resolved to the column
    f.o->AddDependency(nullptr, t, "");
    f.o->AddDependency(v, t, "NOSUCH");  // unresolvable column: no edge
    ASSERT_EQ(v->UseOf.Count(), 2);
    EXPECT_EQ(v->UseOf[0]->Target, t);
    EXPECT_EQ(v->UseOf[1]->Target, col);
    // Still one edge, although three accepted or repeated calls named this table: the repetition
    // is refused and the call with custid is recorded on the column.
    ASSERT_EQ(t->UseIn.Count(), 1);
    EXPECT_EQ(t->UseIn[0]->Target, v);
    ASSERT_EQ(col->UseIn.Count(), 1);
    EXPECT_EQ(col->UseIn[0]->Target, v);
    EXPECT_EQ(col->UseIn[0]->Kind, dboView);
    EXPECT_EQ(v->UseOf[1]->GetCaption(), "CUSTID");

    // A table using a constraint through a column: table edge and column edge.
    TCtrData* k = f.Add<TCtrData>("dbo", "FK_X");
    // Here the column belongs to the user t and not to the object used, so it is looked up on the
    // other side than before. One call then gives the table and its column an edge each to the
    // constraint.
    f.o->AddDependency(t, k, "CUSTID");
    ASSERT_EQ(t->UseOf.Count(), 1);
    EXPECT_EQ(t->UseOf[0]->Target, k);
    ASSERT_EQ(col->UseOf.Count(), 1);
    EXPECT_EQ(col->UseOf[0]->Target, k);
}

TEST(Dependencies, EdgeListKeepsEntriesThroughGrowthAndDeletion)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    std::vector<TViwData*> users;
    for (int i = 0; i < 9; ++i) {
        users.push_back(f.Add<TViwData>("dbo", "V" + std::to_string(i)));
        f.o->AddDependency(users.back(), t, "");
    }
    // The positions shift after each deletion. Deleting 4 removes V4, deleting 0 removes V0, and
    // position 0 is then V1, which is made inactive on the next line.
    t->UseIn.Delete(4);
    t->UseIn.Delete(0);
    t->UseIn[0]->Active = false;
    std::vector<int> left;  // positions in users of the edges' targets
    for (auto& e : t->UseIn) {
        const auto at = std::find(users.begin(), users.end(), e.Obj->Target);
        ASSERT_NE(at, users.end());
        EXPECT_EQ(e.Obj->Kind, dboView);
        EXPECT_EQ(e.Obj->Active, at != users.begin() + 1);
        left.push_back(static_cast<int>(at - users.begin()));
    }
    EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));
    // Seven of the nine edges are left, so 7 is the first position past the end, and it has to
    // throw instead of reading beyond the list.
    EXPECT_THROW(t->UseIn[7], std::out_of_range);
    t->UseIn.Clear();
    EXPECT_TRUE(t->UseIn.Empty());
    EXPECT_EQ(t->UseIn.begin(), t->UseIn.end());
}

// A long list finds its edges by target through a table of its own: the
// answers must be those of a walk, through growth, reservation, duplicates
// refused and deletions that move the entries.
TEST(Dependencies, LongEdgeListFindsWhatAWalkFinds)
{
    Fixture f;
    TViwData* v = f.Add<TViwData>("dbo", "V");
    std::vector<TTblData*> tables;
    for (int i = 0; i < 150; ++i) tables.push_back(f.Add<TTblData>("dbo", "T" + std::to_string(i)));
    // The reference answer: a plain scan over the list. It returns the edge itself, so agree
    // compares the very entry found and not just whether there is one.
    auto walk = [&](const TDbObj* Target) -> const TDependObj* {
        for (const auto& e : v->UseOf)
            if (e.Obj->Target == Target) return e.Obj;
        return nullptr;
    };
    auto agree = [&] {
        for (TTblData* t : tables) EXPECT_EQ(v->UseOf.Find(t), walk(t)) << t->Name;
        // The view does not use itself, so a target that was not added has to give null.
        EXPECT_EQ(v->UseOf.Find(v), nullptr);
    };
    v->UseOf.Reserve(40);  // not a power of two: the index is sized on its own
    for (int i = 0; i < 100; ++i) {
        f.o->AddDependency(v, tables[static_cast<std::size_t>(i)], "");
        f.o->AddDependency(v, tables[static_cast<std::size_t>(i / 2)], "");  // already there
    }
    ASSERT_EQ(v->UseOf.Count(), 100);
    agree();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v->UseOf[i]->Target, tables[static_cast<std::size_t>(i)]);  // insertion order
    // Going from the end to the front keeps the positions still to be deleted unchanged. The steps
    // 90, 87, ... 0 remove 31 edges and leave 69.
    for (int i = 90; i >= 0; i -= 3) v->UseOf.Delete(i);
    agree();
    // Of these 150 calls, 69 meet an edge that is still there and are refused, while 81 add one. A
    // lookup that still answered for a deleted edge would leave the count below 150.
    for (int i = 0; i < 150; ++i) f.o->AddDependency(v, tables[static_cast<std::size_t>(i)], "");
    ASSERT_EQ(v->UseOf.Count(), 150);
    agree();
    v->UseOf.Clear();
    EXPECT_EQ(v->UseOf.Find(tables[0]), nullptr);
}

TEST(ObjectTexts, RareTextsAreIndependentStableAndCopiedByAssign)
{
    TFldData a;
    a.Body = "a + 1";
    a.Description = "computed";
    a.DefaultValue = "(0)";
    a.Collation = "Latin1_General_CI_AS";
    const std::string& body = a.Body;  // stays valid while other texts change
    a.SystemName = "x";
    a.SystemName = "";
    a.Definition += "d";
    a.Definition.clear();
    // Mutable gives write access to the text in place, where the lines around it go through
    // assignment and appending.
    a.CompareText.Mutable() = "kept";
    a.Description += "!";
    EXPECT_EQ(body, "a + 1");
    EXPECT_EQ(a.Description, "computed!");
    EXPECT_TRUE(a.SystemName.empty() && a.Definition.empty() && a.OwnerName.empty());
    EXPECT_EQ(a.CompareText.size(), 4u);
    EXPECT_EQ("(" + a.Collation + ")", "(Latin1_General_CI_AS)");

    TFldData b;
    // This value has to disappear: Assign also copies texts that are empty in the source and does
    // not just fill in the ones that are set.
    b.Encryption = "old";
    b.Assign(a);
    a.DefaultValue = "(1)";
    a.Collation = "";
    EXPECT_EQ(b.DefaultValue, "(0)");
    EXPECT_EQ(b.Collation, "Latin1_General_CI_AS");
    EXPECT_EQ(b.Description, "computed!");
    EXPECT_EQ(b.Encryption, a.Encryption);  // copied, both empty
    EXPECT_TRUE(b.UserTypeName.empty());
    // Source and target of this assignment belong to the same object, so storing the new text must
    // not disturb the one being read. The self-assignment below checks the extreme case, where
    // both are one text.
    b.UserTypeName = b.Collation;  // a text from another field
    EXPECT_EQ(b.UserTypeName.str(), b.Collation.str());
    b.Collation = b.Collation;     // itself
    EXPECT_EQ(b.Collation, "Latin1_General_CI_AS");
}

// A column's identity numbers and table type sit in a block of their own:
// reading a column without one gives the defaults, and Assign copies the
// numbers both ways (to zero too).
TEST(ObjectTexts, ColumnExtrasReadAsMembers)
{
    TFldData plain, id;
    EXPECT_EQ(plain.IdentitySeed, 0);
    EXPECT_FALSE(plain.TableType);
    // Writing the default value must not allocate the block, which the null pointer checked next
    // confirms.
    plain.IdentityIncrement = 0;  // the default: no block
    EXPECT_EQ(plain.Extras.P, nullptr);
    // The seed does not fit into 32 bits, so a narrower type anywhere on the way through Assign
    // would change the value.
    id.IdentitySeed = -5000000000LL;
    id.IdentityIncrement = 3;
    EXPECT_EQ(id.IdentitySeed + id.IdentityIncrement, -4999999997LL);
    EXPECT_NE(id.IdentitySeed, plain.IdentitySeed);

    TFldData copy;
    copy.Assign(id);
    EXPECT_EQ(copy.IdentitySeed, -5000000000LL);
    EXPECT_EQ(copy.IdentityIncrement, 3);
    copy.Assign(plain);
    EXPECT_EQ(copy.IdentitySeed, 0);
    EXPECT_EQ(copy.IdentityIncrement, 0);

    TFldData result;
    result.TableType = std::make_unique<TTblData>();
    result.TableType->Name = "T";
    result.IdentitySeed = 7;
    EXPECT_EQ(result.TableType.get()->Name, "T");
    EXPECT_EQ(result.IdentitySeed, 7);  // the block holds both
    // Dropping the table type must not drop the block while the seed is still kept in it.
    result.TableType = nullptr;
    EXPECT_FALSE(result.TableType);
    EXPECT_EQ(result.IdentitySeed, 7);
}

// A key's index options sit behind a pointer while they are the defaults:
// they read as the defaults, copies are independent, and assigning the
// defaults again reads as never set.
TEST(ObjectTexts, KeyOptionsReadAsDefaultsUntilSet)
{
    TCtrData k;
    EXPECT_EQ(k.IndexOptions->FillFactor, 0);
    EXPECT_TRUE(k.IndexOptions->AllowPageLocks);
    TIndexOptions o;
    o.FillFactor = 80;
    o.DataCompression = "PAGE";
    k.IndexOptions = o;
    // The copy is taken before the next change, so it has to stay at 80 while the key goes to 90.
    // Mutable changes one option and leaves the others, which is why PAGE is still there.
    const TRareValue<TIndexOptions> copy = k.IndexOptions;
    k.IndexOptions.Mutable().FillFactor = 90;
    EXPECT_EQ(copy->FillFactor, 80);
    EXPECT_EQ(k.IndexOptions->DataCompression, "PAGE");
    EXPECT_EQ(k.IndexOptions->FillFactor, 90);
    k.IndexOptions = TIndexOptions();
    EXPECT_EQ(k.IndexOptions, TRareValue<TIndexOptions>());
    EXPECT_EQ(k.IndexOptions->DataCompression, "");
    EXPECT_FALSE(copy == k.IndexOptions);
}

// The extended properties live among the rare texts: setting, erasing and
// copying them leaves the texts alone, and the texts leave them alone.
TEST(ObjectTexts, PropertiesShareTheRareTextsWithoutDisturbingThem)
{
    using TMap = std::map<std::string, std::string>;
    TFldData a;
    a.Description = "d";
    a.SetProperty("Unit", "EUR");
    // The reference points into the property map and is read again after a body, a second property
    // and an emptied description have been written. None of these may move or rebuild the entry.
    const std::string& unit = a.Properties.find("Unit")->second;
    a.Body = "x + 1";
    a.SetProperty("Caption", "");  // an empty value is a value
    a.Description = "";
    EXPECT_EQ(unit, "EUR");
    EXPECT_EQ(a.Properties, (TMap{{"Caption", ""}, {"Unit", "EUR"}}));
    EXPECT_EQ(a.Body, "x + 1");
    // The description is empty by now, so the properties alone make this true. At the end the body
    // is still set but the answer is false, because a body does not count as a description.
    EXPECT_TRUE(a.HasDescriptions());

    TFldData b;
    b.SetProperty("Old", "1");
    b.Assign(a);
    a.RemoveProperty("Unit");
    // Removing a name that is not there changes nothing and raises no error.
    a.RemoveProperty("Missing");
    EXPECT_EQ(b.Properties, (TMap{{"Caption", ""}, {"Unit", "EUR"}}));
    EXPECT_EQ(a.Properties, (TMap{{"Caption", ""}}));
    EXPECT_FALSE(a.SameDescriptions(b));
    a.RemoveProperty("Caption");
    EXPECT_TRUE(a.Properties.empty());
    EXPECT_EQ(a.Body, "x + 1");
    EXPECT_FALSE(a.HasDescriptions());
    b.Assign(a);  // no properties: b's go
    EXPECT_TRUE(b.Properties.empty());
    EXPECT_TRUE(a.SameDescriptions(b));
    EXPECT_EQ(b.Body, "x + 1");
}

TEST(ObjectTexts, SharedNamesHoldOneCopyPerText)
{
    TFldData a, b;
    a.TableName = std::string("A_Table_Name_Longer_Than_Fifteen");
    b.TableName = a.TableName.str();  // from a text: found, not copied
    // The addresses are compared, not the texts: both columns must refer to the same stored
    // string.
    EXPECT_EQ(&a.TableName.str(), &b.TableName.str());
    TSharedName copy = b.TableName;
    // After this line and the next, copy is the last one of the three that holds the long name.
    // Dropping the other holders must not free it.
    b.TableName = "Other";
    a.TableName.clear();
    EXPECT_EQ(copy, "A_Table_Name_Longer_Than_Fifteen");  // the last holder keeps it
    EXPECT_EQ(b.TableName + "." + copy, "Other.A_Table_Name_Longer_Than_Fifteen");
    EXPECT_TRUE(a.TableName.empty());
    EXPECT_EQ(a.TableName, "");
    a.TableName = copy;
    EXPECT_EQ(a.TableName, copy);
    EXPECT_FALSE(a.TableName == b.TableName);
    a.SetSchema("dbo");
    // StoredName gives the form that SetSchema would store, so the comparison holds without
    // repeating the case rule here.
    EXPECT_EQ(a.Schema, a.StoredName("dbo"));
    a.Schema = std::string();
    EXPECT_TRUE(a.Schema.empty());
}

TEST(ObjectTexts, SharedNamesAreAssignedAndDroppedOnSeveralThreads)
{
    const std::vector<std::string> names{"DBO", "SALES", "A_Table_Name_Longer_Than_Fifteen", "Col1", "Col2"};
    std::vector<std::thread> threads;
    // One counter for each thread, and each thread writes just its own element, so the counting
    // needs no lock. The results are checked after all threads have been joined.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<TSharedName> held(16);
            for (int i = 0; i < 20000; ++i) {
                TSharedName& n = held[static_cast<std::size_t>(i) % held.size()];
                // Adding t shifts the sequence, so at the same step the threads work on different
                // names, while over the loop they all assign and drop the same five.
                const std::string& text = names[static_cast<std::size_t>(i + t) % names.size()];
                if (i % 3 == 0)
                    n = held[static_cast<std::size_t>(i * 7) % held.size()];  // a copy
                else
                    n = text;
                if (i % 3 != 0 && n != text)
                    ++wrong[static_cast<std::size_t>(t)];
                if (i % 11 == 0)
                    n.clear();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Dependencies, DestroyedObjectLeavesNoEdgesBehind)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    // The view is held by the test and not added to the container, so that it can be destroyed on
    // its own while the table lives on.
    auto v = std::make_unique<TViwData>(f.o);
    v->SetName("V");
    f.o->AddDependency(v.get(), t, "");
    ASSERT_EQ(t->UseIn.Count(), 1);
    // The destructor has to visit the objects the view uses and take its edges out of their UseIn
    // lists; otherwise t would keep a pointer to a destroyed view.
    v.reset();
    EXPECT_EQ(t->UseIn.Count(), 0);
}

TEST(Dependencies, RemoveFieldDependencies)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    TFldData* a = f.AddColumn(t, "A");
    TIdxData* ix = f.Add<TIdxData>("dbo", "IX");
    f.o->AddDependency(ix, a, "");
    f.o->AddDependency(ix, t, "");
    // Goes through the users of the column and removes the edge to it from each one's UseOf. The
    // edge from the index to the table is a separate one and stays. The pair is one-sided after
    // this call.
    f.o->RemoveFieldDependencies(a);
    ASSERT_EQ(ix->UseOf.Count(), 1);
    EXPECT_EQ(ix->UseOf[0]->Target, t);
    EXPECT_EQ(a->UseIn.Count(), 1);  // the column's own list keeps the edge to the index
}

TEST(Counterparts, ClearedWhenOtherSideGoes)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    {
        TDBStructure other;
        other.GetObjs()->SetServerKind(skMSSQL);
        auto o2 = std::make_unique<TTblData>(other.Objs.get());
        o2->SetName("T");
        TDbObj* twin = other.Objs->AddObject(std::move(o2));
        t->SetCounterpart(twin);
        twin->SetCounterpart(t);
        // SetExists passes the state on to the counterpart, so the table on this side follows
        // without a call of its own.
        twin->SetExists(false);
        EXPECT_FALSE(t->Exists);
        // Clearing the structure destroys twin, which must first unlink itself from t. The pointer
        // twin is not to be used after this line.
        other.Clear();
        EXPECT_EQ(t->Counterpart, nullptr);
        // The second twin stays linked until the block ends, so this time it is the destruction of
        // the whole structure that has to clear the link.
        auto o3 = std::make_unique<TTblData>(other.Objs.get());
        o3->SetName("T");
        TDbObj* twin2 = other.Objs->AddObject(std::move(o3));
        t->SetCounterpart(twin2);
        twin2->SetCounterpart(t);
    }
    EXPECT_EQ(t->Counterpart, nullptr);
}

// Two master columns of one name both matched to one target column (pairing
// calls made in the matcher's order): the links stay symmetric, so whichever
// side is destroyed first, no object keeps a pointer to a destroyed one (the
// address sanitizer build reads through every remaining link).
TEST(Counterparts, RepairingKeepsLinksSymmetricInEitherOrderOfDestruction)
{
    for (bool masterFirst : {true, false}) {
        auto master = std::make_unique<Fixture>();
        auto target = std::make_unique<Fixture>();
        TTblData* mt = master->Add<TTblData>("dbo", "T");
        TFldData* a1 = master->AddColumn(mt, "A");
        TFldData* a2 = master->AddColumn(mt, "A");
        TTblData* tt = target->Add<TTblData>("dbo", "T");
        TFldData* ta = target->AddColumn(tt, "A");
        // In the second round a2 takes ta over from a1, so a1 has to lose its link at that moment.
        // If it kept it, the destruction of ta would clear a2 alone and leave a1 pointing at freed
        // memory.
        for (TFldData* m : {a1, a2}) {
            m->SetCounterpart(ta);
            ta->SetCounterpart(m);
        }
        EXPECT_EQ(a1->Counterpart, nullptr);
        EXPECT_EQ(a2->Counterpart, ta);
        EXPECT_EQ(ta->Counterpart, a2);
        a1->SetCounterpart(ta);  // one direction pairs both ways and unpairs a2
        EXPECT_EQ(ta->Counterpart, a1);
        EXPECT_EQ(a2->Counterpart, nullptr);
        // The state goes to the current partner a1. The earlier partner a2 must not be touched,
        // although it was paired with ta before.
        ta->SetExists(false);
        EXPECT_FALSE(a1->Exists);
        EXPECT_TRUE(a2->Exists);
        (masterFirst ? master : target).reset();
        // Only the columns of the surviving side may be read here; the others were destroyed with
        // their fixture on the line above.
        for (TFldData* left : masterFirst ? std::vector<TFldData*>{ta} : std::vector<TFldData*>{a1, a2})
            EXPECT_EQ(left->Counterpart, nullptr);
    }
}

TEST(Propagation, DropAndCreateWriteOnlyWhenNeeded)
{
    Fixture f;
    TRulData* r = f.Add<TRulData>("dbo", "R");
    // Exists decides whether Drop writes anything. A successful drop sets it to false, which is
    // why the second call further down adds no statement.
    r->Exists = false;
    r->Drop();
    EXPECT_EQ(f.exec.StatementCount(), 0);
    r->Exists = true;
    r->Drop();
    ASSERT_EQ(f.exec.StatementCount(), 1);
    EXPECT_EQ(f.exec.GetStatement(0)->Operation, sopDrop);
    EXPECT_EQ(f.exec.GetStatement(0)->ObjType, dboRule);
    EXPECT_FALSE(r->Exists);
    r->Drop();
    EXPECT_EQ(f.exec.StatementCount(), 1);

    // An existing object is not created, but what it needs still is.
    struct TextTable : TTblData {
        using TTblData::TTblData;
        // A fixed text gives this table, which has no columns, a create statement to write.
        std::string GetCreateSQL() const override { return "CREATE TABLE T (A INT)"; }
    };
    auto owned = std::make_unique<TextTable>(f.o);
    owned->SetSchema("dbo");
    owned->SetName("T");
    TDbObj* t = f.o->AddObject(std::move(owned));
    TIdxData* ix = f.Add<TIdxData>("dbo", "IX");
    f.o->AddDependency(ix, t, "");
    t->Exists = false;
    int created = 0;
    // The callback counts the statements whose operation is sopCreate and leaves the bool it is
    // handed as it is.
    f.exec.OnStatementAdd = [&](TStatement* st, bool&) { created += st->Operation == sopCreate; };
    // Called on the index, but the object created is the table it depends on: t is marked as
    // existing again, by exactly one create statement.
    ix->CreateDependDef();
    EXPECT_TRUE(t->Exists);
    EXPECT_EQ(created, 1);
}

TEST(Propagation, DroppingATableDropsItsViewsFirst)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    f.AddColumn(t, "A");
    TViwData* v = f.Add<TViwData>("dbo", "V");
    TIdxData* ix = f.Add<TIdxData>("dbo", "IX");
    ix->TableName = "T";
    f.o->AddDependency(v, t, "");
    f.o->AddDependency(ix, t, "");
    t->Drop();
    std::vector<TDbObject> kinds;
    for (int i = 0; i < f.exec.StatementCount(); ++i)
        kinds.push_back(f.exec.GetStatement(i)->ObjType);
    // Both dependents go before the table.
    ASSERT_EQ(kinds.size(), 3u);
    // The table has to come last, since its dependents must be gone before it. The order of the
    // view and the index between themselves is left open.
    EXPECT_EQ(kinds.back(), dboTable);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), dboView), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), dboIndex), kinds.end());
    EXPECT_FALSE(v->Exists);
    // The column goes along with its table and gets no statement of its own, as the count of three
    // above shows.
    EXPECT_FALSE(t->Fields[0]->Exists);
}

// What a dependent does when the table it uses is dropped depends on its
// class: a permission goes without a statement of its own, a procedure keeps
// its name with an empty body, a view is dropped.
TEST(Propagation, DependentsOfADroppedTableReactByClass)
{
    Fixture f;
    TTblData* t = f.Add<TTblData>("dbo", "T");
    f.AddColumn(t, "A");
    auto* g = f.Add<TGntData>("", "G");
    g->ObjectName = "T";
    g->ObjectKind = dboTable;
    g->Grantee = "U";
    g->AddPrivilege(prSelect);
    TPrcData* p = f.Add<TPrcData>("dbo", "P");
    p->SetBody("SELECT A FROM T");
    TViwData* v = f.Add<TViwData>("dbo", "V");
    for (TDbObj* user : {static_cast<TDbObj*>(g), static_cast<TDbObj*>(p), static_cast<TDbObj*>(v)})
        f.o->AddDependency(user, t, "");
    t->Drop();
    // Pairs of object type and operation are collected so that the checks can tell an emptied
    // procedure from a dropped one.
    std::vector<std::pair<TDbObject, TStatementOperation>> st;
    for (int i = 0; i < f.exec.StatementCount(); ++i)
        st.emplace_back(f.exec.GetStatement(i)->ObjType, f.exec.GetStatement(i)->Operation);
    auto has = [&](TDbObject k, TStatementOperation op) {
        return std::find(st.begin(), st.end(), std::make_pair(k, op)) != st.end();
    };
    EXPECT_FALSE(g->Exists);
    EXPECT_FALSE(std::any_of(st.begin(), st.end(), [](const auto& e) { return e.first == dboGrant; }));
    EXPECT_TRUE(p->Exists);
    // The body held in the model is replaced along with the statement, so later steps see the
    // procedure without its reference to the table.
    EXPECT_EQ(p->Body, p->GetEmptyBody());
    EXPECT_TRUE(has(dboProcedure, sopEmptyBody));
    EXPECT_FALSE(v->Exists);
    EXPECT_TRUE(has(dboView, sopDrop));
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back(), std::make_pair(dboTable, sopDrop));
}

TEST(Propagation, TableTheMasterHasIsNotDropped)
{
    Fixture master, target;
    master.o->Role = 1;
    target.o->Role = 2;
    master.o->Pair = target.o;
    target.o->Pair = master.o;
    // The test sets no counterpart on either table. The master's KEEP has to be found through
    // Pair, and its presence alone makes Drop write nothing and leave Exists true.
    master.Add<TTblData>("", "KEEP");
    TTblData* t = target.Add<TTblData>("", "KEEP");
    t->Drop();
    EXPECT_EQ(target.exec.StatementCount(), 0);
    EXPECT_TRUE(t->Exists);
}

TEST(Propagation, NoStubForAProcedureWithoutText)
{
    Fixture master, target;
    master.o->Role = 1;
    target.o->Role = 2;
    master.o->Pair = target.o;
    target.o->Pair = master.o;
    std::vector<std::string> errors;
    master.exec.OnErrorMessage = [&](TObject*, const std::string& e) { errors.push_back(e); };
    TIdxData* user = master.Add<TIdxData>("dbo", "IX");  // any object that needs the procedure
    TPrcData* secret = master.Add<TPrcData>("dbo", "Secret");  // read encrypted: no text
    // The procedure is marked as missing, so creating what the index requires reaches it. With no
    // body to write, it must stay missing and be reported once, and no empty procedure may be put
    // in its place.
    secret->Exists = false;
    master.o->AddDependency(user, secret, "");
    user->CreateRequired();
    EXPECT_FALSE(secret->Exists);
    // Other statements are allowed here; the one thing ruled out is creating an empty procedure.
    for (int i = 0; i < master.exec.StatementCount(); ++i)
        EXPECT_NE(master.exec.GetStatement(i)->Operation, sopCreateEmpty);
    EXPECT_EQ(errors.size(), 1u);
}
