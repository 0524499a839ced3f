#pragma once

#include "theme/ThemeTokens.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace talvenor {

class ThemeDialogs;
class ThemeEditorDraft;

// Reading and normalising a chosen image file. Pure apart from reading the file; any thread.
namespace themeImageImport {

// What the slow part of an import found: the normalised PNG, or the sentence saying why not.
struct Prepared {
    QString fileName;
    // The chosen file's pixel size as its header states it.
    std::optional<QSizeF> sourceSize;
    QByteArray png;
    std::optional<QString> error;
};

// Only a regular file is read, its size checked before a byte is, and never more than the
// normaliser's limit and one byte: a FIFO, a device or a huge file is refused at once.
Prepared prepare(const QString &path);

// The pixel size of PNG data as its header states it; none for no data or no readable header.
std::optional<QSizeF> pixelSize(const QByteArray &data);

} // namespace themeImageImport

// The images of the four layers: choosing a file, its import and the feedback about the last one
// per role, and removing an image. The file is read and normalised on a worker while the import
// buttons are disabled; the result is applied on the main thread as one undo step named by
// "theme.editor.replace_image", and dropped when the editor started over meanwhile. Main thread
// only (the worker touches nothing of this object).
class ThemeImageImporter final : public QObject {
    Q_OBJECT
public:
    struct Feedback {
        QString fileName;
        std::optional<QSize> dimensions;
        bool wasDownsampled = false;
        std::optional<QString> error;
        bool operator==(const Feedback &) const = default;
    };

    struct Dependencies {
        ThemeEditorDraft &draft;
        ThemeDialogs &dialogs;
        // Clears the editor's status line.
        std::function<void()> clearStatus;
    };

    explicit ThemeImageImporter(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemeImageImporter() override;

    const std::map<ThemeAssetRole, Feedback> &feedback() const { return m_feedback; }
    bool isImporting() const { return m_isImporting; }

    // The open dialog, then importFile with the chosen file; nothing when it was cancelled or an
    // import is running.
    void chooseAndImport(ThemeAssetRole role);
    // Starts the import of `path` for the role; ignored while another import runs.
    void importFile(ThemeAssetRole role, const QString &path);
    // The role's image, name and layer reference as one step named by "theme.editor.remove_image"
    // (or part of an open transaction), its feedback and the status line.
    void removeImage(ThemeAssetRole role);
    // Forgets all feedback, and the result of a running import.
    void reset();

    // The pixel size of the draft's image for the role.
    std::optional<QSizeF> assetPixelSize(ThemeAssetRole role) const;

Q_SIGNALS:
    void feedbackChanged();
    void importingChanged(bool isImporting);
    // An import's result was applied or refused (also when it was dropped).
    void importFinished(ThemeAssetRole role);

private:
    void finish(ThemeAssetRole role, quint64 generation, themeImageImport::Prepared prepared);
    void apply(ThemeAssetRole role, const themeImageImport::Prepared &prepared);
    void setImporting(bool isImporting);

    Dependencies m_dependencies;
    std::map<ThemeAssetRole, Feedback> m_feedback;
    bool m_isImporting = false;
    // Rises with every start and reset, so a result for an earlier one is dropped.
    quint64 m_generation = 0;
};

} // namespace talvenor
