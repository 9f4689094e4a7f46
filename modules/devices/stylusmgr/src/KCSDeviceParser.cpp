#include "KCSDeviceParser.h"

#include <cctype>
#include <charconv>
#include <vector>

#include <memory>

#include "KCSDeviceClassImpl.h"
#include "KCSDeviceFactoryImpl.h"
#include "KCSModuleState.h"
#include "KCSPenImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSFileSystem.h"
#include "kpl/format.h"

namespace {

bool IsTrue(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    return KDKXMLGetAttribute(element, name, value) && value == u"true";
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

// A RECT element's rectangle.
KDKPtr<KOSShape> ReadRect(KOSXMLElement* element)
{
    KDKPtr<KOSShape> shape;
    std::u16string topLeft, bottomRight;
    float a[2], b[2];
    if (KDKXMLTagName(element) != u"RECT" || !KDKXMLGetAttribute(element, u"TOPLEFT", topLeft) ||
        !KDKXMLGetAttribute(element, u"BOTTOMRIGHT", bottomRight) || !KCSParseFloats(topLeft, a, 2) ||
        !KCSParseFloats(bottomRight, b, 2) || !KDKGeometryFactory.IsValid())
        return shape;
    KDKGeometryFactory->CreateRectShape(a[0], a[1], b[0], b[1], nullptr, &shape);
    return shape;
}

// The shape of the first child element when it is a RECT.
KDKPtr<KOSShape> FirstRect(KOSXMLElement* element)
{
    const auto children = KDKXMLChildElementList(element);
    return children.empty() ? KDKPtr<KOSShape>() : ReadRect(children.front().Get());
}

std::u16string Extension(const std::u16string& entry)
{
    const size_t dot = entry.rfind(u'.');
    std::u16string extension = dot == std::u16string::npos ? u"" : entry.substr(dot + 1);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return extension;
}

} // namespace

bool KCSParseHex(const std::u16string& text, uint32_t& out)
{
    std::string s = Narrow(text);
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (s.size() - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(s.data() + i, s.data() + s.size(), value, 16);
    if (error != std::errc() || end == s.data() + i) return false;
    out = value;
    return true;
}

bool KCSParseFloat(const std::u16string& text, float& out) { return KCSParseFloats(text, &out, 1); }

bool KCSParseFloats(const std::u16string& text, float* out, size_t count)
{
    const std::string s = Narrow(text);
    const char* p = s.data();
    const char* end = s.data() + s.size();
    for (size_t n = 0; n < count; ++n) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p < end && *p == '+') ++p;
        const auto [next, error] = std::from_chars(p, end, out[n]);
        if (error != std::errc()) return false;
        p = next;
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (n + 1 < count) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    return p == end;
}

bool KCSDeviceParser::Read()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSXMLDocument> document;
    if (!KDKSystem.IsValid() || !KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() ||
        !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_DEVICES) ||
        !files->GetFullPath(kpl::Format(u"0x%08X%ls", m_productId, u".zip").c_str(), &path) ||
        !KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path->GetBuffer(), 1))
        return false;
    bool valid = false;
    if (zip->OpenEntry(u"device.xml")) {
        const bool loaded = KDKXMLFactory->CreateDocument(&document) && document->Load(zip.Get());
        zip->CloseEntry();
        valid = loaded && ReadDocument(document.Get(), zip.Get());
    }
    zip->Close();
    return valid;
}

bool KCSDeviceParser::ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip)
{
    m_zip = zip;
    KDKPtr<KOSXMLElement> root;
    std::u16string productId, styleText;
    if (document == nullptr || !document->GetDocumentElement(&root) || !root.IsValid() || KDKXMLTagName(root.Get()) != u"DEVICE" ||
        !KDKXMLGetAttribute(root.Get(), u"PRODUCTID", productId) || !KDKXMLGetAttribute(root.Get(), u"STYLE", styleText) ||
        !KDKXMLGetAttribute(root.Get(), u"NAME", name) || !KCSParseHex(productId, productIdRead) ||
        !KCSParseHex(styleText, style) || !KDKObjectFactory->CreateArray(&mountingStyles) ||
        !KDKObjectFactory->CreateArray(&pens))
        return false;
    bool result = true;
    for (const auto& child : KDKXMLChildElementList(root.Get())) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        if (tag != u"DESCRIPTION" && tag != u"FORM" && tag != u"MOUNTINGSTYLES" && tag != u"PENS") continue;
        if (!result) break;
        if (tag == u"DESCRIPTION")
            result = ReadDescription(child.Get());
        else if (tag == u"FORM")
            result = ReadForm(child.Get());
        else if (tag == u"MOUNTINGSTYLES")
            result = ReadMountingStyles(child.Get());
        else
            result = ReadPens(child.Get());
    }
    m_zip = nullptr;
    return result;
}

bool KCSDeviceParser::ReadDescription(KOSXMLElement* element)
{
    KDKPtr<KOSList> children;
    KDKPtr<KOSEnumeration> items;
    if (!element->GetChildNodes(&children, true) || !children->GetEnumeration(&items)) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSXMLNode> node;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSXMLNode, reinterpret_cast<void**>(&node)))
            return false;
        if (node->GetNodeType() == KOS_XML_ATTRIBUTE_NODE) continue;
        KDKPtr<KOSXMLCharacterData> data;
        KDKPtr<KOSString> text;
        if (node->GetNodeType() != KOS_XML_CDATA_SECTION_NODE ||
            !node->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) ||
            !data->GetData(&text) || !text.IsValid())
            return false;
        description = text->GetBuffer();
        return true;
    }
    return false;
}

bool KCSDeviceParser::ReadForm(KOSXMLElement* element)
{
    bool result = true;
    for (const auto& child : KDKXMLChildElementList(element)) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        if (tag == u"SHAPE") {
            std::u16string type;
            KDKPtr<KOSShape> shape;
            if (KDKXMLGetAttribute(child.Get(), u"TYPE", type) && type == u"RECT") shape = FirstRect(child.Get());
            result = shape.IsValid();
            if (result) form = shape;
        } else if (tag == u"BOUNDS" && result) {
            KDKPtr<KOSShape> shape = FirstRect(child.Get());
            if (shape.IsValid()) bounds = shape;
        } else if (tag == u"IMAGES" && result) {
            for (const auto& image : KDKXMLChildElementList(child.Get()))
                if (KDKXMLTagName(image.Get()) == u"IMAGE" && !ReadImage(image.Get())) break;
        }
    }
    return result;
}

bool KCSDeviceParser::LoadImage(const std::u16string& entry, KGSImage** out, bool* missing)
{
    *out = nullptr;
    *missing = false;
    if (m_zip == nullptr || !m_zip->OpenEntry(entry.c_str())) {
        *missing = true;
        return false;
    }
    std::u16string type = u"image/png";
    KDKPtr<KOSInterface> service;
    KDKPtr<KGSImageManager> images;
    KDKPtr<KOSString> found;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KGSImageManager, &service) && service.IsValid() &&
        service->QueryInterface(&IID_KGSImageManager, reinterpret_cast<void**>(&images)) &&
        images->GetImageTypeForExtension(Extension(entry).c_str(), &found) && found.IsValid())
        type = found->GetBuffer();
    const bool loaded = KDKGraphicsFactory->LoadImage(m_zip, type.c_str(), out) && *out != nullptr;
    m_zip->CloseEntry();
    return loaded;
}

bool KCSDeviceParser::ReadImage(KOSXMLElement* element)
{
    std::u16string which, file;
    if (!KDKXMLGetAttribute(element, u"NAME", which) || !KDKXMLGetAttribute(element, u"FILE", file)) return false;
    if (!KDKGraphicsFactory.IsValid()) return true; // no graphics in this process: skipped
    KDKPtr<KGSImage>* slot = which == u"icon" ? std::addressof(icon) : (which == u"display" ? std::addressof(display) : nullptr);
    if (slot == nullptr || slot->IsValid()) return false;
    bool missing = false;
    KDKPtr<KGSImage> image;
    if (!LoadImage(file, &image, &missing)) return missing;
    *slot = image;
    return true;
}

bool KCSDeviceParser::ReadMountingStyles(KOSXMLElement* element)
{
    bool result = true;
    uint32_t index = 0;
    for (const auto& child : KDKXMLChildElementList(element)) {
        if (KDKXMLTagName(child.Get()) != u"MOUNTINGSTYLE") continue;
        result = ReadMountingStyle(child.Get(), index++);
    }
    return result;
}

bool KCSDeviceParser::ReadMountingStyle(KOSXMLElement* element, uint32_t)
{
    std::u16string styleName, alignmentText, transformText, sizeText;
    uint32_t alignment = 0;
    float m[9];
    if (!KDKXMLGetAttribute(element, u"NAME", styleName) || !KDKXMLGetAttribute(element, u"ALIGNMENT", alignmentText) ||
        !KDKXMLGetAttribute(element, u"TRANSFORM", transformText) || !KCSParseHex(alignmentText, alignment) ||
        !KCSParseFloats(transformText, m, 9) || KCSModule().deviceFactory == nullptr)
        return false;
    float minimum[2] = {0, 0}, maximum[2] = {0, 0};
    if (KDKXMLGetAttribute(element, u"MINIMUMSIZE", sizeText) && !KCSParseFloats(sizeText, minimum, 2)) minimum[0] = minimum[1] = 0;
    if (KDKXMLGetAttribute(element, u"MAXIMUMSIZE", sizeText) && !KCSParseFloats(sizeText, maximum, 2)) maximum[0] = maximum[1] = 0;
    const double matrix[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
    KDKPtr<KOSTransform> transform;
    if (!KDKGeometryFactory->CreateFromMatrix(matrix, &transform)) return false;

    // The default names the position among the mounting styles actually made, so that a
    // MOUNTINGSTYLE that made none cannot shift it onto another style or past the end.
    const uint32_t firstMade = mountingStyles->GetCount();
    bool made = false;
    for (const auto& surfaces : KDKXMLChildElementList(element)) {
        if (KDKXMLTagName(surfaces.Get()) != u"SURFACESHAPES") continue;
        KDKPtr<KOSArray> shapes;
        if (!KDKObjectFactory->CreateArray(&shapes)) return false;
        int32_t defaultShape = 0;
        for (const auto& rect : KDKXMLChildElementList(surfaces.Get())) {
            KDKPtr<KOSShape> shape = ReadRect(rect.Get());
            if (!shape.IsValid()) continue;
            if (IsTrue(rect.Get(), u"DEFAULT")) defaultShape = static_cast<int32_t>(shapes->GetCount());
            shapes->Add(shape.Get());
        }
        KDKPtr<KCSMountingStyle> style;
        if (KCSModule().deviceFactory->CreateMountingStyle(styleName.c_str(), alignment, transform.Get(), shapes.Get(),
                                                           defaultShape, minimum[0], minimum[1], maximum[0],
                                                           maximum[1], &style, 1)) {
            mountingStyles->Add(style.Get());
            made = true;
        }
    }
    if (made && IsTrue(element, u"DEFAULT")) defaultMountingStyle = firstMade;
    return made;
}

bool KCSDeviceParser::ReadPens(KOSXMLElement* element)
{
    bool result = true;
    for (const auto& child : KDKXMLChildElementList(element)) result = ReadPen(child.Get());
    return result;
}

bool KCSDeviceParser::ReadPen(KOSXMLElement* element)
{
    KCSPenFactoryImpl* factory = KCSModule().penFactory;
    const std::u16string tag = KDKXMLTagName(element);
    std::u16string text;
    uint32_t penId = 0, penStyle = 0, color = 0;
    float width = 0;
    if (factory == nullptr || !KDKXMLGetAttribute(element, u"PENID", text) || !KCSParseHex(text, penId) ||
        !KDKXMLGetAttribute(element, u"STYLE", text) || !KCSParseHex(text, penStyle))
        return false;
    if (m_netId == 0) penStyle |= KCS_PEN_STYLE_DIRECT;
    if (tag != u"PEN" && (!KDKXMLGetAttribute(element, u"WIDTH", text) || !KCSParseFloat(text, width))) return false;
    if (tag != u"PEN" && tag != u"ERASER" && (!KDKXMLGetAttribute(element, u"COLOR", text) || !KCSParseHex(text, color)))
        return false;
    KDKPtr<KGSImage> penIcon;
    if (KDKXMLGetAttribute(element, u"ICON", text) && KDKGraphicsFactory.IsValid()) {
        bool missing = false;
        if (!LoadImage(text, &penIcon, &missing)) return false;
    }
    KDKPtr<KCSPen> pen;
    if (tag == u"PEN") {
        factory->CreatePen(penId, 0, penStyle, penIcon.Get(), &pen);
    } else if (tag == u"ERASER") {
        KDKPtr<KCSEraser> eraser;
        if (factory->CreateEraser(penId, 0, penStyle, penIcon.Get(), width, &eraser)) pen = eraser.Get();
    } else {
        KDKPtr<KCSStylus> stylus;
        if (factory->CreateStylus(penId, 0, penStyle, penIcon.Get(), color, color, width, &stylus)) pen = stylus.Get();
    }
    if (!pen.IsValid()) return false;
    pens->Add(pen.Get());
    return true;
}
