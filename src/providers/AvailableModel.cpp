/*
 * Derives the identifier, display text and hash of a picker item from its provider and model.
 */
#include "providers/AvailableModel.h"

#include <QHashFunctions>

namespace talvenor {

QString AvailableModel::id() const
{
    return rawValue(provider) + QLatin1Char(':') + model.id;
}

QString AvailableModel::label() const
{
    return multimodalProvider::displayName(provider) + QStringLiteral(" - ") + model.displayName;
}

size_t qHash(const AvailableModel &model, size_t seed)
{
    // Uses the two fields that equality compares, so equal items hash alike.
    return qHashMulti(seed, int(model.provider), model.model);
}

} // namespace talvenor
