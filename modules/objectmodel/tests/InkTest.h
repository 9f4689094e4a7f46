// Fixture of the notebook format tests: the object model with its real factory, the core's
// stream and XML factories, a temporary folder and helpers to write packages by hand.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../src/serializer/KOMInkSerializerImpl.h"
#include "../src/serializer/KOMInkText.h"
#include "KOSIOFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "ModelTest.h"
#include "kom/KOMPointObjects.h"
#include "kos/KOSIO.h"

class InkTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        serializer.Attach(KOMInkSerializerImpl::Create());
        dir = std::filesystem::temp_directory_path() /
              ("kavra-ink-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        serializer.Release();
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        ModelTest::TearDown();
    }

    static std::u16string U16(const std::filesystem::path& p) { return kom_ink::ToUtf16(p.string()); }

    uint32_t SaveTo(KOMObject* object, const std::filesystem::path& path)
    {
        auto list = List({object});
        return serializer->Save(list.Get(), U16(path).c_str(), 0, 0, nullptr, nullptr, 1);
    }
    uint32_t LoadFrom(const std::filesystem::path& path, KDKPtr<KOMDocumentObject>& out)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        const uint32_t result = serializer->Load(list.Get(), U16(path).c_str(), nullptr, nullptr, 1);
        KOSInterface* head = nullptr;
        if (result == 0 && list->GetHead(&head))
            head->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&out));
        return result;
    }
    // A zip package of the given entries, written with the core's zip stream.
    void WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::u16string, std::string>>& entries)
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (auto& [name, content] : entries) {
            ASSERT_TRUE(zip->OpenEntry(name.c_str()));
            uint32_t done = 0;
            if (!content.empty()) {
                ASSERT_TRUE(zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done));
            }
            ASSERT_TRUE(zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string Xml(KOMDocumentObject* document)
    {
        std::string xml;
        EXPECT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(document, xml));
        return xml;
    }
    template <class T>
    static KDKPtr<T> Child(KOMObject* parent, uint32_t index, const GUID& id)
    {
        KDKPtr<KOMGroupObject> group;
        KDKPtr<KOMObject> child;
        KDKPtr<T> out;
        parent->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group));
        if (group.IsValid() && group->GetChild(index, &child) && child.IsValid())
            child->QueryInterface(&id, reinterpret_cast<void**>(&out));
        return out;
    }

    KDKPtr<KOMSerializer> serializer;
    std::filesystem::path dir;
};
