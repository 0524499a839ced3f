/*
 * Holds one numeral mode as a Qt property, so bindings can read it, set it and follow its changes.
 */
#pragma once

#include "core/NumeralNormalizationMode.h"

#include <QObject>

namespace talvenor {

// The numeral mode a debug view shows. Main thread only.
class NumeralNormalizationDebugState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(NumeralNormalizationMode mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    explicit NumeralNormalizationDebugState(NumeralNormalizationMode mode = NumeralNormalizationMode::twoPassAI,
                                            QObject *parent = nullptr);

    NumeralNormalizationMode mode() const { return m_mode; }
    void setMode(NumeralNormalizationMode mode);

Q_SIGNALS:
    // Carries no value: receivers call mode(), which already returns the new one.
    void modeChanged();

private:
    NumeralNormalizationMode m_mode;
};

} // namespace talvenor
