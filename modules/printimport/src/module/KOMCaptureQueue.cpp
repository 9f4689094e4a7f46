#include "KOMCaptureQueue.h"

#include <cups/cups.h>

#include <cstring>

namespace {

std::string PrinterUri()
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     KOM_CAPTURE_QUEUE);
    return uri;
}

// The set-up asks nobody for a password: without the rights it is skipped.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

bool KOMCapturePrinterExists()
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "device-uri");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    bool exists = false;
    if (response != nullptr) {
        ipp_attribute_t* uri = ippFindAttribute(response, "device-uri", IPP_TAG_URI);
        const char* value = uri != nullptr ? ippGetString(uri, 0, nullptr) : nullptr;
        exists = ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING && value != nullptr &&
                 strcmp(value, KOM_CAPTURE_DEVICE_URI) == 0;
        ippDelete(response);
    }
    return exists;
}

bool KOMAddCapturePrinter(const std::string& ppdPath)
{
    cupsSetPasswordCB2(NoPassword, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, KOM_CAPTURE_DEVICE_URI);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, KOM_CAPTURE_QUEUE_INFO);
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ipp_t* response = cupsDoFileRequest(CUPS_HTTP_DEFAULT, request, "/admin/", ppdPath.c_str());
    const bool added = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(response);
    return added;
}

bool KOMRemoveCapturePrinter()
{
    if (!KOMCapturePrinterExists()) return true;
    cupsSetPasswordCB2(NoPassword, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    return !KOMCapturePrinterExists();
}
