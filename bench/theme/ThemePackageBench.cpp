#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("a benchmark resource is missing");
    return file.readAll();
}

// Noise does not compress, so the package holds about as many bytes as its images.
QByteArray noisePNG(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | state;
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Opening a theme the user picked, and every reload of the library, reads and checks whole
// packages: here one of about 5 MB, three large images behind the default manifest.
void BM_ReadFiveMegabytePackage(benchmark::State &state)
{
    ThemeDefinition definition =
        themeJson::decode<ThemeDefinition>(readResource(QStringLiteral(":/bench/theme/default-manifest.json")));
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.resultPanel.background.asset = ThemeAssetRole::panelBackground;
    definition.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.tlvtheme"));
    themePackage::write(definition,
                        {{ThemeAssetRole::capsuleBackground, noisePNG(900, 900)},
                         {ThemeAssetRole::panelBackground, noisePNG(720, 480)},
                         {ThemeAssetRole::panelForeground, noisePNG(640, 480)}},
                        std::nullopt, path);
    state.counters["packageBytes"] = double(QFileInfo(path).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(themePackage::read(path));
}
BENCHMARK(BM_ReadFiveMegabytePackage)->Unit(benchmark::kMillisecond);

} // namespace
