/*
 * Covers the path from a reply target to a PNG of its window: choosing the window, working out the
 * size to capture, cropping to the message pane and encoding. Each step is first tested alone with
 * plain rectangles and images. The service is then run as a whole on a fake capture backend whose
 * answers the tests set, which shows the order of the steps and how failures are passed on. No
 * real screen is needed.
 */
#include "postprocess/ReplyWindowCaptureService.h"

#include "insertion/ReplyTargetSnapshot.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::replyWindowCapture;

namespace {

constexpr qint64 kTargetPid = 321;

struct WindowChoiceCase {
    const char *name;
    // In list order, which decides between windows that are equally close.
    QList<CapturableWindow> windows;
    std::optional<QString> title;
    std::optional<quint64> chosen;
};

class ReplyWindowChoiceTest : public ::testing::TestWithParam<WindowChoiceCase> {};

TEST_P(ReplyWindowChoiceTest, PicksTheClosestWindowOfTheProcess)
{
    // The target frame is the same for all cases, at 100,100 with a size of 800 by 600, so
    // distances in the table are measured from there.
    const std::optional<CapturableWindow> best =
        bestWindow(GetParam().windows, kTargetPid, GetParam().title, QRectF(100, 100, 800, 600));
    EXPECT_EQ(best ? std::optional(best->id) : std::nullopt, GetParam().chosen);
}

const QString kChat = QStringLiteral("Chat");

// Title and distance are weighed against each other. The rightly titled window is off by 4900 +
// 3900 = 8800 in the second case and still wins; at 5000 + 5000 = 10000 in the third it loses to
// the wrong title in place. In the last case the one window of the right process is 0.5 wide and
// is not considered, so nothing is chosen.
INSTANTIATE_TEST_SUITE_P(
    Windows, ReplyWindowChoiceTest,
    ::testing::Values(
        WindowChoiceCase{"SameTitleCloserFrameWins",
                         {{1, kTargetPid, kChat, QRectF(150, 100, 800, 600)}, {2, kTargetPid, kChat, QRectF(101, 100, 800, 600)}},
                         kChat, 2},
        WindowChoiceCase{"RightTitleFarAwayBeatsWrongTitleInPlace",
                         {{1, kTargetPid, QStringLiteral("Other"), QRectF(100, 100, 800, 600)},
                          {2, kTargetPid, kChat, QRectF(5000, 4000, 800, 600)}},
                         kChat, 2},
        WindowChoiceCase{"WrongTitleInPlaceWinsOnceTheRightOneIs10000Away",
                         {{1, kTargetPid, QStringLiteral("Other"), QRectF(100, 100, 800, 600)},
                          {2, kTargetPid, kChat, QRectF(5100, 5100, 800, 600)}},
                         kChat, 1},
        WindowChoiceCase{"UntitledTargetPrefersUntitledWindow",
                         {{1, kTargetPid, kChat, QRectF(100, 100, 800, 600)}, {2, kTargetPid, std::nullopt, QRectF(100, 100, 800, 600)}},
                         std::nullopt, 2},
        WindowChoiceCase{"EqualScoresKeepTheListOrder",
                         {{1, kTargetPid, kChat, QRectF(100, 100, 800, 600)}, {2, kTargetPid, kChat, QRectF(100, 100, 800, 600)}},
                         kChat, 1},
        WindowChoiceCase{"OtherProcessesAndSlivers",
                         {{1, kTargetPid + 1, kChat, QRectF(100, 100, 800, 600)}, {2, kTargetPid, kChat, QRectF(100, 100, 0.5, 400)},
                          {3, std::nullopt, kChat, QRectF(100, 100, 800, 600)}},
                         kChat, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The scale is the display's pixels per point, reduced when the longer side would pass 2048. A
// width of 1600 at scale 2 would be 3200, so the scale drops to 2048 / 1600 = 1.28 and the height
// becomes 900 * 1.28 = 1152. For 4000 by 1.2 the height works out at about 0.61 and is given as 1,
// not 0.
TEST(ReplyWindowCaptureSizeTest, LongerSideAt2048PixelsAndNeverFinerThanTheDisplay)
{
    EXPECT_EQ(captureSize(QRectF(0, 0, 1000, 600), 2), QSize(2000, 1200));
    EXPECT_EQ(captureSize(QRectF(0, 0, 1600, 900), 2), QSize(2048, 1152));
    EXPECT_EQ(captureSize(QRectF(0, 0, 4000, 1000), 2), QSize(2048, 512));
    EXPECT_EQ(captureSize(QRectF(0, 0, 100, 50), 2), QSize(200, 100));
    EXPECT_EQ(captureSize(QRectF(0, 0, 100, 50), 1), QSize(100, 50));
    EXPECT_EQ(captureSize(QRectF(0, 0, 4000, 1.2), 1), QSize(2048, 1));
}

struct CropCase {
    const char *name;
    std::optional<QRectF> pane;
    std::optional<QRect> crop;
};

class ReplyWindowCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(ReplyWindowCropTest, MapsThePaneInsideTheWindowOntoImagePixels)
{
    // The window starts at 100,50 and is 1000 by 800, so an image of 2000 by 1600 has two pixels
    // per unit on both axes.
    EXPECT_EQ(crop(GetParam().pane, QRectF(100, 50, 1000, 800), 2000, 1600), GetParam().crop);
}

// A pane at x 400 starts at (400 - 100) * 2 = 600 pixels. The minimum of 240 by 200 applies to the
// part inside the window: the pane at 900,700 keeps only 200 by 150 and is refused. Edges are
// widened to whole pixels, so 0.6 goes down to 0 and 600.6 up to 601.
INSTANTIATE_TEST_SUITE_P(
    Panes, ReplyWindowCropTest,
    ::testing::Values(CropCase{"PaneOnTheRight", QRectF(400, 50, 700, 700), QRect(600, 0, 1400, 1400)},
                      CropCase{"Exactly240By200", QRectF(100, 50, 240, 200), QRect(0, 0, 480, 400)},
                      CropCase{"Narrower", QRectF(100, 50, 239, 600), std::nullopt},
                      CropCase{"TooLittleInsideTheWindow", QRectF(900, 700, 400, 400), std::nullopt},
                      CropCase{"PartlyOutsideIsCut", QRectF(0, 0, 500, 450), QRect(0, 0, 800, 800)},
                      CropCase{"FractionalEdgesGrowOutward", QRectF(100.3, 50.3, 300, 300), QRect(0, 0, 601, 601)},
                      CropCase{"NoPane", std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The pane is 300 by 300 and thus large enough, which leaves the window without width and the
// image one pixel wide as the reasons for the refusals.
TEST(ReplyWindowCropTest, NothingForAnEmptyWindowOrATinyImage)
{
    EXPECT_EQ(crop(QRectF(0, 0, 300, 300), QRectF(0, 0, 0, 300), 100, 100), std::nullopt);
    EXPECT_EQ(crop(QRectF(0, 0, 300, 300), QRectF(0, 0, 300, 300), 1, 100), std::nullopt);
}

TEST(ReplyWindowPngTest, RefusesTinyAndOversizedPictures)
{
    EXPECT_EQ(std::get<ReplyAssistantError>(encodedPng(QImage(1, 5, QImage::Format_RGB32))),
              ReplyAssistantError::captureFailed);

    // Random pixels hardly compress, so the PNG stays near the 2048 * 1400 * 3 = 8,601,600 bytes
    // of raw colour. A plain picture of the same size would shrink far below that.
    QImage noise(2048, 1400, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate();
    }
    EXPECT_EQ(std::get<ReplyAssistantError>(encodedPng(noise)), ReplyAssistantError::imageTooLarge);

    QImage calm(2, 2, QImage::Format_RGB32);
    calm.fill(Qt::white);
    const QByteArray png = std::get<QByteArray>(encodedPng(calm));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
}

// Gives back whatever the fields hold and records the number of listings and the last requested
// size. Granting access does not change allowed, so the service has to go by the result of the
// request itself.
class FakeWindowCapture final : public WindowCapture {
public:
    bool allowed = true;
    bool grantsOnRequest = false;
    int listings = 0;
    WindowListOutcome listed = QList<CapturableWindow>{};
    WindowImageOutcome taken = QImage();
    std::optional<QSize> requestedSize;

    bool isCaptureAllowed() override { return allowed; }
    bool requestCaptureAccess() override { return grantsOnRequest; }
    // At 1 the expected capture size equals the window frame, as long as that is within 2048.
    double pixelsPerPoint() const override { return 1; }
    WindowListOutcome windows() override
    {
        ++listings;
        return listed;
    }
    WindowImageOutcome captureWindow(quint64, QSize size) override
    {
        requestedSize = size;
        return taken;
    }
};

class ReplyWindowCaptureServiceTest : public ::testing::Test {
protected:
    FakeWindowCapture capture;
    // Built on the capture member, which has to be declared before it.
    ReplyWindowCaptureService service{capture};
    ReplyTargetSnapshot target;

    ReplyWindowCaptureServiceTest()
    {
        target.processIdentifier = kTargetPid;
        target.windowTitle = kChat;
        target.windowFrame = QRectF(0, 0, 600, 500);
        capture.listed = QList<CapturableWindow>{{7, kTargetPid, kChat, QRectF(0, 0, 600, 500)}};
        QImage window(600, 500, QImage::Format_RGB32);
        window.fill(Qt::blue);
        // One red pixel in the top right corner of a blue picture shows whether a crop was taken
        // from the right place.
        window.setPixel(599, 0, qRgb(255, 0, 0));
        capture.taken = window;
    }
    ReplyWindowCaptureOutcome run() { return service.captureWindowImage(target); }
};

TEST_F(ReplyWindowCaptureServiceTest, WholeWindowOrItsMessagePane)
{
    const ReplyWindowImage whole = std::get<ReplyWindowImage>(run());
    EXPECT_FALSE(whole.croppedToMessagePane);
    EXPECT_EQ(QImage::fromData(whole.png).size(), QSize(600, 500));
    EXPECT_EQ(capture.requestedSize, QSize(600, 500));

    // The right half of the window, 400 high. The red pixel at x 599 lands at 599 - 300 = 299 in
    // the cropped image.
    target.messagePaneFrame = QRectF(300, 0, 300, 400);
    const ReplyWindowImage pane = std::get<ReplyWindowImage>(run());
    EXPECT_TRUE(pane.croppedToMessagePane);
    const QImage paneImage = QImage::fromData(pane.png);
    EXPECT_EQ(paneImage.size(), QSize(300, 400));
    EXPECT_EQ(paneImage.pixel(299, 0), qRgb(255, 0, 0));
}

TEST_F(ReplyWindowCaptureServiceTest, CoveredWindowWithoutOffScreenCopyIsACaptureFailure)
{
    capture.taken = WindowCaptureRefused{};
    EXPECT_EQ(std::get<ReplyAssistantError>(run()), ReplyAssistantError::captureFailed);
}

TEST_F(ReplyWindowCaptureServiceTest, SystemErrorsPassOnUnchanged)
{
    capture.taken = WindowCaptureSystemError{QStringLiteral("GetImage failed")};
    EXPECT_EQ(std::get<WindowCaptureSystemError>(run()).message, QStringLiteral("GetImage failed"));
    // The capture error set above is still in place, so getting the listing's message shows that a
    // failed listing ends the run before any capture.
    capture.listed = WindowCaptureSystemError{QStringLiteral("no client list")};
    EXPECT_EQ(std::get<WindowCaptureSystemError>(run()).message, QStringLiteral("no client list"));
}

TEST_F(ReplyWindowCaptureServiceTest, PermissionAndWindowFailures)
{
    // The right process and title, but too narrow to count as a window; this listing stays in
    // force for the rest of the test.
    capture.listed = QList<CapturableWindow>{{7, kTargetPid, kChat, QRectF(0, 0, 0.5, 400)}};
    EXPECT_EQ(std::get<ReplyAssistantError>(run()), ReplyAssistantError::targetWindowUnavailable);

    capture.allowed = false;
    const int listingsBefore = capture.listings;
    EXPECT_EQ(std::get<ReplyAssistantError>(run()), ReplyAssistantError::screenPermissionDenied);
    // Without permission the windows are not even listed.
    EXPECT_EQ(capture.listings, listingsBefore);

    capture.grantsOnRequest = true;
    // Once access is granted the run goes on to the narrow window, so this error shows that the
    // permission step was passed.
    EXPECT_EQ(std::get<ReplyAssistantError>(run()), ReplyAssistantError::targetWindowUnavailable);
}

} // namespace
