// The print-capture kit, system/printimport/printcapture.so: the device-mode store of the
// virtual printer, the listener of its backend, and printing a file to the printer's CUPS queue
// (Word and PowerPoint files converted to PDF by LibreOffice first, on the kit's own thread, in a
// folder of the conversion's own that goes with it; the office's guard ends the office with this
// process).
// The listener hears only the job its submission returned, sent by the print system for this
// process's user; nothing the job carries needs to be kept from other users.
#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KOMCaptureListener.h"
#include "KOMOfficeFile.h"
#include "printcapture_abi.h"

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string Narrow(const char16_t* text)
{
    std::string out;
    if (text == nullptr) return out;
    // UTF-16 to UTF-8.
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The device modes of the printers this process has saved.
struct DevMode {
    std::u16string interfaceName;
    std::u16string resourceName;
};

std::mutex g_lock;
std::map<std::u16string, DevMode> g_saved;
std::map<std::string, std::shared_ptr<KOMCaptureListener>> g_listeners;

// libcups, loaded by BIAPInitialize.
void* g_cups = nullptr;
int g_cupsUsers = 0;
std::thread g_printing;

// CUPS queue names hold no spaces.
std::string QueueName(const char16_t* printer)
{
    std::string name = Narrow(printer);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A new expectation's key, which pairs the listener's calls for one job within this process (it
// leaves the process in no form): 128 random bits as hex; empty when the system gives no
// randomness.
std::string NewKey()
{
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (uint8_t b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

// Prints a PDF to the queue with the listener as the job's option; the job's id, 0 when CUPS did
// not take the job.
uint32_t PrintFile(const std::string& queue, const std::string& path, const std::string& listener)
{
    using PrintFileFn = int (*)(const char*, const char*, const char*, int, cups_option_t*);
    std::lock_guard<std::mutex> hold(g_lock);
    const auto print = g_cups != nullptr ? reinterpret_cast<PrintFileFn>(dlsym(g_cups, "cupsPrintFile")) : nullptr;
    if (print == nullptr) return 0;
    // The job's options are readable by every user of the print system: they name the listener
    // only, which serves no one but the job of the id it expects, sent by the print system.
    std::string listenerName = "kavra-listener", listenerValue = listener;
    cups_option_t options[1] = {{listenerName.data(), listenerValue.data()}};
    const int job = print(queue.c_str(), path.c_str(), "kavra print capture", 1, options);
    return job > 0 ? static_cast<uint32_t>(job) : 0;
}

// How long the office application may take over one file: as long as the converter waits for a
// silent job.
constexpr std::chrono::seconds kOfficeLimit{120};

// Set by BIAPCancelPrinting: the office's run going on is cut short.
std::atomic<bool> g_cancel{false};

// The office's guard, kavracapture-office, beside this library.
std::string GuardPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GuardPath), &info) == 0 || info.dli_fname == nullptr) return {};
    return (std::filesystem::path(info.dli_fname).parent_path() / "kavracapture-office").string();
}

// Runs LibreOffice headless on `path` into `folder` (its profile and temporary files in it too);
// true when it made the PDF.
bool ConvertToPdf(const std::string& path, const std::string& folder, std::string& pdf)
{
    KOMOfficeRun run;
    run.guard = GuardPath();
    run.argv = {"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + folder + "/profile",
                "--convert-to", "pdf", "--outdir", folder, path};
    run.folder = folder;
    run.limit = kOfficeLimit;
    run.cancel = &g_cancel;
    if (!KOMRunOffice(run)) return false;
    pdf = folder + "/" + std::filesystem::path(path).stem().string() + ".pdf";
    return std::filesystem::exists(pdf);
}

}  // namespace

KIT_EXPORT KOMKitDevMode LoadBlackIceDEVMODE(const char16_t* printer)
{
    if (printer == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_saved.find(printer);
    return new DevMode(found != g_saved.end() ? found->second : DevMode{});
}

KIT_EXPORT void SaveBlackIceDEVMODE(const char16_t* printer, KOMKitDevMode mode)
{
    if (printer == nullptr || mode == nullptr) return;
    std::lock_guard<std::mutex> hold(g_lock);
    g_saved[printer] = *static_cast<DevMode*>(mode);
}

KIT_EXPORT void ReleaseBlackIceDEVMODE(KOMKitDevMode mode) { delete static_cast<DevMode*>(mode); }

KIT_EXPORT void SetInterfaceName(const char16_t* name, KOMKitDevMode mode)
{
    if (mode != nullptr) static_cast<DevMode*>(mode)->interfaceName = name != nullptr ? name : u"";
}

KIT_EXPORT const char16_t* GetInterfaceName(KOMKitDevMode mode)
{
    return mode != nullptr ? static_cast<DevMode*>(mode)->interfaceName.c_str() : nullptr;
}

KIT_EXPORT void SetResourceDLLName(const char16_t* name, KOMKitDevMode mode)
{
    if (mode != nullptr) static_cast<DevMode*>(mode)->resourceName = name != nullptr ? name : u"";
}

KIT_EXPORT const char16_t* GetResourceDLLName(KOMKitDevMode mode)
{
    return mode != nullptr ? static_cast<DevMode*>(mode)->resourceName.c_str() : nullptr;
}

KIT_EXPORT int32_t WaitForPrnPipe(const char16_t* pipe, KOMKitEventSink sink, void* context)
{
    if (pipe == nullptr || sink == nullptr) return 3;
    auto listener = std::make_unique<KOMCaptureListener>(sink, context);
    if (!listener->Open(Narrow(pipe))) return 3;
    std::lock_guard<std::mutex> hold(g_lock);
    g_listeners[Narrow(pipe)] = std::move(listener);
    return 0;
}

KIT_EXPORT void ClosePrnPipe(const char16_t* pipe)
{
    std::shared_ptr<KOMCaptureListener> listener;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const auto found = g_listeners.find(Narrow(pipe));
        if (found == g_listeners.end()) return;
        listener = std::move(found->second);
        g_listeners.erase(found);
    }
    listener->Close();
}

KIT_EXPORT int32_t SetListeningPriority(int32_t) { return 0; }

KIT_EXPORT bool BIAPInitialize()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_cups == nullptr) g_cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (g_cups == nullptr) return false;
    ++g_cupsUsers;
    return true;
}

KIT_EXPORT bool BIAPUnInitialize()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_cupsUsers == 0) return false;
    // libcups stays loaded: it keeps threads and handlers of its own.
    --g_cupsUsers;
    return true;
}

KIT_EXPORT int32_t BIAPEndPrinting()
{
    if (g_printing.joinable()) g_printing.join();
    return 0;
}

// Cuts short the office's run of the file being printed, if one goes on: its job then fails.
KIT_EXPORT void BIAPCancelPrinting() { g_cancel = true; }

KIT_EXPORT bool BIAPStartPrinting(const char16_t* printer, const char16_t* path)
{
    if (printer == nullptr || path == nullptr) return false;
    const std::string queue = QueueName(printer), file = Narrow(path);
    std::string name;
    std::shared_ptr<KOMCaptureListener> listener;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_cups == nullptr) return false;
        name = Narrow(g_saved[printer].interfaceName.c_str());
        const auto found = g_listeners.find(name);
        if (found != g_listeners.end()) listener = found->second;
    }
    // Only a listener of this process can hear the job.
    if (listener == nullptr || access(file.c_str(), R_OK) != 0) return false;
    const std::string key = NewKey();
    if (key.empty()) return false;
    const KOMOfficeKind kind = KOMOfficeKindOf(file);
    // A Word or PowerPoint file that is not one is refused: the office would open its bytes as
    // text.
    if ((kind == KOMOfficeKind::WordPackage || kind == KOMOfficeKind::PowerPointPackage) &&
        !KOMIsOfficePackage(file, kind))
        return false;
    if ((kind == KOMOfficeKind::WordDocument || kind == KOMOfficeKind::PowerPointDocument) &&
        !KOMIsOfficeCompoundFile(file, kind))
        return false;
    listener->Expect(key);
    if (kind == KOMOfficeKind::None) {
        const uint32_t job = PrintFile(queue, file, name);
        if (job == 0) return false;
        listener->ExpectJob(key, job);
        return true;
    }

    // The office application makes a PDF first; a failure reaches the listener as a failed job.
    BIAPEndPrinting();
    g_cancel = false;
    g_printing = std::thread([queue, file, name, key, listener] {
        const char* tmp = getenv("TMPDIR");
        std::string base = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/kavra-office.XXXXXX";
        std::vector<char> folder(base.begin(), base.end());
        folder.push_back(0);
        if (mkdtemp(folder.data()) == nullptr) {
            listener->FailExpected(key);
            return;
        }
        std::string pdf;
        const uint32_t job = ConvertToPdf(file, folder.data(), pdf) ? PrintFile(queue, pdf, name) : 0;
        if (job != 0) listener->ExpectJob(key, job);
        else listener->FailExpected(key);
        std::error_code ignored;
        std::filesystem::remove_all(folder.data(), ignored);
    });
    return true;
}
