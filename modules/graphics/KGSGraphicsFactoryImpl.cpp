#include "KGSGraphicsFactoryImpl.h"

#include <algorithm>
#include <new>
#include <utility>

#include "KGSFactoryFaces.h"
#include "kpl/clipboard.h"
#include "kpl/print.h"
#include "context/KGSGraphicsImpl.h"
#include "context/KGSMetafileGraphicsImpl.h"
#include "context/KGSGroupGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "krtf/RtfWriter.h"
#include "images/KGSImageCommon.h"
#include "images/KGSImageSerializers.h"
#include "images/KGSImageTableImpl.h"
#include "images/KGSVectorImageImpl.h"

namespace {

// A new context handed out through its primary KGSGraphics face; false when none was made.
bool Hand(KGSGraphicsImpl* made, KGSGraphics** out)
{
    *out = made != nullptr ? static_cast<KGSPrinterGraphics*>(made) : nullptr;
    return made != nullptr;
}

// The printer settings' blocks are global memory blocks.
kpl::HGLOBAL Block(void* block) { return static_cast<kpl::HGLOBAL>(block); }

} // namespace

KGSGraphicsFactoryImpl::KGSGraphicsFactoryImpl()
{
    if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThreadSync(&m_lock);
    // No print dialog reads a default printer's settings here: both handles stay null until
    // SetPrinterSettings.
}

KGSGraphicsFactoryImpl::~KGSGraphicsFactoryImpl()
{
    // The object owns the settings blocks it was given.
    if (m_printer.devMode != nullptr) kpl::GlobalFree(Block(m_printer.devMode));
    if (m_printer.devNames != nullptr) kpl::GlobalFree(Block(m_printer.devNames));
}

uint32_t KGSGraphicsFactoryImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KGSGraphicsFactoryImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KGSGraphicsFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KGSGraphicsFactory || *id == IID_KOSInterface)
        *out = static_cast<KGSGraphicsFactory*>(this);
    else if (*id == IID_KOSResourcePropertyFactory)
        *out = static_cast<KOSResourcePropertyFactory*>(this);
    else if (*id == IID_KGSGraphicsManager)
        *out = static_cast<KGSGraphicsManager*>(this);
    else
        return false;
    AddRef();
    return true;
}

bool KGSGraphicsFactoryImpl::CreateImageGraphics(KGSImage* image, KGSGraphics** out)
{
    return Hand(KGSGraphicsImpl::CreateOnImage(image), out);
}

bool KGSGraphicsFactoryImpl::CreateGraphics(KGS_GRAPHICS_TARGET* target, KGSGraphics** out)
{
    *out = nullptr;
    if (target == nullptr || target->dc == nullptr) return false;
    const bool printer = (target->flags & KGS_TARGET_PRINTER_DC) != 0;
    if (!printer && (target->flags & KGS_TARGET_METAFILE_DC) != 0) {
        // A metafile DC: the drawing is recorded into its metafile.
        KGSMetafileGraphicsImpl* recorder = KGSMetafileGraphicsImpl::CreateOnDC(
            target->dc, target->window, (target->flags & KGS_TARGET_DELETE_DC) != 0,
            (target->flags & KGS_TARGET_RELEASE_DC) != 0);
        *out = recorder != nullptr ? static_cast<KGSPrinterGraphics*>(recorder) : nullptr;
        return recorder != nullptr;
    }
    KGSGraphicsImpl* made = KGSGraphicsImpl::CreateOnDC(target->dc, target->window,
                                                        (target->flags & KGS_TARGET_DELETE_DC) != 0,
                                                        (target->flags & KGS_TARGET_RELEASE_DC) != 0);
    if (made != nullptr && printer) made->SetPrinterKind();
    return Hand(made, out);
}

bool KGSGraphicsFactoryImpl::CreateBitmapGraphics(uint32_t width, uint32_t height, KGSGraphics** out)
{
    *out = nullptr;
    KDKPtr<KGSBitmapImage> image;
    if (!CreateBitmapImage(width, height, nullptr, &image)) return false;
    return CreateImageGraphics(image.Get(), out);
}

bool KGSGraphicsFactoryImpl::CreateOffScreenGraphics(uint32_t width, uint32_t height, KGSOffScreenGraphics** out)
{
    *out = nullptr;
    KGSGraphicsImpl* g = KGSGraphicsImpl::CreateOffScreen(width, height);
    if (g == nullptr) return false;
    if (!g->IsValidContext()) {
        // A refused size or DIB: no context.
        static_cast<KGSPrinterGraphics*>(g)->Release();
        return false;
    }
    *out = g;
    return true;
}

bool KGSGraphicsFactoryImpl::CreateGraphicsEx(KGS_GRAPHICS_TARGET* target, KGSGraphics** out)
{
    return CreateGraphics(target, out);
}

// The default printer's name, at most 260 characters; empty when there is none.
static std::u16string DefaultPrinterName()
{
    char16_t name[261] = {};
    kpl::DWORD size = 261;
    return kpl::GetDefaultPrinterW(name, &size) ? std::u16string(name) : std::u16string();
}

bool KGSGraphicsFactoryImpl::CreatePrinterGraphics(KGSPrinterGraphics** out)
{
    *out = nullptr;
    const std::u16string printer = DefaultPrinterName();
    if (printer.empty()) return false;
    KGSGraphicsImpl* made = nullptr;
    {
        // The device mode stays locked (and stored) while the DC is made from it.
        KGSImageLock hold(m_lock.Get());
        const kpl::HGLOBAL block = Block(m_printer.devMode);
        const void* devMode = block != nullptr ? kpl::GlobalLock(block) : nullptr;
        made = KGSGraphicsImpl::CreatePrinter(printer.c_str(), devMode);
        if (devMode != nullptr) kpl::GlobalUnlock(block);
    }
    if (made == nullptr) return false;
    if (!made->IsValidContext()) {
        static_cast<KGSPrinterGraphics*>(made)->Release();
        return false;
    }
    *out = made;
    return true;
}

bool KGSGraphicsFactoryImpl::CreateMetafileGraphics(KGSGraphics** out)
{
    KGSMetafileGraphicsImpl* made = KGSMetafileGraphicsImpl::Create();
    *out = made != nullptr ? static_cast<KGSPrinterGraphics*>(made) : nullptr;
    return made != nullptr;
}

bool KGSGraphicsFactoryImpl::CreateGroupGraphics(uint32_t width, uint32_t height, KGSGraphics** out)
{
    *out = KGSGroupGraphicsImpl::Create(width, height);
    return *out != nullptr;
}

bool KGSGraphicsFactoryImpl::CreateVectorImage(kpl::HENHMETAFILE* metafile, KGSVectorImage** out)
{
    *out = nullptr;
    return metafile != nullptr && KGSRecordVectorImage(*metafile, out);
}

bool KGSGraphicsFactoryImpl::CreateRichText(const char16_t* text, const char16_t* face, float pointSize, uint32_t colour,
                                            uint32_t style, uint32_t alignment, KOSString** out)
{
    *out = nullptr;
    // One character format and one paragraph alignment over the whole text; each line break
    // (CR, LF or CR LF) ends a paragraph.
    krtf::RtfDocument doc;
    doc.fonts.push_back({0, krtf::RtfFontFamily::Nil, 0, 0, face != nullptr ? std::u16string(face).substr(0, 31) : u""});
    doc.colors.push_back({true, 0, 0, 0});
    doc.colors.push_back({false, static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour)});
    krtf::RtfCharFormat format;
    format.halfPoints = static_cast<int>(std::clamp(pointSize, 0.0f, 16383.0f)) * 2;
    format.color = 1;
    format.bold = (style & 0x1) != 0;
    format.italic = (style & 0x2) != 0;
    format.underline = (style & 0x4) != 0 ? krtf::RtfUnderline::Single : krtf::RtfUnderline::None;
    format.strike = (style & 0x8) != 0;
    krtf::RtfParaFormat para;
    if (alignment == 16) para.alignment = krtf::RtfAlignment::Center;
    if (alignment == 32) para.alignment = krtf::RtfAlignment::Right;
    const std::u16string all = text != nullptr ? std::u16string(text) : std::u16string();
    size_t start = 0;
    for (;;) {
        const size_t end = all.find_first_of(u"\r\n", start);
        krtf::RtfParagraph paragraph;
        paragraph.format = para;
        paragraph.endFormat = format;
        const std::u16string line = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (!line.empty()) paragraph.runs.push_back({line, format});
        doc.paragraphs.push_back(std::move(paragraph));
        if (end == std::u16string::npos) break;
        start = end + (all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n' ? 2 : 1);
    }
    const std::u16string rtf = krtf::WriteRtf16(doc);
    *out = KGSNewString(rtf.c_str());
    return *out != nullptr;
}

bool KGSGraphicsFactoryImpl::LoadImage(KOSIO* stream, const char16_t* mimeType, KGSImage** out)
{
    return KGSLoadImage(stream, mimeType, out);
}

bool KGSGraphicsFactoryImpl::CreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels,
                                               KGSBitmapImage** out)
{
    return KGSCreateBitmapImage(width, height, pixels, out);
}

bool KGSGraphicsFactoryImpl::GetSharedImage(const char16_t* name, KGSImage** out)
{
    *out = nullptr;
    for (KOSResource* package : {m_oemPackage.Get(), m_commonPackage.Get()}) {
        if (package == nullptr) continue;
        KDKPtr<KOSResourceProperty> property;
        if (!package->GetProperty(KOS_RESOURCE_IMAGETABLE, &property)) continue;
        KDKPtr<KGSImageTable> table;
        if (property->QueryInterface(&IID_KGSImageTable, reinterpret_cast<void**>(&table)) &&
            table->GetImage(name, out))
            return true;
    }
    return false;
}

bool KGSGraphicsFactoryImpl::CreateProperty(KOSResource* resource, KOSResourceProperty** out)
{
    *out = nullptr;
    auto* table = new (std::nothrow) KGSImageTableImpl;
    if (table == nullptr) return false;
    if (!table->Load(resource)) {
        table->Release();
        return false;
    }
    *out = table;
    return true;
}

bool KGSGraphicsFactoryImpl::GetPrinterSettings(KGS_PRINTER_SETTINGS* out)
{
    if (out == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    *out = m_printer;
    return true;
}

bool KGSGraphicsFactoryImpl::SetPrinterSettings(KGS_PRINTER_SETTINGS* settings)
{
    if (settings == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    // A block that can be locked replaces the stored one, which is freed (unless it is the very
    // block handed back); the object takes over the blocks it is given. Others keep the stored one.
    for (auto [given, stored] : {std::pair{settings->devMode, &m_printer.devMode},
                                 std::pair{settings->devNames, &m_printer.devNames}}) {
        if (given == nullptr || kpl::GlobalLock(Block(given)) == nullptr) continue;
        kpl::GlobalUnlock(Block(given));
        if (*stored != nullptr && *stored != given) kpl::GlobalFree(Block(*stored));
        *stored = given;
    }
    return true;
}

float KGSGraphicsFactoryImpl::GetScreenScale()
{
    const int dpi = kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSY);
    return dpi > 0 ? 96.0f / static_cast<float>(dpi) : 1.0f;
}

void KGSGraphicsFactoryImpl::LoadSharedPackages()
{
    m_oemPackage.Release();
    m_commonPackage.Release();
    if (!KDKResourceFactory.IsValid()) return;
    KDKResourceFactory->OpenResource(u"kos_oem.krf", KOS_RESOURCE_DOCUMENT, &m_oemPackage);
    KDKResourceFactory->OpenResource(u"kos_common.krf", KOS_RESOURCE_DOCUMENT, &m_commonPackage);
}

void KGSGraphicsFactoryImpl::ReleaseSharedPackages()
{
    m_oemPackage.Release();
    m_commonPackage.Release();
}

// ---- the faces the module object registers ----

KGSFactoryFaces KGSNewGraphicsFactory()
{
    auto* factory = new (std::nothrow) KGSGraphicsFactoryImpl;
    if (factory == nullptr) return {};
    return {static_cast<KGSGraphicsFactory*>(factory), static_cast<KGSGraphicsFactory*>(factory),
            static_cast<KGSGraphicsManager*>(factory), static_cast<KOSResourcePropertyFactory*>(factory)};
}

void KGSFactoryLoadSharedPackages(const KGSFactoryFaces& faces)
{
    if (faces.object != nullptr) static_cast<KGSGraphicsFactoryImpl*>(static_cast<KGSGraphicsFactory*>(faces.object))->LoadSharedPackages();
}

void KGSFactoryReleaseSharedPackages(const KGSFactoryFaces& faces)
{
    if (faces.object != nullptr)
        static_cast<KGSGraphicsFactoryImpl*>(static_cast<KGSGraphicsFactory*>(faces.object))->ReleaseSharedPackages();
}
