#pragma once

namespace talvenor {

// What the prompt store asks of the cloud hot-word vocabulary: to bring itself in line with the
// glossary. The store calls it on the main thread, from the event loop after a save whose
// glossary differs from the one last handed over; the implementation reads the terms it needs
// itself (PromptStore is its GlossaryTermSource) and may do nothing when no vocabulary applies to
// the speech route. It returns at once and reports nothing back.
class GlossaryVocabularySync {
public:
    virtual ~GlossaryVocabularySync() = default;
    virtual void synchronizeVocabulary() = 0;
};

} // namespace talvenor
