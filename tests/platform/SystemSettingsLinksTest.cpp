// The desktop's settings programs as the Linux backend finds them on PATH: stand-ins that write
// down how they were started, in a folder that is the whole PATH.
#include "platform/SystemSettingsLinks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using Pane = SystemSettingsLinks::Pane;

namespace {

// Replaces PATH with an empty temporary folder for each test, so that only the scripts a test
// installs can be found there. Each script records its own start, which lets a test check both the
// program chosen and its arguments.
class SystemSettingsLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bin.isValid());
        m_path = qgetenv("PATH");
        // Must come after the old value is saved, since TearDown puts that value back for the
        // tests that follow.
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    void TearDown() override { qputenv("PATH", m_path); }

    // A program that appends its name and arguments to started.txt.
    void install(const QString &name)
    {
        const QString path = m_bin.filePath(name);
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The interpreter is named by its full path because PATH no longer leads to one. A start
        // with --tab=4 leaves the line "pavucontrol --tab=4".
        script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, startedPath()).toUtf8());
        script.close();
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString startedPath() const { return m_bin.filePath(QStringLiteral("started.txt")); }
    QString started() const
    {
        QFile file(startedPath());
        // Empty until a program has started; trimming drops the newline that echo adds.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    QString openAndWait(SystemSettingsLinks &links, Pane pane)
    {
        EXPECT_TRUE(links.open(pane));
        // The script runs in a process of its own, so its line may appear after open() returns.
        // Waiting for text and not just for the file matters, because the shell creates the file
        // before echo writes to it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !started().isEmpty(); }, 10000));
        return started();
    }

    QTemporaryDir m_bin;
    QByteArray m_path;
};

TEST_F(SystemSettingsLinksTest, WithNoKnownProgramNothingCanBeOpened)
{
    install(QStringLiteral("some-other-program"));
    const std::unique_ptr<SystemSettingsLinks> links = SystemSettingsLinks::createDesktop();
    for (Pane pane : {Pane::Microphone, Pane::Accessibility, Pane::Keyboard}) {
        EXPECT_FALSE(links->canOpen(pane));
        EXPECT_FALSE(links->open(pane));
    }
}

TEST_F(SystemSettingsLinksTest, TheMicrophoneFallsBackToTheMixerAtItsInputDevices)
{
    install(QStringLiteral("pavucontrol"));
    const std::unique_ptr<SystemSettingsLinks> links = SystemSettingsLinks::createDesktop();
    EXPECT_TRUE(links->canOpen(Pane::Microphone));
    // A mixer is no way to the keyboard's or accessibility settings.
    EXPECT_FALSE(links->canOpen(Pane::Keyboard));
    EXPECT_FALSE(links->canOpen(Pane::Accessibility));
    EXPECT_EQ(openAndWait(*links, Pane::Microphone), QStringLiteral("pavucontrol --tab=4"));
}

TEST_F(SystemSettingsLinksTest, TheDesktopsOwnSettingsComeFirstAndAManagerWithoutASoundPageNeverForTheMicrophone)
{
    install(QStringLiteral("xfce4-settings-manager"));
    const std::unique_ptr<SystemSettingsLinks> links = SystemSettingsLinks::createDesktop();
    EXPECT_FALSE(links->canOpen(Pane::Microphone));
    EXPECT_TRUE(links->canOpen(Pane::Keyboard));

    // Installed after the links object was created, so the check below also shows that programs
    // are looked up when a pane is opened, not once at creation.
    install(QStringLiteral("pavucontrol"));
    install(QStringLiteral("gnome-control-center"));
    // The exact match also shows that the mixer had not recorded a start alongside the settings
    // program.
    EXPECT_EQ(openAndWait(*links, Pane::Microphone), QStringLiteral("gnome-control-center sound"));
}

} // namespace
