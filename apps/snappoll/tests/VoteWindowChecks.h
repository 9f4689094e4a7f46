// What the instant-vote tests over the real vote modules share: the core's services, the vote
// tool bar's "A to D" and the checks of the panel and the gradebook after a four-answer vote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "CollectionItems.h"
#include "GuiQueue.h"
#include "KSAAskWindow.h"
#include "kdk/KDKCore.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

template <class T>
KDKPtr<T> Service(const GUID& id)
{
    KDKPtr<T> service;
    KOSInterface* object = nullptr;
    if (KDKRoot->GetService(&id, &object) && object != nullptr) {
        object->QueryInterface(&id, reinterpret_cast<void**>(&service));
        object->Release();
    }
    return service;
}

// The first tool bar among `window`'s elements, at any depth, with a reference; null when none.
inline KDKPtr<KWSToolBarWindow> FindBar(KWSWindow* window)
{
    KDKPtr<KWSToolBarWindow> bar;
    if (window == nullptr) return bar;
    if (window->QueryInterface(&IID_KWSToolBarWindow, reinterpret_cast<void**>(&bar)) && bar.IsValid()) return bar;
    bar.Release();
    for (uint32_t i = 0; i < window->GetElementCount() && !bar.IsValid(); ++i) {
        KDKPtr<KWSWindow> element;
        if (window->GetElementAt(i, &element) && element.IsValid()) bar = FindBar(element.Get());
    }
    return bar;
}

// The command of the vote tool bar's "A to D", among the start button's question types;
// KWS_NO_COMMAND_ID when the bar offers none.
inline uint16_t FourAnswersCommand(KWSToolBarWindow* bar)
{
    uint16_t fourAnswers = KWS_NO_COMMAND_ID;
    for (uint16_t i = 0; i < bar->GetItemCount(); ++i) {
        const uint16_t item = bar->GetItemID(i);
        for (uint16_t k = 0; k < bar->GetChildCount(item); ++k) {
            KDKPtr<KOSString> text;
            const uint16_t child = bar->GetChildItem(item, k);
            if (bar->GetItemText(child, &text) && text.IsValid() && std::u16string_view(text->GetBuffer()) == u"A to D")
                fourAnswers = child;
        }
    }
    return fourAnswers;
}

// The vote tool bar of `window` in `bar`, and the command of its "A to D" in `fourAnswers`.
inline void FindFourAnswers(KSAAskWindow& window, KDKPtr<KWSToolBarWindow>& bar, uint16_t& fourAnswers)
{
    KDKPtr<KWSWindow> toolbarWindow;
    ASSERT_TRUE(window.Toolbar()->GetWindow(&toolbarWindow) && toolbarWindow.IsValid());
    bar = FindBar(toolbarWindow.Get());
    ASSERT_TRUE(bar.IsValid()) << "the vote tool bar has no bar";
    fourAnswers = FourAnswersCommand(bar.Get());
    ASSERT_NE(fourAnswers, KWS_NO_COMMAND_ID) << "the start button offers no \"A to D\"";
}

// A class of four students, S0 to S3, on handsets 0 to 3, set as the class of `manager`; the
// students are handed back in `students`.
inline void SetClassOfFour(KVMManager* model, KVMVoteViewManager* manager, std::vector<KDKPtr<KVMStudent>>& students)
{
    KDKPtr<KVMClass> cls;
    ASSERT_TRUE(model->CreateClass(u"Quick", false, &cls));
    for (int i = 0; i < 4; ++i) {
        KDKPtr<KVMStudent> student;
        const std::u16string first = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        ASSERT_TRUE(model->CreateStudent(first.c_str(), u"", u"Doe", false, &student));
        cls->AddStudent(student.Get());
        cls->SetHandset(student.Get(), i);
        students.push_back(student);
    }
    manager->SetClass(cls.Get());
}

// After a four-answer vote has stopped: the panel offers A to D and no other answer, its C closes
// it, and the session's one question in the gradebook keeps C (the mask 4) as its answer. The
// question is handed back in `question`.
inline void ExpectCStoresMaskFour(KSAAskWindow& window, KVMVoteViewManager* manager, KDKPtr<KVMQuestion>& question)
{
    ASSERT_TRUE(PumpUntil([&] { return window.Panel() != nullptr && window.Panel()->IsVisible(); }, 10));
    for (const char16_t* name : {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C", u"BUTTON_D"})
        EXPECT_TRUE(window.Element(name)->IsVisible());
    for (const char16_t* name : {u"BUTTON_E", u"BUTTON_T", u"BUTTON_F"}) EXPECT_FALSE(window.Element(name)->IsVisible());

    KDKWindowSystem->PostCommand(window.Window(), KDKWindowTable->GetCommandID(u"BUTTON_C"));
    ASSERT_TRUE(PumpUntil([&] { return !window.Panel()->IsVisible(); }, 10));

    KDKPtr<KVMSession> session;
    ASSERT_TRUE(manager->GetSession(&session) && session.IsValid());
    KDKPtr<KOSList> questions;
    ASSERT_TRUE(session->GetQuestions(&questions, 0));
    const std::vector<KOSInterface*> stored = Items(questions.Get());
    ASSERT_EQ(stored.size(), 1u);
    question = static_cast<KVMQuestion*>(stored[0]);
    int32_t correct = 0;
    ASSERT_TRUE(question->GetCorrectAnswer(&correct));
    EXPECT_EQ(correct, 4);
}
