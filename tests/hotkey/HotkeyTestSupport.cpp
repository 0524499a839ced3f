/*
 * Builds key events by hand, supplies one shared US layout and installs the English texts, so
 * hotkey tests depend neither on a keyboard nor on the user's settings. The environment object is
 * registered during static initialisation, so its SetUp runs before the first test and its
 * TearDown after the last. The event builders hold no state and return plain values for the tests
 * to feed in or compare.
 */
#include "HotkeyTestSupport.h"

#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "platform/SyntheticEventTag.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// must stay in the namespace of HotkeyConfig.
void PrintTo(const HotkeyConfig &config, std::ostream *out)
{
    *out << "{keyCode " << config.keyCode << ", flags 0x" << std::hex << config.modifierFlags << ", devices 0x"
         << config.modifierDeviceMask << std::dec << ", fn " << config.isFnKey << ", modifierOnly "
         << config.isModifierOnly << ", \"" << config.displayString.toStdString() << "\"}";
}

} // namespace talvenor

namespace talvenor::testing {

namespace {

// The program's real English string tables, installed before any test runs, so texts the
// hotkey model localises once (the default hotkey's name) are the real ones.
class EnglishTables final : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_preferences = std::make_unique<PreferenceStore>(m_folder.filePath(QStringLiteral("shared.json")));
        m_manager = std::make_unique<LanguageManager>(
            *m_preferences, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
            [] { return QStringList{QStringLiteral("en-US")}; });
        LanguageManager::setShared(m_manager.get());
    }
    void TearDown() override { LanguageManager::setShared(nullptr); }

private:
    // Members are destroyed in reverse order: the manager goes before the preferences it was built
    // on, and the folder is removed last.
    QTemporaryDir m_folder;
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<LanguageManager> m_manager;
};

// GoogleTest takes ownership of the environment and deletes it; the variable exists so that the
// registration runs at start-up.
[[maybe_unused]] ::testing::Environment *const g_englishTables = ::testing::AddGlobalTestEnvironment(new EnglishTables);

} // namespace

const KeyboardLayout &usLayout()
{
    // Compiled on the first call and kept until exit, so returned references stay valid across
    // tests.
    static const std::unique_ptr<XkbKeyboardLayout> layout = XkbKeyboardLayout::createFromNames(QStringLiteral("us"));
    return *layout;
}

KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t flags, std::uint32_t userData)
{
    return {KeyEventType::KeyDown, keyCode, flags, userData};
}

KeyEvent keyUp(std::uint16_t keyCode, std::uint64_t flags)
{
    return {KeyEventType::KeyUp, keyCode, flags, 0};
}

KeyEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags)
{
    return {KeyEventType::FlagsChanged, keyCode, flags, 0};
}

KeyEvent own(KeyEvent event)
{
    event.sourceUserData = kSyntheticEventTag;
    return event;
}

KeyEvent mouseDown(KeyEventType type)
{
    return {type, 0, 0, 0};
}

} // namespace talvenor::testing
