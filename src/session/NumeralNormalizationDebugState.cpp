/*
 * Stores the numeral mode and announces it on each setMode call, even when the value is unchanged.
 */
#include "session/NumeralNormalizationDebugState.h"

namespace talvenor {

NumeralNormalizationDebugState::NumeralNormalizationDebugState(NumeralNormalizationMode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
}

void NumeralNormalizationDebugState::setMode(NumeralNormalizationMode mode)
{
    m_mode = mode;
    Q_EMIT modeChanged();
}

} // namespace talvenor
