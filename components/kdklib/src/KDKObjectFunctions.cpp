#include "kdk/KDKObjectFunctions.h"

#include "KDKServiceUtil.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kos/KOSCollections.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"

namespace {

constexpr uint32_t kDeviceStyleOffered = 0x1;
constexpr uint32_t kClassStyleFlagged = 0x8;
constexpr uint32_t kChildrenOfCombinedDevice = 1;

template <class T>
KDKPtr<T> Ask(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> answer;
    object->QueryInterface(&id, reinterpret_cast<void**>(&answer));
    return answer;
}

// Hands the reference held by `p` over to the caller through `out`.
template <class T>
void HandOut(KDKPtr<T>& p, KOSObject** out)
{
    *out = p.Get();
    if (*out != nullptr) (*out)->AddRef();
    p.Release();
}

// The deep copy of an element or value that is an object, else the element itself, shared.
// False when an object cannot be copied.
bool CopyElement(KOSInterface* element, KDKPtr<KOSInterface>& copy)
{
    copy = element;
    if (element == nullptr) return true;
    KDKPtr<KOSObject> object = Ask<KOSObject>(element, IID_KOSObject);
    if (!object.IsValid()) return true;
    KOSObject* made = nullptr;
    if (!KDKCloneCollection(object.Get(), &made)) return false;
    copy.Attach(made);
    return true;
}

// Visits every element of `source`'s enumeration, in order, until `visit` answers false.
template <class Visit>
bool ForEach(KOSCollection* source, Visit visit)
{
    KDKPtr<KOSEnumeration> items;
    if (!source->GetEnumeration(&items) || !items.IsValid()) return false;
    while (items->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!items->GetNextElement(&element) || !visit(element)) return false;
    }
    return true;
}

bool CopyArray(KOSArray* source, KOSObject** out)
{
    KDKPtr<KOSArray> copy;
    if (!KDKObjectFactory->CreateArray(&copy) || !copy.IsValid()) return false;
    bool made = ForEach(source, [&](KOSInterface* element) {
        KDKPtr<KOSInterface> item;
        if (!CopyElement(element, item)) return false;
        copy->Add(item.Get());
        return true;
    });
    if (made) HandOut(copy, out);
    return made;
}

bool CopyList(KOSList* source, KOSObject** out)
{
    KDKPtr<KOSList> copy;
    if (!KDKObjectFactory->CreateList(&copy) || !copy.IsValid()) return false;
    bool made = ForEach(source, [&](KOSInterface* element) {
        KDKPtr<KOSInterface> item;
        if (!CopyElement(element, item)) return false;
        copy->AddTail(item.Get());
        return true;
    });
    if (made) HandOut(copy, out);
    return made;
}

bool CopyMap(KOSMap* source, KOSObject** out)
{
    KDKPtr<KOSMap> copy;
    if (!KDKObjectFactory->CreateMap(&copy) || !copy.IsValid()) return false;
    bool made = ForEach(source, [&](KOSInterface* element) {
        KDKPtr<KOSObject> key = element != nullptr ? Ask<KOSObject>(element, IID_KOSObject) : KDKPtr<KOSObject>();
        KOSInterface* value = nullptr;
        if (!key.IsValid() || !source->Lookup(key.Get(), &value)) return false;
        KDKPtr<KOSInterface> item;
        if (!CopyElement(value, item)) return false;
        copy->SetAt(key.Get(), item.Get());
        return true;
    });
    if (made) HandOut(copy, out);
    return made;
}

bool CopyMetadata(KOSMetadata* source, KOSObject** out)
{
    KDKPtr<KOSMetadata> copy;
    if (!KDKObjectFactory->CreateMetadata(&copy) || !copy.IsValid()) return false;
    bool made = ForEach(source, [&](KOSInterface* element) {
        KDKPtr<KOSString> name = element != nullptr ? Ask<KOSString>(element, IID_KOSString) : KDKPtr<KOSString>();
        if (!name.IsValid()) return false;
        KDKPtr<KOSObject> value;
        source->GetValue(name->GetBuffer(), &value);
        copy->SetValue(name->GetBuffer(), value.Get());
        return true;
    });
    if (made) HandOut(copy, out);
    return made;
}

} // namespace

void KDKCloneObject(KOSObject* object, KDKPtr<KOSObject>& out)
{
    out.Release();
    if (object != nullptr) object->Clone(&out);
}

bool KDKCloneCollection(KOSObject* object, KOSObject** out)
{
    *out = nullptr;
    if (object == nullptr) return false;
    if (auto array = Ask<KOSArray>(object, IID_KOSArray); array.IsValid())
        return KDKObjectFactory.IsValid() && CopyArray(array.Get(), out);
    if (auto list = Ask<KOSList>(object, IID_KOSList); list.IsValid())
        return KDKObjectFactory.IsValid() && CopyList(list.Get(), out);
    if (auto map = Ask<KOSMap>(object, IID_KOSMap); map.IsValid())
        return KDKObjectFactory.IsValid() && CopyMap(map.Get(), out);
    if (auto metadata = Ask<KOSMetadata>(object, IID_KOSMetadata); metadata.IsValid())
        return KDKObjectFactory.IsValid() && CopyMetadata(metadata.Get(), out);
    return object->Clone(out) && *out != nullptr;
}

bool KDKObjectPassesFilter(KCSDevice* device, bool requireConnected)
{
    if (device == nullptr) return false;
    if (requireConnected && !device->IsConnected()) return false;
    if ((device->GetStyle() & kDeviceStyleOffered) == 0) return false;
    return device->GetRelationship() == 0;
}

bool KDKObjectTreeHasFlag(KCSDevice* device)
{
    if (device == nullptr) return false;
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid() &&
        (deviceClass->GetStyle() & kClassStyleFlagged) != 0)
        return true;
    KDKPtr<KOSArray> children;
    if (!device->GetChildren(&children, kChildrenOfCombinedDevice) || !children.IsValid()) return false;
    for (uint32_t i = 0, count = children->GetCount(); i < count; ++i) {
        KOSInterface* child = nullptr;
        // The children array holds device objects only.
        if (children->GetAt(i, &child) && KDKObjectTreeHasFlag(static_cast<KCSDevice*>(child))) return true;
    }
    return false;
}

bool KDKIsInteractiveDevice(KCSDevice* device, bool skipFlagged)
{
    if (device == nullptr) return false;
    KDKPtr<KISManager> interactive;
    interactive.Attach(KDKGetServiceAs<KISManager>(KDKRoot.Get(), IID_KISManager));
    KDKPtr<KCSDevice> driving;
    if (!interactive.IsValid() || !interactive->GetDevice(&driving) || !driving.IsValid()) return false;
    if (driving->GetUniqueID() != device->GetUniqueID()) return false;
    return !(skipFlagged && KDKObjectTreeHasFlag(device));
}
