#pragma once

#include <QString>
#include <QStringList>

namespace talvenor {

// The program's read-only resources (string tables, the VAD model, themes, clips, documents),
// looked up by name, type and folder as "<folder>/<name>.<type>" in each root in turn.
class Bundle {
public:
    explicit Bundle(QStringList roots);
    // The roots of the running program: TALVENOR_RESOURCE_DIRS (colon-separated) first, then
    // rootsForProgramIn(programFolder()). Empty when neither gives one: the program then refuses
    // to start (missingResourcesSentence).
    static Bundle fromEnvironment();
    // An installed program (one with "../share/talvenor" beside its folder) reads only its
    // installed resources, wherever the installation was moved. Only a program that runs from
    // inside the build tree it was built in reads the source tree's resources and the build
    // tree's (the VAD model is linked in there). Anything else (an installed copy whose
    // "share" folder is gone) has none: it never reads the folders it was built from, which
    // on another machine, or in a shared temporary folder, may hold anyone's files.
    static QStringList rootsForProgramIn(const QString &programFolder);
    // The running executable's folder (read from the process, so before any application object).
    static QString programFolder();
    // The sentence an installed program without its resources stops with.
    static QString missingResourcesSentence(const QString &programFolder);

    // The file's absolute path, or an empty string when no root has it.
    QString path(const QString &name, const QString &type, const QString &folder = {}) const;
    QStringList roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace talvenor
