/*
 * Checks how the interface language is chosen and how texts are looked up in it. The first two
 * suites cover the system rule: a list of language tags is turned into a language, and locale
 * environment variables are first turned into such tags. The fixture then builds a LanguageManager
 * on temporary string tables, a temporary preference file and a fake tag list, so neither the
 * user's settings nor the real locale matter. A valid stored preference wins over the system rule,
 * and a key without a text comes back as itself.
 */
#include "core/LanguageManager.h"

#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace talvenor;

namespace {

struct SystemRuleCase {
    const char *name;
    QStringList tags;
    AppLanguage expected;
};

class SystemLanguageRule : public ::testing::TestWithParam<SystemRuleCase> {};

TEST_P(SystemLanguageRule, FirstMatchingTagDecides)
{
    EXPECT_EQ(appLanguage::preferredBySystem(GetParam().tags), GetParam().expected);
}

// Tags are tried in order, without regard to case, and one that matches nothing is passed over:
// "ja-JP" is skipped and "zh-CN" decides. Traditional Chinese and bare "zh" do not select
// Simplified Chinese, and a list without a match ends in English. A match needs whole subtags, so
// "english" and "zh-cnx" are passed over while "zh-hans-x" counts.
INSTANTIATE_TEST_SUITE_P(
    Tags, SystemLanguageRule,
    ::testing::Values(SystemRuleCase{"traditional_then_english", {"zh-Hant-TW", "en-US"}, AppLanguage::en},
                      SystemRuleCase{"simplified_china", {"zh-Hans-CN"}, AppLanguage::zhHans},
                      SystemRuleCase{"singapore", {"zh-SG"}, AppLanguage::zhHans},
                      SystemRuleCase{"china_upper_case", {"ZH-CN"}, AppLanguage::zhHans},
                      SystemRuleCase{"french_german", {"fr-FR", "de-DE"}, AppLanguage::en},
                      SystemRuleCase{"empty", {}, AppLanguage::en},
                      SystemRuleCase{"japanese_then_china", {"ja-JP", "zh-CN"}, AppLanguage::zhHans},
                      SystemRuleCase{"bare_zh_skipped", {"zh", "zh-HK", "en-GB"}, AppLanguage::en},
                      SystemRuleCase{"english_before_chinese", {"en", "zh-Hans"}, AppLanguage::en},
                      SystemRuleCase{"prefix_is_not_enough", {"english", "zh-cnx", "zh-hans-x"}, AppLanguage::zhHans}),
    [](const auto &info) { return std::string(info.param.name); });

struct LocaleEnvironmentCase {
    const char *name;
    std::map<std::string, QString> environment;
    AppLanguage expected;
};

class LocaleEnvironmentRule : public ::testing::TestWithParam<LocaleEnvironmentCase> {};

TEST_P(LocaleEnvironmentRule, MessagesLocaleAndLanguageListDecide)
{
    const auto &environment = GetParam().environment;
    // Stands in for reading the process environment. A variable the case does not list gives a
    // null string, while one listed as "" gives an empty one; both have to count as not set.
    const auto variable = [&](const char *name) {
        const auto found = environment.find(name);
        return found == environment.end() ? QString() : found->second;
    };
    EXPECT_EQ(appLanguage::preferredBySystem(appLanguage::localeLanguageTags(variable)), GetParam().expected);
}

// LC_ALL goes before LANG, and so does LC_MESSAGES; an empty LC_ALL is passed over. LANGUAGE goes
// before the locale's own language but needs a locale other than C to count. In
// language_list_skips_others neither "de_DE" nor "fr" matches, so "zh_SG" from LANG decides.
// Codeset and modifier play no part: "zh_CN.utf8@pinyin" is read as Simplified Chinese.
INSTANTIATE_TEST_SUITE_P(
    Environments, LocaleEnvironmentRule,
    ::testing::Values(
        LocaleEnvironmentCase{"nothing_set", {}, AppLanguage::en},
        LocaleEnvironmentCase{"lang_china", {{"LANG", "zh_CN.UTF-8"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"lang_c_utf8", {{"LANG", "C.UTF-8"}}, AppLanguage::en},
        LocaleEnvironmentCase{"posix", {{"LC_ALL", "POSIX"}}, AppLanguage::en},
        // The C library ignores LANGUAGE under the C locale; a CI image that sets it alone stays English.
        LocaleEnvironmentCase{"language_list_under_c", {{"LANGUAGE", "zh_CN:en"}, {"LC_ALL", "C"}}, AppLanguage::en},
        LocaleEnvironmentCase{"language_list_without_locale", {{"LANGUAGE", "zh_CN"}}, AppLanguage::en},
        LocaleEnvironmentCase{"language_list_first", {{"LANGUAGE", "zh_CN:en_US"}, {"LANG", "en_US.UTF-8"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"language_list_skips_others", {{"LANGUAGE", "de_DE:fr"}, {"LANG", "zh_SG.UTF-8"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"lc_all_over_lang", {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, AppLanguage::en},
        LocaleEnvironmentCase{"lc_messages_over_lang", {{"LC_MESSAGES", "zh_CN.GB18030"}, {"LANG", "en_US.UTF-8"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"empty_lc_all_falls_through", {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"traditional_taiwan", {{"LANG", "zh_TW.UTF-8"}}, AppLanguage::en},
        LocaleEnvironmentCase{"modifier_and_codeset", {{"LANG", "zh_CN.utf8@pinyin"}}, AppLanguage::zhHans},
        LocaleEnvironmentCase{"german_only", {{"LANG", "de_DE.UTF-8"}}, AppLanguage::en}),
    [](const auto &info) { return std::string(info.param.name); });

class LanguageManagerTest : public ::testing::Test {
protected:
    // The tables are written before the manager is built, so they are there whenever it reads
    // them. The Chinese table lacks "only.en", which the missing-key test depends on.
    void SetUp() override
    {
        write("en.lproj/app.json", R"({"menu.quit":"Quit","only.en":"English only"})");
        write("zh-Hans.lproj/app.json", R"({"menu.quit":"退出"})");
        m_managerStorage = std::make_unique<LanguageManager>(m_shared, Bundle({m_resources.path()}),
                                                             [this] { return m_systemTags; });
    }
    // QFile does not create directories, so the .lproj directory is made first. ASSERT_TRUE needs
    // a function returning void, and a failure leaves this function without ending SetUp.
    void write(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(m_resources.filePath(relative)).absolutePath());
        QFile file(m_resources.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_resources;
    QTemporaryDir m_config;
    // Declared after m_config, whose path it needs, and before the manager that is given a
    // reference to it.
    PreferenceStore m_shared{m_config.filePath("shared.json")};
    // "fr-FR" matches no supported language, so "zh-CN" makes Simplified Chinese the language when
    // nothing valid is stored.
    QStringList m_systemTags{"fr-FR", "zh-CN"};
    // Declared after the store and the tag list so that it is destroyed before them; its callback
    // reads m_systemTags through the fixture.
    std::unique_ptr<LanguageManager> m_managerStorage;
    LanguageManager &manager() { return *m_managerStorage; }
};

TEST_F(LanguageManagerTest, UnsetOrInvalidStoredValueFollowsTheSystemRule)
{
    EXPECT_EQ(manager().currentLanguage(), AppLanguage::zhHans);
    // Stored values are compared exactly, unlike system tags: "EN" is not a language code here, so
    // the system rule still decides.
    m_shared.setValue("Talvenor.language", "EN");
    EXPECT_EQ(manager().currentLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(m_shared.value("Talvenor.language"), QVariant("EN")); // the lookup does not rewrite it
    m_shared.setValue("Talvenor.language", "en");
    EXPECT_EQ(manager().currentLanguage(), AppLanguage::en);
}

TEST_F(LanguageManagerTest, SwitchingLanguageChangesTheNextLookupAndIsStored)
{
    // The free function localizedString goes through the shared manager, so the fixture's manager
    // has to be registered for it.
    LanguageManager::setShared(&manager());
    manager().setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(localizedString("menu.quit"), "退出");
    manager().setLanguage(AppLanguage::en);
    EXPECT_EQ(localizedString("menu.quit"), "Quit");
    EXPECT_EQ(manager().localized("menu.quit"), "Quit");
    EXPECT_EQ(m_shared.value("Talvenor.language"), QVariant("en"));
    // The manager dies with the fixture, so the shared pointer must be cleared before the test
    // ends.
    LanguageManager::setShared(nullptr);
}

TEST_F(LanguageManagerTest, MissingKeyShowsTheKeyInBothPaths)
{
    manager().setLanguage(AppLanguage::zhHans);
    // There is no fallback to the English table: the key exists there, but with Chinese selected
    // the key itself is shown.
    EXPECT_EQ(manager().localizedString("only.en"), "only.en");
    EXPECT_EQ(manager().localized("no.such.key"), "no.such.key");
    // Without a shared manager the free function returns the key as well.
    EXPECT_EQ(localizedString("no.shared.manager"), "no.shared.manager");
}

} // namespace
