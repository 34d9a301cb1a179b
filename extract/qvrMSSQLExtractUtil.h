// Field readers shared by the extraction steps: a NULL value reads as "",
// 0 and False.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/qvrDBEngine.h"
#include "framework/qvrClasses.h"

namespace qvr::extract_detail {

inline std::string Str(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsString(); }
inline std::int64_t Int(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsInteger(); }
inline int Int32(const TQVRQuery& Q, std::string_view Field) { return static_cast<int>(Int(Q, Field)); }
inline bool Bool(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).AsBoolean(); }
// A Unicode string literal: a name outside the database's code page
// reaches the server unchanged.
inline std::string NSQLString(std::string_view Text) { return "N" + SQLString(Text); }
inline bool IsNull(const TQVRQuery& Q, std::string_view Field) { return Q.FieldByName(Field).IsNull(); }

}  // namespace qvr::extract_detail
