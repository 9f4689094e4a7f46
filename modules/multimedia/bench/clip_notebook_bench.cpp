// The media clip's share of opening a notebook that holds a 50 MB clip: the member is copied out
// of the notebook's package into a cache file and its content name is made.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaClipImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kClipBytes = 50u * 1024 * 1024;

std::string NotebookWithClip()
{
    std::string path = (std::filesystem::temp_directory_path() / ("kavra-clip-bench-" + std::to_string(getpid()) + ".ink")).string();
    std::vector<uint8_t> bytes(kClipBytes);
    std::mt19937 random(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    KDKPtr<KOSZipFileIO> zip;
    uint32_t done = 0;
    if (!KDKIOFactory->CreateZipFileIO(&zip) ||
        !zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE) ||
        !zip->OpenEntry(u"objects.xml") || !zip->CloseEntry() || !zip->OpenEntry(u"clips/clip1.mpeg") ||
        !zip->Write(bytes.data(), 1, kClipBytes, &done) || !zip->CloseEntry() || !zip->Close())
        path.clear();
    return path;
}

void BM_OpenClipOfNotebook(benchmark::State& state)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    // A fresh folder as the install and the user's folders, so the file system has a base to
    // stand on and the settings the system object opens stay out of the user's own.
    std::string install = (std::filesystem::temp_directory_path() / "kavra-clip-bench.XXXXXX").string();
    if (mkdtemp(install.data()) == nullptr) {
        state.SkipWithError("no folder");
        return;
    }
    setenv("XDG_CONFIG_HOME", install.c_str(), 1);
    setenv("XDG_DATA_HOME", install.c_str(), 1);
    KOSSystemImpl* system = KOSSystemImpl::Create();
    system->SetUp(kpl::FromUtf8(install).c_str());
    KDKSystem.Attach(system);
    KMSRegisterSupportedTypes(false);
    const std::string notebook = NotebookWithClip();
    if (notebook.empty()) {
        state.SkipWithError("cannot write the notebook");
        return;
    }
    const std::u16string path = kpl::FromUtf8(notebook);
    for (auto _ : state) {
        KDKPtr<KMSMultimediaClipImpl> clip;
        clip.Attach(new KMSMultimediaClipImpl(path.c_str(), u"clips/clip1.mpeg", u"mpeg", false));
        if (!clip->IsValid()) state.SkipWithError("no clip");
        benchmark::DoNotOptimize(clip->GetContentName());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kClipBytes);
    std::filesystem::remove(notebook);
    std::filesystem::remove_all(install);
    // The process's temporary folder, which a core would remove when it stops.
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> temporary;
    if (KDKSystem->GetFileSystem(&files) && files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) &&
        files->GetCurrentDirectory(&temporary))
        std::filesystem::remove_all(kpl::ToUtf8(temporary->GetBuffer()));
    KMSClearSupportedTypes();
    KDKSystem.Release();
    KDKIOFactory.Release();
    KDKObjectFactory.Release();
}
BENCHMARK(BM_OpenClipOfNotebook)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
