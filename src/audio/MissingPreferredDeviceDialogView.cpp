#include "audio/MissingPreferredDeviceDialogView.h"

#include "audio/MissingPreferredDeviceDialogModel.h"
#include "core/LanguageManager.h"
#include "platform/WindowManagerActions.h"
#include "ui/ActionButtonLabel.h"
#include "ui/ActionStyle.h"
#include "ui/SymbolImage.h"
#include "ui/WrappingCheckBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace talvenor {

namespace {

// The texts keep 32 points clear of either edge; the controls are wider than that leaves and
// stand centred across it, their own texts inset to the texts' column.
const QSize kWindowSize(360, 336);
constexpr int kStackSpacing = 16;
constexpr int kTextWidth = 296;
constexpr int kContentWidth = 320;
constexpr int kControlTextInset = (kContentWidth - kTextWidth) / 2;
constexpr int kIconSize = 72;
constexpr qreal kIconCornerRadius = 16;
constexpr int kSuccessSymbolSize = 15;
constexpr int kSuccessSpacing = 6;
constexpr int kBodyPointSize = 13;
const QColor kSuccessGreen(0x1a, 0x9e, 0x3a);

// The application's icon at 72 by 72, inside a rounded rectangle of radius 16: whatever the
// image draws beyond that shape is cut away.
QPixmap roundedIcon(const QIcon &icon, qreal devicePixelRatio)
{
    QPixmap rounded(QSize(kIconSize, kIconSize) * devicePixelRatio);
    rounded.setDevicePixelRatio(devicePixelRatio);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kIconSize, kIconSize), kIconCornerRadius, kIconCornerRadius);
    painter.setClipPath(shape);
    painter.drawPixmap(QRect(0, 0, kIconSize, kIconSize), icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatio));
    return rounded;
}

// A wrapped text of the column, as tall as its lines there. A vertical layout asks its items
// how tall they are at its own width, not at a narrower fixed one, and would give a long title
// too few lines.
void fitToTextColumn(QLabel &label)
{
    label.setFixedSize(kTextWidth, label.heightForWidth(kTextWidth));
}

// The picker: the controls' width, its text in the texts' column.
class DevicePicker final : public QComboBox {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.rect.adjust(kControlTextInset, 0, -kControlTextInset, 0);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// The dialog's window. It has no title bar, so the window manager draws no close, minimise or
// zoom button on it, and it is moved by dragging its background instead; nor is the window
// manager offered to minimise, maximise or close it from its menu or keys. A close the window
// system still asks for (a keyboard shortcut, a pager, another client's WM_DELETE_WINDOW) is
// refused as the disabled close button would, and a minimise carried out all the same is undone:
// the dialog goes only by the guard's rules. The program's own closes (quitting closes every
// window) are let through.
class DialogWindow final : public QWidget {
public:
    DialogWindow(MissingPreferredDeviceDialogModel &model, std::function<void()> closedByProgram)
        : m_closedByProgram(std::move(closedByProgram))
    {
        setObjectName(QStringLiteral("MissingPreferredDeviceDialog"));
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MissingPreferredDeviceDialogView(model, this));
        fitContent();
        // The success line may take more lines than the picker it replaces.
        connect(&model, &MissingPreferredDeviceDialogModel::successMessageChanged, this, &DialogWindow::fitContent,
                Qt::QueuedConnection);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        windowManagerActions::offerOnlyMove(windowHandle());
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // Later: the window state is still being changed.
        if (event->type() == QEvent::WindowStateChange && isMinimized())
            QMetaObject::invokeMethod(this, &QWidget::showNormal, Qt::QueuedConnection);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (event->spontaneous()) {
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
        m_closedByProgram();
    }

    // Presses on the controls stay with them; what reaches the window fell on its background.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    // 360 by 336, or taller where the texts wrap to more lines than that holds (a long device
    // name in the title): nothing of the dialog is cut off, and a grown stack keeps one spacing
    // of room above it. The top edge stays where it is.
    void fitContent()
    {
        layout()->activate();
        const int stack = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWindowSize.width())
                                                        : layout()->totalSizeHint().height();
        // The room is shared by the stretches above and below the stack.
        const int height = stack <= kWindowSize.height() ? kWindowSize.height() : stack + 2 * kStackSpacing;
        setFixedSize(kWindowSize.width(), height);
    }

    std::function<void()> m_closedByProgram;
};

} // namespace

MissingPreferredDeviceDialogView::MissingPreferredDeviceDialogView(MissingPreferredDeviceDialogModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 30);
    layout->setSpacing(kStackSpacing);
    layout->addStretch(1);

    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("application-icon"));
        image->setPixmap(roundedIcon(icon, devicePixelRatioF()));
        image->setAlignment(Qt::AlignCenter);
        // Never squeezed: when wrapped texts leave the stack short of room, the icon keeps its
        // size and the space beneath it gives way.
        image->setFixedSize(kIconSize, kIconSize);
        layout->addWidget(image, 0, Qt::AlignHCenter);
    }

    auto *title = new QLabel(model.title(), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("title"));
    fitToTextColumn(*title);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto *subtitle = new QLabel(model.subtitle(), this);
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPointSize(kBodyPointSize);
    subtitle->setFont(subtitleFont);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    fitToTextColumn(*subtitle);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);

    m_picker = new DevicePicker;
    m_picker->setFixedWidth(kContentWidth);
    layout->addWidget(m_picker, 0, Qt::AlignHCenter);

    // The success line: the filled check mark in a circle, then the message, in green.
    m_successRow = new QWidget(this);
    m_successRow->setObjectName(QStringLiteral("success-row"));
    m_successRow->setFixedWidth(kContentWidth);
    auto *successLayout = new QHBoxLayout(m_successRow);
    successLayout->setContentsMargins(kControlTextInset, 2, kControlTextInset, 2);
    successLayout->setSpacing(kSuccessSpacing);
    m_successSymbol = new QLabel(m_successRow);
    m_successSymbol->setPixmap(symbolImage::pixmap(QStringLiteral("checkmark.circle.fill"), kSuccessGreen,
                                                   kSuccessSymbolSize, devicePixelRatioF()));
    m_success = new QLabel(m_successRow);
    QFont successFont = m_success->font();
    successFont.setPointSize(kBodyPointSize);
    successFont.setWeight(QFont::DemiBold);
    m_success->setFont(successFont);
    QPalette successPalette = m_success->palette();
    successPalette.setColor(QPalette::WindowText, kSuccessGreen);
    m_success->setPalette(successPalette);
    m_success->setWordWrap(true);
    successLayout->addStretch(1);
    successLayout->addWidget(m_successSymbol, 0, Qt::AlignVCenter);
    successLayout->addWidget(m_success, 0, Qt::AlignVCenter);
    successLayout->addStretch(1);
    layout->addWidget(m_successRow, 0, Qt::AlignHCenter);

    // The box and its label stand centred in the texts' column; a label wider than that wraps.
    m_suppress = new WrappingCheckBox(localizedString(QStringLiteral("input_setup.suppress_preferred_device_offline_reminder")));
    QFont suppressFont = m_suppress->font();
    suppressFont.setPointSize(kBodyPointSize);
    m_suppress->setFont(suppressFont);
    m_suppress->setChecked(model.suppressPreferredDeviceOfflineReminder());
    m_suppress->setMaximumWidth(kTextWidth);
    layout->addWidget(m_suppress, 0, Qt::AlignHCenter);

    m_ok = new QPushButton(localizedString(QStringLiteral("common.ok")), this);
    applyActionStyle(*m_ok, true);
    applyActionButtonLabel(*m_ok, ActionButtonProminence::prominent);
    m_ok->setFixedWidth(kContentWidth);
    m_ok->setDefault(true);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    syncDevices();
    syncSuccess();

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_model.setSelectedDeviceId(m_picker->itemData(index).toString());
    });
    connect(m_suppress, &QCheckBox::toggled, &m_model, &MissingPreferredDeviceDialogModel::setSuppressPreferredDeviceOfflineReminder);
    connect(m_ok, &QPushButton::clicked, &m_model, &MissingPreferredDeviceDialogModel::confirm);
    connect(&m_model, &MissingPreferredDeviceDialogModel::availableDevicesChanged, this, &MissingPreferredDeviceDialogView::syncDevices);
    connect(&m_model, &MissingPreferredDeviceDialogModel::selectedDeviceIdChanged, this, &MissingPreferredDeviceDialogView::syncDevices);
    connect(&m_model, &MissingPreferredDeviceDialogModel::successMessageChanged, this, &MissingPreferredDeviceDialogView::syncSuccess);
    connect(&m_model, &MissingPreferredDeviceDialogModel::suppressPreferredDeviceOfflineReminderChanged, this,
            [this] { m_suppress->setChecked(m_model.suppressPreferredDeviceOfflineReminder()); });
}

void MissingPreferredDeviceDialogView::syncDevices()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const auto &device : m_model.availableDevices())
        m_picker->addItem(device.shownName(), device.id);
    m_picker->setCurrentIndex(m_picker->findData(m_model.selectedDeviceId()));
}

void MissingPreferredDeviceDialogView::syncSuccess()
{
    const auto message = m_model.successMessage();
    m_success->setText(message.value_or(QString()));
    // A wrapping label asks for a narrow width and the stretches either side of the row would
    // give it no more: it takes the width its text needs on one line, or the row's whole
    // remaining width when the text needs more lines.
    const int available = kTextWidth - m_successSymbol->sizeHint().width() - kSuccessSpacing;
    m_success->setMinimumWidth(
        m_success->fontMetrics().boundingRect(QRect(0, 0, available, QWIDGETSIZE_MAX), Qt::TextWordWrap, m_success->text()).width());
    m_successRow->setVisible(message.has_value());
    m_picker->setVisible(!message.has_value());
    m_ok->setEnabled(!message.has_value());
}

MissingPreferredDeviceDialogWindow::~MissingPreferredDeviceDialogWindow()
{
    dismiss();
}

void MissingPreferredDeviceDialogWindow::present(MissingPreferredDeviceDialogModel &model)
{
    dismiss();
    QPointer<MissingPreferredDeviceDialogWindow> host(this);
    auto *window = new DialogWindow(model, [host] {
        if (host)
            Q_EMIT host->closedWithoutDismissal();
    });
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    m_window = window;
}

void MissingPreferredDeviceDialogWindow::dismiss()
{
    if (m_window) {
        // Later: the dismissal may come from inside the window's own OK button.
        m_window->hide();
        m_window->deleteLater();
    }
    m_window = nullptr;
}

} // namespace talvenor
