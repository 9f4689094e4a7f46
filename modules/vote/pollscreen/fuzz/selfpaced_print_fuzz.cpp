// Questions of a document as the printout reads them: the input is the text of an
// MM_VOTE_QUESTION element (with its answers and string table), expanded through a template that
// uses every tag.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KVMVoteViewSelfPacedPrint.h"
#include "PollScreenFuzzCore.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKXML.h"
#include "kpl/text.h"

namespace {

const std::u16string kTemplate =
    u"$$CLASS_NAME$$$$FOR_EACH_QUESTION$$$$IMAGE_ONLY$$$$QUESTION_NUMBER$$$$IMAGE_PATH$$$$IMAGE_WIDTH$$"
    u"$$IMAGE_HEIGHT$$$$END_IMAGE_ONLY$$$$QUESTION_NUMBER$$$$QUESTION_TEXT$$$$QUESTION_WEIGHT$$$$WEIGHT_UNIT$$"
    u"$$FOR_EACH_ANSWER$$$$ANSWER_NUMBER$$$$ANSWER_TEXT$$$$END_FOR$$$$END_FOR$$";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartPollScreenFuzzCore("selfpaced-print-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = kpl::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> question;
    KDKPtr<KOSList> list;
    if (!KDKXMLFromString(text.c_str(), &document) || !document->GetDocumentElement(&question) ||
        !question.IsValid() || !KDKObjectFactory->CreateList(&list))
        return 0;
    list->AddTail(question.Get());
    list->AddTail(question.Get());
    KVMVoteViewSelfPacedPrint print(nullptr);
    print.Expand(kTemplate, u"<class>", list.Get());
    return 0;
}
