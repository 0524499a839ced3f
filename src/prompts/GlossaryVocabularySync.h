#pragma once

namespace talvenor {

// What the glossary screen asks of the cloud hot-word vocabulary when it is shown: to bring
// itself in line with the glossary. Called on the main thread; the implementation reads the terms
// it needs itself (PromptStore is its GlossaryTermSource) and may do nothing when no vocabulary
// applies to the speech route. It returns at once and reports nothing back.
class GlossaryVocabularySync {
public:
    virtual ~GlossaryVocabularySync() = default;
    virtual void synchronizeVocabulary() = 0;
};

} // namespace talvenor
