#include "platform/SharedLibrary.h"

#include <QFile>

#include <cstdlib>
#include <memory>
#include <vector>

#include <dlfcn.h>

namespace talvenor {

namespace {

// The folders the system loader searches for a library the executable itself depends on, in its
// order: LD_LIBRARY_PATH, the executable's run path (the build tree's dependency folder, or the
// installed lib/ beside bin/), the system's folders. dlopen() applies the run path of the object
// that calls it, and that is not always the executable: a sanitizer or a heap profiler wraps
// dlopen() in a library of its own, so the folders are read from the executable and tried here.
std::vector<QByteArray> executableSearchPath()
{
    void *executable = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!executable || dlinfo(executable, RTLD_DI_SERINFOSIZE, &size) != 0)
        return {};
    const std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(static_cast<Dl_serinfo *>(std::malloc(size.dls_size)),
                                                                 &std::free);
    if (!info)
        return {};
    *info = size;
    if (dlinfo(executable, RTLD_DI_SERINFO, info.get()) != 0)
        return {};
    std::vector<QByteArray> folders;
    for (unsigned int i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

} // namespace

SharedLibrary::SharedLibrary(void *handle)
    : m_handle(handle)
{
}

SharedLibrary::~SharedLibrary()
{
    dlclose(m_handle);
}

std::variant<std::unique_ptr<SharedLibrary>, QString> SharedLibrary::open(const QString &fileName)
{
    // Local: its symbols are reached through symbol() only, and nothing loaded later binds to them.
    const QByteArray name = QFile::encodeName(fileName);
    void *handle = nullptr;
    for (const QByteArray &folder : executableSearchPath()) {
        const QByteArray path = folder.endsWith('/') ? folder + name : folder + '/' + name;
        if (QFile::exists(QFile::decodeName(path))) {
            handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
            break;
        }
    }
    // Otherwise the system's library cache may know it.
    if (!handle)
        handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *message = dlerror();
        return message ? QString::fromLocal8Bit(message) : fileName + QStringLiteral(": cannot be loaded");
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

bool SharedLibrary::keepLoadedIfPresent(const QString &fileName)
{
    // NOLOAD finds only a library already in the process; NODELETE outlasts this handle.
    void *handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

void *SharedLibrary::symbol(const char *name) const
{
    return dlsym(m_handle, name);
}

} // namespace talvenor
