#pragma once

#include "history/Recording.h"

#include <QList>
#include <QString>

// What the user put right by hand, told to the language model one line per corrected dictation:
// "纠正: 「removed、words」→「added、words」", the arrow kept when only words were removed and
// the first part left out when only words were added. Words are the text's pieces between white
// space, compared exactly; a dictation edited only in spacing, order or repetition gives no note.
namespace talvenor::contextCorrections {

// The notes of `rows`, in their order, joined by line feeds and already redacted; empty when no
// row gives one. A row counts only when both its recognised and its edited text are non-empty
// and differ.
QString correctionNotes(const QList<Recording> &rows);

} // namespace talvenor::contextCorrections
