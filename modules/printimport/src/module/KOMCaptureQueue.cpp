#include "KOMCaptureQueue.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <cstring>

namespace {

// Every libcups function the queue's requests call.
#define KOM_CUPS_FUNCTIONS(X)                                                                            \
    X(cupsDoFileRequest)                                                                                 \
    X(cupsDoRequest)                                                                                     \
    X(cupsSetPasswordCB2)                                                                                \
    X(cupsUser)                                                                                          \
    X(httpAssembleURIf)                                                                                  \
    X(ippAddBoolean)                                                                                     \
    X(ippAddInteger)                                                                                     \
    X(ippAddString)                                                                                      \
    X(ippDelete)                                                                                         \
    X(ippFindAttribute)                                                                                  \
    X(ippGetStatusCode)                                                                                  \
    X(ippGetString)                                                                                      \
    X(ippNewRequest)

// libcups and what it brings (TLS, Kerberos, Avahi: some thirty libraries) are loaded by the first
// request, not with the module. Null entries when it cannot be loaded or lacks one of them; the
// requests then fail as they do without a scheduler.
struct CupsLibrary {
#define KOM_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    KOM_CUPS_FUNCTIONS(KOM_CUPS_MEMBER)
#undef KOM_CUPS_MEMBER
    bool loaded = false;
};

CupsLibrary LoadCups()
{
    CupsLibrary cups;
    void* library = dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return cups;
    bool complete = true;
#define KOM_CUPS_RESOLVE(name)                                                                           \
    cups.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                              \
    complete = complete && cups.name != nullptr;
    KOM_CUPS_FUNCTIONS(KOM_CUPS_RESOLVE)
#undef KOM_CUPS_RESOLVE
    // All or nothing; the library stays loaded either way.
    if (!complete) return CupsLibrary{};
    cups.loaded = true;
    return cups;
}

const CupsLibrary& Cups()
{
    static const CupsLibrary cups = LoadCups();
    return cups;
}

std::string PrinterUri()
{
    char uri[HTTP_MAX_URI];
    Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     KOM_CAPTURE_QUEUE);
    return uri;
}

// The set-up asks nobody for a password: without the rights it is skipped.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

bool KOMCapturePrinterExists()
{
    if (!Cups().loaded) return false;
    ipp_t* request = Cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "device-uri");
    ipp_t* response = Cups().cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    bool exists = false;
    if (response != nullptr) {
        ipp_attribute_t* uri = Cups().ippFindAttribute(response, "device-uri", IPP_TAG_URI);
        const char* value = uri != nullptr ? Cups().ippGetString(uri, 0, nullptr) : nullptr;
        exists = Cups().ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING && value != nullptr &&
                 strcmp(value, KOM_CAPTURE_DEVICE_URI) == 0;
        Cups().ippDelete(response);
    }
    return exists;
}

bool KOMAddCapturePrinter(const std::string& ppdPath)
{
    if (!Cups().loaded) return false;
    Cups().cupsSetPasswordCB2(NoPassword, nullptr);
    ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, Cups().cupsUser());
    Cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, KOM_CAPTURE_DEVICE_URI);
    Cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, KOM_CAPTURE_QUEUE_INFO);
    Cups().ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    Cups().ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ipp_t* response = Cups().cupsDoFileRequest(CUPS_HTTP_DEFAULT, request, "/admin/", ppdPath.c_str());
    const bool added = response != nullptr && Cups().ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    Cups().ippDelete(response);
    return added;
}

bool KOMRemoveCapturePrinter()
{
    if (!Cups().loaded) return false;
    if (!KOMCapturePrinterExists()) return true;
    Cups().cupsSetPasswordCB2(NoPassword, nullptr);
    ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, Cups().cupsUser());
    Cups().ippDelete(Cups().cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    return !KOMCapturePrinterExists();
}
