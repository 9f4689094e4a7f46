// The graphics factory and graphics manager object, which is also the resource property factory
// of IMAGETABLE resources.
#pragma once

#include "KGSCommon.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSResource.h"
#include "kos/KOSThread.h"

class KGSGraphicsFactoryImpl final : public KGSGraphicsFactory,
                                     public KOSResourcePropertyFactory,
                                     public KGSGraphicsManager {
public:
    KGSGraphicsFactoryImpl();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KGSGraphicsFactory
    bool CreateImageGraphics(KGSImage* image, KGSGraphics** out) override;
    bool CreateGraphics(KGS_GRAPHICS_TARGET* target, KGSGraphics** out) override;
    bool CreateBitmapGraphics(uint32_t width, uint32_t height, KGSGraphics** out) override;
    bool CreateOffScreenGraphics(uint32_t width, uint32_t height, KGSOffScreenGraphics** out) override;
    bool CreateGraphicsEx(KGS_GRAPHICS_TARGET* target, KGSGraphics** out) override;
    bool CreatePrinterGraphics(KGSPrinterGraphics** out) override;
    bool CreateMetafileGraphics(KGSGraphics** out) override;
    bool CreateGroupGraphics(uint32_t width, uint32_t height, KGSGraphics** out) override;
    bool LoadImage(KOSIO* stream, const char16_t* mimeType, KGSImage** out) override;
    bool CreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels, KGSBitmapImage** out) override;
    bool CreateVectorImage(kpl::HENHMETAFILE* metafile, KGSVectorImage** out) override;
    bool GetSharedImage(const char16_t* name, KGSImage** out) override;
    bool CreateRichText(const char16_t* text, const char16_t* face, float pointSize, uint32_t colour, uint32_t style,
                        uint32_t alignment, KOSString** out) override;

    // KOSResourcePropertyFactory: the image table of an IMAGETABLE resource.
    bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) override;

    // KGSGraphicsManager
    bool GetPrinterSettings(KGS_PRINTER_SETTINGS* out) override;
    bool SetPrinterSettings(KGS_PRINTER_SETTINGS* settings) override;
    float GetScreenScale() override;

    // Opens "kos_oem.krf" and "kos_common.krf" (their resource.xml) for GetSharedImage; a
    // package that cannot be opened stays closed.
    void LoadSharedPackages();
    // Closes both packages (before the platform's drawing state goes away).
    void ReleaseSharedPackages();

private:
    ~KGSGraphicsFactoryImpl() override;

    int32_t m_refCount = 1;
    KDKPtr<KOSResource> m_oemPackage;
    KDKPtr<KOSResource> m_commonPackage;
    KDKPtr<KOSThreadSync> m_lock;
    KGS_PRINTER_SETTINGS m_printer{};
};
