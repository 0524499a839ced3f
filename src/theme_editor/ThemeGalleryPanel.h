#pragma once

#include "theme/ThemeGalleryRefreshState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace talvenor {

struct ThemeGalleryModel {
    ThemeGalleryRefreshState externalRefresh;
    int animationStopGeneration = 0;
};

// The theme gallery's window, created on first use and kept. Its content arrives with the
// gallery screens. Main thread only.
class ThemeGalleryPanel : public QObject {
    Q_OBJECT
public:
    explicit ThemeGalleryPanel(QObject *parent = nullptr);
    ~ThemeGalleryPanel() override;

    const ThemeGalleryModel &model() const { return m_model; }
    QWidget *window() const { return m_window; }

    // Selects the theme in the gallery and brings the gallery forward.
    virtual void revealTheme(const QString &themeID);
    // Brings the gallery forward as it is.
    virtual void present();

private:
    ThemeGalleryModel m_model;
    QPointer<QWidget> m_window;
};

} // namespace talvenor
