// KOSResourceFactoryImpl: the core service that opens resource packages, keeps the registry of
// resource-property factories and is itself the property factory of string tables. It holds the
// core's two string tables, the ones placeholder expansion consults.
//
// One object with three interfaces sharing one atomic count; QueryInterface answers
// KOSInterface with the first. The registry holds a reference on every factory registered in it
// except on this object itself (registered for STRINGTABLE at construction), so that the
// registry never keeps its own owner alive.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KOSRef.h"
#include "kos/KOSResource.h"
#include "kos/KOSRoot.h"
#include "kos/KOSStringTable.h"
#include "kpl/critsec.h"

class KOSResourceFactoryImpl final : public KOSResourceFactory,
                                     public KOSResourcePropertyManager,
                                     public KOSResourcePropertyFactory {
public:
    // The package names of the core's own tables.
    static constexpr char16_t kOemPackage[] = u"kos_oem.krf";
    static constexpr char16_t kCommonPackage[] = u"kos_common.krf";

    // Null when it cannot be allocated.
    static KOSResourceFactoryImpl* Create();

    // The root through which opened packages reach the system object (file system, locale), the
    // XML factory and the stream factory. Not counted: the root holds this factory. The core
    // sets it once the root exists and clears it before it lets the root go.
    void SetRoot(KOSRoot* root);
    // Each replaces the held table (releasing the previous one) and makes it the OEM (common)
    // table of placeholder expansion; null empties it. Always true.
    bool SetOemStringTable(KOSStringTable* table);
    bool SetCommonStringTable(KOSStringTable* table);
    // The core's start-up step: opens kos_oem.krf and then kos_common.krf with their
    // "resource.xml" and sets the STRINGTABLE property of each as the OEM and the common table.
    // A missing package or table leaves its table empty, without a message.
    void LoadCoreStringTables();

    // KOSInterface (all three interfaces)
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSResourceFactory
    bool OpenResource(const char16_t* name, const char16_t* documentName, KOSResource** out) override;
    // KOSResourcePropertyManager
    bool RegisterPropertyFactory(const char16_t* kind, KOSResourcePropertyFactory* factory) override;
    bool UnregisterPropertyFactory(const char16_t* kind) override;
    // KOSResourcePropertyFactory: the string table of the resource.
    bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) override;

    // The properties of a resource being opened: every registered kind in ascending order of
    // kind name, asked under the registry lock; kinds whose factory answers false are left out.
    std::vector<std::pair<std::u16string, KOSRef<KOSResourceProperty>>> CreateProperties(KOSResource* resource);

private:
    KOSResourceFactoryImpl();
    ~KOSResourceFactoryImpl();
    KOSStringTable* LoadCoreTable(const char16_t* package);
    // Drops a registry entry, releasing the factory unless it is this object.
    void Forget(KOSResourcePropertyFactory* factory);

    int32_t m_refCount = 1;
    KOSRef<KOSStringTable> m_oemTable;
    KOSRef<KOSStringTable> m_commonTable;
    kpl::CriticalSection m_registryLock; // the owning thread may enter it again
    std::map<std::u16string, KOSResourcePropertyFactory*> m_registry;
    KOSRoot* m_root = nullptr;
};
