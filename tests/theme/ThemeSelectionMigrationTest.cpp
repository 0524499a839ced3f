/*
 * Checks that a theme choice stored under the older key moves to the current key a single time,
 * and that a store without one gets the default. Each test has its own preference file in a
 * temporary folder.
 */
#include "platform/PreferenceStore.h"
#include "theme/ThemeStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using talvenor::PreferenceStore;
using talvenor::ThemeStore;

TEST(ThemeSelectionMigration, MovesTheOlderSkinChoiceOnce)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    store.setValue("Talvenor.selectedSkinID", "ink");

    ThemeStore::migrateSelection(store);
    EXPECT_EQ(store.value("Talvenor.selectedThemeID"), QVariant("ink"));
    EXPECT_FALSE(store.contains("Talvenor.selectedSkinID"));
    EXPECT_EQ(store.value("Talvenor.themeSelectionMigrationV1Done"), QVariant(true));

    // Done once: a later choice and a stray older key are left alone.
    store.setValue("Talvenor.selectedThemeID", "paper");
    // With both keys present, a repeated move would replace paper with ink and remove the older
    // key.
    store.setValue("Talvenor.selectedSkinID", "ink");
    ThemeStore::migrateSelection(store);
    EXPECT_EQ(store.value("Talvenor.selectedThemeID"), QVariant("paper"));
    EXPECT_TRUE(store.contains("Talvenor.selectedSkinID"));
}

TEST(ThemeSelectionMigration, NoOlderChoiceSelectsTheDefaultTheme)
{
    QTemporaryDir dir;
    // The folder is new, so the store starts with neither key.
    PreferenceStore store(dir.filePath("shared.json"));
    ThemeStore::migrateSelection(store);
    EXPECT_EQ(store.value("Talvenor.selectedThemeID"), QVariant("default"));
}
