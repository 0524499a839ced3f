#pragma once

#include <QObject>

namespace talvenor {

// The panel in which a text result can be edited before it is inserted. Results arrive with
// speech recognition; until then there is never one to show, and dismissing does nothing.
class TextEditorPanel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void dismiss() {}
};

} // namespace talvenor
