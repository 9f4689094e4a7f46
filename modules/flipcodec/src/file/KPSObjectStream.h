// Reading of object stream entries into a registry (the layout is described in
// KPSObjectStream.cpp).
#pragma once

#include <QDataStream>

#include "KPSObjects.h"

class KPSObjectRegistry;

// One top-level object record after its tag byte: the registered object of its id (or a new
// one, registered), which reads its body.
KPSPrometheanObject* KPSReadObjectRecord(KPSObjectStream& stream, KPSObjectRegistry& registry);

// A whole entry: the header, then object records until the end (or until nesting passes its
// bound, which ends the entry).
void KPSReadObjectStream(QDataStream& stream, KPSObjectRegistry& registry);
