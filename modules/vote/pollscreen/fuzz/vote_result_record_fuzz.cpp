// Result records as the results window's displays read them (a teacher may load any file as a
// record): the first byte picks the display and whether the rest up to the first newline is taken
// as the arrangement text; the rest is the record's XML text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KVMVoteViewResultDisplays.h"
#include "PollScreenFuzzCore.h"
#include "kpl/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartPollScreenFuzzCore("vote-result-record-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool session = (data[0] & 1) != 0, arranged = (data[0] & 2) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string arrangement;
    if (arranged) {
        const size_t end = rest.find('\n');
        arrangement = rest.substr(0, end);
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    const std::u16string record = kpl::FromUtf8(rest);
    if (session) {
        auto* display = new KVMSessionResultDisplay();
        if (arranged) display->SetProperty(u"MM_VOTE_RESULT_PROPERTIES", kpl::FromUtf8(arrangement).c_str());
        display->SetProperty(u"MM_VOTE_SESSION_RESULT", record.c_str());
        if (display->GetRows().size() > KVM_RESULT_MAX_STUDENTS) abort();
        display->Release();
    } else {
        auto* display = new KVMQuestionResultDisplay();
        if (arranged) display->SetProperty(u"MM_VOTE_RESULT_PROPERTIES", kpl::FromUtf8(arrangement).c_str());
        display->SetProperty(u"MM_VOTE_QUESTION_RESULT", record.c_str());
        if (display->GetAnswers().size() > KVM_RESULT_MAX_ANSWERS) abort();
        display->Release();
    }
    return 0;
}
