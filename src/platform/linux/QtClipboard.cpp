/*
 * Reads the clipboard into a list of format and data pairs and writes such a list, or plain text,
 * back. What items() returned can be handed to writeItems() later to put the saved formats back,
 * while a counter fed by Qt's change signal lets callers notice changes in between.
 */
#include "platform/linux/QtClipboard.h"

#include "platform/ClipboardSaveSelection.h"
#include "platform/PlatformLogging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace talvenor {

QtClipboard::QtClipboard(QClipboard &clipboard, QObject *parent)
    : Clipboard(parent)
    , m_clipboard(clipboard)
{
    connect(&m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

std::vector<ClipboardItem> QtClipboard::items() const
{
    std::vector<ClipboardItem> items;
    const QMimeData *content = m_clipboard.mimeData(QClipboard::Clipboard);
    if (!content)
        return items;
    qsizetype savedBytes = 0;
    for (const QString &format : clipboardSaveSelection::formatsToSave(content->formats())) {
        const QByteArray data = content->data(format);
        if (data.isNull())
            continue;
        // The size is added before the test, so the format that crosses the limit is dropped with
        // all after it. Were the limit 100 bytes, sizes 60, 50 and 10 would keep only the first.
        savedBytes += data.size();
        if (savedBytes > clipboardSaveSelection::kSavedBytesLimit) {
            qCWarning(lcPlatform) << "Clipboard: formats beyond" << clipboardSaveSelection::kSavedBytesLimit
                                  << "bytes are not kept, from" << format;
            break;
        }
        items.emplace_back(format, data);
    }
    return items;
}

bool QtClipboard::writeText(const QString &text)
{
    m_clipboard.setText(text, QClipboard::Clipboard);
    // setText() reports no result, so success is judged by reading the text back.
    const QMimeData *content = m_clipboard.mimeData(QClipboard::Clipboard);
    return content && content->text() == text;
}

void QtClipboard::writeItems(const std::vector<ClipboardItem> &items)
{
    if (items.empty()) {
        m_clipboard.clear(QClipboard::Clipboard);
        return;
    }
    auto *content = new QMimeData;
    for (const auto &[format, data] : items)
        content->setData(format, data);
    // The clipboard takes ownership of the object.
    m_clipboard.setMimeData(content, QClipboard::Clipboard);
}

namespace clipboardBackends {
std::unique_ptr<Clipboard> create(QObject *parent)
{
    return std::make_unique<QtClipboard>(*QGuiApplication::clipboard(), parent);
}
} // namespace clipboardBackends

} // namespace talvenor
