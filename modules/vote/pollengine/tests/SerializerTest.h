// The vote serializers over a new gradebook: files in a folder of the test's own, read back as
// bytes; dates in a locale pinned by the test.
#pragma once

#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KVMSerializerManagerImpl.h"
#include "VoteTest.h"
#include "kpl/text.h"
#include "kvm/KVMSerializer.h"
#include "serializers/KVMSerializerFunctions.h"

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

// Progress notices handed to a listener, as (direction, percent).
class ProgressLog final : public KOSEventListenerCallback {
public:
    ProgressLog() { EXPECT_TRUE(KDKEventFactory->CreateEventListener(this, false, &listener)); }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = static_cast<const KVM_PROGRESS_EVENT_DATA*>(event->GetData());
        EXPECT_EQ(KOSEventGroupOf(data->code), KVM_GROUP_PROGRESS);
        EXPECT_EQ(data->size, sizeof(KVM_PROGRESS_EVENT_DATA));
        notices.emplace_back(data->direction, data->percent);
    }
    std::vector<uint32_t> Percents() const
    {
        std::vector<uint32_t> percents;
        for (const auto& notice : notices) percents.push_back(notice.second);
        return percents;
    }
    std::vector<std::pair<uint32_t, uint32_t>> notices;
    KDKPtr<KOSEventListener> listener;
};

// The result of `write` run while files may not grow past `bytes` (SIGXFSZ ignored): a write
// that fails part-way, as when the disk fills.
template <class Write>
int32_t WithFileSizeLimit(rlim_t bytes, Write write)
{
    struct rlimit saved {};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = write();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return result;
}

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
