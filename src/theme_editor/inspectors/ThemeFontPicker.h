#pragma once

#include "theme/ThemeTokens.h"
#include "theme_editor/inspectors/ThemeInstalledFontChoice.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace talvenor {

class ThemeDialogs;
class ThemeEditorDraft;
class ThemeFontChoiceFilter;
class ThemeFontChoiceModel;
class ThemeInstalledFontList;

// The theme's font: a button naming the current font that opens a pop-up list of the installed
// fonts (360 × 420: a search field, the list, and "theme.editor.locate_font"). Choosing a system
// font sets a system reference and drops any embedded font, as one undo step; choosing a user's
// TTF or OTF file, or locating one, reads it (regular files only, size checked before reading,
// at most 24 MiB), checks it, asks, and embeds it as one undo step. Outcomes for the user go to
// the status callback. The list fills when the installed fonts have loaded. Main thread only.
class ThemeFontPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kPopupSize{360, 420};

    struct Dependencies {
        ThemeEditorDraft &draft;
        ThemeInstalledFontList &fonts;
        ThemeDialogs &dialogs;
        // Shows a sentence in the editor's status line.
        std::function<void(const QString &)> reportStatus;
    };

    explicit ThemeFontPicker(Dependencies dependencies, QWidget *parent = nullptr);
    ~ThemeFontPicker() override;

    // What the button shows: the system font's name for the system-font reference, else the
    // listed display name of the theme's font, else its raw PostScript name.
    QString currentFontLabel() const;
    // The choices the filter lets through, in list order.
    QList<ThemeInstalledFontChoice> filteredChoices() const;

    void open();
    void close();
    bool isPresented() const { return m_isPresented; }
    void setQuery(const QString &query);
    void choose(const ThemeInstalledFontChoice &choice);
    void locateFont();
    void includeFont(const QString &path, ThemeFontFormat format);

    QToolButton &button() const { return *m_button; }
    QFrame &popup() const { return *m_popup; }
    QLineEdit &searchField() const { return *m_search; }
    QListView &list() const { return *m_list; }
    QPushButton &locateButton() const { return *m_locate; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fillChoices();
    void chosenAt(const QModelIndex &index);
    // Shows the pop-up again after a dialog took it away while it is meant to stay open.
    void restorePopup();

    Dependencies m_dependencies;
    QToolButton *m_button;
    QFrame *m_popup;
    QLineEdit *m_search;
    QListView *m_list;
    QPushButton *m_locate;
    ThemeFontChoiceModel *m_model;
    ThemeFontChoiceFilter *m_filter;
    bool m_isPresented = false;
};

} // namespace talvenor
