// Installed applications from desktop entries in temporary XDG folders.
#include "prompts/DesktopEntry.h"
#include "prompts/InstalledAppScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Keeps the order of the list, so comparing the names checks the sorting as well as the selection.
QStringList appNames(const QList<InstalledApp> &apps)
{
    QStringList names;
    for (const InstalledApp &app : apps)
        names.append(app.name);
    return names;
}

// Gives each test its own "home" and "system" applications folders below a temporary root, so the
// entries installed on the machine do not affect the results.
class InstalledAppScannerTest : public ::testing::Test {
protected:
    // mkpath also creates the parent folders, which lets write() open files without preparing
    // anything.
    InstalledAppScannerTest()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("home/applications"));
        QDir(m_root.path()).mkpath(QStringLiteral("system/applications"));
    }

    QString folder(const char *which) const { return m_root.filePath(QStringLiteral("%1/applications").arg(which)); }
    // The order carries meaning: an entry in an earlier folder shadows one with the same file name
    // in a later folder, so home must come first.
    QStringList folders() const { return {folder("home"), folder("system")}; }

    // Returns void because ASSERT needs it. A failed ASSERT leaves this helper but not the test
    // that called it.
    void write(const char *which, const QString &fileName, const QByteArray &content) const
    {
        QFile file(QDir(folder(which)).filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Builds a valid minimal entry. The extra text lands in the same group after Exec, so each
    // extra line must bring its own line feed.
    static QByteArray entry(const QByteArray &name, const QByteArray &extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/false\n" + extra;
    }

    QTemporaryDir m_root;
};

TEST_F(InstalledAppScannerTest, ListsEntriesWithUserEntriesShadowingSystemOnes)
{
    // Both files have the same name, which is the id of the entry, so they compete and the one in
    // home wins.
    write("system", QStringLiteral("org.example.Editor.desktop"), entry("System Editor"));
    write("home", QStringLiteral("org.example.Editor.desktop"), entry("My Editor"));
    // A hidden user entry removes the system's application of the same id.
    write("system", QStringLiteral("removed.desktop"), entry("Removed"));
    write("home", QStringLiteral("removed.desktop"), entry("Removed", "Hidden=true\n"));
    // Broken entries are skipped: binary bytes, no main group, a link instead of an application.
    write("system", QStringLiteral("binary.desktop"), QByteArray("\xff\xfe\x00\x01garbage", 11));
    write("system", QStringLiteral("nogroup.desktop"), "Name=Lost\nType=Application\n");
    write("system", QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=Web\nURL=http://x\n");
    // The content of these two files is valid, so their names alone exclude them. The suffix must
    // be ".desktop" in lower case.
    write("system", QStringLiteral("notes.txt"), entry("Not an entry"));
    write("system", QStringLiteral("CAPS.DESKTOP"), entry("Wrong suffix"));
    // StartupWMClass names the window class the application's windows carry.
    write("system", QStringLiteral("org.example.Browser.desktop"), entry("Browser", "StartupWMClass=Navigator\n"));
    // Without a Name the entry is still listed, under its file name without the suffix.
    write("system", QStringLiteral("nameless.desktop"), "[Desktop Entry]\nType=Application\n");
    write("system", QStringLiteral("org.example.Files.desktop"),
          entry("Files", "Name[de]=Dateien\nName[en_US]=File Manager\n"));

    // Of all the files written above four remain, sorted by name. The locale en_US selects "File
    // Manager" over the plain "Files".
    const QList<InstalledApp> apps = InstalledAppScanner::scanInstalledApps(folders(), {}, QStringLiteral("en_US"));
    EXPECT_EQ(appNames(apps), (QStringList{QStringLiteral("Browser"), QStringLiteral("File Manager"),
                                           QStringLiteral("My Editor"), QStringLiteral("nameless")}));
    // There is no Name[de_AT] in the entry, so the name falls back to the language alone,
    // Name[de].
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("org.example.Files"),
                                           InstalledAppScanner::scanInstalledApps(folders(), {}, QStringLiteral("de_AT")))
                  ->name,
              QStringLiteral("Dateien"));
    const auto editor = InstalledAppScanner::findApp(QStringLiteral("org.example.Editor"), apps);
    ASSERT_TRUE(editor);
    // The path shows which copy was kept, the one in home.
    EXPECT_EQ(editor->url, QUrl::fromLocalFile(QDir(folder("home")).filePath(QStringLiteral("org.example.Editor.desktop"))));
    // "Navigator" occurs in the entry as its StartupWMClass and nowhere else, so the lookup has to
    // go through the window class.
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("Navigator"), apps)->name, QStringLiteral("Browser"));
}

TEST_F(InstalledAppScannerTest, RunningApplicationsComeFirstThenNamesWithoutCase)
{
    write("system", QStringLiteral("b.desktop"), entry("beta"));
    write("system", QStringLiteral("a.desktop"), entry("Alpha"));
    write("system", QStringLiteral("gedit.desktop"), entry("Text Editor"));
    write("system", QStringLiteral("z.desktop"), entry("Zulu"));
    // Window classes are matched without case ("Gedit" is gedit's class), and a running window's
    // class is the id the insertion records for it.
    const QStringList running{QStringLiteral("Gedit"), QStringLiteral("z")};
    // Running applications form the first block and the others the second, each sorted by name:
    // Text Editor and Zulu, then Alpha and beta.
    const QList<InstalledApp> apps = InstalledAppScanner::scanInstalledApps(folders(), running, QStringLiteral("en"));
    EXPECT_EQ(apps[0].bundleId, QStringLiteral("Gedit"));
    // With nothing running, the id comes from the file name, "gedit". The index is 2 because the
    // order is now Alpha, beta, Text Editor, Zulu.
    EXPECT_EQ(InstalledAppScanner::scanInstalledApps(folders(), {}, QStringLiteral("en"))[2].bundleId,
              QStringLiteral("gedit"));
    EXPECT_EQ(appNames(apps), (QStringList{QStringLiteral("Text Editor"), QStringLiteral("Zulu"), QStringLiteral("Alpha"),
                                           QStringLiteral("beta")}));
    EXPECT_TRUE(apps[0].isRunning);
    EXPECT_FALSE(apps[2].isRunning);
}

TEST_F(InstalledAppScannerTest, MissingFolderAndOversizedEntryChangeNothingElse)
{
    write("system", QStringLiteral("a.desktop"), entry("Alpha"));
    // The padding alone is as long as the limit, so the entry text before it takes the file over.
    // A line starting with "#" is a comment, so the entry would otherwise be valid and its size is
    // what excludes it.
    write("system", QStringLiteral("huge.desktop"),
          entry("Huge") + QByteArray(InstalledAppScanner::kMaxDesktopEntryBytes, '#'));
    // The missing folder comes first, so the scan has to carry on to the next folder after failing
    // to find it.
    const QStringList withMissing{m_root.filePath(QStringLiteral("nowhere/applications")), folder("system")};
    EXPECT_EQ(appNames(InstalledAppScanner::scanInstalledApps(withMissing, {}, QStringLiteral("en"))),
              QStringList{QStringLiteral("Alpha")});
}

// The expectations fix the order of the lookup: an exact id, then an id in other letter case, then
// a name in any case. The last two count when exactly one application matches, so an ambiguous
// text finds nothing instead of the first hit. An empty or absent id finds nothing either.
TEST(InstalledAppFindTest, ByIdThenByTheOneNameInAnyCase)
{
    const auto app = [](const char *id, const char *name) {
        return InstalledApp{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(id), {}, false};
    };
    // "Calculator" and "calculator" collide as names, and "Term" and "term" collide as ids, once
    // case is ignored.
    const QList<InstalledApp> apps{app("firefox", "Web Browser"), app("calc", "Calculator"), app("calc2", "calculator"),
                                   app("Term", "Terminal"), app("term", "Old Terminal")};
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("firefox"), apps)->name, QStringLiteral("Web Browser"));
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("Firefox"), apps)->bundleId, QStringLiteral("firefox"))
        << "a window class in other letter case";
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("WEB browser"), apps)->bundleId, QStringLiteral("firefox"));
    EXPECT_EQ(InstalledAppScanner::findApp(QStringLiteral("term"), apps)->name, QStringLiteral("Old Terminal"))
        << "an exact id wins over one in other case";
    EXPECT_FALSE(InstalledAppScanner::findApp(QStringLiteral("TERM"), apps)) << "two ids in other case";
    EXPECT_FALSE(InstalledAppScanner::findApp(QStringLiteral("Calculator"), apps)) << "two share the name";
    EXPECT_FALSE(InstalledAppScanner::findApp(QString(), apps));
    EXPECT_FALSE(InstalledAppScanner::findApp(std::nullopt, apps));
}

struct LocaleCase {
    const char *locale;
    const char *expected;
};

// The name is chosen from the most specific key to the least. The encoding in "de_DE.UTF-8" is
// ignored, and with no Name[de_DE] the key Name[de] is used. "sr_RS@latin" drops the country but
// keeps the modifier, giving Name[sr@latin]. Locales without a matching key, such as "fr_FR" and
// "C", get the plain Name.
TEST(DesktopEntryTest, PicksTheBestLocalisedNameAndReadsEscapes)
{
    // The action group at the end has its own Name keys. They must not replace those of the main
    // group, or "de_AT" and the others could end up with the name of an action.
    const QByteArray content = "# comment\n[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_AT]=Dateien AT\n"
                               "Name[sr@latin]=Datoteke\nName[zh_CN]=文件\nType=Application\nComment=a\\sb\n"
                               "[Desktop Action New]\nName=New Window\nName[de]=Neues Fenster\n";
    const LocaleCase cases[] = {{"de_DE.UTF-8", "Dateien"}, {"de_AT", "Dateien AT"}, {"sr_RS@latin", "Datoteke"},
                                {"zh_CN", "文件"},          {"fr_FR", "Files"},      {"C", "Files"}};
    for (const LocaleCase &c : cases) {
        const auto parsed = DesktopEntry::parse(content, QString::fromLatin1(c.locale));
        ASSERT_TRUE(parsed) << c.locale;
        EXPECT_EQ(parsed->name, QString::fromUtf8(c.expected)) << c.locale;
    }
    // After the C++ escapes are resolved the file holds \t, \s and a doubled backslash, which are
    // read as a tab, a space and a single backslash.
    const auto escaped = DesktopEntry::parse("[Desktop Entry]\nName=Tab\\tand\\sspace\\\\\n", QStringLiteral("en"));
    EXPECT_EQ(escaped->name, QStringLiteral("Tab\tand space\\"));
}

// The scan finishes later, through the event loop: right after the call the scanner is still
// scanning, and the result arrives with appsChanged. A call made during that time neither starts
// nor queues another scan.
TEST_F(InstalledAppScannerTest, ScanPublishesOnceAndIgnoresASecondCallWhileRunning)
{
    write("system", QStringLiteral("a.desktop"), entry("Alpha"));
    // Counts how often the window classes are read, which shows how many scans really ran. It is
    // declared before the scanner because the scanner holds a lambda that refers to it.
    int runningReads = 0;
    InstalledAppScanner scanner(InstalledAppScanner::Dependencies{
        .applicationFolders = [this] { return folders(); },
        .runningWindowClasses = [&runningReads] { ++runningReads; return QStringList{QStringLiteral("a")}; },
        .localeName = QStringLiteral("en")});
    // The spy is connected before the first scan so that no signal can be missed.
    QSignalSpy published(&scanner, &InstalledAppScanner::appsChanged);
    scanner.scan();
    EXPECT_TRUE(scanner.isScanning());
    scanner.scan();
    ASSERT_TRUE(published.wait(5000));
    EXPECT_FALSE(scanner.isScanning());
    EXPECT_EQ(runningReads, 1);
    ASSERT_EQ(scanner.apps().size(), 1);
    EXPECT_TRUE(scanner.apps().front().isRunning);
    // Gives a second signal waiting in the event queue the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(published.count(), 1);

    // Once a scan has finished, the next call reads the folders again and finds the new file.
    write("system", QStringLiteral("b.desktop"), entry("Beta"));
    scanner.scan();
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(scanner.apps().size(), 2);
}

TEST(InstalledAppFoldersTest, FollowTheXdgVariables)
{
    qputenv("XDG_DATA_HOME", "/tmp/home-data");
    // The empty part between the two colons is dropped. Keeping it would yield the folder
    // "/applications".
    qputenv("XDG_DATA_DIRS", "/opt/a::/opt/b");
    EXPECT_EQ(InstalledAppScanner::xdgApplicationFolders(),
              (QStringList{QStringLiteral("/tmp/home-data/applications"), QStringLiteral("/opt/a/applications"),
                           QStringLiteral("/opt/b/applications")}));
    // With both variables unset the defaults of the XDG base directory specification apply, again
    // with the user's folder ahead of the system ones.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(InstalledAppScanner::xdgApplicationFolders(),
              (QStringList{QDir::homePath() + QStringLiteral("/.local/share/applications"),
                           QStringLiteral("/usr/local/share/applications"), QStringLiteral("/usr/share/applications")}));
}

} // namespace
