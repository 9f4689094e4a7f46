#include "KDKMiniDeviceInfo.h"

#include <new>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSFileSystem.h"
#include "kpl/format.h"

namespace {

// The characters of PRODUCTID the reader looks at.
constexpr size_t kProductIdChars = 31;

// Calls `visit` with every child element of `node` named `tag`, in document order, while it
// answers true; false when a visit answered false.
template <class Visit>
bool EachChild(KOSXMLNode* node, const char16_t* tag, Visit visit)
{
    KDKPtr<KOSList> children;
    KDKPtr<KOSEnumeration> items;
    if (!KDKXMLGetChildElements(node, tag, &children) || !children->GetEnumeration(&items)) return true;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) break;
        if (!visit(static_cast<KOSXMLElement*>(item))) return false;
    }
    return true;
}

bool Attribute(KOSXMLElement* element, const char16_t* name, KDKPtr<KOSString>& out)
{
    return element->GetAttribute(name, &out) && out.IsValid();
}

} // namespace

bool KDKMiniDeviceInfo::Create(KOSRoot*, uint32_t productId, KDKMiniDeviceInfo** out)
{
    KDKMiniDeviceInfo* info = CreateEmpty();
    if (info == nullptr) return false;
    if (!info->Load(productId)) {
        info->Release();
        return false;
    }
    *out = info;
    return true;
}

KDKMiniDeviceInfo* KDKMiniDeviceInfo::CreateEmpty()
{
    auto* info = new (std::nothrow) KDKMiniDeviceInfo;
    if (info == nullptr) return nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(u"", &info->name)) {
        delete info;
        return nullptr;
    }
    return info;
}

uint32_t KDKMiniDeviceInfo::ParseProductId(const char16_t* text)
{
    if (text == nullptr) return 0;
    const std::u16string bounded = std::u16string(text).substr(0, kProductIdChars);
    size_t i = 0;
    if (bounded.size() >= 2 && bounded[0] == u'0' && (bounded[1] == u'x' || bounded[1] == u'X')) i = 2;
    uint64_t value = 0;
    for (; i < bounded.size(); ++i) {
        const char16_t c = bounded[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool KDKMiniDeviceInfo::Load(uint32_t product)
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKSystem.IsValid() || !KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() ||
        !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_DEVICES) ||
        !files->GetFullPath(kpl::Format(u"0x%08X%ls", product, u".zip").c_str(), &path))
        return false;
    files.Release();
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path->GetBuffer(), KOS_IO_READ)) return false;
    bool result = false;
    if (zip->OpenEntry(u"device.xml")) {
        KDKPtr<KOSXMLDocument> document;
        const bool loaded = KDKXMLFactory->CreateDocument(&document) && document->Load(zip.Get());
        zip->CloseEntry();
        result = loaded && ReadDocument(document.Get(), zip.Get());
    }
    zip->Close();
    return result;
}

bool KDKMiniDeviceInfo::ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip)
{
    KDKPtr<KOSXMLElement> root;
    KDKPtr<KOSString> tag;
    if (document == nullptr || !document->GetDocumentElement(&root) || !root.IsValid() || !root->GetTagName(&tag) ||
        !tag.IsValid() || std::u16string(tag->GetBuffer()) != u"DEVICE")
        return false;
    KDKPtr<KOSString> productText, nameText;
    const bool hasProduct = Attribute(root.Get(), u"PRODUCTID", productText);
    if (hasProduct) productId = ParseProductId(productText->GetBuffer());
    bool result = hasProduct && Attribute(root.Get(), u"NAME", nameText);
    if (result) name->Set(nameText->GetBuffer());
    EachChild(root.Get(), u"FORM", [&](KOSXMLElement* form) {
        if (!result) return false;
        return EachChild(form, u"IMAGES", [&](KOSXMLElement* images) {
            return EachChild(images, u"IMAGE", [&](KOSXMLElement* image) {
                result = ReadImage(image, zip);
                return result;
            });
        });
    });
    return result;
}

bool KDKMiniDeviceInfo::ReadImage(KOSXMLElement* element, KOSZipFileIO* zip)
{
    if (!KDKGraphicsFactory.IsValid()) return true;
    KDKPtr<KOSString> which, file;
    if (!Attribute(element, u"NAME", which) || !Attribute(element, u"FILE", file)) return false;
    if (zip == nullptr || !zip->OpenEntry(file->GetBuffer())) return true;
    KDKPtr<KGSImage> image;
    const bool decoded = KDKGraphicsFactory->LoadImage(zip, u"image/png", &image) && image.IsValid();
    zip->CloseEntry();
    if (std::u16string(which->GetBuffer()) != u"icon") return true;
    if (!decoded || icon.IsValid()) return false;
    icon = image;
    return true;
}
