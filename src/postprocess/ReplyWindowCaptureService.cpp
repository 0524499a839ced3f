/*
 * Produces one PNG of a reply target: access check, window list, best match, capture at a bounded
 * size, optional cut to the message pane, encoding. A failed cut falls back to the whole window,
 * while a failure in the other steps ends the call with its own error. The helpers depend only on
 * their arguments, and the system is reached solely through the injected capture object. Two
 * frames are in play: the listed window's frame sets the capture size, the target's recorded frame
 * sets the cut.
 */
#include "postprocess/ReplyWindowCaptureService.h"

#include "insertion/ReplyTargetSnapshot.h"

#include <QBuffer>

#include <cmath>

namespace talvenor {

using namespace replyWindowCapture;

namespace {

// Lower is better. A window with the right title that sits 5 further left and is 10 wider scores
// 15; with another title it scores 10015, so title agreement outweighs ordinary differences in
// position and size.
double windowScore(const CapturableWindow &window, const std::optional<QString> &title, const QRectF &frame)
{
    // Two absent titles agree, one absent and one present do not. Comparing has_value() first is
    // what makes both dereferences valid.
    const bool titlesAgree = window.title.has_value() == title.has_value() && (!title || *window.title == *title);
    return (titlesAgree ? 0 : kTitleMismatchPenalty) + std::abs(window.frame.left() - frame.left())
        + std::abs(window.frame.top() - frame.top()) + std::abs(window.frame.width() - frame.width())
        + std::abs(window.frame.height() - frame.height());
}

// The smallest rectangle with whole-number edges that holds `rect`.
QRectF integralRect(const QRectF &rect)
{
    // The size is derived from the rounded edges, not rounded by itself: 10.6 to 20.2 becomes 10
    // to 21, whereas rounding the width 9.6 up to 10 would end at 20 and lose the last column.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

std::optional<CapturableWindow> replyWindowCapture::bestWindow(const QList<CapturableWindow> &windows,
                                                               qint64 processId, const std::optional<QString> &title,
                                                               const QRectF &frame)
{
    std::optional<CapturableWindow> best;
    double bestScore = 0;
    for (const CapturableWindow &window : windows) {
        // Skipping these sizes also keeps the divisor in captureSize() above zero for the chosen
        // window.
        if (window.processId != processId || window.frame.width() <= 1 || window.frame.height() <= 1)
            continue;
        const double score = windowScore(window, title, frame);
        // The test on `best` is needed because 0 is also the score of a perfect match. The strict
        // comparison keeps the earlier window on a tie.
        if (!best || score < bestScore) {
            best = window;
            bestScore = score;
        }
    }
    return best;
}

QSize replyWindowCapture::captureSize(const QRectF &frame, double pixelsPerPoint)
{
    // The smallest of three limits wins. At 2 pixels per point, 1440 x 900 is held to 2048 / 1440
    // and gives 2048 x 1280, while 800 x 600 keeps the factor 2 and gives 1600 x 1200.
    const double scale = std::min({kLongestSidePixels / std::max(frame.width(), frame.height()), kMaxPixelsPerPoint,
                                   pixelsPerPoint});
    // A very long, thin window could round its short side down to 0, so each side is at least 1.
    return QSize(std::max(1, int(std::round(frame.width() * scale))), std::max(1, int(std::round(frame.height() * scale))));
}

std::optional<QRect> replyWindowCapture::crop(const std::optional<QRectF> &messagePaneFrame, const QRectF &windowFrame,
                                              double imageWidth, double imageHeight)
{
    if (!messagePaneFrame || windowFrame.width() <= 0 || windowFrame.height() <= 0 || imageWidth <= 1
        || imageHeight <= 1)
        return std::nullopt;
    const QRectF pane = messagePaneFrame->intersected(windowFrame);
    // The minimum is measured in window coordinates, before scaling, on the part of the pane
    // inside the window. A pane wholly outside has an empty intersection and ends here too.
    if (pane.width() < kMinCroppedPaneWidth || pane.height() < kMinCroppedPaneHeight)
        return std::nullopt;
    // Positions become fractions of the window, then pixels. With a window at (100, 100) of 1000 x
    // 800, an image of 2000 x 1600 and a pane at (400, 150) of 600 x 700, the result is (600, 100)
    // of 1200 x 1400.
    const QRectF mapped((pane.left() - windowFrame.left()) / windowFrame.width() * imageWidth,
                        (pane.top() - windowFrame.top()) / windowFrame.height() * imageHeight,
                        pane.width() / windowFrame.width() * imageWidth,
                        pane.height() / windowFrame.height() * imageHeight);
    // Rounding outwards can step past the image border, so the result is clipped to the image
    // again.
    const QRectF inImage = integralRect(mapped).intersected(QRectF(0, 0, imageWidth, imageHeight));
    if (inImage.width() <= 1 || inImage.height() <= 1)
        return std::nullopt;
    return inImage.toRect();
}

std::variant<QByteArray, ReplyAssistantError> replyWindowCapture::encodedPng(const QImage &image)
{
    // A null QImage has zero width and height, so it is rejected here as well.
    if (image.width() < 2 || image.height() < 2)
        return ReplyAssistantError::captureFailed;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return ReplyAssistantError::captureFailed;
    // The limit applies to the encoded bytes, so it can only be checked after saving; exactly
    // kMaxPngBytes still passes.
    if (png.size() > kMaxPngBytes)
        return ReplyAssistantError::imageTooLarge;
    return png;
}

ReplyWindowCaptureService::ReplyWindowCaptureService(WindowCapture &capture)
    : m_capture(capture)
{
}

ReplyWindowCaptureOutcome ReplyWindowCaptureService::captureWindowImage(const ReplyTargetSnapshot &target) const
{
    // Access is requested only when the first check says it is not yet granted.
    if (!m_capture.isCaptureAllowed() && !m_capture.requestCaptureAccess())
        return ReplyAssistantError::screenPermissionDenied;
    WindowListOutcome listed = m_capture.windows();
    if (auto *error = std::get_if<WindowCaptureSystemError>(&listed))
        return *error;
    const std::optional<CapturableWindow> window = bestWindow(std::get<QList<CapturableWindow>>(listed),
                                                              target.processIdentifier, target.windowTitle,
                                                              target.windowFrame);
    if (!window)
        return ReplyAssistantError::targetWindowUnavailable;

    WindowImageOutcome taken = m_capture.captureWindow(window->id, captureSize(window->frame, m_capture.pixelsPerPoint()));
    if (auto *error = std::get_if<WindowCaptureSystemError>(&taken))
        return *error;
    // Another window's pixels are never sent in place of the target's.
    if (std::holds_alternative<WindowCaptureRefused>(taken))
        return ReplyAssistantError::captureFailed;
    QImage image = std::get<QImage>(std::move(taken));

    bool cropped = false;
    // The pane is related to the target's own window frame, not to the listed one, because both
    // rectangles come from the same snapshot.
    if (const std::optional<QRect> pane = crop(target.messagePaneFrame, target.windowFrame, image.width(), image.height())) {
        QImage paneImage = image.copy(*pane);
        // A copy that yields no image leaves the full picture and the false flag in place.
        if (!paneImage.isNull()) {
            image = std::move(paneImage);
            cropped = true;
        }
    }
    std::variant<QByteArray, ReplyAssistantError> png = encodedPng(image);
    if (auto *error = std::get_if<ReplyAssistantError>(&png))
        return *error;
    return ReplyWindowImage{std::get<QByteArray>(std::move(png)), cropped};
}

} // namespace talvenor
