#pragma once

namespace talvenor {

class TextInsertionService;
class TextInsertionTarget;

// Before a target's first write, re-anchors it on its field's present text and selection when
// the field still shows exactly what an earlier write into it left (the continuation that
// write handed on). Consecutive dictations into one field then follow each other. Main thread.
class TextContinuationRefresh final {
public:
    explicit TextContinuationRefresh(TextInsertionService &service);

    void refreshContinuation(TextInsertionTarget &target);

private:
    TextInsertionService &m_service;
};

} // namespace talvenor
