// Building model objects in tests.
#pragma once

#include <memory>
#include <string>

#include "model/qvrDBStructure.h"

namespace qvr::test {

// Creates a T named schema.name in Objs and lists it; nullptr when the
// container refused it.
template <class T>
T* AddObj(TObjs* Objs, const std::string& Schema, const std::string& Name)
{
    auto obj = std::make_unique<T>(Objs);
    obj->SetSchema(Schema);
    obj->SetName(Name);
    return static_cast<T*>(Objs->AddObject(std::move(obj)));
}

}  // namespace qvr::test
