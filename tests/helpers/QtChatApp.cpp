// A stand-in for a chat program: beside an empty list of chats, a conversation of three messages
// (two from the other person on the left, one of the user's on the right), a password field and
// the focused composer ("composer"). It prints its window id as "winid=0x..." and every change of the composer as
// "composer.text=<text>".
//
//   qt_chat_app [--grab PATH]   (also writes a picture of its own window, as it paints it)
//   qt_chat_app --cover         (a plain magenta window of 300x200 named "Cover" instead)

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void printLine(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QLabel *message(QWidget *pane, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, pane);
    label->setGeometry(x, y, 240, 30);
    return label;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setCursorFlashTime(0); // a steady caret, so two pictures of the window agree
    const QStringList arguments = application.arguments();

    QWidget window;
    window.setAutoFillBackground(true);
    if (arguments.contains(QStringLiteral("--cover"))) {
        window.setWindowTitle(QStringLiteral("Cover"));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        window.setPalette(palette);
        window.resize(300, 200);
    } else {
        window.setWindowTitle(QStringLiteral("Chat"));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0xE0, 0xF0, 0xE0));
        window.setPalette(palette);
        window.resize(600, 500);
        // The conversation sits right of an empty strip where a real chat program lists its
        // chats, so the composer's pane is told apart from the window as it is there.
        auto *conversation = new QWidget(&window);
        conversation->setAccessibleName(QStringLiteral("conversation"));
        conversation->setGeometry(60, 0, 540, 500);
        auto *pane = new QWidget(conversation);
        pane->setAccessibleName(QStringLiteral("messages"));
        pane->setGeometry(0, 0, 540, 380);
        message(pane, QStringLiteral("are you coming tonight?"), 10, 20);
        message(pane, QStringLiteral("yes, at eight"), 290, 80);
        message(pane, QStringLiteral("bring snacks please"), 10, 140);
        auto *password = new QLineEdit(QStringLiteral("hunter2"), conversation);
        password->setAccessibleName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        password->setGeometry(10, 400, 520, 30);
        auto *composer = new QLineEdit(conversation);
        composer->setAccessibleName(QStringLiteral("composer"));
        composer->setGeometry(10, 450, 520, 30);
        QObject::connect(composer, &QLineEdit::textChanged, [](const QString &text) { printLine("composer.text", text); });
        composer->setFocus();
    }
    window.show();
    printLine("winid", QStringLiteral("0x") + QString::number(window.winId(), 16));

    const qsizetype grabAt = arguments.indexOf(QStringLiteral("--grab"));
    if (grabAt > 0 && grabAt + 1 < arguments.size()) {
        const QString path = arguments.at(grabAt + 1);
        QTimer::singleShot(500, &window, [&window, path] {
            window.grab().toImage().save(path);
            printLine("grabbed", path);
        });
    }
    QTimer::singleShot(120000, &application, &QApplication::quit);
    return application.exec();
}
