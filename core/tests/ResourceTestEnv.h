// A root with the services that locale documents, locale streams and resource packages take from
// it: the object, XML and stream factories of the core and a system object whose install folder
// and locale the test chooses. Used by the core's and the SDK's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "KOSFileSystemImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "KOSRootImpl.h"
#include "KOSStringImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kos/KOSSystem.h"
#include "kos/KOSXML.h"
#include "kpl/text.h"

// A system object that answers the file system and the locale; everything else is inert.
class TestSystem final : public KOSRefCounted<KOSSystem, KOSAtomicCount> {
public:
    TestSystem(std::u16string installFolder, std::u16string currentLocale)
        : installFolder(std::move(installFolder)), locale(std::move(currentLocale))
    {
    }
    std::u16string installFolder;
    std::u16string locale;

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSSystem, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool GetFileSystem(KOSFileSystem** out) override
    {
        *out = KOSFileSystemImpl::Create(installFolder.c_str());
        return *out != nullptr;
    }
    bool GetLocale(KOSString** out) override
    {
        *out = KOSStringImpl::Create(locale.c_str());
        return *out != nullptr;
    }

    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetRegistry(uint32_t, KOSRegistry** out) override { *out = nullptr; return false; }
    uint32_t GetTickCount() override { return 0; }
    void GetLocalTime(KOS_DATETIME* out) override { *out = {}; }
    void TimeToDateTime(int64_t, KOS_DATETIME* out) override { *out = {}; }
    int64_t DateTimeToTime(const KOS_DATETIME*) override { return -1; }
    int32_t GetByteOrder() override { return 1; }
    char16_t GetPathSeparator() override { return u'/'; }
    void GetOSVersion(KOS_VERSION* out) override { *out = {}; }
    uint32_t GetOSFamily() override { return KOS_OS_FAMILY_NT; }
    bool IsAdministrator() override { return false; }
    void HostToBigEndian(void*, const void*, uint32_t, uint32_t) override {}
    int16_t HostToBigEndianI16(int16_t v) override { return v; }
    uint16_t HostToBigEndianU16(uint16_t v) override { return v; }
    int32_t HostToBigEndianI32(int32_t v) override { return v; }
    uint32_t HostToBigEndianU32(uint32_t v) override { return v; }
    void HostToLittleEndian(void*, const void*, uint32_t, uint32_t) override {}
    int16_t HostToLittleEndianI16(int16_t v) override { return v; }
    uint16_t HostToLittleEndianU16(uint16_t v) override { return v; }
    int32_t HostToLittleEndianI32(int32_t v) override { return v; }
    uint32_t HostToLittleEndianU32(uint32_t v) override { return v; }
    void BigEndianToHost(void*, const void*, uint32_t, uint32_t) override {}
    int16_t BigEndianToHostI16(int16_t v) override { return v; }
    uint16_t BigEndianToHostU16(uint16_t v) override { return v; }
    int32_t BigEndianToHostI32(int32_t v) override { return v; }
    uint32_t BigEndianToHostU32(uint32_t v) override { return v; }
    void LittleEndianToHost(void*, const void*, uint32_t, uint32_t) override {}
    int16_t LittleEndianToHostI16(int16_t v) override { return v; }
    uint16_t LittleEndianToHostU16(uint16_t v) override { return v; }
    int32_t LittleEndianToHostI32(int32_t v) override { return v; }
    uint32_t LittleEndianToHostU32(uint32_t v) override { return v; }
    uint32_t ToUTF32(uint32_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t ToUTF16(char16_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t ToUTF8(char*, const char16_t*) override { return 0; }
    uint32_t FromUTF32(char16_t*, const uint32_t*, int32_t) override { return 0; }
    uint32_t FromUTF16(char16_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t FromUTF8(char16_t*, const char*) override { return 0; }
    bool SendApplicationMessage(KOSApplicationFunction, void*) override { return false; }
    bool RequestShutdown(uint8_t) override { return false; }
    bool IsIdle() override { return true; }
    bool BeginActivity() override { return true; }
    void EndActivity() override {}
    bool IsUserActive() override { return false; }
    uint32_t GetProcessId() override { return 0; }
    bool IsWow64() override { return false; }
    bool IsShuttingDown() override { return false; }
    bool SetLocale(const char16_t*) override { return false; }
    bool IsDefaultLocale() override { return true; }
};

// A temporary folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavra-res-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
        EXPECT_FALSE(m_path.empty()) << "mkdtemp failed";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::u16string Name(const std::string& name) const { return kpl::FromUtf8(Path(name)); }
    std::u16string Wide() const { return kpl::FromUtf8(m_path); }

private:
    std::string m_path;
};

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A compact text of a tree: <TAG name="value">text<CHILD/></TAG>, with the attributes of an
// element first and its other children in order; comments and CDATA sections are left out.
// Recursive: for small trees only.
inline std::u16string Dump(KOSXMLNode* node)
{
    std::u16string attributes, content;
    KOSRef<KOSList> children;
    EXPECT_TRUE(node->GetChildNodes(children.out(), false));
    KOSInterface* item = nullptr;
    while (children && children->TakeHead(&item)) {
        KOSRef<KOSXMLNode> child(static_cast<KOSXMLNode*>(item));
        if (child->GetNodeType() == KOS_XML_ATTRIBUTE_NODE) {
            KOSRef<KOSXMLAttribute> attribute;
            KOSRef<KOSString> name, value;
            child->QueryInterface(&IID_KOSXMLAttribute, reinterpret_cast<void**>(attribute.out()));
            attribute->GetName(name.out());
            attribute->GetValue(value.out());
            attributes += u' ' + std::u16string(name->GetBuffer()) + u"=\"" + value->GetBuffer() + u'"';
        } else if (child->GetNodeType() == KOS_XML_TEXT_NODE) {
            KOSRef<KOSXMLCharacterData> text;
            KOSRef<KOSString> data;
            child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(text.out()));
            text->GetData(data.out());
            content += data->GetBuffer();
        } else if (child->GetNodeType() == KOS_XML_ELEMENT_NODE) {
            content += Dump(child.get());
        }
    }
    if (node->GetNodeType() != KOS_XML_ELEMENT_NODE) return content;
    KOSRef<KOSXMLElement> element;
    KOSRef<KOSString> tag;
    node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(element.out()));
    element->GetTagName(tag.out());
    const std::u16string name = tag->GetBuffer();
    return u'<' + name + attributes + (content.empty() ? u"/>" : u'>' + content + u"</" + name + u'>');
}

// The core services a root of a test holds. The system object answers `locale` and its install
// folder is `installFolder`.
class ResourceServices {
public:
    ResourceServices(const std::u16string& installFolder, const std::u16string& locale)
        : root(KOSRootImpl::Create(0)),
          objects(KOSObjectFactoryImpl::Create()),
          xml(KOSXMLFactoryImpl::Create()),
          io(KOSIOFactoryImpl::Create()),
          system(new TestSystem(installFolder, locale))
    {
        root->RegisterService(&IID_KOSObjectFactory, objects.get());
        root->RegisterService(&IID_KOSXMLFactory, xml.get());
        root->RegisterService(&IID_KOSIOFactory, io.get());
        root->RegisterService(&IID_KOSSystem, system.get());
    }
    ~ResourceServices()
    {
        for (const GUID* id : {&IID_KOSObjectFactory, &IID_KOSXMLFactory, &IID_KOSIOFactory, &IID_KOSSystem})
            root->UnregisterService(id);
    }

    KOSRef<KOSRootImpl> root;
    KOSRef<KOSObjectFactoryImpl> objects;
    KOSRef<KOSXMLFactoryImpl> xml;
    KOSRef<KOSIOFactoryImpl> io;
    KOSRef<TestSystem> system;
};
