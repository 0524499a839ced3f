#pragma once

#include <QString>
#include <QStringList>

namespace talvenor {

// The program's read-only resources (string tables, the VAD model, themes, clips, documents),
// looked up by name, type and folder as "<folder>/<name>.<type>" in each root in turn.
class Bundle {
public:
    explicit Bundle(QStringList roots);
    // The build tree's resource folders first, then the installed share/talvenor folder
    // next to the executable; TALVENOR_RESOURCE_DIRS (colon-separated) goes before both.
    static Bundle fromEnvironment();

    // The file's absolute path, or an empty string when no root has it.
    QString path(const QString &name, const QString &type, const QString &folder = {}) const;
    QStringList roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace talvenor
