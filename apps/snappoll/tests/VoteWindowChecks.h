// What the instant-vote tests over the real vote modules share: the core's services, the vote
// tool bar's "A to D" and the checks of the panel and the gradebook after a four-answer vote.
#pragma once

#include <gtest/gtest.h>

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
