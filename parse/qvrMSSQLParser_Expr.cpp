// T-SQL expressions and queries. The grammar walks the text symbol by symbol
// so that the end of every construct is found exactly and the objects a body
// uses are recorded as dependencies of its owner. Every loop consumes at
// least one symbol per pass; nesting is bounded by the depth guard.
#include "model/qvrCompColumn.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

// ---------------------------------------------------------------------------
// Conditions and expressions

void TMSSQLParser::ParseCondition(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    if (T.Symbol == syNOT) NextToken();
    ParsePredicate(Owner);
    while (T.Symbol == syAND || T.Symbol == syOR) {
        NextToken();
        if (T.Symbol == syNOT) NextToken();
        ParsePredicate(Owner);
    }
}

void TMSSQLParser::ParsePredicate(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    ParsePrimary(Owner);
    for (;;) {
        if (!guard) return;
        switch (T.Symbol) {
        case syEqual:
        case syLess:
        case syGreater:
        case syLessEqual:
        case syGreaterEqual:
        case syNotEqual:
        case syEqualEqual:
        case syNotLess:
        case syNotGreater:
        case syStarEqual:
        case syEqualStar:
            NextToken();
            // x = ANY|SOME|ALL (subquery)
            if (T.Symbol == syALL) {
                NextExpect(syLParen);
                NextToken();
                ParseQuery(Owner);
                ExpectNext(syRParen);
            } else {
                ParsePrimary(Owner);
            }
            continue;
        case syIS:
            NextToken();
            if (T.Symbol == syNOT) NextToken();
            if (T.Symbol == syNULL) {
                NextToken();
            } else if (T.Symbol == syDISTINCT) {
                NextExpect(syFROM);
                NextToken();
                ParseAdditive(Owner);
            } else {
                Error("Must be: NULL/DISTINCT FROM.");
                return;
            }
            continue;
        case syLIKE:
            NextToken();
            ParseAdditive(Owner);
            if (T.Symbol == syESCAPE) {
                NextToken();
                ParseAdditive(Owner);
            }
            continue;
        case syIN:
            if (!ParseParenQueryOrList(Owner)) return;
            continue;
        case syBETWEEN:
            NextToken();
            ParseAdditive(Owner);
            ExpectNext(syAND);
            ParseAdditive(Owner);
            continue;
        case syNOT: {
            // NOT belongs to a predicate only before IS, LIKE, IN or BETWEEN;
            // otherwise it stays for the caller ("DEFAULT 0 NOT NULL").
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol == syIS || T.Symbol == syLIKE || T.Symbol == syIN || T.Symbol == syBETWEEN) continue;
            ctx.RestoreState();
            return;
        }
        default:
            return;
        }
    }
}

bool TMSSQLParser::ParseParenQueryOrList(TDbObj* Owner)
{
    NextExpect(syLParen);
    if (T.Symbol != syLParen) return false;
    NextToken();
    if (T.Symbol == sySELECT || T.Symbol == syWITH)
        ParseQuery(Owner);
    else
        ParseExpressionList(Owner);
    ExpectNext(syRParen);
    return true;
}

void TMSSQLParser::ParsePrimary(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    switch (T.Symbol) {
    case syNOT:
        NextToken();
        ParseCondition(Owner);
        return;
    case syEXISTS:
    case syANY:
    case sySOME:
        ParseParenQueryOrList(Owner);
        return;
    default:
        ParseAdditive(Owner);
        return;
    }
}

void TMSSQLParser::ParseAdditive(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    ParseTerm(Owner);
    while (guard && (T.Symbol == syPlus || T.Symbol == syMinus || T.Symbol == syConcat)) {
        NextToken();
        ParseTerm(Owner);
    }
}

void TMSSQLParser::ParseTerm(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    ParseFactor(Owner);
    bool first = true;
    while (guard && (T.Symbol == syStar || T.Symbol == sySlash || T.Symbol == syPercent ||
                     T.Symbol == syAmpersand || T.Symbol == syBar || T.Symbol == syCaret)) {
        if (first && T.Symbol == syStar) {
            // "TOP 10 *": the star belongs to the select list when no factor follows it
            TParseContext ctx(this);
            NextToken();
            if (!IsFactorStart()) {
                ctx.RestoreState();
                return;
            }
        } else {
            NextToken();
        }
        first = false;
        ParseFactor(Owner);
    }
}

bool TMSSQLParser::IsFactorStart() const
{
    switch (T.Symbol) {
    case syIdent:
    case syFloat:
    case syString:
    case syInteger:
    case syLParen:
    case syMinus:
    case syPlus:
    case syDEFAULT:
    case syCOALESCE:
    case syNOT:
    case syNULL:
    case syUPDATE:
    case sySYSTEM_USER:
    case syLEFT:
    case syRIGHT:
    case syCONVERT:
    case syCASE:
    case syNULLIF:
    case syTilde:
    case syCURRENT_TIMESTAMP:
    case syCURRENT_USER:
    case sySESSION_USER:
    case syUSER:
    case syIDENTITY:
        return true;
    default:
        return false;
    }
}

bool TMSSQLParser::IsAssignOperator() const
{
    if (T.Symbol == syEqual) return true;
    if (ServerVersion >= st_MSSQL2008)
        return T.Symbol == syPlusAssign || T.Symbol == syMinusAssign || T.Symbol == syStarEqual ||
               T.Symbol == sySlashAssign || T.Symbol == syPercentAssign;
    return false;
}

void TMSSQLParser::ParseFactor(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    if (T.Symbol == syColon) NextToken();
    switch (T.Symbol) {
    case syFloat:
    case syString:
    case syInteger:
    case syDEFAULT:
    case syNULL:
    case syROWGUIDCOL:
    case syUSER:
    case sySYSTEM_USER:
    case sySESSION_USER:
    case syCURRENT_DATE:
    case syCURRENT_TIME:
    case syCURRENT_TIMESTAMP:
    case syCURRENT_USER:
    case syIDENTITYCOL:
        NextToken();
        break;
    case syLParen:
        NextToken();
        if (T.Symbol == sySELECT || T.Symbol == syWITH)
            ParseQuery(Owner);
        else
            ParseCondition(Owner);
        // a row of values: (a, b)
        while (T.Symbol == syComma) {
            NextToken();
            ParseCondition(Owner);
        }
        ExpectNext(syRParen);
        break;
    case syMinus:
    case syPlus:
    case syTilde:
        NextToken();
        ParseFactor(Owner);
        break;
    case syLBrace:
        NextToken();
        if (IsWord("FN")) NextToken();
        ParseFactor(Owner);
        ExpectNext(syRBrace);
        break;
    case syIdent:
    case syLBracket: {
        if (IsWord("CAST") || IsWord("TRY_CAST")) {
            NextExpect(syLParen);
            if (T.Symbol != syLParen) break;
            NextToken();
            ParseCondition(Owner);
            ExpectNext(syAS);
            ParseDataType();
            ExpectNext(syRParen);
            break;
        }
        if (IsWord("ROW_NUMBER") || IsWord("RANK") || IsWord("DENSE_RANK")) {
            NextToken();
            if (T.Symbol == syLParen) {
                NextExpect(syRParen);
                NextToken();
            }
            if (T.Symbol == syOVER) ParseOverClause(Owner);
            break;
        }
        if (IsWord("NEXT")) {
            TParseContext ctx(this);
            NextToken();
            if (IsWord("VALUE")) {
                NextToken();
                ExpectNext(syFOR);
                ReadObjectName(0, true);
                if (T.Symbol == syOVER) ParseOverClause(Owner);
                break;
            }
            ctx.RestoreState();
        }
        if (IsWord("TRY_CONVERT")) {
            ParseConvert(Owner);
            break;
        }
        ReadObjectName(11, true);
        if (T.Symbol == syLParen) {
            // a function call
            if (Owner) LinkDepend(Owner, MakeQualifiedName(SubNamePart, NamePart, true), {dboProcedure});
            NextToken();
            if (T.Symbol != syRParen) {
                if (T.Symbol == syDISTINCT || T.Symbol == syALL) NextToken();
                ParseExpressionList(Owner);
            }
            ExpectNext(syRParen);
            // aggregate WITHIN GROUP (ORDER BY ...) and window OVER (...)
            if (IsWord("WITHIN")) {
                NextToken();
                ExpectNext(syGROUP);
                ExpectNext(syLParen);
                if (T.Symbol == syORDER) ParseOrderBy(Owner);
                ExpectNext(syRParen);
            }
            if (T.Symbol == syOVER) ParseOverClause(Owner);
        }
        break;
    }
    case syCONVERT:
        ParseConvert(Owner);
        break;
    case syIDENTITY:
        NextExpect(syLParen);
        if (T.Symbol != syLParen) break;
        NextToken();
        ParseDataType();
        for (int i = 0; i < 2 && T.Symbol == syComma; ++i) {
            NextToken();
            ParseCondition(Owner);
        }
        ExpectNext(syRParen);
        break;
    case syCASE:
        NextToken();
        if (T.Symbol != syWHEN) ParseCondition(Owner);
        do {
            ExpectNext(syWHEN);
            ParseCondition(Owner);
            ExpectNext(syTHEN);
            ParseCondition(Owner);
        } while (T.Symbol == syWHEN && guard);
        if (T.Symbol == syELSE) {
            NextToken();
            ParseCondition(Owner);
        }
        ExpectNext(syEND);
        break;
    case syLEFT:
    case syRIGHT:
    case syNULLIF:
        NextExpect(syLParen);
        if (T.Symbol != syLParen) break;
        NextToken();
        ParseCondition(Owner);
        ExpectNext(syComma);
        ParseCondition(Owner);
        ExpectNext(syRParen);
        break;
    case syCOALESCE:
        NextExpect(syLParen);
        if (T.Symbol != syLParen) break;
        NextToken();
        ParseCondition(Owner);
        while (T.Symbol == syComma) {
            NextToken();
            ParseCondition(Owner);
        }
        ExpectNext(syRParen);
        break;
    case syCURRENT:
        NextExpect(syOF);
        NextToken();
        if (IsWord("GLOBAL")) NextToken();
        ParseFactor(Owner);
        break;
    case syUPDATE:
        NextToken();
        if (T.Symbol == syLParen) {
            NextToken();
            ParseCondition(Owner);
            ExpectNext(syRParen);
        }
        break;
    case syLess:
        // a template's placeholder for a value: the expression keeps it as written
        ReadPlaceholder();
        break;
    default:
        Error("Unknown/Invalid factor in expression (" + SymbolName(T.Symbol) + ")");
        NextToken();
        return;
    }
    // suffixes
    for (;;) {
        if (T.Symbol == syCOLLATE) {
            NextExpect(syIdent);
            NextToken();
        } else if (IsWord("AT")) {
            NextToken();
            ExpectWord("TIME");
            NextToken();
            ExpectWord("ZONE");
            NextToken();
            ParseCondition(Owner);
        } else if (T.Symbol == syScope) {
            // method call on a type value: x::Method(...)
            NextToken();
            ParseFactor(Owner);
        } else {
            break;
        }
    }
}

void TMSSQLParser::ParseConvert(TDbObj* Owner)
{
    // CONVERT (type, value [, style])
    NextExpect(syLParen);
    if (T.Symbol != syLParen) return;
    NextToken();
    ParseDataType();
    ExpectNext(syComma);
    ParseCondition(Owner);
    if (T.Symbol == syComma) {
        NextToken();
        ParseCondition(Owner);
    }
    ExpectNext(syRParen);
}

void TMSSQLParser::ParseOverClause(TDbObj* Owner)
{
    ExpectNext(syOVER);
    ExpectNext(syLParen);
    if (IsWord("PARTITION")) {
        NextExpect(syBY);
        NextToken();
        ParseExpressionList(Owner);
    }
    if (T.Symbol == syORDER) ParseOrderBy(Owner);
    // ROWS|RANGE BETWEEN ... AND ...
    while (!IsBatchEnd() && T.Symbol != syRParen && (T.Symbol == syIdent || T.Symbol == syBETWEEN ||
                                                     T.Symbol == syAND || T.Symbol == syCURRENT ||
                                                     T.Symbol == syInteger))
        NextToken();
    ExpectNext(syRParen);
}

void TMSSQLParser::ParseExpressionList(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    for (;;) {
        if (T.Symbol == syStar) {
            NextToken();
        } else {
            ParseCondition(Owner);
            if (IsAssignOperator()) {
                NextToken();
                ParseCondition(Owner);
            }
        }
        if (T.Symbol == syIdent || T.Symbol == syLBracket) {
            ReadName();
            if (T.Symbol == syColon) NextToken();
        } else if (T.Symbol == syString) {
            NextToken();
        } else if (T.Symbol == syAS) {
            NextToken();
            if (T.Symbol == syString)
                NextToken();
            else
                ReadName();
        }
        if (T.Symbol == syASC || T.Symbol == syDESC) NextToken();
        if (T.Symbol != syComma || !guard) break;
        NextToken();
    }
}

// ---------------------------------------------------------------------------
// Queries

void TMSSQLParser::ParseQuery(TDbObj* Owner) { ParseQueryExpression(Owner); }

void TMSSQLParser::ParseQueryExpression(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    for (;;) {
        if (T.Symbol == syLParen) {
            NextToken();
            ParseQueryExpression(Owner);
            ExpectNext(syRParen);
        } else {
            ParseQueryBlock(Owner);
        }
        if (!guard) return;
        if (T.Symbol == syUNION || T.Symbol == syEXCEPT || T.Symbol == syINTERSECT) {
            NextToken();
            if (T.Symbol == syALL) NextToken();
            continue;
        }
        break;
    }
    if (T.Symbol == syORDER) {
        ParseOrderBy(Owner);
        // OFFSET n ROWS FETCH NEXT n ROWS ONLY
        if (IsWord("OFFSET")) {
            NextToken();
            ParseCondition(Owner);
            if (T.Symbol == syIdent) NextToken();
            if (T.Symbol == syFETCH) {
                NextToken();
                if (T.Symbol == syIdent) NextToken();
                ParseCondition(Owner);
                while (T.Symbol == syIdent) NextToken();
            }
        }
    }
    if (T.Symbol == syCOMPUTE) ParseCompute(Owner);
    if (T.Symbol == syFOR) ParseForClause(Owner);
    if (T.Symbol == syOPTION) ParseQueryHints(Owner);
}

void TMSSQLParser::ParseQueryBlock(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    if (T.Symbol == syWITH) {
        NextToken();
        for (;;) {
            ReadObjectName(0, true);
            if (T.Symbol == syLParen) {
                NextToken();
                ParseExpressionList(Owner);
                ExpectNext(syRParen);
            }
            ExpectNext(syAS);
            ParseQueryExpression(Owner);
            if (T.Symbol != syComma || !guard) break;
            NextToken();
        }
        ParseQueryBlock(Owner);
        return;
    }
    ExpectNext(sySELECT);
    if (T.Symbol == syDISTINCT || T.Symbol == syALL) NextToken();
    if (T.Symbol == syTOP) {
        NextToken();
        ParseCondition(Owner);
        if (T.Symbol == syPERCENT) NextToken();
        if (T.Symbol == syWITH) {
            NextToken();
            ExpectWord("TIES");
            NextToken();
        }
    }
    ParseExpressionList(Owner);
    if (T.Symbol == syINTO) {
        NextToken();
        ReadObjectName(0, true);
    }
    if (T.Symbol == syFROM) ParseFromClause(Owner);
    if (T.Symbol == syWHERE) {
        NextToken();
        ParseCondition(Owner);
    }
    if (T.Symbol == syGROUP) {
        NextExpect(syBY);
        NextToken();
        ParseExpressionList(Owner);
        if (T.Symbol == syWITH) {
            NextToken();
            if (IsWord("CUBE") || IsWord("ROLLUP"))
                NextToken();
            else
                Error("Must be: CUBE / ROLLUP");
        }
    }
    if (T.Symbol == syHAVING) {
        NextToken();
        ParseCondition(Owner);
    }
}

void TMSSQLParser::ParseFromClause(TDbObj* Owner)
{
    if (T.Symbol == syFROM) NextToken();
    TDepthGuard guard(*this);
    for (;;) {
        if (!guard) return;
        ParseTableSource(Owner);
        if (T.Symbol != syComma) break;
        NextToken();
    }
}

void TMSSQLParser::ParseAlias()
{
    if (T.Symbol == syAS) {
        NextToken();
        Expect(syIdent);
        if (T.Symbol == syIdent || T.Symbol == syString) NextToken();
        return;
    }
    if (T.Symbol == syIdent) {
        NextToken();
        if (T.Symbol == syLParen) {
            NextToken();
            while (T.Symbol == syIdent) {
                ReadObjectName(11, true);
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
        }
    }
}

void TMSSQLParser::ParseTableSource(TDbObj* Owner)
{
    TDepthGuard guard(*this);
    if (!guard) return;
    if (T.Symbol == syScope) NextToken();
    switch (T.Symbol) {
    case syLParen:
        NextToken();
        if (T.Symbol == sySELECT || T.Symbol == syWITH)
            ParseQuery(Owner);
        else if (T.Symbol == syVALUES)
            ParseRowValues(Owner);
        else
            ParseTableSource(Owner);
        ExpectNext(syRParen);
        if (T.Symbol == syAS) NextToken();
        if (T.Symbol == syIdent) NextToken();
        if (T.Symbol == syLParen) {
            NextToken();
            ParseExpressionList(Owner);
            ExpectNext(syRParen);
        }
        break;
    case syIdent:
        ReadObjectName(0, true);
        if (Owner) LinkDepend(Owner, MakeQualifiedName(NamePart, SchemaPart, true), {dboTable, dboView, dboProcedure});
        if (T.Symbol == syLParen) {
            NextToken();
            if (!ParseTableHints(Owner) && T.Symbol != syRParen) ParseExpressionList(Owner);
            ExpectNext(syRParen);
        }
        ParseAlias();
        if (T.Symbol == syWITH) {
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol == syLParen) {
                NextToken();
                ParseTableHints(Owner);
                ExpectNext(syRParen);
            } else {
                ctx.RestoreState();
            }
        }
        break;
    case syOPENDATASOURCE:
    case syOPENQUERY:
    case syOPENROWSET:
    case syOPENXML: {
        const bool xml = T.Symbol == syOPENXML;
        NextExpect(syLParen);
        if (T.Symbol != syLParen) break;
        NextToken();
        for (;;) {
            if (T.Symbol == syBULK) NextToken();
            ParseCondition(Owner);
            if (T.Symbol != syComma && T.Symbol != sySemicolon) break;
            NextToken();
        }
        ExpectNext(syRParen);
        if (xml && T.Symbol == syWITH) {
            NextToken();
            ExpectNext(syLParen);
            while (T.Symbol == syIdent) {
                NextToken();
                ParseDataType();
                if (T.Symbol == syString) NextToken();
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
        } else if (T.Symbol == syDot) {
            NextToken();
            ReadObjectName(0, true);
        }
        ParseAlias();
        break;
    }
    case syCONTAINSTABLE:
    case syFREETEXTTABLE:
        NextExpect(syLParen);
        if (T.Symbol != syLParen) break;
        NextToken();
        for (;;) {
            if (IsWord("LANGUAGE")) NextToken();
            if (T.Symbol == syStar)
                NextToken();
            else
                ParseCondition(Owner);
            if (T.Symbol != syComma) break;
            NextToken();
        }
        ExpectNext(syRParen);
        ParseAlias();
        break;
    default:
        Error("Unknown <table-source> in FROM-clause");
        NextToken();
        return;
    }
    // joins
    while (guard) {
        const std::uint8_t s = T.Symbol;
        if (s != syINNER && s != syOUTER && s != syLEFT && s != syRIGHT && s != syJOIN && s != syFULL &&
            s != syCROSS)
            break;
        if (s == syINNER || s == syLEFT || s == syRIGHT || s == syFULL || s == syCROSS) NextToken();
        if (T.Symbol == syINNER || T.Symbol == syOUTER || T.Symbol == syCROSS) NextToken();
        // join hints: LOOP, HASH, MERGE, REMOTE
        if (IsWord("LOOP") || IsWord("HASH") || IsWord("MERGE") || IsWord("REMOTE")) NextToken();
        if (T.Symbol == syJOIN || IsWord("APPLY")) {
            NextToken();
            ParseTableSource(Owner);
            if (T.Symbol == syON) {
                NextToken();
                ParseCondition(Owner);
            }
        } else if (T.Symbol == s) {
            break;
        }
    }
    if (IsWord("PIVOT") || IsWord("UNPIVOT")) {
        NextExpect(syLParen);
        if (T.Symbol != syLParen) return;
        NextToken();
        ParseCondition(Owner);
        ExpectNext(syFOR);
        ReadObjectName(11, true);
        ExpectNext(syIN);
        ExpectNext(syLParen);
        while (T.Symbol == syIdent) {
            NextToken();
            if (T.Symbol != syComma) break;
            NextToken();
        }
        ExpectNext(syRParen);
        ExpectNext(syRParen);
        ParseAlias();
    }
}

bool TMSSQLParser::ParseTableHints(TDbObj* Owner)
{
    static const char* const words[] = {"NOEXPAND",   "FASTFIRSTROW",    "NOLOCK",         "NOWAIT",
                                        "PAGLOCK",    "READCOMMITTED",   "READCOMMITTEDLOCK", "READPAST",
                                        "READUNCOMMITTED", "REPEATABLEREAD", "ROWLOCK",     "SERIALIZABLE",
                                        "TABLOCK",    "TABLOCKX",        "UPDLOCK",        "XLOCK",
                                        "FORCESEEK",  "FORCESCAN",       "SNAPSHOT"};
    bool any = false;
    for (;;) {
        bool hint = false;
        if (T.Symbol == syINDEX) {
            hint = true;
            NextToken();
            if (T.Symbol == syEqual) {
                NextToken();
                ParseCondition(Owner);
            } else {
                ExpectNext(syLParen);
                while (IsFactorStart()) {
                    ParseCondition(Owner);
                    if (T.Symbol != syComma) break;
                    NextToken();
                }
                ExpectNext(syRParen);
            }
        } else if (T.Symbol == syHOLDLOCK) {
            hint = true;
            NextToken();
        } else if (T.Symbol == syIdent) {
            for (const char* w : words)
                if (IsWord(w)) {
                    hint = true;
                    NextToken();
                    break;
                }
        }
        if (!hint) break;
        any = true;
        if (T.Symbol == syComma) NextToken();
    }
    return any;
}

void TMSSQLParser::ParseRowValues(TDbObj* Owner)
{
    Expect(syVALUES);
    do {
        NextExpect(syLParen);
        if (T.Symbol != syLParen) return;
        NextToken();
        ParseExpressionList(Owner);
        ExpectNext(syRParen);
    } while (T.Symbol == syComma);
}

void TMSSQLParser::ParseOrderBy(TDbObj* Owner)
{
    NextExpect(syBY);
    NextToken();
    ParseExpressionList(Owner);
}

void TMSSQLParser::ParseCompute(TDbObj* Owner)
{
    while (T.Symbol == syCOMPUTE) {
        NextToken();
        for (;;) {
            if (!(IsWord("AVG") || IsWord("COUNT") || IsWord("MIN") || IsWord("MAX") || IsWord("SUM")))
                Error("Unknown aggregate function in COMPUTE-clause");
            NextExpect(syLParen);
            if (T.Symbol != syLParen) return;
            NextToken();
            ParseCondition(Owner);
            ExpectNext(syRParen);
            if (T.Symbol != syComma) break;
            NextToken();
        }
        if (T.Symbol == syBY) {
            NextToken();
            for (;;) {
                ParseCondition(Owner);
                if (T.Symbol != syComma) break;
                NextToken();
            }
        }
    }
}

void TMSSQLParser::ParseForClause(TDbObj* Owner)
{
    (void)Owner;
    NextToken();  // FOR
    auto optionalName = [&]() {
        if (T.Symbol == syLParen) {
            NextExpect(syString);
            NextToken();
            ExpectNext(syRParen);
        }
    };
    auto directives = [&]() {
        while (T.Symbol == syComma) {
            NextToken();
            if (IsWord("BINARY")) {
                NextToken();
                ExpectWord("BASE64");
                NextToken();
            } else if (IsWord("TYPE")) {
                NextToken();
            } else if (IsWord("ROOT")) {
                NextToken();
                optionalName();
            } else if (IsWord("ELEMENTS")) {
                NextToken();
                if (IsWord("XSINIL") || IsWord("ABSENT")) NextToken();
            } else if (IsWord("XMLDATA") || IsWord("XMLSCHEMA")) {
                NextToken();
                optionalName();
            } else if (IsWord("INCLUDE_NULL_VALUES") || IsWord("WITHOUT_ARRAY_WRAPPER")) {
                NextToken();
            } else {
                Error("Must be: BINARY BASE54 / TYPE / ROOT [ ('RootName') ]");
                NextToken();
                return;
            }
        }
    };
    if (T.Symbol == syBROWSE) {
        NextToken();
    } else if (IsWord("XML") || IsWord("JSON")) {
        NextToken();
        if (IsWord("PATH") || IsWord("RAW")) {
            NextToken();
            optionalName();
            directives();
        } else if (IsWord("AUTO") || IsWord("EXPLICIT")) {
            NextToken();
            directives();
        } else {
            Error("Must be: RAW / AUTO / EXPLICIT / PATH");
            NextToken();
        }
    } else {
        Error("Must be: BROWSE / XML");
        NextToken();
    }
}

void TMSSQLParser::ParseQueryHints(TDbObj* Owner)
{
    NextExpect(syLParen);
    if (T.Symbol != syLParen) return;
    NextToken();
    for (;;) {
        if (IsWord("HASH") || IsWord("CONCAT") || IsWord("MERGE") || IsWord("LOOP") || IsWord("FORCE") ||
            IsWord("ROBUST") || IsWord("KEEP") || IsWord("KEEPFIXED") || IsWord("EXPAND") || T.Symbol == syORDER) {
            NextToken();
            NextToken();
        } else if (IsWord("MAXRECURSION")) {
            NextExpect(syInteger);
            NextToken();
        } else if (T.Symbol == syUSE) {
            NextExpect(syPLAN);
            NextExpect(syString);
            NextToken();
        } else if (IsWord("FAST") || IsWord("MAXDOP")) {
            NextToken();
            ParseCondition(Owner);
        } else if (IsWord("RECOMPILE")) {
            NextToken();
        } else {
            Error("Unknown <query_hint>");
            NextToken();
            NextToken();
            break;
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    ExpectNext(syRParen);
}

}  // namespace qvr
