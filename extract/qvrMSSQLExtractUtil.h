// Field readers shared by the extraction steps: a NULL value reads as "",
// 0 and False.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/qvrDBEngine.h"

namespace qvr::extract_detail {

inline std::string Str(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsString(); }
inline std::int64_t Int(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsInteger(); }
inline int Int32(const TQVRQuery& Q, std::string_view Field) { return static_cast<int>(Int(Q, Field)); }
inline bool Bool(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsBoolean(); }
inline bool IsNull(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).IsNull(); }

}  // namespace qvr::extract_detail
