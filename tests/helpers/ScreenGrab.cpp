// Saves a PNG of the whole X screen (the root window): screen_grab OUTPUT.png

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_grab OUTPUT.png\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "screen_grab: no screen\n");
        return 1;
    }
    // Window id 0 stands for the whole screen.
    const QPixmap shot = screen->grabWindow(0);
    // A failed grab gives a null pixmap, so it is caught before saving. Both failures exit with 1,
    // while a missing argument exits with 2.
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen_grab: cannot grab or save the screen\n");
        return 1;
    }
    return 0;
}
