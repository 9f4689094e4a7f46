// The graphics module object: registers the graphics factory, the graphics manager and the image
// manager, the IMAGETABLE property factory and the image types the module reads and writes.
#pragma once

#include <string>
#include <vector>

#include "KGSFactoryFaces.h"
#include "kdk/KDKModuleObject.h"

class KGSImageManagerImpl;

KOS_DEFINE_ID(IID_KGSImageManagerService, "{C03A736B-3849-4820-8F6F-5E850B442133}");
// Required by the module besides the SDK's ids; no module provides it.
KOS_DEFINE_ID(KGS_EXTRA_REQUIRED_ID, "{2F7FFA81-32DB-4399-A27D-46BBFFF68F8B}");

// One image type handled by a platform codec.
struct KOS_IMAGE_TYPE_INFO {
    std::u16string mimeType;
    std::u16string description;
    std::u16string extensions; // comma-separated, without dots
    uint32_t imageFlags;       // given to every image read through the type
};

class KOSModuleCommonImpl : public KDKModuleObject {
public:
    explicit KOSModuleCommonImpl(KOSRoot* root);

    bool Start() override { return true; }
    bool Stop() override { return true; }

    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // Registers the module's own types (PNG) and lists the platform codec types in `out`.
    virtual bool RegisterImageTypes(std::vector<KOS_IMAGE_TYPE_INFO>& out);
    virtual bool UnregisterImageTypes();

protected:
    ~KOSModuleCommonImpl() override;

private:
    void FailureCleanup();

    KGSFactoryFaces m_factory;
    KGSImageManagerImpl* m_imageManager = nullptr;
    // The services this object registered (a refused one may be another provider's).
    bool m_factoryRegistered = false, m_managerRegistered = false, m_imagesRegistered = false;
    std::vector<KDKPtr<KOSInterface>> m_serializers;
};

class KOSModuleImpl final : public KOSModuleCommonImpl {
public:
    explicit KOSModuleImpl(KOSRoot* root) : KOSModuleCommonImpl(root) {}
    bool Initialize() override;
    bool Uninitialize() override;

private:
    ~KOSModuleImpl() override = default;
};
