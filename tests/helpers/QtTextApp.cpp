// A stand-in for "the application the user is typing in": one window with a focused
// QLineEdit (accessible name "line") and a QTextEdit ("text"). It prints every change of the
// line's text as "line.text=<text>" and its window id as "winid=0x..." so tests can follow it.
//
//   qt_text_app [initial text] [seconds to live, default 60]

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString initialText = arguments.value(1, QStringLiteral("hello world"));
    const int lifetimeSeconds = arguments.value(2, QStringLiteral("60")).toInt();

    QWidget window;
    window.setWindowTitle(QStringLiteral("qt_text_app"));
    auto *layout = new QVBoxLayout(&window);
    auto *line = new QLineEdit(initialText);
    line->setAccessibleName(QStringLiteral("line"));
    auto *text = new QTextEdit(QStringLiteral("first line\nsecond line"));
    text->setAccessibleName(QStringLiteral("text"));
    layout->addWidget(line);
    layout->addWidget(text);

    QObject::connect(line, &QLineEdit::textChanged, [](const QString &value) {
        std::printf("line.text=%s\n", value.toUtf8().constData());
        std::fflush(stdout);
    });

    window.resize(400, 200);
    window.show();
    window.activateWindow();
    line->setFocus();
    std::printf("winid=0x%llx\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);

    QTimer::singleShot(lifetimeSeconds * 1000, &application, &QApplication::quit);
    return application.exec();
}
