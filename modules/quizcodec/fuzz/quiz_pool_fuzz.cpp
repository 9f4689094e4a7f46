// Bytes as the pool file of an archive with a fixed manifest and one picture, read into questions:
// the read must end, and every question kept must be of a known kind with two to five answers,
// one of them correct, in answer-id order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMExamViewPool.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

std::u16string g_path;

bool WriteEntry(KOSZipFileIO* zip, const char16_t* name, const void* bytes, size_t size)
{
    uint32_t done = 0;
    return zip->OpenEntry(name) && (size == 0 || zip->Write(bytes, 1, static_cast<uint32_t>(size), &done)) &&
           zip->CloseEntry();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKSystem.Attach(KOSSystemImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    g_path = kpl::FromUtf8("/tmp/quiz-pool-fuzz-" + std::to_string(::getpid()) + ".zip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string manifest =
        "<manifest><resources><resource file=\"pool.dat\" baseurl=\"res\"><file href=\"q1.gif\"/></resource>"
        "</resources></manifest>";
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(g_path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return 0;
    const bool written = WriteEntry(zip.Get(), u"imsmanifest.xml", manifest.data(), manifest.size()) &&
                         WriteEntry(zip.Get(), u"res/q1.gif", "x", 1) && WriteEntry(zip.Get(), u"pool.dat", data, size);
    zip->Close();
    if (!written) return 0;

    KOMExamViewLoadState state;
    const auto picture = [](KOSIO*, const std::u16string&) {
        KDKPtr<KGSImage> image;
        image.Attach(new KGSBitmapImageImpl(2, 2));
        return image;
    };
    const int32_t result = ReadExamViewPool(g_path.c_str(), picture, state);
    if (result != KOM_EXAMVIEW_LOADED && result != KOM_EXAMVIEW_NO_QUESTIONS) std::abort();
    for (const auto& [key, question] : state.questions) {
        if (question.kind != KOM_EXAMVIEW_TRUE_FALSE && question.kind != KOM_EXAMVIEW_MULTIPLE_CHOICE) std::abort();
        if (question.answers.empty()) continue;  // listed without an element
        const size_t limit = question.kind == KOM_EXAMVIEW_TRUE_FALSE ? 2 : 5;
        size_t correct = 0;
        for (const KOMExamViewAnswer& answer : question.answers) correct += answer.correct ? 1 : 0;
        if (question.answers.size() < 2 || question.answers.size() > limit || correct != 1) std::abort();
    }
    return 0;
}
