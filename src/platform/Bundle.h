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
    // rootsForProgramIn(the executable's folder).
    static Bundle fromEnvironment();
    // An installed program (one with "../share/talvenor" beside its folder) reads only its
    // installed resources, wherever the installation was moved; a program run from the build
    // tree reads the source tree's resources and the build tree's (the VAD model is linked
    // in there).
    static QStringList rootsForProgramIn(const QString &programFolder);

    // The file's absolute path, or an empty string when no root has it.
    QString path(const QString &name, const QString &type, const QString &folder = {}) const;
    QStringList roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace talvenor
