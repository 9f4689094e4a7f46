// The multimedia module over a core started like a program's (with the graphics module); the
// module object is made and initialized in-process as the loader does. Helpers make test clips
// with the ffmpeg program and read back what ALSA's file PCM wrote.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTestCore.h"
#include "KMSModuleGlobals.h"
#include "KOSModuleImpl.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSIO.h"
#include "kos/KOSString.h"
#include "kpl/text.h"

inline HeadlessTestCore mediaKitCore;

class MediaKitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { mediaKitCore.Start("mediakit", 54000, {"paintkit.so"}, 2, {IID_KGSGraphicsFactory}); }
    void TearDown() override { mediaKitCore.Stop(); }
};

inline const bool mediaKitEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new MediaKitEnvironment);
    return true;
}();

namespace mediakit_test {

// Runs a shell-free ffmpeg with the arguments; true when it made the file.
inline bool Ffmpeg(const std::vector<std::string>& arguments, const std::string& output)
{
    std::string command = "ffmpeg -nostdin -loglevel error -y";
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " '" + output + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(output);
}

// A mono sine clip of that frequency and length, encoded by the output's extension.
inline bool MakeSine(const std::string& output, int frequency, double seconds)
{
    return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":duration=" + std::to_string(seconds),
                   "-ac", "1"},
                  output);
}

// The samples of the first channel of a 16-bit PCM WAV file and its rate; empty when unreadable.
struct WavSamples {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> first;
};
inline WavSamples ReadWav(const std::string& path)
{
    WavSamples wav;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return wav;
    size_t at = 12;
    auto u32 = [&](size_t p) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + p, 4);
        return v;
    };
    auto u16 = [&](size_t p) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + p, 2);
        return v;
    };
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            wav.channels = u16(at + 10);
            wav.rate = static_cast<int>(u32(at + 12));
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && wav.channels > 0) {
            // A file closed early may state a size larger than what is there.
            const size_t end = std::min(bytes.size(), at + 8 + static_cast<size_t>(size));
            for (size_t p = at + 8; p + 2 * wav.channels <= end; p += 2 * wav.channels)
                wav.first.push_back(static_cast<int16_t>(u16(p)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The frequency of a sine from its rising zero crossings between the first and the last.
inline double Frequency(const std::vector<int16_t>& samples, int rate)
{
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

inline std::u16string U16(const std::string& text) { return kpl::FromUtf8(text); }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writes a zip package holding the entries (name, bytes).
inline bool WriteZip(const std::string& path, const std::vector<std::pair<std::u16string, std::string>>& entries)
{
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(U16(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return false;
    for (const auto& [name, bytes] : entries) {
        uint32_t done = 0;
        if (!zip->OpenEntry(name.c_str()) ||
            (!bytes.empty() && !zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done)) ||
            !zip->CloseEntry())
            return false;
    }
    return zip->Close();
}

// Waits for a condition, polling; false after the deadline.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The texts of a list of KOSStrings.
inline std::vector<std::u16string> Texts(KOSList* list)
{
    std::vector<std::u16string> texts;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return texts;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        texts.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
    }
    return texts;
}

// The values of the conversion-progress events it is handed. Not counted: it lives on the stack.
class ProgressListener final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = static_cast<const KMS_PROGRESS_EVENT_DATA*>(event->GetData());
        if (KOSEventGroupOf(data->code) == 3) values.push_back(data->value);
    }
    std::vector<uint32_t> values;
};

// A player of the tests with a count of its own, answering no interface.
class CountedTestPlayer : public UnusedPlayerOperations {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t left = --m_count;
        if (left == 0) delete this;
        return left;
    }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }

private:
    std::atomic<uint32_t> m_count{1};
};

} // namespace mediakit_test

class MediaKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mediaKitCore.root, nullptr);
        module = new KOSModuleImpl(mediaKitCore.root);
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(Service(IID_KMSMultimediaFactory, factory));
        ASSERT_TRUE(Service(IID_KMSMultimediaManager, manager));
        ASSERT_TRUE(Service(IID_KMSMultimediaSystem, system));
        ASSERT_TRUE(Service(IID_KMSAudioManager, audio));
        std::string folder = ::testing::TempDir() + "mediakit-files.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        files = folder;
    }
    void TearDown() override
    {
        factory.Release();
        manager.Release();
        system.Release();
        audio.Release();
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        if (!files.empty()) std::filesystem::remove_all(files);
    }
    template <class T>
    bool Service(const GUID& id, KDKPtr<T>& out)
    {
        KDKPtr<KOSInterface> service;
        if (!mediaKitCore.root->GetService(&id, &service) || !service.IsValid()) return false;
        return service->QueryInterface(&id, reinterpret_cast<void**>(&out)) && out.IsValid();
    }
    std::string File(const std::string& name) const { return files + "/" + name; }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KMSMultimediaFactory> factory;
    KDKPtr<KMSMultimediaManager> manager;
    KDKPtr<KMSMultimediaSystem> system;
    KDKPtr<KMSAudioManager> audio;
    std::string files;
};
