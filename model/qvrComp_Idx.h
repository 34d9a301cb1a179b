// Indexes.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TIdxData : public TDbObj {
public:
    explicit TIdxData(TObjs* AObjs = nullptr);
    ~TIdxData() override;
    const char* ClassName() const override { return "TIdxData"; }
    std::string GetKey() const override;

    bool Unique = false;
    std::string TableName;
    TNamedList<TFldData> Columns;
    bool Active = true;
    bool Clustered = false;
    std::string FileGroup;
    bool PrimaryXml = false;
    bool IsXml = false;
    TNamedList<TFldData> IncludedColumns;
    std::string XmlUsing;
    std::string Filter;
    int FillFactor = 0;
    bool FullText = false;
    std::string FullTextKeyIndex;
    std::string FullTextCatalog;
    std::string FullTextFileGroup;
    bool Spatial = false;
};

}  // namespace qvr
