#pragma once

#include "platform/WindowCapture.h"
#include "postprocess/ReplyAssistantError.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>
#include <variant>

namespace talvenor {

struct ReplyTargetSnapshot;

// A picture of the reply target's window as PNG, cut to the conversation pane when it is known.
struct ReplyWindowImage {
    QByteArray png;
    bool croppedToMessagePane = false;
};

using ReplyWindowCaptureOutcome = std::variant<ReplyWindowImage, ReplyAssistantError, WindowCaptureSystemError>;

namespace replyWindowCapture {
inline constexpr double kLongestSidePixels = 2048;
inline constexpr double kMaxPixelsPerPoint = 2;
inline constexpr double kTitleMismatchPenalty = 10000;
inline constexpr double kMinCroppedPaneWidth = 240;
inline constexpr double kMinCroppedPaneHeight = 200;
inline constexpr qsizetype kMaxPngBytes = 8 * 1024 * 1024;

// The window of the target's process that best matches its title and frame; none without one
// wider and taller than a point.
std::optional<CapturableWindow> bestWindow(const QList<CapturableWindow> &windows, qint64 processId,
                                           const std::optional<QString> &title, const QRectF &frame);
// The pixel size a window of `frame` is taken at: its longer side at most 2048 pixels, never
// finer than `pixelsPerPoint` (at most 2).
QSize captureSize(const QRectF &frame, double pixelsPerPoint);
// The message pane in image pixels, or none when it is missing, too small or not mappable.
std::optional<QRect> crop(const std::optional<QRectF> &messagePaneFrame, const QRectF &windowFrame, double imageWidth,
                          double imageHeight);
// The PNG bytes, or why they cannot be sent.
std::variant<QByteArray, ReplyAssistantError> encodedPng(const QImage &image);
} // namespace replyWindowCapture

// Takes one picture of the reply target's window alone.
class ReplyWindowCaptureService {
public:
    explicit ReplyWindowCaptureService(WindowCapture &capture);

    ReplyWindowCaptureOutcome captureWindowImage(const ReplyTargetSnapshot &target) const;

private:
    WindowCapture &m_capture;
};

} // namespace talvenor
