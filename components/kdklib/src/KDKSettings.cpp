#include "kdk/KDKSettings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kdk/KDKCore.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

namespace {

// The value `name` as data; null when it is missing or not a block of bytes.
KDKPtr<KOSData> ReadData(KOSRegistry* registry, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    if (!registry->GetValue(name, &value) || !value.IsValid()) return {};
    KDKPtr<KOSData> data;
    value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data));
    return data;
}

} // namespace

bool KDKGetSettingText(KOSRegistry* registry, const char16_t* name, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (registry == nullptr || name == nullptr || !KDKObjectFactory.IsValid()) return false;
    const KDKPtr<KOSData> data = ReadData(registry, name);
    if (!data.IsValid() || data->GetBuffer() == nullptr) return false;
    // Copied unit by unit: the block need not be aligned for char16_t.
    std::u16string text(data->GetSize() / 2, u'\0');
    std::memcpy(text.data(), data->GetBuffer(), text.size() * sizeof(char16_t));
    text.resize(std::min(text.find(u'\0'), text.size()));
    if (text.empty()) return false;
    return KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
}

KDKPtr<KOSRegistry> KDKOpenSettings(uint32_t kind, uint32_t section, const char16_t* subKey)
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(kind, &registry) || !registry.IsValid()) return {};
    if (registry->Open(section, subKey) || registry->Create(section, subKey)) return registry;
    return {};
}

bool KDKWriteSettingBytes(KOSRegistry* registry, const char16_t* name, const void* bytes, uint32_t size)
{
    if (registry == nullptr || name == nullptr || !KDKObjectFactory.IsValid()) return false;
    KDKPtr<KOSData> data;
    if (!KDKObjectFactory->CreateData(bytes, size, false, &data) || !data.IsValid()) return false;
    registry->SetValue(name, data.Get());
    // The store answers nothing about the write: what it holds now tells whether it happened.
    KDKPtr<KOSData> stored = ReadData(registry, name);
    return stored.IsValid() && stored->GetSize() == size &&
           (size == 0 || std::memcmp(stored->GetBuffer(), bytes, size) == 0);
}

bool KDKReadSettingBytes(KOSRegistry* registry, const char16_t* name, void* out, uint32_t size)
{
    if (registry == nullptr || name == nullptr) return false;
    KDKPtr<KOSData> data = ReadData(registry, name);
    if (!data.IsValid() || data->GetSize() < size) return false;
    if (size != 0) std::memcpy(out, data->GetBuffer(), size);
    return true;
}
