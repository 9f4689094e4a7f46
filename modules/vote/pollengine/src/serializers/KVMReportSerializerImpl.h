// HTML reports generated from a template set: "template.html" for the main page and "data.html"
// for each linked page of a listed class, student or session. Tags between "$$" pairs are
// conditions (IF_... [ELSE] END_IF), loops (FOR_EACH_... END_FOR) and fields; every field text
// is HTML-escaped, link texts are character references, template text is copied as it is.
#pragma once

#include "KVMSerializerBase.h"

class KVMReportSerializerImpl final : public KVMSerializerBase {
public:
    KVMReportSerializerImpl(const char16_t* type, const char16_t* description, int32_t kind);
    int32_t Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener) override;
    // `subject` is a collection of the report's classes, sessions and students, `folder` the
    // template set. 0 when the main page and every linked page were written; 1 otherwise (a
    // template error writes no main page).
    int32_t Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                   const char16_t* folder = nullptr) override;
};

