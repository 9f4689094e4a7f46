// Template packages for the tests: a zip archive of named entries written through the core's zip
// stream, opened again for reading with its resource.xml string table.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "LessonTest.h"
#include "kic/KICTemplateInfo.h"
#include "kos/KOSResource.h"

// Writes `entries` (name -> content) as a zip archive at `path`.
inline bool WriteZip(const std::string& path, const std::map<std::string, std::string>& entries)
{
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
        return false;
    for (const auto& [name, content] : entries) {
        uint32_t done = 0;
        if (!zip->OpenEntry(kpl::FromUtf8(name).c_str()) ||
            !zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done) || !zip->CloseEntry())
            return false;
    }
    return zip->Close();
}

// A resource.xml whose string table holds `strings` (name -> text).
inline std::string ResourceXml(const std::map<std::string, std::string>& strings)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RESOURCE>\n  <STRINGTABLE>\n";
    for (const auto& [name, text] : strings) xml += "    <STRING NAME=\"" + name + "\">" + text + "</STRING>\n";
    return xml + "  </STRINGTABLE>\n</RESOURCE>\n";
}

// An image table that has no images and records the names asked for.
class RecordingImageTable final : public KICRefCounted<KGSImageTable> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KGSImageTable); }
    bool GetKind(KOSString** out) override { return KICNewString(u"IMAGETABLE", out); }
    bool GetImage(const char16_t* name, KGSImage** out) override
    {
        asked += (asked.empty() ? "" : ",") + kpl::ToUtf8(name);
        *out = nullptr;
        return false;
    }
    std::string asked;
};

// A template loaded from a package at `path` as the template scan loads it; the Load result in
// `loaded`.
inline KDKPtr<KICTemplateInfo> LoadTemplate(const std::string& path, KGSImageTable* images, bool* loaded = nullptr)
{
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSResourceFactory> resources;
    KDKPtr<KOSResource> resource;
    KDKPtr<KOSResourceProperty> strings;
    KDKIOFactory->CreateZipFileIO(&zip);
    zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_READ);
    if (ContentTestCore::Get().root->GetService(&IID_KOSResourceFactory, reinterpret_cast<KOSInterface**>(&resources)) &&
        resources->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &resource))
        resource->GetProperty(KOS_RESOURCE_STRINGTABLE, &strings);
    KDKPtr<KICTemplateInfo> info;
    info.Attach(new KICTemplateInfo());
    const bool ok = info->Load(zip.Get(), static_cast<KOSStringTable*>(strings.Get()), images);
    if (loaded != nullptr) *loaded = ok;
    return info;
}
