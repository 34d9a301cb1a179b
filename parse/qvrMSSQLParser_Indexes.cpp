// T-SQL grammar of CREATE INDEX, XML indexes and full-text indexes.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

#include "parse/qvrMSSQLParser_Helpers.h"

namespace qvr {

using parser_detail::FindColumn;
using parser_detail::StripOuterDoubleParens;

// ---------------------------------------------------------------------------
// Indexes

void TMSSQLParser::ParseCreateIndex(bool Unique, bool Clustered, TIndexKind Kind)
{
    // The caller has read UNIQUE, CLUSTERED and the kind word and passes them in; the current
    // token has to be INDEX. ExpectNext checks the current token and then moves on, while
    // NextExpect, used further down, moves first and then checks.
    ExpectNext(syINDEX);
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->Unique = Unique;
    idx->Clustered = Clustered;
    idx->Columnstore = Kind == ikColumnstore;
    idx->Spatial = Kind == ikSpatial;
    // ReadObjectName leaves its result in NamePart and SchemaPart, and the call for the table
    // overwrites what the call for the index left there, so the index name is copied out first.
    ReadObjectName(0, true);
    idx->SetName(NamePart);
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    // The index takes the schema of its table. LinkDependencies later finds the table by this
    // schema and TableName together.
    idx->SetSchema(SchemaPart);
    // A clustered columnstore index takes the whole table: no column list.
    if (!(idx->Columnstore && Clustered) || T.Symbol == syLParen)
        ReadColumnList(&idx->Columns);
    // USING stands between the column list and the clauses of ParseIndexTail, so it is read here.
    // The scheme is stored in upper case because NormalizeSpatial compares its beginning and its
    // end.
    if (idx->Spatial && IsWord("USING")) {
        NextToken();
        if (T.Symbol == syIdent) {
            idx->SpatialScheme = UpperCase(TokenText());
            NextToken();
        } else {
            Error("Must be: GEOMETRY_GRID, GEOGRAPHY_GRID, GEOMETRY_AUTO_GRID or GEOGRAPHY_AUTO_GRID");
        }
    }
    ParseIndexTail(*idx);
    StmtObjType = dboIndex;
    StmtOperation = sopCreate;
    StmtObjName = idx->Name;
    // An index on a temporary table is read to its end, so the next statement starts at the right
    // token, but it is not added. The Stmt fields are set before this return and describe the
    // statement either way.
    if (IsTempName(idx->TableName)) return;
    if (OnLogNextLine) DoLogNextLine("Index: " + idx->GetCreateSQL());
    // The move empties idx, so the statement name and the log text have to be taken from it before
    // this call.
    AddObject(std::move(idx));
}

// Reads what may follow the column list. Each clause is optional and tested once, in the order
// INCLUDE, ORDER, WHERE, storage, so a clause written out of that order is not picked up here.
void TMSSQLParser::ParseIndexTail(TIdxData& Index)
{
    if (IsWord("INCLUDE")) {
        NextToken();
        ReadColumnList(&Index.IncludedColumns);
    }
    if (Index.Columnstore && T.Symbol == syORDER) {
        NextToken();
        ReadColumnList(&Index.OrderColumns);
    }
    if (T.Symbol == syWHERE) {
        NextToken();
        // The condition is parsed to find where it ends; what is kept is the source text from this
        // position on, not a tree.
        const int start = T.TokenStart;
        ParseCondition(nullptr);
        Index.Filter = EndLineComments(TextFrom(start));
    }
    ParseIndexStorage(&Index.Options, Index.FileGroup, &Index, &Index.PartitionColumn);
    // The fill factor is held both in the options and in the index itself, so it is copied once
    // ParseIndexStorage has filled the options.
    Index.FillFactor = Index.Options.FillFactor;
    if (Index.Spatial)
        NormalizeSpatial(Index);
}

// Gives spatial indexes that mean the same one written form. With a bounding box and no USING, on
// SQL Server 2012 or later, the scheme becomes GEOMETRY_AUTO_GRID, the grids are cleared and 8
// cells become 0; on an earlier server it becomes GEOMETRY_GRID with four MEDIUM levels, and 16
// cells become 0.
void TMSSQLParser::NormalizeSpatial(TIdxData& Index)
{
    // Without USING the server picks the auto grid of the column's type; a
    // geometry index always has its bounding box.
    const bool geometry = !Index.BoundingBox.empty() || StartsWith(Index.SpatialScheme, "GEOMETRY");
    // Without a structure there is no server version to ask, and the newer behaviour is assumed.
    const bool since2012 = !Objs || Objs->MSSQLServerOptions.SQLServerVersion >= st_MSSQL2012;
    if (Index.SpatialScheme.empty())
        Index.SpatialScheme = std::string(geometry ? "GEOMETRY" : "GEOGRAPHY") + (since2012 ? "_AUTO_GRID" : "_GRID");
    // Tested only after an empty scheme has been filled in, as the grids and the default cell
    // count both follow from it.
    const bool autoGrid = EndsWith(Index.SpatialScheme, "_AUTO_GRID");
    if (autoGrid)
        Index.Grids.clear();
    else if (Index.Grids.empty())
        Index.Grids = "LEVEL_1 = MEDIUM, LEVEL_2 = MEDIUM, LEVEL_3 = MEDIUM, LEVEL_4 = MEDIUM";
    // The default number of cells is left unwritten.
    const int defaultCells = !autoGrid ? 16 : geometry ? 8 : 12;
    // 0 stands for the default. With GEOGRAPHY_AUTO_GRID a written 12 is stored as 0, while a
    // written 16 stays 16.
    if (Index.CellsPerObject == defaultCells)
        Index.CellsPerObject = 0;
}

void TMSSQLParser::ParseXmlIndex()
{
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->IsXml = true;
    if (T.Symbol == syPRIMARY) {
        idx->PrimaryXml = true;
        NextToken();
    }
    if (IsWord("XML")) NextToken();
    ExpectNext(syINDEX);
    ReadObjectName(0, true);
    idx->SetName(NamePart);
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    idx->SetSchema(SchemaPart);
    ReadColumnList(&idx->Columns);
    if (IsWord("INCLUDE")) {
        NextToken();
        ReadColumnList(&idx->IncludedColumns);
    }
    if (IsWord("USING")) {
        // The clause is kept as ready text: "using xml index px for value" becomes USING XML
        // INDEX, the name as QuoteName writes it, and FOR VALUE.
        std::string usingText = "USING XML INDEX ";
        NextToken();
        ExpectWord("XML");
        NextExpect(syINDEX);
        NextToken();
        ReadObjectName(0, true);
        usingText += QuoteName(NamePart);
        if (T.Symbol == syFOR) {
            NextToken();
            usingText += " FOR " + UpperCase(TokenText());
            NextToken();
        }
        idx->XmlUsing = usingText;
    }
    ParseIndexStorage(&idx->Options, idx->FileGroup);
    idx->FillFactor = idx->Options.FillFactor;
    if (IsTempName(idx->TableName) || !Objs) return;
    if (OnLogNextLine) DoLogNextLine("Xml index: " + idx->GetCreateSQL());
    AddObject(std::move(idx));
}

void TMSSQLParser::ParseFullTextCatalog()
{
    NextToken();  // CATALOG
    auto c = std::make_unique<TFtcData>(Objs);
    c->SetName(ReadName());
    // The clauses may come in any order, and the first token that starts none of them ends the
    // loop. File group, path and owner are read only to get past them; accent sensitivity and the
    // default flag are kept.
    for (;;) {
        if (T.Symbol == syON) {
            NextToken();
            ExpectWord("FILEGROUP");
            NextToken();
            ReadName();
        } else if (T.Symbol == syIN) {
            NextToken();
            ExpectWord("PATH");
            NextToken();
            if (T.Symbol == syString) NextToken();
            else Error("Must be: a path");
        } else if (T.Symbol == syWITH) {
            NextToken();
            ExpectWord("ACCENT_SENSITIVITY");
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            c->AccentSensitivity = T.Symbol == syON ? 1 : 0;
            if (T.Symbol != syON && !SameText(TokenText(), "OFF")) Error("Must be: ON / OFF");
            NextToken();
        } else if (T.Symbol == syAS) {
            NextToken();
            if (T.Symbol != syDEFAULT) Error("Must be: DEFAULT");
            NextToken();
            c->IsDefault = true;
        } else if (T.Symbol == syAUTHORIZATION) {
            NextToken();
            ReadName();
        } else {
            break;
        }
    }
    StmtObjName = c->Name;
    AddObject(std::move(c));
}

void TMSSQLParser::ParseFullTextIndex()
{
    Expect(syINDEX);
    NextToken();
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->FullText = true;
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    idx->SetSchema(SchemaPart);
    if (T.Symbol == syLParen) {
        // columns, each with optional TYPE COLUMN x, LANGUAGE n, STATISTICAL_SEMANTICS
        NextToken();
        while (IsNameToken()) {
            // The same stored form goes into Columns and serves as the key of FullTextColumns, so
            // the settings of a column can be found by its name.
            const std::string name = idx->StoredName(ReadName());
            idx->AddColumn(name);
            TFullTextColumn col;
            while (!IsBatchEnd() && T.Symbol != syComma && T.Symbol != syRParen) {
                if (IsWord("TYPE")) {
                    NextExpect(syCOLUMN);
                    NextToken();
                    col.TypeColumn = idx->StoredName(ReadName());
                } else if (IsWord("LANGUAGE")) {
                    NextToken();
                    // The language is one token taken as source text, so a quoted name reaches
                    // FullTextLanguage with its quotes and a number without.
                    const int start = T.TokenStart;
                    NextToken();
                    col.Language = FullTextLanguage(TextFrom(start));
                } else if (IsWord("STATISTICAL_SEMANTICS")) {
                    col.StatisticalSemantics = true;
                    NextToken();
                } else {
                    Error("Must be: TYPE COLUMN, LANGUAGE or STATISTICAL_SEMANTICS");
                    NextToken();
                }
            }
            // Only a column with settings of its own gets an entry; a missing entry means the
            // defaults.
            if (col != TFullTextColumn()) idx->FullTextColumns[name] = col;
            if (T.Symbol != syComma) break;
            NextToken();
        }
        ExpectNext(syRParen);
    }
    if (T.Symbol == syKEY) {
        NextToken();
        ExpectNext(syINDEX);
        idx->FullTextKeyIndex = idx->StoredName(ReadName());
    }
    // Catalog and file group may come in either order, with or without parentheses: "ON cat", "ON
    // (cat, FILEGROUP fg)" and "ON (FILEGROUP fg, cat)" all end in the same two fields.
    if (T.Symbol == syON) {
        NextToken();
        const bool paren = T.Symbol == syLParen;
        if (paren) NextToken();
        if (IsWord("FILEGROUP")) {
            NextToken();
            idx->FullTextFileGroup = ReadName();
            if (T.Symbol == syComma) {
                NextToken();
                idx->FullTextCatalog = ReadName();
            }
        } else {
            idx->FullTextCatalog = ReadName();
            if (T.Symbol == syComma) {
                NextToken();
                ExpectWord("FILEGROUP");
                NextToken();
                idx->FullTextFileGroup = ReadName();
            }
        }
        if (paren) ExpectNext(syRParen);
        // The catalog names no file group for PRIMARY.
        if (SameText(idx->FullTextFileGroup, "PRIMARY") || IgnoreFileGroup) idx->FullTextFileGroup.clear();
    }
    if (T.Symbol == syWITH) {
        NextToken();
        ParseFullTextOptions(idx.get());
    }
    StmtObjType = dboIndex;
    StmtOperation = sopCreate;
    std::string cols;
    for (const auto& e : idx->Columns) cols += (cols.empty() ? "" : ", ") + e.Name;
    // A full-text index has no name, so one is made for the statement: table Docs with columns
    // Title and Body gives "[Docs: Title, Body]".
    StmtObjName = "[" + idx->TableName + ": " + cols + "]";
    if (IsTempName(idx->TableName)) return;
    AddObject(std::move(idx));
}

void TMSSQLParser::ParseFullTextOptions(TIdxData* Index)
{
    TFullTextIndexOptions& o = Index->FullTextOptions.Mutable();
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    for (;;) {
        if (IsWord("CHANGE_TRACKING")) {
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF || IsWord("AUTO") || IsWord("MANUAL")) {
                o.ChangeTracking = T.Symbol == syOFF ? "OFF" : UpperCase(TokenText());
                if (o.ChangeTracking == "AUTO") o.ChangeTracking.clear();  // the default
                NextToken();
                if (T.Symbol == syComma) {  // CHANGE_TRACKING OFF, NO POPULATION
                    // The comma may introduce NO POPULATION or the next option, so the state is
                    // saved while the comma is current. Restoring it lets the test at the end of
                    // the loop see that comma and go on; after NO, the two steps pass NO and
                    // POPULATION.
                    TParseContext ctx(this);
                    NextToken();
                    if (IsWord("NO")) {
                        NextToken();
                        NextToken();
                    } else {
                        ctx.RestoreState();
                    }
                }
            } else {
                Error("Must be: CHANGE TRACKING [=] AUTO / MANUAL / OFF");
            }
        } else if (IsWord("STOPLIST")) {
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF) {
                o.StoplistOff = true;
                NextToken();
            } else if (IsWord("SYSTEM")) {
                NextToken();  // the default
            } else {
                ReadObjectName(0, true);
                o.Stoplist = NamePart;
            }
        } else if (IsWord("SEARCH")) {
            NextToken();
            ExpectWord("PROPERTY");
            NextToken();
            ExpectWord("LIST");
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF) {
                NextToken();
            } else {
                ReadObjectName(0, true);
                o.SearchPropertyList = NamePart;
            }
        } else if (IsBatchEnd()) {
            break;
        } else {
            Error("Unknown FillText-index option directive");
            NextToken();
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
}

}  // namespace qvr
