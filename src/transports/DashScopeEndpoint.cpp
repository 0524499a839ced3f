#include "transports/DashScopeEndpoint.h"

namespace talvenor {

namespace {

QUrl withPath(const QUrl &base, const char *path)
{
    QUrl url = base;
    url.setPath(QString::fromLatin1(path));
    return url;
}

} // namespace

const DashScopeEndpoint &DashScopeEndpoint::standard()
{
    static const DashScopeEndpoint endpoint{QUrl(QStringLiteral("https://dashscope.aliyuncs.com")),
                                            QUrl(QStringLiteral("wss://dashscope.aliyuncs.com"))};
    return endpoint;
}

QUrl DashScopeEndpoint::nativeRecognitionUrl() const
{
    return withPath(serviceBase, kNativeRecognitionPath);
}

QUrl DashScopeEndpoint::customizationUrl() const
{
    return withPath(serviceBase, kCustomizationPath);
}

QUrl DashScopeEndpoint::realtimeUrl() const
{
    return withPath(socketBase, kRealtimePath);
}

} // namespace talvenor
