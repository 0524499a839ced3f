#include "core/LanguageManager.h"
#include "providers/LocalizationFixture.h"
#include "result_panel/TextEditorContent.h"
#include "session/DeliveryMessageKeys.h"
#include "support/DrawnText.h"
#include "support/ManualClock.h"
#include "support/TemporaryThemeLibrary.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace talvenor {
namespace {

// How many lines a label's text takes at the width of its contents, in its font.
int laidOutLineCount(const QLabel &label)
{
    return testing::laidOutLineCount(label.text(), label.font(), label.contentsRect().width());
}

// What `label` paints of itself (its text; its background is transparent) into a transparent
// image `height` rows tall.
QImage drawn(QLabel &label, int height)
{
    QImage image(label.width(), height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(label.rect()), QWidget::DrawChildren);
    return image;
}

// The text of `shown` as a label like it draws it with all the height the text asks for.
QImage drawnUncut(const QLabel &shown, int height)
{
    QLabel uncut;
    uncut.setWordWrap(true);
    uncut.setAlignment(shown.alignment());
    uncut.setFont(shown.font());
    uncut.setStyleSheet(shown.styleSheet());
    uncut.setText(shown.text());
    uncut.setFixedSize(shown.width(), height);
    uncut.ensurePolished();
    return drawn(uncut, height);
}

// The runs of rows that hold text, top and bottom row of each.
QList<std::pair<int, int>> inkBands(const QImage &image)
{
    return testing::inkBands(image, [](QColor pixel) { return pixel.alpha() > 24; });
}

// The result panel as the program shows it in the default theme, at its smallest (an empty
// text), with a delivery message under the text.
class DeliveryMessageRow {
protected:
    QLabel *show(const QString &message)
    {
        model.setDeliveryMessage(message);
        content = std::make_unique<TextEditorContent>(
            model, [this]() -> const ThemeRecord & { return theme; }, clock, TextEditorContent::Actions{});
        content->show();
        QCoreApplication::processEvents();
        auto *row = content->findChild<QLabel *>(QStringLiteral("delivery-message"));
        if (!row || !row->isVisible() || row->text() != message)
            return nullptr;
        return row;
    }

    // The row inside the body as laid out, so nothing of the panel covers or clips it.
    ::testing::AssertionResult isInsideTheBody(const QLabel &row) const
    {
        const QRect frame(row.mapTo(content.get(), QPoint()), row.size());
        const QRect body = content->bodyRect();
        if (body.contains(frame))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "rows " << frame.top() << " to " << frame.bottom()
                                             << " reach out of the body's " << body.top() << " to " << body.bottom();
    }

    ThemeRecord theme = testing::builtDefaultTheme();
    testing::ManualClock clock;
    EditableTextProvider model;
    std::unique_ptr<TextEditorContent> content;
};

struct ReasonCase {
    const char *key;
    AppLanguage language;
};

void PrintTo(const ReasonCase &reason, std::ostream *os)
{
    *os << reason.key << " in " << appLanguage::rawValue(reason.language).toStdString();
}

std::vector<ReasonCase> everyReasonInBothLanguages()
{
    std::vector<ReasonCase> cases;
    for (const char *key : deliverymessagekeys::kAll) {
        for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans})
            cases.push_back({key, language});
    }
    return cases;
}

class EveryDeliveryMessage : public DeliveryMessageRow, public ::testing::TestWithParam<ReasonCase> {
protected:
    testing::ScopedLanguage language{GetParam().language};
};

// Each text the row can show takes at most its two lines, and the row draws all of it: every
// pixel a label as tall as the text asks for draws, and nothing more.
TEST_P(EveryDeliveryMessage, FitsWholeInTheTwoLinesOfTheRow)
{
    const QString message = localizedString(GetParam().key);
    ASSERT_NE(message, QString::fromLatin1(GetParam().key)) << "missing from the string table";
    QLabel *row = show(message);
    ASSERT_TRUE(row) << "the row does not show " << message.toStdString();

    EXPECT_LE(laidOutLineCount(*row), 2) << message.toStdString();
    EXPECT_TRUE(isInsideTheBody(*row));
    const int height = row->height() + 3 * row->fontMetrics().lineSpacing();
    const QImage uncut = drawnUncut(*row, height);
    const auto bands = inkBands(uncut);
    ASSERT_FALSE(bands.isEmpty());
    EXPECT_TRUE(drawn(*row, height) == uncut)
        << message.toStdString() << ": the row is " << row->height() << " pt high, the text's ink reaches row "
        << bands.last().second;
}

INSTANTIATE_TEST_SUITE_P(InBothLanguages, EveryDeliveryMessage, ::testing::ValuesIn(everyReasonInBothLanguages()),
                         [](const ::testing::TestParamInfo<ReasonCase> &info) {
                             QString name = QString::fromLatin1(info.param.key).section(QLatin1Char('.'), 1)
                                 + QLatin1Char('_') + appLanguage::rawValue(info.param.language);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

class LongDeliveryMessage : public DeliveryMessageRow, public ::testing::TestWithParam<const char *> {};

// A message longer than the row is cut between its second line and its third: the second line
// keeps its descenders, and no top of the third shows.
TEST_P(LongDeliveryMessage, IsCutAfterItsSecondWholeLine)
{
    const QString message = QString::fromUtf8(GetParam()).repeated(4);
    QLabel *row = show(message);
    ASSERT_TRUE(row);
    ASSERT_GT(laidOutLineCount(*row), 3);
    EXPECT_TRUE(isInsideTheBody(*row));

    const int cut = row->height();
    const QImage uncut = drawnUncut(*row, cut + 3 * row->fontMetrics().lineSpacing());
    int linesAbove = 0;
    for (const auto &[top, bottom] : inkBands(uncut)) {
        EXPECT_FALSE(top < cut && bottom >= cut) << "the cut at row " << cut << " runs through the line of rows "
                                                 << top << " to " << bottom;
        linesAbove += top < cut ? 1 : 0;
    }
    EXPECT_EQ(linesAbove, 2);
    QImage shownPart = uncut;
    for (int y = cut; y < shownPart.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(shownPart.scanLine(y)), shownPart.width(), QRgb(0));
    EXPECT_TRUE(drawn(*row, uncut.height()) == shownPart) << "the row does not draw its two lines whole";
}

INSTANTIATE_TEST_SUITE_P(InBothScripts, LongDeliveryMessage,
                         ::testing::Values("Nothing was typed, and a long reason goes on past its row. ",
                                           "没有输入任何文字，而且原因很长，超出了这一行。"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return info.index == 0 ? std::string("Latin") : std::string("Chinese");
                         });

} // namespace
} // namespace talvenor
