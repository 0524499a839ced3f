#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextInsertionIntent.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace talvenor {

class TextInsertionTarget;

// One write into a captured field, awaited for its outcome. The delivery service is the real
// one; the recording pipeline takes this so that its typing can be tried against a scripted
// writer. Main thread only.
class TextInserter {
public:
    virtual ~TextInserter() = default;

    // `isReplacing` replaces the text this program wrote into the target before; `isLive` marks a
    // piece typed while the user still speaks.
    virtual QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                bool isReplacing, bool isLive, TextInsertionIntent intent) = 0;
    // Typed text a write could only predict (a `provisional` result): waits, within the typed
    // read-back's bound, for the field to settle; true once it holds exactly the prediction.
    virtual QCoro::Task<bool> settlePredictedText(std::shared_ptr<TextInsertionTarget> target) = 0;
};

} // namespace talvenor
