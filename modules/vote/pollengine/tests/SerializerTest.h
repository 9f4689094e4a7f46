// The vote serializers over a new gradebook: files in a folder of the test's own, read back as
// bytes; dates in a locale pinned by the test.
#pragma once

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KVMSerializerManagerImpl.h"
#include "VoteTest.h"
#include "kpl/text.h"
#include "kvm/KVMSerializer.h"

// LC_TIME and LC_CTYPE set to a UTF-8 locale of the build's private LOCPATH for the scope ("C"
// afterwards). Usable() is false when the locale could not be made.
class PinnedLocale {
public:
    explicit PinnedLocale(const char* name)
    {
        setenv("LOCPATH", KAVRA_POLLENGINE_LOCALES, 1);
        m_usable = std::setlocale(LC_TIME, name) != nullptr && std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~PinnedLocale()
    {
        std::setlocale(LC_TIME, "C");
        std::setlocale(LC_CTYPE, "C");
    }
    bool Usable() const { return m_usable; }

private:
    bool m_usable = false;
};

class SerializerTest : public VoteTest {
protected:
    void SetUp() override
    {
        VoteTest::SetUp();
        folder = GradebookFolder() + "/files";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        VoteTest::TearDown();
    }

    KDKPtr<KVMSerializer> Serializer(const char16_t* type)
    {
        KDKPtr<KVMSerializer> found;
        EXPECT_TRUE(KVMSerializers->GetSerializer(type, &found)) << kpl::ToUtf8(type);
        return found;
    }
    std::u16string File(const char* name) const { return kpl::Utf8ToUtf16Lossy(folder + "/" + name); }
    static std::string Bytes(const std::u16string& path)
    {
        std::ifstream in(kpl::ToUtf8(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The bytes of UTF-16 little-endian text with its mark.
    static std::string Utf16(const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t ch : text) {
            bytes += static_cast<char>(ch & 0xFF);
            bytes += static_cast<char>(ch >> 8);
        }
        return bytes;
    }
    static void Write(const std::u16string& path, const std::string& bytes)
    {
        std::ofstream(kpl::ToUtf8(path), std::ios::binary) << bytes;
    }
    static KDKPtr<KOSList> ListOf(std::initializer_list<KOSInterface*> items)
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
        for (KOSInterface* item : items) list->AddTail(item);
        return list;
    }

    std::string folder;
};
