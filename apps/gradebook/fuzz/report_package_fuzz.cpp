// Bytes as the report package "report.krr" of a report folder, read as the report dialog reads
// it with every report kind wanted.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KOSCoreImpl.h"
#include "KSASelectReportDlg.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

std::string g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = "/tmp/kavra-report-fuzz.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        setenv(name, folder.c_str(), 1);
    // Kept where the leak checker sees it: the core lives for the whole run.
    static KOSCoreImpl* core = new KOSCoreImpl(0, kpl::FromUtf8(folder));
    KOSRoot* root = core->GetRoot();
    if (!KDKConnectCore(root, nullptr)) abort();
    root->Release();
    g_folder = folder + "/reports/fuzzed";
    std::filesystem::create_directories(g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(g_folder + "/report.krr", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::vector<KSA_REPORT_INFO> reports;
    KSAReadReportPackage(kpl::FromUtf8(g_folder), 0x770, reports);
    for (const KSA_REPORT_INFO& report : reports)
        if (report.name.empty() || report.description.empty() || (report.flags & ~0x770u) != 0) abort();
    return 0;
}
