#include "KVMVoteViewSelfPacedPrint.h"

#include <charconv>
#include <new>

#include "KVMVoteViewFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKObjectModel.h"
#include "kdk/KDKObjectModelFileSystem.h"
#include "kdk/KDKTextFile.h"
#include "kgs/KGSImage.h"
#include "kos/KOSFileSystem.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kws/KWSWindowSystem.h"

namespace {

using Piece = KVMVoteViewSelfPacedPrint::Piece;
using Pieces = KVMVoteViewSelfPacedPrint::Pieces;

Pieces Split(const std::u16string& text)
{
    Pieces pieces;
    size_t at = 0;
    bool tag = false;
    for (;;) {
        const size_t mark = text.find(u"$$", at);
        pieces.push_back({tag, text.substr(at, mark == std::u16string::npos ? std::u16string::npos : mark - at)});
        if (mark == std::u16string::npos) break;
        at = mark + 2;
        tag = !tag;
    }
    return pieces;
}

// The pieces from `open` + 1 to the END_FOR that closes the block opened at `open`; `end` is put
// on that END_FOR (or past the last piece).
Pieces Block(const Pieces& pieces, size_t open, size_t* end)
{
    Pieces block;
    int depth = 0;
    size_t i = open + 1;
    for (; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.tag && p.text.find(u"FOR_EACH") != std::u16string::npos) ++depth;
        if (p.tag && p.text == u"END_FOR") {
            if (depth == 0) break;
            --depth;
        }
        block.push_back(p);
    }
    *end = i;
    return block;
}

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u""; }

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    return element->GetAttribute(name, &value) ? TextOf(value.Get()) : u"";
}

// The text of an element's first character-data child.
std::u16string ElementText(KOSXMLNode* element)
{
    KDKPtr<KOSList> children;
    if (element == nullptr || !element->GetChildNodes(&children, true)) return u"";
    KDKPtr<KOSEnumeration> e;
    if (!children->GetEnumeration(&e)) return u"";
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        KDKPtr<KOSXMLCharacterData> data;
        if (item != nullptr && item->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data))) {
            KDKPtr<KOSString> text;
            data->GetData(&text);
            return TextOf(text.Get());
        }
    }
    return u"";
}

std::vector<KDKPtr<KOSXMLElement>> ChildElements(KOSXMLNode* node, const char16_t* name)
{
    std::vector<KDKPtr<KOSXMLElement>> found;
    KDKPtr<KOSList> children;
    KDKPtr<KOSEnumeration> e;
    if (node == nullptr || !node->GetChildNodes(&children, true) || !children->GetEnumeration(&e)) return found;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        KDKPtr<KOSXMLElement> element;
        KDKPtr<KOSString> tag;
        if (item != nullptr && item->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) &&
            element->GetTagName(&tag) && TextOf(tag.Get()) == name)
            found.push_back(element);
    }
    return found;
}

// A text equal to the NAME of one of the question's RESOURCE > STRINGTABLE > STRING entries
// becomes that entry's text.
std::u16string Resolve(KOSXMLElement* question, const std::u16string& text)
{
    for (const auto& resource : ChildElements(question, u"RESOURCE"))
        for (const auto& table : ChildElements(resource.Get(), u"STRINGTABLE"))
            for (const auto& entry : ChildElements(table.Get(), u"STRING"))
                if (Attribute(entry.Get(), u"NAME") == text) return ElementText(entry.Get());
    return text;
}

std::u16string WeightUnit(const std::u16string& weight)
{
    if (weight.empty()) return u"";
    const std::string narrow = kpl::ToUtf8(weight);
    double value = 0;
    const auto parsed = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    const bool one = parsed.ec == std::errc() && value > 0.9999 && value < 1.0001;
    return KVMString(one ? u"STR_POINT" : u"STR_POINTS");
}

std::u16string AnswerNumber(const std::u16string& type, uint32_t index)
{
    if (index >= 5) return u"";
    if (index < 2 && type == u"TF") return index == 0 ? u"T" : u"F";
    return std::u16string(1, static_cast<char16_t>(u'A' + index));
}

using Values = std::vector<std::pair<std::u16string, std::u16string>>;

// The layout with its tags replaced by `values`; a FOR_EACH_ANSWER block is expanded once per
// answer of `question`.
std::u16string ExpandLayout(const Pieces& layout, const Values& values, KOSXMLElement* question)
{
    std::u16string out;
    for (size_t i = 0; i < layout.size(); ++i) {
        const Piece& p = layout[i];
        if (!p.tag) {
            out += p.text;
            continue;
        }
        if (p.text == u"FOR_EACH_ANSWER") {
            size_t end = 0;
            const Pieces block = Block(layout, i, &end);
            i = end;
            if (question == nullptr) continue;
            const std::u16string type = Attribute(question, u"TYPE");
            uint32_t index = 0;
            for (const auto& answer : ChildElements(question, u"ANSWER")) {
                const Values answerValues{
                    {u"ANSWER_NUMBER", AnswerNumber(type, index)},
                    {u"ANSWER_TEXT", KVMVoteViewSelfPacedPrint::EscapeHtml(Resolve(question, ElementText(answer.Get())))}};
                out += ExpandLayout(block, answerValues, nullptr);
                ++index;
            }
            continue;
        }
        for (const auto& [name, value] : values)
            if (name == p.text) {
                out += value;
                break;
            }
    }
    return out;
}

std::vector<KDKPtr<KOSXMLElement>> Questions(KOSList* list)
{
    std::vector<KDKPtr<KOSXMLElement>> questions;
    KDKPtr<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(&e)) return questions;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        KDKPtr<KOSXMLElement> element;
        if (item != nullptr && item->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)))
            questions.push_back(element);
    }
    return questions;
}

// The file-system view for the user's language (or `locale`), at the standard folder `folder`.
KDKPtr<KDKLocaleFileSystem> FolderView(uint32_t folder, const std::u16string& locale)
{
    KDKPtr<KOSFileSystem> wrapped;
    KDKPtr<KDKLocaleFileSystem> view;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&wrapped) || !wrapped.IsValid()) return view;
    view.Attach(new (std::nothrow) KDKLocaleFileSystem(wrapped.Get(), locale.empty() ? nullptr : locale.c_str()));
    if (view.IsValid() && !view->ChangeDirectory(folder)) view.Release();
    return view;
}

} // namespace

std::u16string KVMVoteViewSelfPacedPrint::EscapeHtml(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'\'': out += u"&#39;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool KVMVoteViewSelfPacedPrint::Print(const char16_t* className)
{
    m_output.clear();
    const uint32_t tick = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
    KDKPtr<KDKLocaleFileSystem> temp = FolderView(KOS_FOLDER_PROCESS_TEMP, m_locale);
    KDKPtr<KOSString> folder, output;
    if (!temp.IsValid() || !temp->GetCurrentDirectory(&folder) ||
        !temp->GetFullPath(kpl::Format(u"self_paced_test_%u.html", tick).c_str(), &output))
        return false;
    m_tempFolder = TextOf(folder.Get());
    KDKString templateText;
    KDKPtr<KDKLocaleFileSystem> system = FolderView(KOS_FOLDER_SYSTEM, m_locale);
    KDKPtr<KOSString> templatePath;
    if (system.IsValid() && system->ChangeDirectoryPath(u"pollscreen") &&
        system->GetFullPath(u"self_paced_test.html", &templatePath))
        KDKReadTextFile(templatePath->GetBuffer(), templateText);
    const std::u16string text = templateText.GetBuffer() != nullptr ? templateText.GetBuffer() : u"";
    KDKPtr<KOSList> questions;
    if (text.empty() || m_host == nullptr || !m_host->GetQuestions(&questions) || !questions.IsValid()) return false;
    const std::u16string page = Expand(text, className != nullptr ? className : u"", questions.Get());
    // Only a page that was written is handed to the system.
    if (!KDKSaveTextFile(page.c_str(), output->GetBuffer())) return false;
    m_output = TextOf(output.Get());
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->OpenDocument(m_output.c_str());
    return true;
}

std::u16string KVMVoteViewSelfPacedPrint::Expand(const std::u16string& templateText, const std::u16string& className,
                                                 KOSList* questions)
{
    const Pieces pieces = Split(templateText);
    std::u16string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (!p.tag) {
            out += p.text;
        } else if (p.text == u"CLASS_NAME") {
            out += EscapeHtml(className);
        } else if (p.text == u"FOR_EACH_QUESTION") {
            size_t end = 0;
            const Pieces block = Block(pieces, i, &end);
            i = end;
            out += ExpandQuestions(block, questions);
        }
    }
    return out;
}

std::u16string KVMVoteViewSelfPacedPrint::ExpandQuestions(const Pieces& block, KOSList* list)
{
    const std::vector<KDKPtr<KOSXMLElement>> questions = Questions(list);
    bool imageMode = false;
    for (const auto& question : questions) imageMode = imageMode || Attribute(question.Get(), u"DATA_TYPE") == u"IMAGE";
    Pieces imageLayout, textLayout;
    size_t open = block.size(), close = block.size();
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i].tag && block[i].text == u"IMAGE_ONLY") {
            open = i;
            break;
        }
    for (size_t i = open; i < block.size(); ++i)
        if (block[i].tag && block[i].text == u"END_IMAGE_ONLY") {
            close = i;
            break;
        }
    if (open < block.size() && close < block.size()) {
        imageLayout.assign(block.begin() + static_cast<ptrdiff_t>(open) + 1, block.begin() + static_cast<ptrdiff_t>(close));
        textLayout.assign(block.begin() + static_cast<ptrdiff_t>(close) + 1, block.end());
    }
    std::u16string out;
    uint32_t n = 0;
    for (const auto& question : questions) {
        ++n;
        if (imageMode) {
            out += ExpandImageQuestion(imageLayout, question.Get(), n);
            if (n >= 4 && n % 2 == 0) out += u"<p style=\"page-break-after: always\"/>";
        } else {
            out += ExpandTextQuestion(textLayout, question.Get(), n);
        }
    }
    return out;
}

std::u16string KVMVoteViewSelfPacedPrint::ExpandImageQuestion(const Pieces& layout, KOSXMLElement* question, uint32_t n)
{
    std::u16string name;
    uint32_t width = 0, height = 0;
    const bool saved = SaveQuestionImage(n, &name, &width, &height);
    const std::u16string weight = Attribute(question, u"WEIGHT");
    const Values values{{u"QUESTION_NUMBER", kpl::Format(u"%u", n)},
                        {u"QUESTION_WEIGHT", EscapeHtml(weight)},
                        {u"WEIGHT_UNIT", WeightUnit(weight)},
                        {u"IMAGE_PATH", saved ? u"./" + name : u""},
                        {u"IMAGE_WIDTH", kpl::Format(u"%u", width)},
                        {u"IMAGE_HEIGHT", kpl::Format(u"%u", height)}};
    return ExpandLayout(layout, values, nullptr);
}

std::u16string KVMVoteViewSelfPacedPrint::ExpandTextQuestion(const Pieces& layout, KOSXMLElement* question, uint32_t n)
{
    std::u16string text;
    const auto texts = ChildElements(question, u"TEXT");
    if (!texts.empty()) text = Resolve(question, ElementText(texts.front().Get()));
    const std::u16string weight = Attribute(question, u"WEIGHT");
    const Values values{{u"QUESTION_NUMBER", kpl::Format(u"%u", n)},
                        {u"QUESTION_TEXT", EscapeHtml(text)},
                        {u"QUESTION_WEIGHT", EscapeHtml(weight)},
                        {u"WEIGHT_UNIT", WeightUnit(weight)}};
    return ExpandLayout(layout, values, question);
}

bool KVMVoteViewSelfPacedPrint::SaveQuestionImage(uint32_t n, std::u16string* name, uint32_t* width, uint32_t* height)
{
    KDKPtr<KGSImage> image;
    if (m_host == nullptr || !m_host->GetQuestionImage(n, &image) || !image.IsValid() || !KDKIOFactory.IsValid())
        return false;
    // One name per picture: the pictures of one printout are written within the same tick.
    const uint32_t tick = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
    *name = kpl::Format(u"image_%u_%u.png", tick, n);
    const std::u16string path = m_tempFolder + u"/" + *name;
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateFileIO(&stream) || !stream->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return false;
    const bool written = image->Save(stream.Get(), u"image/png");
    stream->Close();
    *width = image->GetWidth();
    *height = image->GetHeight();
    return written;
}
