/*
 * Keeps a reference to the preference store, which must outlive this object.
 */
#include "segmentation/AccelerationSettings.h"

namespace talvenor {

AccelerationSettings::AccelerationSettings(PreferenceStore &standardStore, QObject *parent)
    : QObject(parent)
    , m_defaults(standardStore)
{
}

} // namespace talvenor
