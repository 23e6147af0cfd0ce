/*
 * Builds the update request from settings, posts it, and turns the reply into one UpdateAnswer per
 * check. postUpdateCheck gives each reply a deadline timer and a size guard; either one aborts the
 * reply and leaves its reason in a reply property, and the abort's finished signal reaches
 * handleReply like any other ending. handleReply picks the error, passes clean bodies to evaluate,
 * then maps outcome and mode to a notice. isIgnored and ignoreVersion share the name-or-code
 * format of "Version_Ignore".
 */
#include "app/UpdateCheck.h"

#include "platform/maker_server_address.h"
#include "platform/maker_servers.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <limits>

namespace {

const char kEndpointPath[] = "/pkg/v1/patch/get";
// Marks a reply that the time-out or the size limit ended, with the reason.
const char kAbortReason[] = "updateCheckAbortReason";

QString localVersion()
{
    return QSettings().value(QStringLiteral("Version")).toString();
}

}  // namespace

int versionCode(const QString& version)
{
    // Folded in 64 bits and held at the int range: a long version text must
    // not overflow into a negative code.
    qint64 code = 0;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // A part that is no number still shifts the code by one digit: "1.x.3" folds to 1, then
        // 10, then 103.
        code = code * 10 + (ok ? value : 0);
        // Clamped after each step, so the running code never leaves the int range: ten parts of 9
        // reach 9999999999 at the tenth fold, which is held at 2147483647.
        code = qBound<qint64>(std::numeric_limits<int>::min(), code, std::numeric_limits<int>::max());
    }
    return static_cast<int>(code);
}

std::optional<QVector<int>> parseVersion(const QString& version)
{
    if (version.isEmpty())
        return std::nullopt;
    QVector<int> parts;
    // split keeps empty parts, so "1..2", ".1" and "1." give nothing; the digit check refuses a
    // sign that toInt would accept, and toInt's failure catches a part too large for int.
    for (const QString& part : version.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        parts << value;
    }
    return parts;
}

int compareVersions(const QVector<int>& a, const QVector<int>& b)
{
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const int x = a.value(i, 0);
        const int y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateCheck::UpdateCheck(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<UpdateAnswer>();
}

UpdateCheck::~UpdateCheck() = default;

QUrl UpdateCheck::endpoint()
{
    const QUrl server =
        maker_servers::serverAddress(QSettings(), maker_servers::kUpdateServerKey, maker_servers::kUpdateServer);
    return maker_servers::serverEndpoint(server, QLatin1String(kEndpointPath));
}

QByteArray UpdateCheck::requestBody(int language)
{
    const QSettings settings;
    const QString version = settings.value(QStringLiteral("Version")).toString();
    QJsonObject body;
    if (settings.value(QStringLiteral("debug"), false).toBool())
        body.insert(QStringLiteral("debug"), QStringLiteral("yes"));
    body.insert(QStringLiteral("language"), language == 0 ? QStringLiteral("CN") : QStringLiteral("EN"));
    body.insert(QStringLiteral("title"), QStringLiteral("OVSTUDIO"));
    body.insert(QStringLiteral("version_code"), versionCode(version));
    body.insert(QStringLiteral("version_name"), version);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void UpdateCheck::postUpdateCheck(int language, Mode mode)
{
    QNetworkRequest request(endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = m_network->post(request, requestBody(language));
    qDebug() << "netManager post finished";

    // The whole exchange has one deadline: a server that accepts the
    // connection and then trickles or withholds its answer ends here too.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // abort ends the reply with finished, so handleReply still runs once and finds the reason that
    // was set just before.
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kAbortReason, QStringLiteral("no answer within the time-out"));
        reply->abort();
    });
    deadline->start(m_timeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes && reply->isRunning()) {
            reply->setProperty(kAbortReason, QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, mode] { handleReply(reply, mode); });
}

void UpdateCheck::handleReply(QNetworkReply* reply, Mode mode)
{
    reply->deleteLater();
    const QString abortReason = reply->property(kAbortReason).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    // The abort reason goes first because an abort also sets a network error whose text would hide
    // why. A reply without a status gives 0, and 0 / 100 fails too; 204 passes, 301 fails.
    if (!abortReason.isEmpty())
        error = abortReason;
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status / 100 != 2)
        error = QStringLiteral("HTTP status %1").arg(status);

    UpdateAnswer answer;
    if (error.isEmpty()) {
        answer = evaluate(reply->readAll());
        qDebug() << "handleNetWorkData no error";
    } else {
        qDebug() << "handleNetWorkData error";
        answer.error = error;
    }
    if (answer.outcome == UpdateAnswer::Outcome::Failed)
        qWarning() << "update check failed:" << answer.error;

    using Notice = UpdateAnswer::Notice;
    answer.automatic = mode == Mode::Automatic;
    // A manual check always gets a notice; an automatic one gets one only for a newer version that
    // is not ignored. ignored stays false for a manual check because it is computed only for
    // automatic ones.
    switch (answer.outcome) {
    case UpdateAnswer::Outcome::Newer:
        answer.ignored = answer.automatic && isIgnored(answer);
        if (!answer.automatic)
            answer.notice = Notice::OfferManual;
        else
            answer.notice = answer.ignored ? Notice::None : Notice::Offer;
        break;
    case UpdateAnswer::Outcome::NotNewer: answer.notice = answer.automatic ? Notice::None : Notice::UpToDate; break;
    case UpdateAnswer::Outcome::Failed: answer.notice = answer.automatic ? Notice::None : Notice::Failed; break;
    }
    emit answered(answer);
}

UpdateAnswer UpdateCheck::evaluate(const QByteArray& body)
{
    UpdateAnswer answer;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // parseError is not inspected: garbage, an empty body and a JSON array all fail alike, with
    // outcome left Failed.
    if (!document.isObject()) {
        answer.error = QStringLiteral("the reply is not a JSON object");
        return answer;
    }
    const QJsonObject reply = document.object();
    const QJsonValue code = reply.value(QStringLiteral("version_code"));
    // 0 when the key is missing or holds no number.
    answer.versionCode = code.toInt(0);
    answer.versionName = reply.value(QStringLiteral("version_name")).toString();
    answer.description = reply.value(QStringLiteral("description")).toString();

    const QString local = localVersion();
    const auto offered = parseVersion(answer.versionName);
    const auto installed = parseVersion(local);
    // Names win whenever both parse: an offered "1.2.11" folds to 131 and an installed "1.3.0"
    // folds to 130, so codes would call it newer, while names rank it older.
    if (offered && installed) {
        answer.outcome =
            compareVersions(*offered, *installed) > 0 ? UpdateAnswer::Outcome::Newer : UpdateAnswer::Outcome::NotNewer;
    } else if (code.isDouble()) {
        answer.outcome =
            answer.versionCode > versionCode(local) ? UpdateAnswer::Outcome::Newer : UpdateAnswer::Outcome::NotNewer;
    } else {
        // An object without a version (an error page in JSON, say) says
        // nothing about being up to date.
        answer.error = QStringLiteral("the reply names no version");
    }
    return answer;
}

bool UpdateCheck::isIgnored(const UpdateAnswer& answer) const
{
    const QString ignored = QSettings().value(QStringLiteral("Version_Ignore")).toString();
    if (ignored.isEmpty())
        return false;
    // A version name when the ignored reply had one; a code otherwise (and in
    // settings written before names were stored).
    if (ignored.contains(QLatin1Char('.'))) {
        const auto stored = parseVersion(ignored);
        const auto offered = parseVersion(answer.versionName);
        // Compared as components, so a stored "2.0" matches an offered "2", and an offered name
        // that does not parse matches nothing.
        return stored && offered && compareVersions(*stored, *offered) == 0;
    }
    // Code 0 is a reply without a code, which identifies no version; earlier
    // releases stored it for such replies.
    bool ok = false;
    const int code = ignored.toInt(&ok);
    // A stored code matches only a nonzero reply code; a setting such as "abc" fails toInt and
    // matches nothing.
    return ok && code != 0 && code == answer.versionCode;
}

void UpdateCheck::ignoreVersion(const UpdateAnswer& answer)
{
    QSettings settings;
    const auto name = parseVersion(answer.versionName);
    if (name) {
        // Stored with a dot so that it reads back as a name: a version of one
        // number ("2") would otherwise pass for a code. "2.0" equals "2".
        QString stored = answer.versionName;
        if (name->size() == 1)
            stored += QStringLiteral(".0");
        settings.setValue(QStringLiteral("Version_Ignore"), stored);
    } else {
        // With no parsable name the code is stored, possibly 0, which isIgnored never matches.
        settings.setValue(QStringLiteral("Version_Ignore"), answer.versionCode);
    }
}
