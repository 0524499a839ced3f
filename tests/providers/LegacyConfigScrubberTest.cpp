/*
 * Checks that leftover plaintext API keys are deleted from preference stores. The fixture opens
 * JSON-backed stores in a temporary folder, the first test fills them and runs the removal, then
 * looks at the open stores and at the files reopened. The second test asks the underlying
 * yes-or-no question about single values.
 */
#include "platform/PreferenceStore.h"
#include "providers/LegacyConfigScrubber.h"
#include "providers/ProviderPreferenceKeys.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kLegacy = QLatin1String(providerPreferenceKeys::kLegacyMultimodalConfig);
const QString kCurrent = QLatin1String(providerPreferenceKeys::kMultimodalConfig);

class LegacyConfigScrubberTest : public ::testing::Test {
protected:
    PreferenceStore &store(const char *name)
    {
        // Each store lives on the heap, so references handed out earlier stay valid when the
        // vector grows.
        m_stores.push_back(std::make_unique<PreferenceStore>(m_folder.filePath(QString::fromLatin1(name))));
        return *m_stores.back();
    }

    // Declared before the stores so that the folder outlives them.
    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<PreferenceStore>> m_stores;
};

TEST_F(LegacyConfigScrubberTest, RemovesEveryPlaintextCopyFromEverySuite)
{
    PreferenceStore &shared = store("shared.json");
    PreferenceStore &standard = store("standard.json");
    PreferenceStore &debug = store("debug.json");
    const QByteArray flat = R"({"provider":"gemini","apiKey":"sk-live"})";
    const QByteArray keyed = R"({"apiKeys":{"speechRecognition.gemini":"sk-live"}})";
    const QByteArray clean = R"({"transcriptionRoute":"defaultBFF","apiKeys":{}})";
    shared.setValue(kLegacy, flat);
    shared.setValue(kCurrent, flat); // the live configuration: the store rewrites it itself
    standard.setValue(kLegacy, flat);
    standard.setValue(kCurrent, keyed);
    debug.setValue(kLegacy, clean);
    debug.setValue(kCurrent, clean);

    // The shared store is listed twice, so a repeat must do no harm. Naming it again as the second
    // argument spares its current entry, but not its legacy one.
    EXPECT_TRUE(LegacyConfigScrubber::removePlaintextCopies({&shared, &standard, &shared, &debug}, &shared));

    EXPECT_FALSE(shared.contains(kLegacy));
    EXPECT_TRUE(shared.contains(kCurrent));
    EXPECT_FALSE(standard.contains(kLegacy));
    EXPECT_FALSE(standard.contains(kCurrent));
    EXPECT_TRUE(debug.contains(kLegacy)) << "nothing secret in it";
    EXPECT_TRUE(debug.contains(kCurrent));

    // The removals reached the files.
    EXPECT_FALSE(PreferenceStore(standard.filePath()).contains(kLegacy));
    EXPECT_FALSE(PreferenceStore(shared.filePath()).contains(kLegacy));
}

TEST(LegacyConfigScrubber, WhatCountsAsAPlaintextKey)
{
    EXPECT_TRUE(LegacyConfigScrubber::holdsPlaintextKey(QByteArray(R"({"apiKey":"k"})")));
    // One non-empty entry is enough, even beside an empty one.
    EXPECT_TRUE(LegacyConfigScrubber::holdsPlaintextKey(QStringLiteral(R"({"apiKeys":{"a":"","b":"k"}})")));
    EXPECT_FALSE(LegacyConfigScrubber::holdsPlaintextKey(QByteArray(R"({"apiKey":"","apiKeys":{"a":""}})")));
    EXPECT_FALSE(LegacyConfigScrubber::holdsPlaintextKey(QByteArray("not json")));
    EXPECT_FALSE(LegacyConfigScrubber::holdsPlaintextKey(42));
}

} // namespace
