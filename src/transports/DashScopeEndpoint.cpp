/*
 * Builds the three request addresses by putting fixed paths onto two base addresses, which are the
 * public ones unless the bundle information replaces them.
 */
#include "transports/DashScopeEndpoint.h"

#include "platform/BundleInfo.h"

namespace talvenor {

namespace {

QUrl withPath(const QUrl &base, const char *path)
{
    // setPath replaces a path the base already has instead of adding to it; scheme, host and port
    // stay.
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

DashScopeEndpoint DashScopeEndpoint::forBundle(const BundleInfo &info)
{
    // Works on a copy, so the shared standard() value stays unchanged; either address can be
    // overridden without the other.
    DashScopeEndpoint endpoint = standard();
    if (info.dashScopeServiceUrl)
        endpoint.serviceBase = QUrl(*info.dashScopeServiceUrl);
    if (info.dashScopeSocketUrl)
        endpoint.socketBase = QUrl(*info.dashScopeSocketUrl);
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
