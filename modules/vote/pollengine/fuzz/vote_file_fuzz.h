// What the vote module's file formats read from outside: each fuzz input is written to a file
// in the small gradebook's folder and handed to a serializer of the model.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "KVMSerializerManagerImpl.h"
#include "KVMSmallGradebook.h"
#include "kvm/KVMSerializer.h"

inline KVMSmallGradebook* g_gradebook = nullptr;

inline std::string FuzzFolder() { return std::getenv("TMPDIR"); }

inline void FuzzWrite(const std::string& name, const void* data, size_t size)
{
    std::ofstream(FuzzFolder() + "/" + name, std::ios::binary).write(static_cast<const char*>(data), size);
}

inline KDKPtr<KVMSerializer> FuzzSerializer(const char16_t* type)
{
    KDKPtr<KVMSerializer> found;
    if (KVMSerializers == nullptr || !KVMSerializers->GetSerializer(type, &found)) abort();
    return found;
}

inline std::u16string FuzzPath(const std::string& name) { return kpl::FromUtf8(FuzzFolder() + "/" + name); }
