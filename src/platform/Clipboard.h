#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace talvenor {

// One format of the clipboard's content: (MIME type, bytes).
using ClipboardItem = std::pair<QString, QByteArray>;

// The desktop clipboard (X11's CLIPBOARD selection). X11 keeps no change counter, so the seam
// counts every change of owner it hears of, its own writes included. Main thread only.
class Clipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual quint64 changeCount() const = 0;
    // What brings the content back when written again: the formats of
    // clipboardSaveSelection::formatsToSave whose data can be read, in the order the owner
    // offers them, up to its byte limit.
    virtual std::vector<ClipboardItem> items() const = 0;
    // Replaces the content with plain text; false when the write did not take.
    virtual bool writeText(const QString &text) = 0;
    // Replaces the content with the formats given; nothing at all when the list is empty.
    virtual void writeItems(const std::vector<ClipboardItem> &items) = 0;
};

namespace clipboardBackends {
std::unique_ptr<Clipboard> create(QObject *parent = nullptr);
} // namespace clipboardBackends

} // namespace talvenor
