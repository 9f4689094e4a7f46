#include "KOMExamViewPool.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"
#include "kpl/format.h"

namespace {

constexpr KOMExamViewRect kLayout[] = {
    {10, 400, 505, 755}, {550, 127, 997, 377}, {550, 32, 900, 252}, {550, 0, 900, 182}, {550, 8, 850, 158},
};

struct ClassLimit {
    const char16_t* name;
    size_t answers;
};
// The question elements in the order they are read, with their answer limits.
constexpr ClassLimit kClasses[] = {
    {u"QUESTION_MULTIPLECHOICE", 5},
    {u"QUESTION_MULTIPLEANSWER", 5},
    {u"QUESTION_TRUEFALSE", 2},
};

uint32_t KindOfClass(const std::u16string& name)
{
    if (name == u"QUESTION_TRUEFALSE") return KOM_EXAMVIEW_TRUE_FALSE;
    if (name == u"QUESTION_MULTIPLECHOICE") return KOM_EXAMVIEW_MULTIPLE_CHOICE;
    return 0;
}

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    if (element != nullptr) KDKXMLGetAttribute(element, name, value);
    return value;
}

KDKPtr<KOSXMLElement> Child(KOSXMLNode* node, const char16_t* name)
{
    KDKPtr<KOSXMLElement> child;
    if (node != nullptr) KDKXMLGetChildElement(node, name, &child);
    return child;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// A leading decimal number as "%d" reads it (white space, a sign, digits; a value beyond the
// 32-bit range is held at its end). False when no digit comes.
bool ScanNumber(const std::u16string& text, size_t at, int32_t& out)
{
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - u'0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
    value = negative ? -value : value;
    out = static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
    return true;
}

// The number of an id of one non-blank character and a number ("%1s%d").
bool IdNumber(const std::u16string& id, int32_t& out)
{
    size_t at = 0;
    while (at < id.size() && IsBlank(id[at])) ++at;
    return at < id.size() && ScanNumber(id, at + 1, out);
}

// The open entry parsed as an XML document, when it is no longer than the cap.
KDKPtr<KOSXMLDocument> LoadEntryXml(KOSIO* entry)
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSIO> copy;
    if (!KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() || !KDKIOFactory->CreateMemoryIO(&copy) ||
        !copy->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE))
        return document;
    // The entry's stated size is not trusted: the copy stops at the cap.
    std::vector<uint8_t> block(1 << 16);
    uint32_t total = 0, done = 0;
    while (entry->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &done) && done > 0) {
        total += done;
        if (total > KOM_EXAMVIEW_MAX_XML_BYTES || !copy->Write(block.data(), 1, done, nullptr)) return document;
    }
    if (!copy->SetPosition(0) || !KDKXMLFactory->CreateDocument(&document) || !document->Load(copy.Get()))
        document.Release();
    return document;
}

struct Manifest {
    std::u16string poolFile;
    std::u16string baseUrl;
    std::vector<std::u16string> pictures;
};

Manifest LoadManifest(KOSZipFileIO* zip)
{
    Manifest manifest;
    if (!zip->OpenEntry(u"imsmanifest.xml")) return manifest;
    KDKPtr<KOSXMLDocument> document = LoadEntryXml(zip);
    KDKPtr<KOSXMLElement> resource = Child(Child(Child(document.Get(), u"manifest").Get(), u"resources").Get(), u"resource");
    if (resource.IsValid()) {
        manifest.poolFile = Attribute(resource.Get(), u"file");
        manifest.baseUrl = Attribute(resource.Get(), u"baseurl");
        for (const KDKPtr<KOSXMLElement>& file : KDKXMLChildElementList(resource.Get()))
            if (KDKXMLTagName(file.Get()) == u"file") manifest.pictures.push_back(Attribute(file.Get(), u"href"));
    }
    zip->CloseEntry();
    return manifest;
}

void LoadPictures(KOSZipFileIO* zip, const Manifest& manifest, const KOMExamViewPictureReader& readPicture,
                  KOMQuizPictureTable& pictures)
{
    const std::u16string prefix = manifest.baseUrl + u"/";
    for (const std::u16string& name : manifest.pictures) {
        if (!zip->OpenEntry((prefix + name).c_str())) continue;
        const size_t dot = name.rfind(u'.');
        std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
        for (char16_t& c : extension)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (readPicture) {
            KDKPtr<KGSImage> picture = readPicture(zip, extension);
            if (picture.IsValid()) pictures[name] = picture;
        }
        zip->CloseEntry();
    }
}

// "true" or "false" when the answer's text is that word alone (any case), else empty.
std::u16string TrueFalseWord(const KOMExamViewAnswer& answer)
{
    KOSInterface* head = nullptr; // borrowed from the list
    KDKPtr<KOSString> text;
    if (!answer.items.IsValid() || answer.items->GetCount() != 1 || !answer.items->GetHead(&head) || head == nullptr ||
        !head->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) || !text.IsValid())
        return {};
    std::u16string word = text->GetBuffer();
    for (char16_t& c : word)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return word == u"true" || word == u"false" ? word : std::u16string();
}

// The usable answers of a question element; none when the correct one is not among them.
void LoadAnswers(KOSXMLElement* element, size_t limit, const KOMQuizTextTables& tables, KOMExamViewQuestion& question)
{
    const std::u16string correctId =
        Attribute(Child(Child(element, u"GRADABLE").Get(), u"CORRECTANSWER").Get(), u"answer_id");
    if (correctId.empty()) return;
    std::map<std::u16string, KDKPtr<KOSList>> kept;  // by answer id, which is their order
    bool correctKept = false;
    for (const KDKPtr<KOSXMLElement>& answer : KDKXMLChildElementList(element)) {
        if (kept.size() >= limit) break;
        if (KDKXMLTagName(answer.Get()) != u"ANSWER") continue;
        const std::u16string id = Attribute(answer.Get(), u"id");
        if (id.empty()) continue;
        const bool correct = id == correctId;
        // The last place is kept for the correct answer.
        if (!correctKept && !correct && kept.size() == limit - 1) continue;
        KDKPtr<KOSList> items;
        KDKPtr<KOSXMLElement> text = Child(answer.Get(), u"TEXT");
        const bool any = ParseQuestionHtml(text.IsValid() ? GetElementText(text.Get()) : std::u16string(), tables, &items);
        if (any) kept[id] = items;
        if (correct && !any) return;
        if (correct) correctKept = true;
    }
    if (!correctKept || kept.size() < 2) return;
    for (auto& [id, items] : kept) question.answers.push_back({items, id == correctId});
    // The labels go T, F in that order: a pool that lists "False" first has its answers turned round.
    if (question.kind == KOM_EXAMVIEW_TRUE_FALSE && question.answers.size() == 2 &&
        (TrueFalseWord(question.answers[0]) == u"false" || TrueFalseWord(question.answers[1]) == u"true"))
        std::swap(question.answers[0], question.answers[1]);
    KOMExamViewRect area;
    if (GetExamViewLayoutRow(static_cast<uint32_t>(question.answers.size()), area))
        std::copy_n(&area.left, 4, question.answerRect);
}

void LoadQuestionsOfClass(KOSXMLElement* pool, const ClassLimit& kind, KOMExamViewLoadState& state)
{
    for (const KDKPtr<KOSXMLElement>& element : KDKXMLChildElementList(pool)) {
        if (KDKXMLTagName(element.Get()) != kind.name) continue;
        const std::u16string id = Attribute(element.Get(), u"id");
        const auto found = state.questions.find(id);
        // Only an element of the class the question is listed with: a multiple-choice element
        // must not give a true/false question five answers.
        if (found == state.questions.end() || found->second.kind != KindOfClass(kind.name)) continue;
        KOMExamViewQuestion& question = found->second;
        // A second element of the same id reads the question afresh.
        question.answers.clear();
        KDKPtr<KOSXMLElement> text = Child(Child(element.Get(), u"BODY").Get(), u"TEXT");
        if (text.IsValid() && ParseQuestionHtml(GetElementText(text.Get()), state.tables, &question.items)) {
            KOMExamViewRect area;
            GetExamViewLayoutRow(1, area);
            std::copy_n(&area.left, 4, question.questionRect);
            LoadAnswers(element.Get(), kind.answers, state.tables, question);
        }
        if (question.answers.empty()) {
            state.questions.erase(found);
            continue;
        }
        int32_t number = 0;
        if (IdNumber(id, number)) {
            KOMExamViewQuestion record = std::move(question);
            state.questions.erase(found);
            state.questions[kpl::Format(u"%.4d", number)] = std::move(record);
        }
    }
}

void LoadPool(KOSZipFileIO* zip, const std::u16string& poolFile, KOMExamViewLoadState& state)
{
    if (!zip->OpenEntry(poolFile.c_str())) return;
    KDKPtr<KOSXMLDocument> document = LoadEntryXml(zip);
    KDKPtr<KOSXMLElement> pool = Child(document.Get(), u"POOL");
    for (const KDKPtr<KOSXMLElement>& listed : KDKXMLChildElementList(Child(pool.Get(), u"QUESTIONLIST").Get())) {
        if (KDKXMLTagName(listed.Get()) != u"QUESTION") continue;
        const uint32_t kind = KindOfClass(Attribute(listed.Get(), u"class"));
        const std::u16string id = Attribute(listed.Get(), u"id");
        if (kind == 0 || id.empty()) continue;
        KOMExamViewQuestion question;
        question.kind = kind;
        const std::u16string points = Attribute(listed.Get(), u"points");
        if (!points.empty()) ScanNumber(points, 0, question.points);
        state.questions[id] = std::move(question);
    }
    if (pool.IsValid())
        for (const ClassLimit& kind : kClasses) LoadQuestionsOfClass(pool.Get(), kind, state);
    zip->CloseEntry();
}

}  // namespace

bool GetExamViewLayoutRow(uint32_t row, KOMExamViewRect& out)
{
    if (row < 1 || row > std::size(kLayout)) return false;
    out = kLayout[row - 1];
    return true;
}

int32_t ReadExamViewPool(const char16_t* path, const KOMExamViewPictureReader& readPicture,
                         KOMExamViewLoadState& state)
{
    state.result = KOM_EXAMVIEW_LOADED;
    BuildEntityTable(state.tables.entities);
    BuildSymbolTable(state.tables.symbols);

    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() ||
        !zip->Open(path, KOS_IO_READ))
        return state.result = KOM_EXAMVIEW_NOT_AN_ARCHIVE;
    const Manifest manifest = LoadManifest(zip.Get());
    LoadPictures(zip.Get(), manifest, readPicture, state.tables.pictures);
    if (manifest.poolFile.empty()) {
        state.result = KOM_EXAMVIEW_NO_QUESTIONS;
    } else {
        LoadPool(zip.Get(), manifest.poolFile, state);
        if (state.questions.empty()) state.result = KOM_EXAMVIEW_NO_QUESTIONS;
    }
    zip->Close();
    return state.result;
}
