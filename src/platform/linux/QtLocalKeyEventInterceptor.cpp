#include "platform/linux/QtLocalKeyEventInterceptor.h"

#include <QGuiApplication>

namespace talvenor {

QtLocalKeyEventInterceptor::QtLocalKeyEventInterceptor(QObject *parent)
    : LocalKeyEventInterceptor(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
    // Keys let go while another program is active never reach us; forget them rather than
    // report a modifier held for good.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            m_translator.reset();
    });
}

QtLocalKeyEventInterceptor::~QtLocalKeyEventInterceptor()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QtLocalKeyEventInterceptor::eventFilter(QObject *watched, QEvent *event)
{
    const auto keyEvent = m_translator.translate(watched, event);
    if (!keyEvent)
        return false;
    return dispatch(*keyEvent);
}

} // namespace talvenor
