#pragma once
// The update check: asks the maker's update server whether a newer version of
// the program exists and tells the window what to show. One JSON POST per
// check, answered on the GUI thread; the dialogs belong to the window, which
// reacts to `answered`.
//
// Request (POST <server>/pkg/v1/patch/get, Content-Type application/json),
// keys in Qt's sorted order:
//   "debug"        "yes", only when the setting "debug" is true
//   "language"     "CN" for language 0, otherwise "EN"
//   "title"        "OVSTUDIO"
//   "version_code" versionCode() of the setting "Version", a number
//   "version_name" the setting "Version", a string
// Reply, a JSON object: "code" (not used), "version_code" (number),
// "version_name" (string), "description" (the release notes, plain text).
//
// Newer means: the reply's "version_name" is above the setting "Version",
// component by component, when both are dotted numbers; only otherwise the
// reply's "version_code" above the local versionCode().

#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVector>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The server's code of a version text: the parts between dots folded from
// the left as code * 10 + part, a part that is no number counting as 0
// ("1.2.1.10" gives 1220). Several versions fold to one code (1.2.2.0 also
// gives 1220), so codes only say which version is newer when the reply has
// no version name.
int versionCode(const QString& version);

// The components of a dotted version ("1.3.0.2"), or nothing when the text
// is not one: one or more decimal numbers separated by single dots.
std::optional<QVector<int>> parseVersion(const QString& version);

// <0, 0 or >0 as a is below, equal to or above b, component by component; a
// missing component counts as 0 (1.3 equals 1.3.0).
int compareVersions(const QVector<int>& a, const QVector<int>& b);

struct UpdateAnswer {
    enum class Outcome {
        Newer,     // the server offers a newer version
        NotNewer,  // the server's version is this one or older
        Failed,    // no usable answer: network error, HTTP error, time-out, no version in the reply
    };
    // What the window shows.
    enum class Notice {
        None,         // nothing
        Offer,        // UpdateNotifyWindow type 2 (Ignore, Later, Update Now); Ignore calls ignoreVersion
        OfferManual,  // UpdateNotifyWindow type 3 (Update Now only)
        UpToDate,     // PromptWindow PromptUpToDate
        Failed,       // a notice that the check could not be made (`error` says why)
    };

    bool automatic = false;  // the start-up check
    Outcome outcome = Outcome::Failed;
    Notice notice = Notice::None;
    bool ignored = false;  // a newer version the user chose to ignore (start-up check only)
    int versionCode = 0;   // the reply's "version_code" (0 when absent)
    QString versionName;   // the reply's "version_name"
    QString description;   // the reply's "description"
    QString error;         // for Failed: what went wrong
};
Q_DECLARE_METATYPE(UpdateAnswer)

class UpdateCheck : public QObject {
    Q_OBJECT

public:
    enum class Mode {
        Automatic,  // at start-up: silent unless a newer, not ignored version exists
        Manual,     // asked for by the user: always answers
    };

    // A check that has not finished after this long is given up and answered
    // as Failed; the server's answer is a few hundred bytes.
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    // A reply body larger than this is no update answer; the check fails.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    // The endpoint: the base address of the setting "UpdateServer" (or the
    // compiled-in one) followed by "/pkg/v1/patch/get".
    static QUrl endpoint();
    // The request body for `language` (0 Chinese, 1 English, 2 Japanese)
    // from the settings "Version" and "debug", compact JSON.
    static QByteArray requestBody(int language);

    // Sends one check; `answered` follows once, also on failure. Checks are
    // independent: a second may be sent before the first is answered.
    void postUpdateCheck(int language, Mode mode);
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Remembers the offered version in "Version_Ignore": the start-up check
    // stays silent about it from now on. Stores the version name when the
    // reply had one (with ".0" added to a name of one number, so that it is
    // not read back as a code), else its version code (as the setting has
    // always held); a stored code 0 silences nothing.
    void ignoreVersion(const UpdateAnswer& answer);

signals:
    void answered(UpdateAnswer answer);

private:
    void handleReply(QNetworkReply* reply, Mode mode);
    // Outcome and reply fields of a body that arrived without error.
    static UpdateAnswer evaluate(const QByteArray& body);
    bool isIgnored(const UpdateAnswer& answer) const;

    QNetworkAccessManager* m_network = nullptr;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
};
