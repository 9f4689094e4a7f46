// Import through a CUPS scheduler of the test's own: the module's printer set-up, PDF, Word and
// PowerPoint files printed to the virtual printer and back as notebooks.
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "CaptureTestSupport.h"
#include "KOMOfficeDocumentSerializerImpl.h"
#include "KOMPDFDocumentSerializerImpl.h"
#include "KOMPrintCaptureImport.h"
#include "kom/KOMImageObject.h"
#include "KOMCaptureListener.h"
#include "KOMPrinterSetup.h"
#include "PrivateCupsServer.h"
#include "kpl/registry.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Pauses or resumes the capture queue.
void HoldQueue(bool hold)
{
    ipp_t* request = ippNewRequest(hold ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/kavra_Print_Capture");
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
}

// The states of the capture queue's jobs, oldest first.
// The queue's jobs, oldest first: their ids and states.
std::vector<std::pair<int, ipp_jstate_t>> Jobs()
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "kavra_Print_Capture", 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::pair<int, ipp_jstate_t>> found;
    for (int i = 0; i < count; ++i) found.emplace_back(jobs[i].id, jobs[i].state);
    cupsFreeJobs(count, jobs);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<ipp_jstate_t> JobStates()
{
    std::vector<ipp_jstate_t> states;
    for (const auto& job : Jobs()) states.push_back(job.second);
    return states;
}

class PrintCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PrivateCupsServer;
        // A second importing process (below) uses the first one's scheduler.
        if (const char* folder = getenv("KAVRA_CAPTURE_PARENT_FOLDER")) {
            server->folder = folder;
            return;
        }
        ASSERT_TRUE(server->Start(KAVRA_CAPTURE_BACKEND));
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, server->folder + "/machine.hive");
    }
    static void TearDownTestSuite()
    {
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        if (getenv("KAVRA_CAPTURE_PARENT_FOLDER") != nullptr) server->folder.clear();
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(server, nullptr);
        if (!KOMCapturePrinterExists()) {
            ASSERT_TRUE(KOMAddCapturePrinter(kPpd));
        }
        converter = std::make_shared<KOMDocumentConverter>(CaptureCoreEnvironment::objects.Get(), KAVRA_CAPTURE_KIT);
        ASSERT_TRUE(converter->Start());
        ASSERT_TRUE(WaitFor([this] { return !converter->GetListenerName().empty(); }));
        KOMModuleConverter().Set(converter);
        ASSERT_TRUE(KDKObjectFactory->CreateList(&documents));
    }
    void TearDown() override
    {
        KOMModuleConverter().Set(nullptr);
        converter->Stop();
        converter.reset();
    }

    std::string CairoPdf(const std::string& name, const std::vector<std::pair<double, double>>& sizes)
    {
        const std::string path = server->folder + "/" + name;
        WriteCairoPdf(path, sizes);
        return path;
    }
    KOMDocumentObject* Loaded()
    {
        KOSInterface* head = nullptr;
        return documents->GetHead(&head) ? static_cast<KOMDocumentObject*>(head) : nullptr;
    }

    static inline PrivateCupsServer* server = nullptr;
    static inline const std::string kPpd = std::string(KAVRA_STAGE_DIR) + "/system/printimport/kavracapture.ppd";
    std::shared_ptr<KOMDocumentConverter> converter;
    KDKPtr<KOSList> documents;
};

TEST_F(PrintCapture, PdfPagesBecomeANotebook)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    const std::string file = CairoPdf("two.pdf", {{612, 792}, {612, 792}});
    ASSERT_EQ(pdf->Load(documents.Get(), Wide(file).c_str(), nullptr, nullptr, 0), 0u);
    KOMDocumentObject* document = Loaded();
    ASSERT_NE(document, nullptr);
    const std::vector<PageFacts> pages = DocumentPages(document);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FLOAT_EQ(pages[0].width, 816);
    EXPECT_FLOAT_EQ(pages[0].height, 1056);
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());
}

TEST_F(PrintCapture, LandscapePdfStaysLandscape)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    // The backend draws the page upright already: it is not turned again.
    const std::string file = CairoPdf("landscape.pdf", {{792, 612}});
    ASSERT_EQ(pdf->Load(documents.Get(), Wide(file).c_str(), nullptr, nullptr, 0), 0u);
    const std::vector<PageFacts> pages = DocumentPages(Loaded());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FLOAT_EQ(pages[0].width, 1056);
    EXPECT_FLOAT_EQ(pages[0].height, 816);
}

// Run by TwoProcessesImportAtOnce in a process of its own.
TEST_F(PrintCapture, DISABLED_ImportInASecondProcess)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    ASSERT_EQ(pdf->Load(documents.Get(), Wide(getenv("KAVRA_CAPTURE_CHILD_FILE")).c_str(), nullptr, nullptr, 0), 0u);
    EXPECT_EQ(DocumentPages(Loaded()).size(), 3u);
}

TEST_F(PrintCapture, TwoProcessesImportAtOnce)
{
    const std::string theirs = CairoPdf("theirs.pdf", {{612, 792}, {612, 792}, {612, 792}});
    const std::string ours = CairoPdf("ours.pdf", {{612, 792}, {612, 792}});
    std::vector<std::string> env = {"KAVRA_CAPTURE_PARENT_FOLDER=" + server->folder,
                                    "KAVRA_CAPTURE_CHILD_FILE=" + theirs};
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=PrintCapture.DISABLED_ImportInASecondProcess",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(ours).c_str(), nullptr, nullptr, 0), 0u);
    EXPECT_EQ(DocumentPages(Loaded()).size(), 2u);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PrintCapture, CorruptPdfAndMissingQueueFailAtOnce)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    const std::string corrupt = server->folder + "/corrupt.pdf";
    std::ofstream(corrupt) << "%PDF-1.4\ngarbage\n%%EOF\n";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(corrupt).c_str(), nullptr, nullptr, 0), 6u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // Without the queue the job is refused at its start.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/kavra_Print_Capture");
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    ASSERT_FALSE(KOMCapturePrinterExists());
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(CairoPdf("one.pdf", {{612, 792}})).c_str(), nullptr, nullptr, 0), 6u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(documents->GetCount(), 0u);
}

TEST_F(PrintCapture, AnotherUsersJobNamingTheListenerIsRefused)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to submit a job as another user";
    passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    const std::string theirs = CairoPdf("intruder.pdf", {{612, 792}, {612, 792}, {612, 792}});
    const std::string ours = CairoPdf("ours.pdf", {{612, 792}, {612, 792}});
    chmod(theirs.c_str(), 0644);
    // The queue holds both jobs; the intruder's, of a higher priority, is printed first.
    HoldQueue(true);
    const size_t before = JobStates().size();
    auto load = std::async(std::launch::async, [&] { return pdf->Load(documents.Get(), Wide(ours).c_str(), nullptr, nullptr, 0); });
    ASSERT_TRUE(WaitFor([&] { return JobStates().size() == before + 1; }));
    const std::string listener = Narrow(converter->GetListenerName());
    ASSERT_FALSE(listener.empty());
    // Every user can read the import's job: its id, and the listener its options name.
    const uint32_t ourJob = static_cast<uint32_t>(Jobs().back().first);
    passwd* importer = getpwuid(getuid());
    ASSERT_NE(importer, nullptr);
    const std::string importerName = importer->pw_name;
    const pid_t child = fork();
    if (child == 0) {
        // Another user, who names the listener and claims to be the importing user.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
        // First at the listener itself, with the import's job id and user: an end without a
        // page, were it heard, would end the import with nothing.
        const int fd = KOMConnectCaptureListener(listener);
        if (fd < 0) _exit(5);
        KOMSendCaptureClaim(fd, ourJob, importerName);
        KOMSendCaptureRecord(fd, KOM_KIT_JOB_STARTED, nullptr, 0);
        KOMSendCaptureRecord(fd, KOM_KIT_JOB_FINISHED, nullptr, 0);
        char byte = 0;
        if (recv(fd, &byte, 1, 0) > 0) _exit(6);
        close(fd);
        // Then through the print system, with a job of theirs.
        cupsSetUser("root");
        http_t* http = httpConnect2(server->socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http == nullptr) _exit(3);
        cups_option_t* options = nullptr;
        int count = cupsAddOption("kavra-listener", listener.c_str(), 0, &options);
        count = cupsAddOption("job-priority", "100", count, &options);
        _exit(cupsPrintFile2(http, "kavra_Print_Capture", theirs.c_str(), "theirs", count, options) > 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HoldQueue(false);
    ASSERT_EQ(load.get(), 0u);
    EXPECT_EQ(DocumentPages(Loaded()).size(), 2u);
}

TEST_F(PrintCapture, AnIdleConnectionOrAFailedJobSparesTheNextImport)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    // A connection to the listener that never says anything.
    const int idle = KOMConnectCaptureListener(Narrow(converter->GetListenerName()));
    ASSERT_GE(idle, 0);
    const std::string corrupt = server->folder + "/corrupt-again.pdf";
    std::ofstream(corrupt) << "%PDF-1.4\ngarbage\n%%EOF\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(corrupt).c_str(), nullptr, nullptr, 0), 6u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The failed job is cancelled, not kept to be printed again.
    ASSERT_TRUE(WaitFor([] { return !JobStates().empty() && JobStates().back() >= IPP_JSTATE_CANCELED; }));
    EXPECT_EQ(JobStates().back(), IPP_JSTATE_CANCELED);
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(CairoPdf("four.pdf", std::vector<std::pair<double, double>>(4, {612, 792}))).c_str(),
                        nullptr, nullptr, 0),
              0u);
    EXPECT_EQ(DocumentPages(Loaded()).size(), 4u);
    close(idle);
}

TEST_F(PrintCapture, APasswordProtectedPdfFailsSayingSo)
{
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    const std::string plain = CairoPdf("plain.pdf", {{612, 792}}), locked = server->folder + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- " + plain + " " + locked).c_str()), 0);
    chmod(locked.c_str(), 0644);
    EXPECT_EQ(pdf->Load(documents.Get(), Wide(locked).c_str(), nullptr, nullptr, 0), uint32_t{KOM_CONVERSION_PROTECTED});
    EXPECT_EQ(documents->GetCount(), 0u);
}

TEST_F(PrintCapture, JobsOverTheLimitsFailAtOnce)
{
    // Jobs the backend refuses before drawing a page: 10,000 pages, and 9 pages of 200 inches
    // (2.25 GiB of pictures). The refusal reaches the import through the listener as a failed job.
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    using Sizes = std::vector<std::pair<double, double>>;
    const struct {
        const char* file;
        Sizes sizes;
    } cases[] = {
        {"ten-thousand-pages.pdf", Sizes(10000, {612, 792})},
        {"nine-huge-pages.pdf", Sizes(9, {14400, 14400})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = CairoPdf(c.file, c.sizes);
        const int refused = server->CountErrors("the job could not be captured");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pdf->Load(documents.Get(), Wide(file).c_str(), nullptr, nullptr, 0), 6u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(documents->GetCount(), 0u);
        // The backend reported the failure (the scheduler logs it when the job ends).
        EXPECT_TRUE(WaitFor([&] { return server->CountErrors("the job could not be captured") == refused + 1; }));
    }
}

TEST_F(PrintCapture, SetUpAddsTheQueueOnce)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/kavra_Print_Capture");
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    KOMWriteSetupValue(KOM_SETUP_MARKER, 0);
    const int before = server->CountRequests("CUPS-Add-Modify-Printer");

    KOMInstallPrinter(kPpd);
    EXPECT_TRUE(KOMCapturePrinterExists());
    EXPECT_TRUE(KOMReadSetupValue(KOM_SETUP_MARKER, 2));
    EXPECT_EQ(server->CountRequests("CUPS-Add-Modify-Printer"), before + 1);

    KOMInstallPrinter(kPpd);  // in place: nothing added
    EXPECT_EQ(server->CountRequests("CUPS-Add-Modify-Printer"), before + 1);

    KOMWriteSetupValue(KOM_SETUP_MARKER, 1);  // an older set-up
    KOMInstallPrinter(kPpd);
    EXPECT_EQ(server->CountRequests("CUPS-Add-Modify-Printer"), before + 2);
    EXPECT_TRUE(KOMReadSetupValue(KOM_SETUP_MARKER, 2));

    // The queue on another device is ours no longer.
    request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/kavra_Print_Capture");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, "kavraother:/");
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    EXPECT_FALSE(KOMCapturePrinterExists());
    KOMInstallPrinter(kPpd);
    EXPECT_TRUE(KOMCapturePrinterExists());
    EXPECT_EQ(server->CountRequests("CUPS-Add-Modify-Printer"), before + 4);
}

TEST_F(PrintCapture, TheQueueToolAddsAndRemovesOnlyOurQueue)
{
    // The package's scripts run the tool with the print system of the machine; here, ours.
    const auto tool = [](const std::string& arguments) {
        const int status = std::system((std::string(KAVRA_CAPTURE_QUEUE_TOOL) + " " + arguments + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto queueDevice = [] {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/printers/kavra_Print_Capture");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        std::string device;
        if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING)
            if (ipp_attribute_t* uri = ippFindAttribute(response, "device-uri", IPP_TAG_URI))
                device = ippGetString(uri, 0, nullptr);
        ippDelete(response);
        return device;
    };

    EXPECT_EQ(tool("remove"), 0);
    EXPECT_EQ(queueDevice(), "");
    EXPECT_EQ(tool("remove"), 0) << "nothing to remove";
    EXPECT_EQ(tool("add " + kPpd), 0);
    EXPECT_EQ(queueDevice(), "kavracapture:/");
    EXPECT_EQ(tool("add " + kPpd), 0) << "added again in place";
    EXPECT_EQ(queueDevice(), "kavracapture:/");

    // A queue of that name that the administrator moved to another device is not ours to remove.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/kavra_Print_Capture");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, "kavraother:/");
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    EXPECT_EQ(tool("remove"), 0);
    EXPECT_EQ(queueDevice(), "kavraother:/");
    EXPECT_EQ(tool("add " + kPpd), 0);
    EXPECT_EQ(queueDevice(), "kavracapture:/");

    // Without a print system the tool answers 1 at once (a package's configure goes on).
    const std::string saved = getenv("CUPS_SERVER");
    setenv("CUPS_SERVER", (server->folder + "/no-such.sock").c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tool("add " + kPpd), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    setenv("CUPS_SERVER", saved.c_str(), 1);
    EXPECT_EQ(tool(""), 2);
    EXPECT_EQ(queueDevice(), "kavracapture:/");
}

TEST_F(PrintCapture, TheInstallStepUnderDestdirCopiesOnlyTheBackend)
{
    // The step that gives a tree run from the build its printer, staged under DESTDIR as a
    // packager stages it: the backend alone, mode 0755, and no queue added.
    const std::string root = server->folder + "/install-root";
    const int added = server->CountRequests("CUPS-Add-Modify-Printer");
    const std::string command = "DESTDIR=" + root + " \"" + std::string(KAVRA_CMAKE) + "\" --install \"" + std::string(KAVRA_BUILD_DIR) + "\" --component print-capture >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string installed = root + std::string(KAVRA_CUPS_BACKEND_DIR) + "/kavracapture";
    struct stat facts {};
    ASSERT_EQ(stat(installed.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0755u);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    EXPECT_EQ(server->CountRequests("CUPS-Add-Modify-Printer"), added);
    // Asked which devices it serves, as the print system asks, it names ours.
    FILE* pipe = popen(installed.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "direct kavracapture \"Unknown\" \"kavra Print Capture\"\n");
}

TEST_F(PrintCapture, RandomBytesNamedAsOfficeFilesFail)
{
    // The office would open them as text and print their bytes.
    std::mt19937 random(11);
    std::string noise(20 * 1024, 0);
    for (char& c : noise) c = static_cast<char>(random());
    for (const char16_t* extension : {u"docx", u"pptx", u"doc", u"ppt"}) {
        const std::string path = server->folder + "/noise." + Narrow(extension);
        std::ofstream(path, std::ios::binary) << noise;
        KDKPtr<KOMOfficeDocumentSerializerImpl> serializer;
        serializer.Attach(new KOMOfficeDocumentSerializerImpl(extension, u"", CaptureCoreEnvironment::objects.Get()));
        const int jobs = static_cast<int>(JobStates().size());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serializer->Load(documents.Get(), Wide(path).c_str(), nullptr, nullptr, 0), 6u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(documents->GetCount(), 0u);
        EXPECT_EQ(static_cast<int>(JobStates().size()), jobs) << "nothing was printed";
    }
}

TEST_F(PrintCapture, OfficeFilesThroughLibreOffice)
{
    // A three-page text and a two-slide drawing, made as flat ODF and saved as docx and pptx.
    const std::string text = server->folder + "/lesson.fodt", slides = server->folder + "/slides.fodp";
    std::ofstream(text) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="B" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text><text:p>One</text:p><text:p text:style-name="B">Two</text:p><text:p text:style-name="B">Three</text:p></office:text></office:body></office:document>
)";
    std::ofstream(slides) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles><style:style style:name="thin" style:family="graphic"><style:graphic-properties draw:fill="none" draw:stroke="solid" svg:stroke-width="0.0035cm" svg:stroke-color="#000000"/></style:style></office:automatic-styles>
<office:body><office:presentation><draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>One</text:p></draw:text-box></draw:frame><draw:rect draw:style-name="thin" svg:x="3cm" svg:y="8cm" svg:width="10cm" svg:height="5cm"/></draw:page><draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>Two</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body></office:document>
)";
    // A profile for each conversion: an office still ending on a profile would be handed the next
    // start's request, which it may not carry out.
    auto convert = [&](const std::string& file, const char* format) {
        const std::string command = "soffice --headless --norestore -env:UserInstallation=file://" + server->folder +
                                    "/make-profile-" + format + " --convert-to " + format + " --outdir " +
                                    server->folder + " " + file + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(convert(text, "docx"));
    ASSERT_TRUE(convert(slides, "pptx"));

    // The load's progress: the pages so far, one event a page.
    struct Pages final : KOSEventListenerCallback {
        void OnEvent(KOSEvent* event) override
        {
            const KOS_EVENT_DATA* data = event->GetData();
            if (data == nullptr || KOSEventGroupOf(data->code) != 8) return;
            std::lock_guard<std::mutex> hold(lock);
            // After the event record's header: percent, phase, total, current.
            const auto* fields = reinterpret_cast<const uint32_t*>(data + 1);
            if (fields[1] == 1) counts.push_back(fields[3]);
        }
        std::mutex lock;
        std::vector<uint32_t> counts;
    } reported;
    KDKPtr<KOSEventListener> progress;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&reported, false, &progress));
    KDKPtr<KOMOfficeDocumentSerializerImpl> word, powerpoint;
    word.Attach(new KOMOfficeDocumentSerializerImpl(u"docx", u"Word (docx)", CaptureCoreEnvironment::objects.Get(), 77));
    powerpoint.Attach(
        new KOMOfficeDocumentSerializerImpl(u"pptx", u"Power Point (pptx)", CaptureCoreEnvironment::objects.Get()));
    ASSERT_EQ(word->Load(documents.Get(), Wide(server->folder + "/lesson.docx").c_str(), nullptr, progress.Get(), 0),
              0u);
    EXPECT_EQ(DocumentPages(Loaded()).size(), 3u);
    {
        std::lock_guard<std::mutex> hold(reported.lock);
        EXPECT_EQ(reported.counts, (std::vector<uint32_t>{1, 2, 3}));
    }

    ASSERT_TRUE(KDKObjectFactory->CreateList(&documents));
    ASSERT_EQ(powerpoint->Load(documents.Get(), Wide(server->folder + "/slides.pptx").c_str(), nullptr, nullptr, 0),
              0u);
    const std::vector<PageFacts> pages = DocumentPages(Loaded());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_GT(pages[0].width, pages[0].height);

    // The first slide's rectangle, outlined 0.1 pt wide (0.13 pixel), is seen in the page's
    // picture: its left edge, 3 cm in (113 pixels at 96 dpi), half way down it (10.5 cm).
    KDKPtr<KOMObject> child, background;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMImageObject> picture;
    KGSImage* image = nullptr;
    ASSERT_TRUE(Loaded()->GetChild(0, &child));
    ASSERT_TRUE(child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page)));
    ASSERT_TRUE(page->GetBackground(&background) && background.IsValid());
    ASSERT_TRUE(background->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&picture)));
    ASSERT_TRUE(picture->GetImage(&image) && image != nullptr);  // lent
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
    const uint32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    std::vector<uint32_t> pixels(size_t{w} * h);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    const double perCm = 96 / 2.54;
    const uint32_t row = static_cast<uint32_t>(10.5 * perCm);
    uint32_t darkest = 255;
    for (uint32_t x = static_cast<uint32_t>(3 * perCm) - 4; x <= static_cast<uint32_t>(3 * perCm) + 4; ++x)
        darkest = std::min(darkest, (pixels[size_t{row} * w + x] >> 8) & 0xFF);
    EXPECT_LT(darkest, 128u) << "the outline is lost";
}

}  // namespace
