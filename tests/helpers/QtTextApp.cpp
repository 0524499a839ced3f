// A stand-in for "the application the user is typing in": one window with a focused
// QLineEdit (accessible name "line"), a QTextEdit ("text"), a password field ("password") and
// a disabled field ("disabled"). It prints every change of the line's text as
// "line.text=<text>" (and "text.text=" for the text edit) and its window id as "winid=0x...",
// so tests can follow it.
//
//   qt_text_app [initial text] [seconds to live, default 60]
//               [--focus line|text|password] [--select START LENGTH]
//               [--clipboard TEXT]   (takes the clipboard with TEXT and a 4x3 red PNG image)
//               [--clipboard-image WIDTHxHEIGHT]   (the image's size instead; red, then a gradient)
//               [--lag MS]           (the line takes typed keys in MS late, as a busy application)
//               [--log-keys]         (prints every key press the focused field receives as
//                                     "key=<Qt key in hex> modifiers=<Qt modifiers in hex>")

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
void print(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

// Hands the watched widget its key events only after a delay, in their order: an application
// that is busy and takes typed text in late.
class LateKeys final : public QObject {
public:
    LateKeys(int lagMs, QObject *parent)
        : QObject(parent)
        , m_lagMs(lagMs)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (!isKey || m_isReplaying)
            return false;
        std::shared_ptr<QEvent> held(event->clone());
        QTimer::singleShot(m_lagMs, watched, [this, watched, held] {
            m_isReplaying = true;
            QCoreApplication::sendEvent(watched, held.get());
            m_isReplaying = false;
        });
        return true;
    }

private:
    int m_lagMs;
    bool m_isReplaying = false;
};

// Prints the key presses the watched widget receives, with the modifiers the application saw
// held for each: a program that types into this one must not arrive as shortcuts.
class KeyLog final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            std::printf("key=%x modifiers=%x\n", unsigned(key->key()), unsigned(key->modifiers().toInt()));
            std::fflush(stdout);
        }
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QString focusName = QStringLiteral("line");
    int selectionStart = -1, selectionLength = 0;
    std::optional<QString> clipboardText;
    QSize clipboardImageSize(4, 3);
    int lagMs = 0;
    bool logsKeys = false;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--focus") && i + 1 < arguments.size()) {
            focusName = arguments[++i];
        } else if (arguments[i] == QLatin1String("--select") && i + 2 < arguments.size()) {
            selectionStart = arguments[++i].toInt();
            selectionLength = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--clipboard") && i + 1 < arguments.size()) {
            clipboardText = arguments[++i];
        } else if (arguments[i] == QLatin1String("--clipboard-image") && i + 1 < arguments.size()) {
            const QStringList size = arguments[++i].split(QLatin1Char('x'));
            clipboardImageSize = QSize(size.value(0).toInt(), size.value(1).toInt());
        } else if (arguments[i] == QLatin1String("--lag") && i + 1 < arguments.size()) {
            lagMs = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--log-keys")) {
            logsKeys = true;
        } else {
            positional << arguments[i];
        }
    }
    const QString initialText = positional.value(0, QStringLiteral("hello world"));
    const int lifetimeSeconds = positional.value(1, QStringLiteral("60")).toInt();

    QWidget window;
    window.setWindowTitle(QStringLiteral("qt_text_app"));
    auto *layout = new QVBoxLayout(&window);
    auto *line = new QLineEdit(initialText);
    line->setAccessibleName(QStringLiteral("line"));
    auto *password = new QLineEdit(QStringLiteral("hunter2"));
    password->setAccessibleName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    auto *disabled = new QLineEdit(QStringLiteral("disabled"));
    disabled->setAccessibleName(QStringLiteral("disabled"));
    disabled->setEnabled(false);
    auto *text = new QTextEdit(QStringLiteral("first line\nsecond line"));
    text->setAccessibleName(QStringLiteral("text"));
    layout->addWidget(line);
    layout->addWidget(password);
    layout->addWidget(disabled);
    layout->addWidget(text);

    if (lagMs > 0)
        line->installEventFilter(new LateKeys(lagMs, line));
    QObject::connect(line, &QLineEdit::textChanged, [](const QString &value) { print("line.text", value); });
    QObject::connect(text, &QTextEdit::textChanged, [text] { print("text.text", text->toPlainText()); });

    if (clipboardText) {
        auto *content = new QMimeData;
        content->setText(*clipboardText);
        QImage image(clipboardImageSize, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (image.width() > 4) {
            // Something like a screenshot to encode, beyond the red corner pixel.
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, image.width(), image.height());
            gradient.setColorAt(0, Qt::red);
            gradient.setColorAt(1, Qt::blue);
            painter.fillRect(image.rect(), gradient);
        }
        content->setImageData(image);
        QApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    }

    window.resize(480, 320);
    window.show();
    window.activateWindow();
    QWidget *focused = focusName == QLatin1String("text") ? static_cast<QWidget *>(text)
        : focusName == QLatin1String("password")          ? static_cast<QWidget *>(password)
                                                           : static_cast<QWidget *>(line);
    focused->setFocus();
    if (logsKeys)
        focused->installEventFilter(new KeyLog(focused));
    if (selectionStart >= 0)
        line->setSelection(selectionStart, selectionLength);
    std::printf("winid=0x%llx\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);

    QTimer::singleShot(lifetimeSeconds * 1000, &application, &QApplication::quit);
    return application.exec();
}
