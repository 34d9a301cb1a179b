// T-SQL grammar of constraints, inline and table-level, and of the index
// options and file groups they share with indexes.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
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
using parser_detail::ShareTableName;
using parser_detail::StripOuterDoubleParens;

// ---------------------------------------------------------------------------
// Constraints

void TMSSQLParser::ParseNamedConstraint(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, bool WithNoCheck,
                                        bool WithCheck, TFldData* Column, TTblData* Table)
{
    ExpectNext(syCONSTRAINT);
    // The kind is not known yet, so a constraint created at this point starts as a foreign key.
    // ParseConstraintBody sets the real type once it sees the keyword.
    if (!Constraint) Constraint = NewConstraint(ctForeignKey);
    Constraint->WithCheck = WithCheck;
    Constraint->NoCheck = WithNoCheck;
    // A table wins over a column as the source of the table name and schema. A column without a
    // parent takes its schema from ColumnTableSchema, so the key lookup and the REFERENCES
    // fallback in the body still have one to work with.
    if (Table) {
        ShareTableName(Constraint->TableName, *Table);
        Constraint->Schema = Table->Schema;
    } else if (Column) {
        Constraint->TableName = Column->TableName;
        Constraint->Schema = Column->Parent ? Column->Parent->Schema : ColumnTableSchema;
    }
    // An inline constraint normally has no column list, so its own column goes in first. Without
    // this, an inline key would be reported as having no columns.
    if (Column)
        Constraint->AddColumn(Column->Name);
    // ReadObjectName leaves its result in NamePart. A schema written before the constraint name is
    // read but not used, because the schema was taken from the table or column above.
    ReadObjectName(0, true);
    Constraint->SetName(NamePart);
    // The body finds key columns by name in the table or the structure. This column object is at
    // hand already, so it is marked directly and does not depend on that lookup finding it.
    if (Column && T.Symbol == syPRIMARY) Column->Nullable = false;  // a key column cannot hold NULL
    ParseConstraintBody(AddConstraints, std::move(Constraint), Table);
}

// Reads everything from the kind keyword on: kind, clustering, columns, references, then storage.
// Constraint may come in null. The cases that return early (an inline index, COLUMNSTORE, a CHECK
// without its parenthesis, a placeholder kind, an unknown word) never reach HandOverConstraint, so
// a constraint passed in is destroyed there.
void TMSSQLParser::ParseConstraintBody(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, TTblData* Table)
{
    // This may be null until a case calls ensure. The cases that break out of the switch have all
    // set it, and the code after the switch relies on that.
    TCtrData* c = Constraint.get();
    // Creates the constraint if the caller gave none, and sets the type in both cases, since
    // ParseNamedConstraint may have handed over one that is provisionally a foreign key.
    auto ensure = [&](std::uint8_t Type) {
        if (!Constraint) Constraint = NewConstraint(Type);
        Constraint->SetConstraintType(Type);
        return Constraint.get();
    };
    // Kept so that messages raised after more tokens have been read still point at the kind
    // keyword.
    const int kindAt = T.TokenStart;
    switch (T.Symbol) {
    case syDEFAULT: {
        c = ensure(ctDefault);
        NextToken();
        const int start = T.TokenStart;
        // The expression is parsed just to find where it ends, hence the null argument. The stored
        // text is cut from the source between start and the token that stopped the parse.
        ParseCondition(nullptr);
        std::string text = StripOuterDoubleParens(EndLineComments(TextFrom(start)));
        // A default in double quotes is turned into a string literal: for "abc", five characters
        // long, substr(1, 3) gives abc to SQLString. The length test keeps a lone quote, which is
        // both front and back, from matching.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = SQLString(text.substr(1, text.size() - 2));
        c->SetBody(text);
        // A default added at table level names its column with FOR. An inline default already has
        // its column from ParseNamedConstraint.
        if (T.Symbol == syFOR) {
            NextToken();
            c->AddColumn(ReadName());
        }
        // WITH VALUES is read over and not kept. Left standing, its WITH would be taken by
        // ParseIndexStorage below as the start of index options.
        if (T.Symbol == syWITH) {
            NextExpect(syVALUES);
            NextToken();
        }
        break;
    }
    case syPRIMARY:
        c = ensure(ctPrimaryKey);
        // A primary key is clustered unless NONCLUSTERED follows; the check after the switch can
        // turn this off. A unique constraint starts from the opposite default.
        c->Clustered = true;
        NextExpect(syKEY);
        NextToken();
        break;
    case syFOREIGN:
        c = ensure(ctForeignKey);
        NextExpect(syKEY);
        NextToken();
        break;
    case syUNIQUE: {
        // CLUSTERED and HASH are read before any constraint is set up, because INDEX may still
        // follow and make this an index. The findings wait in locals and are copied to the
        // constraint afterwards.
        NextToken();
        bool clustered = false;
        if (T.Symbol == syCLUSTERED) {
            clustered = true;
            NextToken();
        } else if (T.Symbol == syNONCLUSTERED) {
            NextToken();
        }
        const bool hash = IsWord("HASH");
        if (hash) NextToken();
        if (T.Symbol == syINDEX) {
            ParseCreateIndex(true, clustered);
            return;
        }
        if (IsWord("COLUMNSTORE")) {
            SkipBatch();
            return;
        }
        c = ensure(ctUnique);
        c->Clustered = clustered;
        c->Hash = hash;
        break;
    }
    // The token is left standing on REFERENCES. An inline foreign key has no FOREIGN KEY words,
    // and the shared foreign key part below expects this keyword itself.
    case syREFERENCES:
        c = ensure(ctForeignKey);
        break;
    case syCHECK: {
        c = ensure(ctCheck);
        // Works on the characters behind CHECK, not on tokens: ReadParenthesized needs the source
        // to stand at the opening parenthesis, and a NextToken would already have consumed it.
        while (SkipBlanks()) {
        }
        // Something other than a parenthesis can be NOT FOR REPLICATION, which T-SQL writes
        // between CHECK and the condition. The blanks after it are then skipped again to reach the
        // parenthesis.
        if (T.CurrentChar != '(') {
            NextToken();
            if (T.Symbol == syNOT) {
                NextExpect(syFOR);
                NextExpect(syREPLICATION);
                if (T.Symbol == syREPLICATION) c->NotForReplication = true;
            }
            while (SkipBlanks()) {
            }
        }
        if (T.CurrentChar == '(') {
            c->SetBody(StripOuterDoubleParens(EndLineComments(ReadParenthesized())));
            NextToken();
        } else {
            NextToken();
            Expect(syLParen);
            return;
        }
        break;
    }
    case syLess: {
        // A template's placeholder for the kind of constraint: what it is
        // is not known until the template is filled in. Read over, to the
        // end of the constraint, and said so.
        NoteReadOver("constraint of a template placeholder kind", LineAt(kindAt), ColumnAt(kindAt));
        ReadPlaceholder();
        bool sourceSeen = false, setSeen = false;
        // The comma or closing parenthesis that ends the constraint is left for the caller. Groups
        // are skipped whole, so in "<kind> (a, b), c int" the comma inside the group does not
        // count and the loop stops at the one before c.
        std::uint8_t prev = syEOF;
        while (!IsBatchEnd() && T.Symbol != syComma && T.Symbol != syRParen && T.Symbol != sySemicolon &&
               !StartsStatement(skGeneric, prev, sourceSeen, setSeen)) {
            prev = T.Symbol;
            if (T.Symbol == syLParen) SkipParenGroup();
            else if (T.Symbol == syLess) ReadPlaceholder();
            else NextToken();
        }
        return;
    }
    default:
        Error("Unknown constraint declaration (PRIMARY/FOREIGN/UNIQUE).");
        return;
    }
    if (T.Symbol == syCLUSTERED) {
        c->Clustered = true;
        NextToken();
    } else if (T.Symbol == syNONCLUSTERED) {
        c->Clustered = false;
        NextToken();
    }
    if (IsWord("HASH")) {  // memory-optimized hash key
        c->Hash = true;
        NextToken();
    }
    if (T.Symbol == syLParen) {
        // a list written after a column's own constraint is the whole list
        c->Columns.Clear();
        ReadColumnList(&c->Columns);
    }
    // A "<" in this place is a template placeholder standing for the list, so it is not reported.
    // The report does not end the parse: the constraint is still completed and handed over.
    if (c->Columns.Empty() && T.Symbol != syLess && (c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique ||
                               c->ConstraintType == ctForeignKey)) {
        // Only a column's own key may leave out the column list.
        InputError(std::string(c->ConstraintType == ctForeignKey ? "FOREIGN KEY" : c->ConstraintType == ctPrimaryKey
                                                                                     ? "PRIMARY KEY"
                                                                                     : "UNIQUE") +
                       " constraint without columns",
                   LineAt(kindAt), ColumnAt(kindAt));
    }
    const bool key = c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique;
    if (c->ConstraintType == ctPrimaryKey) {
        // key columns cannot hold NULL; a unique constraint leaves nullability as written
        for (const auto& e : c->Columns) {
            // With a table at hand its own columns are searched, otherwise the structure is asked
            // by qualified table name. A column that is not found is passed over without a
            // message.
            TFldData* f = nullptr;
            if (Table)
                f = FindColumn(Table, e.Name);
            else if (Objs)
                f = Objs->FindField(QualifyName(c->Schema, c->TableName), e.Name);
            if (f) f->Nullable = false;
        }
    }
    if (c->ConstraintType == ctForeignKey) {
        ExpectNext(syREFERENCES);
        ReadObjectName(0, true);
        c->RefTableName = NamePart;
        // An unqualified referenced table is taken to be in the constraint's own schema: in schema
        // sales, REFERENCES Orders gives RefSchema sales.
        c->RefSchema = SchemaPart.empty() ? c->Schema : SchemaPart;
        if (T.Symbol == syLParen) ReadColumnList(&c->RefColumns);
        // ON UPDATE and ON DELETE may come in either order, and one left out keeps its present
        // value.
        while (T.Symbol == syON) {
            NextToken();
            // Points at the field the clause sets. The codes are 0 for NO ACTION, 2 for CASCADE, 3
            // for SET DEFAULT and 4 for SET NULL, so ON DELETE SET NULL stores 4 in OnDelete.
            std::uint8_t* action = nullptr;
            if (T.Symbol == syUPDATE)
                action = &c->OnUpdate;
            else if (T.Symbol == syDELETE)
                action = &c->OnDelete;
            else {
                Error("Must be: UPDATE / DELETE");
                break;
            }
            NextToken();
            if (T.Symbol == syCASCADE) {
                *action = 2;
                NextToken();
            } else if (IsWord("NO")) {
                NextToken();
                // ExpectWord reports a missing ACTION without moving on, so the word is consumed
                // below after a second test. Otherwise the token after NO would be swallowed.
                ExpectWord("ACTION");
                *action = 0;
                if (IsWord("ACTION")) NextToken();
            } else if (T.Symbol == sySET) {
                NextToken();
                if (T.Symbol == syNULL) {
                    *action = 4;
                    NextToken();
                } else if (T.Symbol == syDEFAULT) {
                    *action = 3;
                    NextToken();
                } else {
                    Error("Unknown action for FK (? SET NULL/DEFAULT)");
                }
            } else {
                Error("Unknown action for FK");
                *action = 0;
            }
        }
        // NOT may belong to the column instead, as in "REFERENCES T (Id) NOT NULL". The token
        // after it decides, and without FOR the parser goes back so that the column's reader still
        // finds the NOT.
        if (T.Symbol == syNOT) {
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol == syFOR) {
                NextExpect(syREPLICATION);
                NextToken();
                c->NotForReplication = true;
            } else {
                ctx.RestoreState();
            }
        }
    }
    // WITH (BUCKET_COUNT = n) of a hash key lands on an index's field
    std::unique_ptr<TIdxData> buckets = c->Hash ? std::make_unique<TIdxData>() : nullptr;
    TIndexOptions options = *c->IndexOptions;  // kept by the constraint only when not the defaults
    // Called for constraints of every kind that get this far, so that a WITH or ON clause is
    // consumed even where it has no use. Without a WITH the local options stay as copied, and
    // assigning them back changes nothing.
    ParseIndexStorage(&options, c->FileGroup, buckets.get(), &c->PartitionColumn);
    c->IndexOptions = options;
    if (buckets) c->BucketCount = buckets->BucketCount;
    // Only primary keys and unique constraints are backed by an index that is stored somewhere.
    // For the other kinds a file group or partition column is dropped again.
    if (!key) {
        c->FileGroup.clear();
        c->PartitionColumn.clear();
    }
    c->IsSystemNamed();
    // Ownership leaves with this call, so c must not be used after it.
    HandOverConstraint(std::move(Constraint), AddConstraints, Table);
}

namespace {

// A number as the catalog writes it back: the shortest text that reads as
// the same double.
std::string NumberText(double Value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run out and the error code needs no check.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, Value);
    // to_chars writes no terminating zero; the end of the text is known only from r.ptr.
    return std::string(buf, r.ptr);
}

}  // namespace

std::string TMSSQLParser::ReadCoordinate()
{
    bool minus = false;
    while (T.Symbol == syMinus || T.Symbol == syPlus) {
        // A minus flips the sign and a plus leaves it: for "- - 5" the flag goes false, true,
        // false and the result is 5.
        minus = minus != (T.Symbol == syMinus);
        NextToken();
    }
    if (T.Symbol != syInteger && T.Symbol != syFloat) {
        Error("Must be: a number");
        return std::string();
    }
    const double v = T.Symbol == syInteger ? static_cast<double>(T.IntValue) : T.FloatValue;
    NextToken();
    return NumberText(minus ? -v : v);
}

// Reads a WITH list, in parentheses or in the old bare form. Options and Index may each be null;
// what belongs to a missing one is still checked and consumed, or refused where the option is
// recognized only for an index. Without WITH nothing changes, while a WITH first resets Options,
// so earlier values do not mix with the new list.
void TMSSQLParser::ParseIndexOptions(TIndexOptions* Options, TIdxData* Index)
{
    if (T.Symbol != syWITH) return;
    if (Options) Options->Reset();
    NextToken();
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    std::map<int, std::string> byPartition;  // DATA_COMPRESSION ... ON PARTITIONS
    // Accepts the value with or without the "=" before it, so callers may stand on either. A value
    // that is no whole number is reported, counts as 0 and is not consumed.
    auto readInt = [this]() -> std::int64_t {
        if (T.Symbol == syEqual) NextToken();
        if (T.Symbol != syInteger) {
            Error("Must be: a whole number");
            return 0;
        }
        const std::int64_t v = T.IntValue;
        NextToken();
        return v;
    };
    for (;;) {
        if (T.Symbol == syFILLFACTOR) {
            NextExpect(syEqual);
            const std::int64_t v = readInt();
            if (Options) Options->FillFactor = static_cast<int>(v);
        } else if (T.Symbol == syIdent && (IsWord("DATA_COMPRESSION") || IsWord("XML_COMPRESSION"))) {
            // Remembered now because IsWord tests the current token, which will have moved on by
            // the time the value is stored.
            const bool data = IsWord("DATA_COMPRESSION");
            NextExpect(syEqual);
            if (T.Symbol == syEqual) NextToken();
            const std::string kind = T.Symbol == syIdent ? UpperCase(TokenText()) : std::string();
            if (kind.empty()) Error("Must be: NONE, ROW, PAGE, COLUMNSTORE or COLUMNSTORE_ARCHIVE");
            else NextToken();
            bool partitions = false;
            // In the bare form an ON after the value starts the file group clause, so it is looked
            // at only inside parentheses. An ON not followed by PARTITIONS is put back.
            if (T.Symbol == syON && paren) {
                TParseContext on(this);
                NextToken();
                if (IsWord("PARTITIONS")) {
                    // ON PARTITIONS (1, 3 TO 5)
                    partitions = true;
                    NextExpect(syLParen);
                    NextToken();
                    while (T.Symbol == syInteger) {
                        // A single number is a range of one. "1, 3 TO 5" gives first = last = 1,
                        // then first = 3 and last = 5, filling entries 1, 3, 4 and 5. A partition
                        // named twice keeps the later value, and a range written backwards adds
                        // nothing.
                        const std::int64_t first = T.IntValue;
                        std::int64_t last = first;
                        NextToken();
                        if (T.Symbol == syTO) {
                            NextToken();
                            if (T.Symbol == syInteger) {
                                last = T.IntValue;
                                NextToken();
                            }
                        }
                        // The second condition limits one range to 15000 entries, so a mistyped
                        // upper end cannot fill the map without bound.
                        for (std::int64_t n = first; n <= last && n - first < 15000; ++n)
                            byPartition[static_cast<int>(n)] = kind;
                        if (T.Symbol != syComma) break;
                        NextToken();
                    }
                    ExpectNext(syRParen);
                } else {
                    on.RestoreState();
                }
            }
            // Compression limited to partitions stays out of this field for now; the collected map
            // is turned into text after the whole list has been read.
            if (data && Options && !partitions) Options->DataCompression = kind;
        } else if (T.Symbol == syIdent && Index && IsWord("BOUNDING_BOX")) {
            // BOUNDING_BOX = (xmin, ymin, xmax, ymax) or (XMIN = x, ...)
            NextExpect(syEqual);
            NextExpect(syLParen);
            NextToken();
            std::string box[4];
            static const char* const kCorner[4] = {"XMIN", "YMIN", "XMAX", "YMAX"};
            for (int i = 0; i < 4; ++i) {
                // A bare value takes the corner of its position, a named one the corner of its
                // name. With YMIN = 1 written first, i is 0 but at becomes 1, so the order of
                // named corners does not matter.
                int at = i;
                if (T.Symbol == syIdent) {
                    for (int k = 0; k < 4; ++k)
                        if (IsWord(kCorner[k])) at = k;
                    NextExpect(syEqual);
                    NextToken();
                }
                box[at] = ReadCoordinate();
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
            Index->BoundingBox = box[0] + ", " + box[1] + ", " + box[2] + ", " + box[3];
        } else if (T.Symbol == syIdent && Index && IsWord("GRIDS")) {
            // GRIDS = (LEVEL_1 = MEDIUM, ...) or (MEDIUM, LOW, ...); a level
            // left out is MEDIUM.
            NextExpect(syEqual);
            NextExpect(syLParen);
            NextToken();
            std::string level[4] = {"MEDIUM", "MEDIUM", "MEDIUM", "MEDIUM"};
            for (int i = 0; i < 4 && T.Symbol == syIdent; ++i) {
                // Works like the corners above: GRIDS = (LEVEL_3 = HIGH) sets level[2] and leaves
                // the other three at MEDIUM.
                int at = i;
                static const char* const kLevel[4] = {"LEVEL_1", "LEVEL_2", "LEVEL_3", "LEVEL_4"};
                for (int k = 0; k < 4; ++k)
                    if (IsWord(kLevel[k])) at = k;
                // True just when the loop above found a level name. In the bare form the token is
                // the density itself and must not be skipped.
                if (IsWord(kLevel[at])) {
                    NextExpect(syEqual);
                    NextToken();
                }
                if (T.Symbol == syIdent) {
                    level[at] = UpperCase(TokenText());
                    NextToken();
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
            Index->Grids = "LEVEL_1 = " + level[0] + ", LEVEL_2 = " + level[1] + ", LEVEL_3 = " + level[2] +
                           ", LEVEL_4 = " + level[3];
        } else if (T.Symbol == syIdent && (IsWord("CELLS_PER_OBJECT") || IsWord("BUCKET_COUNT") ||
                                           IsWord("MAXDOP") || IsWord("COMPRESSION_DELAY"))) {
            const std::string word = UpperCase(TokenText());
            NextToken();
            bool placeholder = false;
            // Looks past the "=" for a template placeholder, which readInt would report as a wrong
            // number. The position is restored, so both branches below start at the "=".
            if (word == "BUCKET_COUNT" && Index && T.Symbol == syEqual) {
                TParseContext ctx(this);
                NextToken();
                placeholder = T.Symbol == syLess;
                ctx.RestoreState();
            }
            if (placeholder) {
                // a template's placeholder for the count
                NextToken();
                Index->BucketPlaceholder = ReadTemplatePlaceholder();
            } else {
                const std::int64_t v = readInt();
                if (IsWord("MINUTES") || IsWord("MINUTE")) NextToken();
                if (word == "CELLS_PER_OBJECT" && Index) Index->CellsPerObject = static_cast<int>(v);
                else if (word == "BUCKET_COUNT" && Index) Index->BucketCount = v;
                else if (word == "MAXDOP" && Options) Options->MaxDop = static_cast<int>(v);
                else if (word == "COMPRESSION_DELAY" && Options) Options->CompressionDelay = static_cast<int>(v);
            }
        } else if (T.Symbol == syIdent) {
            // Flags take "= ON|OFF"; the old form names a flag without a
            // value. What only steers the build (RESUMABLE, MAX_DURATION,
            // ONLINE's WAIT_AT_LOW_PRIORITY, ...) is read over.
            bool* flag = nullptr;
            // The pointer stays null when there are no options to fill or the word is not one the
            // model keeps. The value is then consumed all the same and goes nowhere.
            if (Options) {
                if (IsWord("PAD_INDEX")) flag = &Options->PadIndex;
                else if (IsWord("IGNORE_DUP_KEY")) flag = &Options->IgnoreDupKey;
                else if (IsWord("STATISTICS_NORECOMPUTE")) flag = &Options->StatisticsNoRecompute;
                else if (IsWord("ALLOW_ROW_LOCKS")) flag = &Options->AllowRowLocks;
                else if (IsWord("ALLOW_PAGE_LOCKS")) flag = &Options->AllowPageLocks;
                else if (IsWord("OPTIMIZE_FOR_SEQUENTIAL_KEY")) flag = &Options->OptimizeForSequentialKey;
                else if (IsWord("SORT_IN_TEMPDB")) flag = &Options->SortInTempdb;
                else if (IsWord("DROP_EXISTING")) flag = &Options->DropExisting;
                else if (IsWord("ONLINE")) flag = &Options->Online;
            }
            // These words may stand without a value, as in "WITH PAD_INDEX, FILLFACTOR = 80". Like
            // flag, this must be settled before NextToken, while the word is still current.
            const bool oldForm = IsWord("PAD_INDEX") || IsWord("IGNORE_DUP_KEY") || IsWord("SORT_IN_TEMPDB") ||
                                 IsWord("DROP_EXISTING") || IsWord("STATISTICS_NORECOMPUTE");
            TParseContext ctx(this);
            NextToken();
            // An unknown word without "=" is not an option. The parser steps back to it before
            // reporting, so the message concerns the word and not what follows it.
            if (T.Symbol != syEqual && !oldForm) {
                ctx.RestoreState();
                Error("Unknown WITH-option for index-keys");
                break;
            }
            if (T.Symbol != syEqual) {
                // In the old form, naming the flag switches it on.
                if (flag) *flag = true;
            } else {
                NextToken();
                // Any value other than ON switches the flag off.
                if (flag) *flag = T.Symbol == syON;
                // A value that is itself a parenthesized group is skipped whole, so commas inside
                // it do not look like the start of the next option.
                if (T.Symbol == syLParen) {
                    SkipParenGroup();
                } else if (!IsBatchEnd()) {
                    NextToken();
                    if (T.Symbol == syLParen) SkipParenGroup();  // ONLINE = ON (WAIT_AT_LOW_PRIORITY (...))
                    if (IsWord("MINUTES") || IsWord("MINUTE")) NextToken();  // MAX_DURATION = 10 MINUTES
                }
            }
        } else {
            Error("Unknown WITH-option for index-keys");
            break;
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
    // The map is ordered by partition number, whatever order the source used. Its text replaces a
    // compression given for the whole index in the same list.
    if (Options && !byPartition.empty())
        Options->DataCompression = PartitionCompressionText(byPartition, false, Index && Index->Columnstore);
}

// Lends the stored strings to the plain-string overload and moves the results back. The copies
// start with the present values, so a missing ON clause leaves both as they were.
void TMSSQLParser::ParseFileGroup(TRareString& FileGroup, TRareString* Column)
{
    std::string text = FileGroup, column = Column ? Column->str() : std::string();
    ParseFileGroup(text, Column ? &column : nullptr);
    FileGroup = std::move(text);
    if (Column)
        *Column = std::move(column);
}

void TMSSQLParser::ParseIndexStorage(TIndexOptions* Options, TRareString& FileGroup, TIdxData* Index,
                                     TRareString* PartitionColumn)
{
    // The order follows T-SQL, where WITH comes before ON. Both clauses are optional, and each
    // reader returns without consuming anything when its keyword is absent.
    ParseIndexOptions(Options, Index);
    ParseFileGroup(FileGroup, PartitionColumn);
}

// Reads where a table, index or key is stored. For a partition scheme, FileGroup receives the
// scheme's name and Column the partitioning column. Column may be null, in which case the name is
// read over.
void TMSSQLParser::ParseFileGroup(std::string& FileGroup, std::string* Column)
{
    if (T.Symbol == syON) {
        NextToken();
        if (T.Symbol == syLess) {
            // a template's placeholder for the name
            FileGroup = StoredCase(ReadPlaceholder());
        } else {
            // Names as the reader stores them; a template's placeholder
            // written back in brackets stays as it was.
            if (T.Symbol == syIdent) {
                FileGroup = StartsWith(TokenText(), "<") ? TokenText() : StoredCase(TokenText());
            } else if (T.Symbol == syString) {
                FileGroup = StoredCase(T.StringValue);
            } else if (T.Symbol == syPRIMARY) {
                // The keyword is stored in this one spelling, however the source writes it.
                FileGroup = "PRIMARY";
            } else if (T.Symbol == syDEFAULT) {
                // The default file group is kept as an empty name, the same as having none
                // written.
                FileGroup.clear();
            } else {
                Error("Must be: FileGroup/DEFAULT.");
            }
            // Also moves past a token that was just reported, so the parser does not stay stuck on
            // it.
            NextToken();
        }
        if (T.Symbol == syLParen) {
            // partition scheme: ON scheme (column)
            NextToken();
            while (IsNameToken() || T.Symbol == syLess) {
                const std::string name = ReadName();
                // If several columns are listed, the last one stays.
                if (Column) *Column = StoredCase(name);
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
        }
    }
    // Both clauses may appear, in either order. Their targets are read over and not stored, since
    // leaving them would put the next reader on the wrong token.
    while (IsWord("TEXTIMAGE_ON") || IsWord("FILESTREAM_ON")) {
        NextToken();
        if (T.Symbol == syDEFAULT || T.Symbol == syPRIMARY)
            NextToken();
        else if (T.Symbol == syString)
            NextToken();
        else
            ReadName();
    }
    // Done last so that the clause is still consumed from the source. It also clears values the
    // caller passed in.
    if (IgnoreFileGroup) {
        FileGroup.clear();
        if (Column) Column->clear();
    }
}

}  // namespace qvr
