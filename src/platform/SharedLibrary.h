#pragma once

#include <QString>

#include <memory>
#include <variant>

namespace talvenor {

// A shared library loaded at run time by its file name, found through the program's own library
// path as a library it was linked against would be, and unloaded when this object goes: its code,
// its data and whatever its globals hold go back to the system, unless something else in the
// process still holds the same library. Used for a large library that only some takes need.
// open() and the destructor may run on any thread (the system loader serialises them); symbol()
// on any thread while the object lives.
class SharedLibrary {
public:
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // The loaded library, or the loader's message when it cannot be found or loaded.
    static std::variant<std::unique_ptr<SharedLibrary>, QString> open(const QString &fileName);

    // Keeps the library of `fileName` (its file or its soname) loaded for the rest of the run, if
    // something has loaded it already; false when nothing had. For a library that another
    // library brings in and that leaves memory behind each time it is unloaded.
    static bool keepLoadedIfPresent(const QString &fileName);

    // The address of the exported `name`, null when the library has none.
    void *symbol(const char *name) const;

private:
    explicit SharedLibrary(void *handle);

    void *m_handle;
};

} // namespace talvenor
