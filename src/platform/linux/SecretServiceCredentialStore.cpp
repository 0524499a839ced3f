#include "platform/linux/SecretServiceCredentialStore.h"

#include "platform/linux/SecretServiceBus.h"

#include <QProcessEnvironment>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace talvenor {

namespace {

// QtKeychain's own attribute names for the service and the account of an item.
const QString kServiceAttribute = QStringLiteral("server");
const QString kAccountAttribute = QStringLiteral("user");
const QString kTypeAttribute = QStringLiteral("type");

CredentialError errorFromJob(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {CredentialFailure::denied, job.errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {CredentialFailure::unavailable, job.errorString()};
    default:
        return {CredentialFailure::other, job.errorString()};
    }
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(bytes));
    return !decoder.hasError();
}

// Runs a started job to its end or the time-out. The job is kept alive until it finishes even
// when we stop waiting: QtKeychain runs jobs one after another and deletes a finished job
// itself once it is told to.
template<typename Job>
struct JobRun {
    std::unique_ptr<Job> job;
    bool finished = false;
};

template<typename Job>
QCoro::Task<JobRun<Job>> runJob(std::unique_ptr<Job> job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    Job *raw = job.get();
    raw->start();
    const auto finished = co_await qCoro(static_cast<QKeychain::Job *>(raw), &QKeychain::Job::finished, timeout);
    if (!finished) {
        raw->setAutoDelete(true);
        (void)job.release();
        co_return JobRun<Job>{};
    }
    co_return JobRun<Job>{std::move(job), true};
}

CredentialError timedOut()
{
    return {CredentialFailure::timedOut, QStringLiteral("The keyring service did not answer in time.")};
}

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::chrono::milliseconds operationTimeout,
                                                           QObject *parent)
    : CredentialStore(parent)
    , m_operationTimeout(operationTimeout)
    , m_state(operationTimeout)
    , m_reader(operationTimeout)
    , m_readsFromSecretService(!SecretServiceState::isKdeDesktop(QProcessEnvironment::systemEnvironment()))
{
}

QCoro::Task<CredentialReadResult> SecretServiceCredentialStore::read(QString service, QString account)
{
    if (auto error = co_await m_state.checkUnlocked())
        co_return CredentialReadResult::failed(*error);
    if (m_readsFromSecretService)
        co_return co_await readFromSecretService(std::move(service), std::move(account));

    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    auto run = co_await runJob(std::move(job), m_operationTimeout);
    if (!run.finished)
        co_return CredentialReadResult::failed(timedOut());
    if (run.job->error() == QKeychain::NoError)
        co_return CredentialReadResult::found(run.job->binaryData());
    if (run.job->error() != QKeychain::EntryNotFound)
        co_return CredentialReadResult::failed(errorFromJob(*run.job));

    // QtKeychain also says "not found" when the collection got locked or the service went
    // away meanwhile; believe it only while the collection is still open.
    if (auto error = co_await m_state.checkUnlocked())
        co_return CredentialReadResult::failed(*error);
    co_return CredentialReadResult::notFound();
}

QCoro::Task<CredentialReadResult> SecretServiceCredentialStore::readFromSecretService(QString service,
                                                                                      QString account)
{
    // The items as QtKeychain writes them: text as it is, other bytes in base64.
    secretService::Attributes attributes{{kServiceAttribute, service},
                                         {kAccountAttribute, account},
                                         {kTypeAttribute, QStringLiteral("plaintext")}};
    CredentialReadResult text = co_await m_reader.read(attributes);
    if (!text.isNotFound())
        co_return text;
    attributes.insert(kTypeAttribute, QStringLiteral("base64"));
    CredentialReadResult binary = co_await m_reader.read(attributes);
    if (binary.isFound())
        binary.data = QByteArray::fromBase64(binary.data);
    co_return binary;
}

QCoro::Task<CredentialWriteResult> SecretServiceCredentialStore::save(QString service, QString account,
                                                                      QByteArray data, QString label)
{
    // A write into a locked collection would wait for the user on an unlock dialog.
    if (auto error = co_await m_state.checkUnlocked())
        co_return error;

    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    // Text is stored as it is, so other Secret Service clients read the same bytes.
    if (isValidUtf8(data))
        job->setTextData(QString::fromUtf8(data));
    else
        job->setBinaryData(data);
    auto run = co_await runJob(std::move(job), m_operationTimeout);
    if (!run.finished)
        co_return timedOut();
    if (run.job->error() != QKeychain::NoError)
        co_return errorFromJob(*run.job);

    // The Secret Service keeps the item (it replaces the value in place); QtKeychain names
    // every item after its service, so the label is set afterwards.
    QMap<QString, QString> attributes;
    attributes.insert(kServiceAttribute, service);
    attributes.insert(kAccountAttribute, account);
    co_return co_await m_state.setLabel(std::move(attributes), std::move(label));
}

QCoro::Task<CredentialWriteResult> SecretServiceCredentialStore::remove(QString service, QString account)
{
    if (auto error = co_await m_state.checkUnlocked())
        co_return error;

    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    auto run = co_await runJob(std::move(job), m_operationTimeout);
    if (!run.finished)
        co_return timedOut();
    if (run.job->error() != QKeychain::NoError && run.job->error() != QKeychain::EntryNotFound)
        co_return errorFromJob(*run.job);
    co_return std::nullopt;
}

} // namespace talvenor
