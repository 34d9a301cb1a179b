// The database extractor: sequences (SQL Server 2012 and later).
#include "access/qvrDBEngine.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "extract/qvrMSSQLExtractUtil.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrDBStructure.h"

namespace qvr {

using namespace extract_detail;

void TMSSQLDBExtract::ExtractSequences()
{
    // Sequences came with SQL Server 2012 and have only a catalog view.
    if (UsesSysObjects() || GetServerVersion() < st_MSSQL2012)
        return;
    TObjs* objs = GetObjs();
    DoLogNextLine("Extracting sequences...");
    static const TQueryLine kSequences[] = {
        {"select q.object_id, q.name, s.name as sch_name, t.name as type_name, q.precision, q.scale,"},
        {"cast(q.start_value as nvarchar(40)) start_value, cast(q.increment as nvarchar(40)) increment,"},
        {"cast(q.minimum_value as nvarchar(40)) minimum_value, cast(q.maximum_value as nvarchar(40)) maximum_value,"},
        {"cast(q.is_cycling as integer) is_cycling, cast(q.is_cached as integer) is_cached, q.cache_size,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,"},
        {" 'SEQUENCE', q.name, null, null)) as description"},
        {"from sys.sequences q"},
        {"join sys.schemas s on s.schema_id = q.schema_id"},
        {"left join sys.types t on t.user_type_id = q.user_type_id"},
        {"order by s.name, q.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSequences}, [&](TQVRQuery& q) {
        auto g = std::make_unique<TGnrData>(objs);
        g->ObjectId = Int(q, "OBJECT_ID");
        g->SetName(Str(q, "NAME"));
        g->SetSchema(Str(q, "SCH_NAME"));
        SetTypeFromName(g->DataType.get(), Str(q, "TYPE_NAME"), 0, Int32(q, "PRECISION"), Int32(q, "SCALE"), true);
        g->StartWith = Str(q, "START_VALUE");
        g->IncrementBy = Str(q, "INCREMENT");
        // The catalog always holds both bounds; those of the type itself are
        // what a script says by leaving them out.
        g->MinValue = Str(q, "MINIMUM_VALUE");
        g->NoMinValue = false;
        g->SetMaxValue(Str(q, "MAXIMUM_VALUE"));
        g->NoMaxValue = g->MaxValue.empty();
        g->Cycle = Int(q, "IS_CYCLING") != 0;
        if (Int(q, "IS_CACHED") == 0)
            g->SetNoCache(true);
        else if (!IsNull(q, "CACHE_SIZE"))
            g->SetCache(Str(q, "CACHE_SIZE"));
        g->SetDescription(Str(q, "DESCRIPTION"));
        LogObject(g->Name);
        AddExtractedObject(std::move(g));
    });
}

}  // namespace qvr
