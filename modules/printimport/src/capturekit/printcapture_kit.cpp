// The print-capture kit, system/printimport/printcapture.so: the device-mode store of the
// virtual printer, the listener of its backend, and printing a file to the printer's CUPS queue
// (Word and PowerPoint files converted to PDF by LibreOffice first, on the kit's own thread).
#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KOMCaptureListener.h"
#include "printcapture_abi.h"

extern char** environ;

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
std::map<std::string, std::unique_ptr<KOMCaptureListener>> g_listeners;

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

bool IsOfficeFile(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".doc" || extension == ".docx" || extension == ".ppt" || extension == ".pptx";
}

// Prints a PDF to the queue with the listener as the job's option; true when CUPS took the job.
bool PrintFile(const std::string& queue, const std::string& path, const std::string& listener)
{
    using PrintFileFn = int (*)(const char*, const char*, const char*, int, cups_option_t*);
    std::lock_guard<std::mutex> hold(g_lock);
    const auto print = g_cups != nullptr ? reinterpret_cast<PrintFileFn>(dlsym(g_cups, "cupsPrintFile")) : nullptr;
    if (print == nullptr) return false;
    std::string name = "kavra-listener", value = listener;
    cups_option_t option{name.data(), value.data()};
    return print(queue.c_str(), path.c_str(), "kavra print capture", listener.empty() ? 0 : 1, &option) > 0;
}

// Tells the listener that the job failed before it reached the printer.
void ReportFailure(const std::string& listener)
{
    const int fd = KOMConnectCaptureListener(listener);
    if (fd < 0) return;
    KOMSendCaptureRecord(fd, KOM_KIT_JOB_STARTED, nullptr, 0);
    KOMSendCaptureRecord(fd, KOM_KIT_JOB_FAILED, nullptr, 0);
    close(fd);
}

// Runs LibreOffice headless on `path` into `folder`; true when it made the PDF. A run that takes
// longer than the converter waits for a job is ended.
bool ConvertToPdf(const std::string& path, const std::string& folder, std::string& pdf)
{
    const std::string profile = "-env:UserInstallation=file://" + folder + "/profile";
    std::vector<std::string> args = {"soffice", "--headless", "--norestore", profile, "--convert-to", "pdf",
                                     "--outdir", folder, path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&child, "soffice", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pdf = folder + "/" + std::filesystem::path(path).stem().string() + ".pdf";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(pdf);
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
    std::unique_ptr<KOMCaptureListener> listener;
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

KIT_EXPORT bool BIAPStartPrinting(const char16_t* printer, const char16_t* path)
{
    if (printer == nullptr || path == nullptr) return false;
    const std::string queue = QueueName(printer), file = Narrow(path);
    std::string listener;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_cups == nullptr) return false;
        listener = Narrow(g_saved[printer].interfaceName.c_str());
    }
    if (access(file.c_str(), R_OK) != 0) return false;
    if (!IsOfficeFile(file)) return PrintFile(queue, file, listener);

    // The office application makes a PDF first; a failure reaches the listener as a failed job.
    BIAPEndPrinting();
    g_printing = std::thread([queue, file, listener] {
        const char* tmp = getenv("TMPDIR");
        std::string base = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/kavra-office.XXXXXX";
        std::vector<char> folder(base.begin(), base.end());
        folder.push_back(0);
        if (mkdtemp(folder.data()) == nullptr) {
            ReportFailure(listener);
            return;
        }
        std::string pdf;
        if (!ConvertToPdf(file, folder.data(), pdf) || !PrintFile(queue, pdf, listener)) ReportFailure(listener);
        std::error_code ignored;
        std::filesystem::remove_all(folder.data(), ignored);
    });
    return true;
}
