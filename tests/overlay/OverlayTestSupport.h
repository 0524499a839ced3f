#pragma once

#include "core/AppLanguage.h"
#include "core/LanguageManager.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/RecordingOverlayWindow.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "support/PointerHover.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor::testing {

// The program's real string tables in the language a test picks, for as long as it lives.
class RealStringTables {
public:
    explicit RealStringTables(AppLanguage language)
        : m_manager(m_preferences, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                    [] { return QStringList{QStringLiteral("en-US")}; })
    {
        m_manager.setLanguage(language);
        LanguageManager::setShared(&m_manager);
    }
    ~RealStringTables() { LanguageManager::setShared(nullptr); }

private:
    QTemporaryDir m_folder;
    PreferenceStore m_preferences{m_folder.filePath(QStringLiteral("shared.json"))};
    LanguageManager m_manager;
};

// The capsule's window, once a panel has shown it.
inline QWidget *overlayWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("recording-overlay"))
            return widget;
    }
    return nullptr;
}

// The same window as the panel's own type, and the capsule content it shows.
inline RecordingOverlayWindow *capsuleWindow()
{
    return qobject_cast<RecordingOverlayWindow *>(overlayWindow());
}
inline RecordingOverlayContent *capsuleContent()
{
    QWidget *window = overlayWindow();
    return window ? window->findChild<RecordingOverlayContent *>(QStringLiteral("capsule-content")) : nullptr;
}

// The pointer entering or leaving the view of the capsule a panel shows that is named `name`
// ("capsule-transcribing", "capsule-failed").
inline void hoverCapsuleView(const char *name, bool entering)
{
    RecordingOverlayContent *content = capsuleContent();
    ASSERT_NE(content, nullptr);
    hover(content->findChild<QWidget *>(QString::fromLatin1(name)), entering);
}

// A click in the middle of the capsule a panel shows, where it is drawn.
inline void clickCapsule()
{
    RecordingOverlayContent *content = capsuleContent();
    ASSERT_NE(content, nullptr);
    const QWidget *surface = content->findChild<QWidget *>(QStringLiteral("capsule-surface"));
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(content, Qt::LeftButton, {}, surface->geometry().center());
}

} // namespace talvenor::testing
