// Vote-question blocks as the notebook reads them when it polls: the input is the text of an
// MM_VOTE_QUESTION element (type, weight, texts, answers, string table), turned into a question of
// a session that keeps what it is given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOSCoreImpl.h"
#include "KSAVoteViewWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKXML.h"
#include "kpl/text.h"

namespace {

template <class Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    uint32_t m_count = 1;
};

// Reads back everything it is given, so that what the builder hands over is touched.
class Question final : public Counted<KVMQuestion> {
public:
    uint32_t GetId() override { return 0; }
    int32_t GetType() override { return 0; }
    bool GetText(KOSString**) override { return false; }
    bool GetAnswers(KOSArray**) override { return false; }
    bool GetCorrectAnswer(int32_t*) override { return false; }
    bool GetWeight(float*) override { return false; }
    bool AllowsPartialCredit() override { return false; }
    bool SetType(int32_t) override { return true; }
    bool SetText(const char16_t* text) override
    {
        if (text != nullptr) length += std::char_traits<char16_t>::length(text);
        return true;
    }
    bool SetAnswers(KOSArray* answers) override
    {
        for (uint32_t i = 0; answers != nullptr && i < answers->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            if (answers->GetAt(i, &item) && item != nullptr) length += static_cast<KOSString*>(item)->GetLength();
        }
        return true;
    }
    bool SetCorrectAnswer(int32_t mask) override
    {
        if (mask < 0 || mask > 0x1F) abort();
        return true;
    }
    bool SetWeight(float) override { return true; }
    bool SetAllowPartialCredit(bool) override { return true; }
    bool GetImage(KGSImage**) override { return false; }
    bool SetImage(KGSImage*) override { return true; }
    bool GetSession(KVMSession**) override { return false; }
    int32_t GetResponseCount() override { return 0; }
    bool SetResponse(KVMStudent*, int32_t, int32_t) override { return false; }
    bool GetResponse(KVMStudent*, int32_t*, int32_t*) override { return false; }
    bool GetPoints(KVMStudent*, float*, float*) override { return false; }
    bool GetAveragePoints(float*, float*) override { return false; }
    bool GetAnswerStatistics(int32_t, int32_t*, int32_t*) override { return false; }

    size_t length = 0;
};

class Session final : public Counted<KVMSession> {
public:
    uint32_t GetId() override { return 1; }
    bool GetName(KOSString**) override { return false; }
    bool SetName(const char16_t*) override { return false; }
    bool GetDate(KOS_DATETIME*) override { return false; }
    bool GetType(int32_t*) override { return false; }
    bool SetType(int32_t) override { return false; }
    bool GetWeight(int32_t*) override { return false; }
    bool SetWeight(int32_t) override { return false; }
    bool CreateQuestion(int32_t type, KVMQuestion** out) override
    {
        if (type != 1 && type != 2) abort();
        *out = new Question;
        return true;
    }
    bool GetQuestion(uint32_t, KVMQuestion**) override { return false; }
    bool DeleteQuestion(KVMQuestion*) override { return false; }
    bool GetQuestions(KOSList**, uint32_t) override { return false; }
    bool GetClass(KVMClass**) override { return false; }
    bool GetPoints(float*, bool*) override { return false; }
    bool SetPoints(float) override { return false; }
    bool SetScore(KVMStudent*, float) override { return false; }
    bool GetScore(KVMStudent*, float*, float*, int32_t*, bool*) override { return false; }
    bool GetAverageScore(float*, float*) override { return false; }
    bool GetEventSource(KOSEventSource**) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = "/tmp/kavra-vote-question-block-fuzz.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        setenv(variable, folder.c_str(), 1);
    // Kept where the leak checker sees it: the core lives for the whole run.
    static KOSCoreImpl* core = new KOSCoreImpl(0, kpl::FromUtf8(folder));
    KOSRoot* root = core->GetRoot();
    KDKConnectCore(root, nullptr);
    root->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = kpl::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> block;
    if (!KDKXMLFromString(text.c_str(), &document) || !document->GetDocumentElement(&block) || !block.IsValid())
        return 0;
    KDKPtr<Session> session(new Session);
    session->Release();
    KDKPtr<KVMQuestion> question;
    KSABuildVoteQuestion(block.Get(), session.Get(), nullptr, &question);
    return 0;
}
