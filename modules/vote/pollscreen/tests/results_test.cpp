// The question and session result records, written out as compact XML (tags, attributes in
// order, CDATA texts) and compared whole.
#include "KVMVoteViewFunctions.h"
#include "PollScreenTest.h"
#include "kpl/text.h"

using namespace pollscreen_test;

namespace {

std::string Compact(KOSXMLNode* node)
{
    std::string out;
    KDKPtr<KOSXMLElement> element;
    if (node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) && element.IsValid()) {
        KDKPtr<KOSString> tag;
        element->GetTagName(&tag);
        out += "<" + kpl::ToUtf8(Text(tag.Get()));
        KDKPtr<KOSList> attributes;
        element->GetAttributeNodes(&attributes, true);
        for (KOSInterface* item : Items(attributes.Get())) {
            auto* attribute = static_cast<KOSXMLAttribute*>(static_cast<KOSXMLNode*>(item));
            KDKPtr<KOSString> name, value;
            attribute->GetName(&name);
            attribute->GetValue(&value);
            out += " " + kpl::ToUtf8(Text(name.Get())) + "=\"" + kpl::ToUtf8(Text(value.Get())) + "\"";
        }
        out += ">";
        KDKPtr<KOSList> children;
        element->GetChildNodes(&children, true);
        for (KOSInterface* item : Items(children.Get())) out += Compact(static_cast<KOSXMLNode*>(item));
        return out + "</" + kpl::ToUtf8(Text(tag.Get())) + ">";
    }
    KDKPtr<KOSXMLCharacterData> data;
    if (node->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid()) {
        KDKPtr<KOSString> text;
        data->GetData(&text);
        return "[" + kpl::ToUtf8(Text(text.Get())) + "]";
    }
    return out;
}

class Results : public PollScreen {
protected:
    KDKPtr<KOSArray> Answers(std::initializer_list<const char16_t*> texts)
    {
        KDKPtr<KOSArray> array;
        KDKObjectFactory->CreateArray(&array);
        for (const char16_t* text : texts) {
            KDKPtr<KOSString> s;
            KDKObjectFactory->CreateString(text, &s);
            array->Add(s.Get());
        }
        return array;
    }
    void Present(KVMClass* cls, const std::vector<KDKPtr<KVMStudent>>& students)
    {
        KOS_DATETIME today{};
        KDKSystem->GetLocalTime(&today);
        for (const auto& student : students) student->SetAttendance(today, cls, KVM_ATTENDANCE_PRESENT);
    }
    std::string Question(KVMQuestion* question)
    {
        KDKPtr<KOSXMLElement> root;
        EXPECT_TRUE(KVMBuildQuestionResult(question, &root));
        return root.IsValid() ? Compact(root.Get()) : "";
    }
    std::string Session(KVMSession* session)
    {
        KDKPtr<KOSXMLElement> root;
        EXPECT_TRUE(KVMBuildSessionResult(session, &root));
        return root.IsValid() ? Compact(root.Get()) : "";
    }
};

TEST_F(Results, ATrueFalseQuestionAnsweredByOneStudent)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> cls = NewClass(u"7b", 2, &students);
    Present(cls.Get(), students);
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(cls->CreateSessionNow(u"Test", 0, &session));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(session->CreateQuestion(1, &question));
    question->SetText(u"Is it?");
    question->SetAnswers(Answers({u"True", u"False"}).Get());
    question->SetCorrectAnswer(1);
    question->SetWeight(1);
    ASSERT_TRUE(question->SetResponse(students[0].Get(), 1, 4));
    const std::string c = std::to_string(cls->GetId()), a = std::to_string(students[0]->GetId()),
                      b = std::to_string(students[1]->GetId());
    EXPECT_EQ(Question(question.Get()),
              "<MM_VOTE_QUESTION_RESULT><CLASS ID=\"" + c + "\" NAME=\"7b\">"
              "<STUDENT ID=\"" + a + "\" NAME=\"S0 Doe\" RESPONSE=\"TRUE\" RESPONSE_TIME=\"4\"></STUDENT>"
              "<STUDENT ID=\"" + b + "\" NAME=\"S1 Doe\" RESPONSE=\"\" RESPONSE_TIME=\"0\"></STUDENT></CLASS>"
              "<QUESTION TYPE=\"TF\" NUMBER=\"1\" SCORE=\"50\"><TEXT>[Is it?]</TEXT>"
              "<ANSWER CORRECT=\"YES\" SCORE=\"100\" COUNT=\"1\">[True]</ANSWER>"
              "<ANSWER SCORE=\"0\" COUNT=\"0\">[False]</ANSWER></QUESTION></MM_VOTE_QUESTION_RESULT>");
}

TEST_F(Results, LetteredAnswersNumbersAndAQuestionNobodyAnswered)
{
    KDKPtr<KVMClass> cls = NewClass(u"Math", 0);
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(cls->CreateSessionNow(u"Test", 0, &session));
    KDKPtr<KVMQuestion> first, second;
    ASSERT_TRUE(session->CreateQuestion(2, &first));
    ASSERT_TRUE(session->CreateQuestion(2, &second));
    second->SetAnswers(Answers({u"a", u"b", u"c", u"d"}).Get());
    second->SetCorrectAnswer(0x2 | 0x8);
    const std::string c = std::to_string(cls->GetId());
    EXPECT_EQ(Question(second.Get()),
              "<MM_VOTE_QUESTION_RESULT><CLASS ID=\"" + c + "\" NAME=\"Math\"></CLASS>"
              "<QUESTION TYPE=\"ABCD\" NUMBER=\"2\" SCORE=\"0\"><TEXT>[]</TEXT>"
              "<ANSWER SCORE=\"0\" COUNT=\"0\">[a]</ANSWER><ANSWER CORRECT=\"YES\" SCORE=\"0\" COUNT=\"0\">[b]</ANSWER>"
              "<ANSWER SCORE=\"0\" COUNT=\"0\">[c]</ANSWER><ANSWER CORRECT=\"YES\" SCORE=\"0\" COUNT=\"0\">[d]</ANSWER>"
              "</QUESTION></MM_VOTE_QUESTION_RESULT>");
    KDKPtr<KOSXMLElement> none;
    EXPECT_FALSE(KVMBuildQuestionResult(nullptr, &none));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(Results, TheRankingPutsTheQuickerOfEqualScoresFirstAndNamesHiddenStudents)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> cls = NewClass(u"Math", 3, &students);
    KDKPtr<KVMStudent> hidden;
    ASSERT_TRUE(model->CreateStudent(u"7", u"", u"", true, &hidden));
    cls->AddStudent(hidden.Get());
    cls->SetHandset(hidden.Get(), 7);
    students.push_back(hidden);
    Present(cls.Get(), students);
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(cls->CreateSessionNow(u"Test", 0, &session));
    std::vector<KDKPtr<KVMQuestion>> questions;
    for (int i = 0; i < 5; ++i) {
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(session->CreateQuestion(2, &question));
        question->SetAnswers(Answers({u"a", u"b"}).Get());
        question->SetCorrectAnswer(1);
        question->SetWeight(1);
        questions.push_back(question);
    }
    // S0 and S1: four of five right (80 %) in 12 and 9 seconds; S2 all right; the hidden student
    // none right (the model counts the time of right answers only).
    for (int i = 0; i < 5; ++i) {
        questions[i]->SetResponse(students[0].Get(), i < 4 ? 1 : 2, i < 4 ? 3 : 0);
        questions[i]->SetResponse(students[1].Get(), i < 4 ? 1 : 2, i < 3 ? 3 : 0);
        questions[i]->SetResponse(students[2].Get(), 1, 1);
        questions[i]->SetResponse(hidden.Get(), 2, 2);
    }
    const std::string c = std::to_string(cls->GetId());
    auto id = [&](int i) { return std::to_string(students[i]->GetId()); };
    EXPECT_EQ(Session(session.Get()),
              "<MM_VOTE_SESSION_RESULT><CLASS ID=\"" + c + "\" NAME=\"Math\" SCORE=\"65\">"
              "<STUDENT ID=\"" + id(2) + "\" NAME=\"S2 Doe\" SCORE=\"100\" RESPONSE_TIME=\"5\"></STUDENT>"
              "<STUDENT ID=\"" + id(1) + "\" NAME=\"S1 Doe\" SCORE=\"80\" RESPONSE_TIME=\"9\"></STUDENT>"
              "<STUDENT ID=\"" + id(0) + "\" NAME=\"S0 Doe\" SCORE=\"80\" RESPONSE_TIME=\"12\"></STUDENT>"
              "<STUDENT ID=\"" + id(3) + "\" NAME=\"Student 7\" SCORE=\"0\" RESPONSE_TIME=\"0\"></STUDENT>"
              "</CLASS></MM_VOTE_SESSION_RESULT>");
}

TEST_F(Results, StudentsSortByDisplayNameGreatestFirstAndEqualNamesKeepTheirOrder)
{
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    std::vector<KDKPtr<KVMStudent>> made;
    for (const char16_t* first : {u"Bea", u"Al", u"Bea", u"Cy"}) {
        KDKPtr<KVMStudent> student;
        ASSERT_TRUE(model->CreateStudent(first, u"", u"Doe", false, &student));
        list->AddTail(student.Get());
        made.push_back(student);
    }
    KVMSortStudentsByName(list.Get());
    EXPECT_EQ(Items(list.Get()), (std::vector<KOSInterface*>{made[3].Get(), made[0].Get(), made[2].Get(), made[1].Get()}));
}

} // namespace
