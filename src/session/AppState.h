#pragma once

#include <QString>

namespace talvenor {

// Where the dictation is, as the recording coordinator reports it; the status item follows it.
struct AppState {
    enum class Kind { idle, recording, transcribing, inserting, showingResult };

    Kind kind = Kind::idle;
    QString resultText; // showingResult only

    static AppState idle() { return {}; }
    static AppState recording() { return {Kind::recording, {}}; }
    static AppState transcribing() { return {Kind::transcribing, {}}; }
    static AppState inserting() { return {Kind::inserting, {}}; }
    static AppState showingResult(const QString &text) { return {Kind::showingResult, text}; }

    // The text of a shown result counts; the other cases compare by case alone.
    friend bool operator==(const AppState &a, const AppState &b)
    {
        return a.kind == b.kind && (a.kind != Kind::showingResult || a.resultText == b.resultText);
    }

    // As the hotkey log line writes it: the case name; a shown result as showingResult(length=N),
    // N the text's length in UTF-16 units. The line reaches the system log, so a dictated text
    // never appears in it.
    QString logDescription() const;
};

} // namespace talvenor
