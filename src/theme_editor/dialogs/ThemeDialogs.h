#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QFileDialog;

namespace talvenor {

// Modal alerts: an error with its sentence, and a question with two buttons.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void showError(const QString &message) = 0;
    // True when the user chose the first button.
    virtual bool confirm(const QString &message, const QString &informativeText, const QString &firstButton,
                         const QString &secondButton) = 0;
};

// Every dialog the theme screens run, in one seam so tests script them: the alerts, and the
// choice of a theme package to open, of where to export one and of an image. Each runs modally
// and returns when it is answered. Main thread only.
class ThemeDialogs : public AlertPresenter {
public:
    // The chosen package file; none when the dialog was cancelled.
    virtual std::optional<QString> chooseThemePackage() = 0;
    // Where to write a package, proposing the file name in the folder last shown; none when the
    // dialog was cancelled.
    virtual std::optional<QString> chooseExportLocation(const QString &proposedFileName) = 0;
    // The chosen PNG, JPEG or WebP file for an image layer; none when the dialog was cancelled.
    virtual std::optional<QString> chooseImage() = 0;
    // A question with buttons in this order, the last one cancelling: the index of the button
    // chosen; none when the dialog was closed otherwise.
    virtual std::optional<int> ask(const QString &message, const QString &informativeText,
                                   const QStringList &buttons) = 0;
    // A TrueType or OpenType file to include in a theme ("*.ttf *.otf"); none when cancelled.
    // Qt's file dialog unless a test scripts it.
    virtual std::optional<QString> chooseFontFile();
    // The window the dialogs belong to; none gives application-modal dialogs.
    void setParentWindow(QWidget *window) { m_parentWindow = window; }

protected:
    QWidget *parentWindow() const { return m_parentWindow; }

private:
    QPointer<QWidget> m_parentWindow;
};

// The dialogs as Qt draws them: message boxes, and Qt's file dialog (or the desktop's, where a
// platform theme offers one).
//
// The gallery's and the editor's dialogs share `packageFolder`: the folder a package was last
// exported to or imported from, where the next package dialog opens (empty: Qt's choice).
class WidgetThemeDialogs final : public ThemeDialogs {
public:
    explicit WidgetThemeDialogs(QString &packageFolder)
        : m_packageFolder(packageFolder)
    {
    }

    void showError(const QString &message) override;
    bool confirm(const QString &message, const QString &informativeText, const QString &firstButton,
                 const QString &secondButton) override;
    std::optional<QString> chooseThemePackage() override;
    std::optional<QString> chooseExportLocation(const QString &proposedFileName) override;
    std::optional<QString> chooseImage() override;
    std::optional<int> ask(const QString &message, const QString &informativeText, const QStringList &buttons) override;

private:
    std::optional<QString> chosenPackageFile(QFileDialog &dialog);

    QString &m_packageFolder;
};

} // namespace talvenor
