// Readers of a loaded document for the tests of the package importers: its pages, the objects of
// a page's layer, an object's rectangle and text metadata, and PNG files made with the graphics
// factory. The SDK's factories must be connected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKGraphicsDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObject.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

struct DocumentReading {
    static std::u16string U16(const std::filesystem::path& p) { return kpl::Utf8ToUtf16Lossy(p.string()); }

    // A zip package of the entries (name and bytes, in their order).
    static void WritePackage(const std::filesystem::path& path,
                             const std::vector<std::pair<std::string, std::string>>& entries)
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (const auto& [name, bytes] : entries) {
            ASSERT_TRUE(zip->OpenEntry(kpl::Utf8ToUtf16Lossy(name).c_str()));
            uint32_t done = 0;
            if (!bytes.empty()) {
                ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
            }
            ASSERT_TRUE(zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    }

    // Loads the file through the serializer: its result, and the document it appended in `out`.
    static uint32_t LoadWith(KOMSerializer* serializer, const std::filesystem::path& path,
                             KDKPtr<KOMDocumentObject>& out, KOSEventListener* listener = nullptr)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        const uint32_t result = serializer->Load(list.Get(), U16(path).c_str(), nullptr, listener, 1);
        KOSInterface* head = nullptr;
        if (list->GetHead(&head) && head != nullptr)
            head->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&out));
        return result;
    }

    static KDKPtr<KOMObject> Child(KOMGroupObject* parent, uint32_t index)
    {
        KDKPtr<KOMObject> child;
        if (parent != nullptr) parent->GetChild(index, &child);
        return child;
    }
    static KDKPtr<KOMPageObject> Page(KOMDocumentObject* document, uint32_t index)
    {
        KDKPtr<KOMPageObject> page;
        KDKPtr<KOMObject> child = Child(document, index);
        if (child.IsValid()) child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
        return page;
    }
    // The members of a group (none for another object).
    static std::vector<KDKPtr<KOMObject>> Members(KOMObject* object)
    {
        std::vector<KDKPtr<KOMObject>> out;
        KDKPtr<KOMGroupObject> group;
        if (object == nullptr || !object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)))
            return out;
        for (uint32_t i = 0; i < group->GetChildCount(); ++i) out.push_back(Child(group.Get(), i));
        return out;
    }
    // The objects of a page's (first) layer.
    static std::vector<KDKPtr<KOMObject>> Objects(KOMDocumentObject* document, uint32_t page = 0)
    {
        KDKPtr<KOMPageObject> p = Page(document, page);
        return Members(Child(p.Get(), 0).Get());
    }
    static KOSRECT Rect(KOMObject* object, float* rotation = nullptr)
    {
        KOS_POINTF a{}, b{};
        float r = 0;
        object->GetRect(&a, &b, &r);
        if (rotation != nullptr) *rotation = r;
        return {a.x, a.y, b.x, b.y};
    }
    static std::u16string Meta(KOMObject* object, const char16_t* key)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSString> text;
        if (object == nullptr || !object->GetMetaData(key, &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)))
            return {};
        return text->GetBuffer();
    }
    static bool HasMeta(KOMObject* object, const char16_t* key)
    {
        KDKPtr<KOSObject> value;
        return object != nullptr && object->GetMetaData(key, &value) && value.IsValid();
    }
    // The bytes of a PNG file of w x h pixels (top row first), written through `scratch`; empty
    // when it cannot be made.
    static std::string PngBytes(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels,
                                const std::filesystem::path& scratch)
    {
        KDKPtr<KGSBitmapImage> bitmap;
        KDKPtr<KOSIO> file;
        if (!KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &bitmap) || !KDKIOFactory->CreateFileIO(&file) ||
            !file->Open(kpl::Utf8ToUtf16Lossy(scratch.string()).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
            return {};
        const bool saved = static_cast<KGSImage*>(bitmap.Get())->Save(file.Get(), u"image/png");
        file->Close();
        if (!saved) return {};
        std::ifstream in(scratch, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
