// The update check against a local update server (update_server.py, Python's
// own HTTP server and JSON reader), which records every request and answers
// by the case named in the first path segment: the replies a user may meet,
// what the start-up and the manual check make of each, and the request body
// field by field.

#include "app/UpdateCheck.h"
#include "platform/maker_servers.h"
#include "UpdateServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Mode = UpdateCheck::Mode;
using Notice = UpdateAnswer::Notice;
using Outcome = UpdateAnswer::Outcome;

const char kInstalled[] = "1.2.1.10";  // what start-up stores as "Version"

using Reply = UpdateServerCase;

// A reply offering a version, with release notes of two lines.
QByteArray offer(const char* name, int code)
{
    const QJsonObject reply{{"code", 0},
                            {"version_code", code},
                            {"version_name", QLatin1String(name)},
                            {"description", QStringLiteral("Faster export.\nNew lenses.")}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

const QList<Reply>& replies()
{
    static const QList<Reply> all = {
        {"newer", 200, offer("1.3.0.0", 1300), "answer"},
        {"equal", 200, offer("1.2.1.10", 1220), "answer"},
        {"older", 200, offer("1.2.1.9", 1219), "answer"},
        {"v1221", 200, offer("1.2.2.1", 1221), "answer"},
        // Folds to the installed version's code 1220, yet is newer.
        {"v1220", 200, offer("1.2.2.0", 1220), "answer"},
        // Folds to 1389, above 1.3.0.0's 1300, yet is older than 1.3.0.0.
        {"v1289", 200, offer("1.2.9.99", 1389), "answer"},
        {"code_only", 200, R"({"code":0,"version_code":1221,"description":"Faster export.\nNew lenses."})", "answer"},
        {"not_json", 200, "<html><body>Welcome to the hotel network</body></html>", "answer"},
        {"no_version", 200, R"({"code":404,"message":"no such product"})", "answer"},
        {"error500", 500, R"({"version_code":9999,"version_name":"9.9"})", "answer"},
        {"silent", 200, offer("1.3.0.0", 1300), "silent"},
        {"partial", 200, offer("1.3.0.0", 1300), "partial"},
        // Versions of one number and no code, as a server may number its releases.
        {"plain2", 200, R"({"code":0,"version_name":"2","description":"Two."})", "answer"},
        {"plain3", 200, R"({"code":0,"version_name":"3","description":"Three."})", "answer"},
        {"oversized", 200, "{\"pad\":\"" + QByteArray(UpdateCheck::kMaxReplyBytes + 1024, 'x') + "\"}", "answer"},
    };
    return all;
}

std::unique_ptr<QTemporaryDir> g_root;
std::unique_ptr<UpdateServer> g_server;

// A port on which nothing listens: taken, then let go.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

void setSetting(const char* key, const QVariant& value)
{
    QSettings settings;
    if (value.isValid())
        settings.setValue(QLatin1String(key), value);
    else
        settings.remove(QLatin1String(key));
}

// Runs one check and waits for its answer; the guard only stops a hang.
UpdateAnswer check(UpdateCheck& updateCheck, Mode mode, int language = 0)
{
    QSignalSpy spy(&updateCheck, &UpdateCheck::answered);
    updateCheck.postUpdateCheck(language, mode);
    if (spy.isEmpty() && !spy.wait(60000)) {
        ADD_FAILURE() << "the check did not answer";
        return {};
    }
    EXPECT_EQ(spy.count(), 1);
    return spy.takeFirst().at(0).value<UpdateAnswer>();
}

class UpdateCheckTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = std::make_unique<QTemporaryDir>();
        g_server = std::make_unique<UpdateServer>();
        ASSERT_TRUE(g_server->start(g_root->path(), replies()));
    }
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override
    {
        QSettings().clear();
        setSetting("Version", QLatin1String(kInstalled));
    }
    void pointAt(const QString& server) { setSetting(maker_servers::kUpdateServerKey, server); }
};

// --- the table of replies ------------------------------------------------------

struct ReplyCase {
    const char* name;
    const char* reply;  // case of the server; null: a port where nothing listens
    Mode mode;
    const char* installed;       // "Version"
    const char* ignoredVersion;  // "Version_Ignore", null when absent
    Outcome outcome;
    Notice notice;
    const char* versionName;  // expected in the answer
    int timeoutMs;            // 0: the default
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateReplyTest : public UpdateCheckTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(UpdateReplyTest, AnswersAsTheUserExpects)
{
    const ReplyCase& c = GetParam();
    setSetting("Version", QLatin1String(c.installed));
    if (c.ignoredVersion)
        setSetting("Version_Ignore", QLatin1String(c.ignoredVersion));
    pointAt(c.reply ? g_server->base(c.reply) : QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));

    UpdateCheck updateCheck;
    if (c.timeoutMs > 0)
        updateCheck.setTimeout(std::chrono::milliseconds(c.timeoutMs));
    const UpdateAnswer answer = check(updateCheck, c.mode);

    EXPECT_EQ(answer.automatic, c.mode == Mode::Automatic);
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.notice, c.notice);
    EXPECT_EQ(answer.versionName, QLatin1String(c.versionName));
    EXPECT_EQ(answer.error.isEmpty(), c.outcome != Outcome::Failed) << answer.error.toStdString();
    if (c.outcome == Outcome::Newer) {
        EXPECT_EQ(answer.description, QStringLiteral("Faster export.\nNew lenses."));
    }
    // A check given up on a silent server may end before its request has
    // even been sent on a loaded machine: only an answered check proves it.
    if (c.reply && c.timeoutMs == 0) {
        EXPECT_FALSE(g_server->requests(c.reply).isEmpty()) << "the server never saw the request";
    }
}

const Mode A = Mode::Automatic;
const Mode M = Mode::Manual;
const Outcome kNewer = Outcome::Newer;
const Outcome kNotNewer = Outcome::NotNewer;
const Outcome kFailed = Outcome::Failed;

INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateReplyTest,
    testing::Values(
        // The start-up check speaks only of a newer version; the manual check always answers.
        ReplyCase{"newer_startup", "newer", A, kInstalled, nullptr, kNewer, Notice::Offer, "1.3.0.0", 0},
        ReplyCase{"newer_manual", "newer", M, kInstalled, nullptr, kNewer, Notice::OfferManual, "1.3.0.0", 0},
        ReplyCase{"equal_startup", "equal", A, kInstalled, nullptr, kNotNewer, Notice::None, "1.2.1.10", 0},
        ReplyCase{"equal_manual", "equal", M, kInstalled, nullptr, kNotNewer, Notice::UpToDate, "1.2.1.10", 0},
        ReplyCase{"older_startup", "older", A, kInstalled, nullptr, kNotNewer, Notice::None, "1.2.1.9", 0},
        ReplyCase{"older_manual", "older", M, kInstalled, nullptr, kNotNewer, Notice::UpToDate, "1.2.1.9", 0},
        // An ignored version: silent at start-up (by the code settings have
        // always held, or by the name stored now), offered when asked for.
        ReplyCase{"ignored_code_startup", "v1221", A, kInstalled, "1221", kNewer, Notice::None, "1.2.2.1", 0},
        ReplyCase{"ignored_name_startup", "v1221", A, kInstalled, "1.2.2.1", kNewer, Notice::None, "1.2.2.1", 0},
        ReplyCase{"ignored_manual", "v1221", M, kInstalled, "1.2.2.1", kNewer, Notice::OfferManual, "1.2.2.1", 0},
        ReplyCase{"other_ignored_startup", "v1221", A, kInstalled, "1.2.2.0", kNewer, Notice::Offer, "1.2.2.1", 0},
        // Versions compared component by component, not by their folded codes.
        ReplyCase{"same_code_newer", "v1220", A, kInstalled, nullptr, kNewer, Notice::Offer, "1.2.2.0", 0},
        ReplyCase{"higher_code_older", "v1289", M, "1.3.0.0", nullptr, kNotNewer, Notice::UpToDate, "1.2.9.99", 0},
        // Without a version name only the code can tell.
        ReplyCase{"code_only", "code_only", M, kInstalled, nullptr, kNewer, Notice::OfferManual, "", 0},
        ReplyCase{"no_local_version", "equal", M, "", nullptr, kNewer, Notice::OfferManual, "1.2.1.10", 0},
        // No usable answer: silent at start-up, said so when asked for.
        ReplyCase{"not_json_startup", "not_json", A, kInstalled, nullptr, kFailed, Notice::None, "", 0},
        ReplyCase{"not_json_manual", "not_json", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 0},
        ReplyCase{"no_version_manual", "no_version", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 0},
        ReplyCase{"http500_startup", "error500", A, kInstalled, nullptr, kFailed, Notice::None, "", 0},
        ReplyCase{"http500_manual", "error500", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 0},
        ReplyCase{"refused_startup", nullptr, A, kInstalled, nullptr, kFailed, Notice::None, "", 0},
        ReplyCase{"refused_manual", nullptr, M, kInstalled, nullptr, kFailed, Notice::Failed, "", 0},
        ReplyCase{"never_answers_startup", "silent", A, kInstalled, nullptr, kFailed, Notice::None, "", 300},
        ReplyCase{"never_answers_manual", "silent", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 300},
        ReplyCase{"never_ends_manual", "partial", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 300},
        ReplyCase{"oversized_manual", "oversized", M, kInstalled, nullptr, kFailed, Notice::Failed, "", 0}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// --- ignoring, the time-out, the server address ---------------------------------

// Ignore in the start-up notice silences that version at the next start, but
// the manual check still offers it, and a later version is offered again.
TEST_F(UpdateCheckTest, IgnoredVersionStaysSilentOnlyAtStartUp)
{
    pointAt(g_server->base("v1221"));
    UpdateCheck updateCheck;
    const UpdateAnswer first = check(updateCheck, Mode::Automatic);
    ASSERT_EQ(first.notice, Notice::Offer);
    updateCheck.ignoreVersion(first);
    EXPECT_EQ(QSettings().value(QStringLiteral("Version_Ignore")).toString(), QStringLiteral("1.2.2.1"));

    UpdateCheck nextStart;
    const UpdateAnswer again = check(nextStart, Mode::Automatic);
    EXPECT_EQ(again.notice, Notice::None);
    EXPECT_TRUE(again.ignored);
    EXPECT_EQ(check(nextStart, Mode::Manual).notice, Notice::OfferManual);

    pointAt(g_server->base("newer"));
    EXPECT_EQ(check(nextStart, Mode::Automatic).notice, Notice::Offer);
}

// A reply without a version name is ignored by its code.
TEST_F(UpdateCheckTest, VersionWithoutNameIsIgnoredByItsCode)
{
    pointAt(g_server->base("code_only"));
    UpdateCheck updateCheck;
    const UpdateAnswer first = check(updateCheck, Mode::Automatic);
    ASSERT_EQ(first.notice, Notice::Offer);
    updateCheck.ignoreVersion(first);
    EXPECT_EQ(QSettings().value(QStringLiteral("Version_Ignore")).toInt(), 1221);
    EXPECT_EQ(check(updateCheck, Mode::Automatic).notice, Notice::None);
}

// An ignored offer is known by its version, not by a code the reply never
// had: ignoring "2" keeps "2" silent and still offers "3"; a code
// of 0 left in the settings by earlier releases silences nothing.
TEST_F(UpdateCheckTest, IgnoredVersionWithoutCodeSilencesOnlyThatVersion)
{
    struct Case {
        const char* name;
        const char* ignored;  // "Version_Ignore" before the check; null: ignore "2" first
        const char* reply;
        Notice notice;
    };
    const Case cases[] = {
        {"the ignored one", nullptr, "plain2", Notice::None},
        {"a later one", nullptr, "plain3", Notice::Offer},
        {"code 0 from earlier settings", "0", "plain3", Notice::Offer},
        {"code 0 from earlier settings, other", "0", "plain2", Notice::Offer},
    };
    for (const Case& c : cases) {
        setSetting("Version", QLatin1String("1"));
        setSetting("Version_Ignore", QVariant());
        UpdateCheck updateCheck;
        if (c.ignored) {
            setSetting("Version_Ignore", QLatin1String(c.ignored));
        } else {
            pointAt(g_server->base("plain2"));
            const UpdateAnswer first = check(updateCheck, Mode::Automatic);
            ASSERT_EQ(first.notice, Notice::Offer) << c.name;
            updateCheck.ignoreVersion(first);
        }
        pointAt(g_server->base(c.reply));
        const UpdateAnswer answer = check(updateCheck, Mode::Automatic);
        EXPECT_EQ(answer.outcome, Outcome::Newer) << c.name;
        EXPECT_EQ(answer.notice, c.notice) << c.name;
    }
}

// A failed start-up check does not turn the next manual check into a silent one.
TEST_F(UpdateCheckTest, ManualCheckAfterFailedStartUpAnswers)
{
    pointAt(g_server->base("error500"));
    UpdateCheck updateCheck;
    EXPECT_EQ(check(updateCheck, Mode::Automatic).notice, Notice::None);
    pointAt(g_server->base("equal"));
    EXPECT_EQ(check(updateCheck, Mode::Manual).notice, Notice::UpToDate);
}

// Two checks under way at once are answered each by its own mode.
TEST_F(UpdateCheckTest, ChecksUnderWayAreAnsweredIndependently)
{
    pointAt(g_server->base("newer"));
    UpdateCheck updateCheck;
    QSignalSpy spy(&updateCheck, &UpdateCheck::answered);
    updateCheck.postUpdateCheck(0, Mode::Automatic);
    updateCheck.postUpdateCheck(0, Mode::Manual);
    while (spy.count() < 2)
        ASSERT_TRUE(spy.wait(60000));
    QList<Notice> notices;
    for (const QList<QVariant>& s : spy)
        notices << s.at(0).value<UpdateAnswer>().notice;
    EXPECT_TRUE(notices.contains(Notice::Offer));
    EXPECT_TRUE(notices.contains(Notice::OfferManual));
}

TEST_F(UpdateCheckTest, StartUpCheckAgainstTheCompiledInServerStaysSilent)
{
    UpdateCheck updateCheck;
    EXPECT_EQ(UpdateCheck::endpoint().toString(),
              QLatin1String(maker_servers::kUpdateServer) + QStringLiteral("/pkg/v1/patch/get"));
    const UpdateAnswer answer = check(updateCheck, Mode::Automatic);
    EXPECT_EQ(answer.outcome, Outcome::Failed);
    EXPECT_EQ(answer.notice, Notice::None);
}

TEST_F(UpdateCheckTest, ServerAddressComesFromTheSettingWhenUsable)
{
    const QString fallback = QLatin1String(maker_servers::kUpdateServer) + QStringLiteral("/pkg/v1/patch/get");
    const struct {
        const char* setting;
        QString endpoint;
    } cases[] = {
        {nullptr, fallback},
        {"http://127.0.0.1:8080", QStringLiteral("http://127.0.0.1:8080/pkg/v1/patch/get")},
        {"https://mirror.example.org/orvica/", QStringLiteral("https://mirror.example.org/orvica/pkg/v1/patch/get")},
        {"file:///etc", fallback},
        {"http://", fallback},
        {"http://example.org/?a=b", fallback},
    };
    for (const auto& c : cases) {
        setSetting(maker_servers::kUpdateServerKey, c.setting ? QVariant(QLatin1String(c.setting)) : QVariant());
        EXPECT_EQ(UpdateCheck::endpoint().toString(), c.endpoint) << (c.setting ? c.setting : "(absent)");
    }
}

// --- the request ---------------------------------------------------------------

TEST_F(UpdateCheckTest, RequestCarriesItsFieldsOneByOne)
{
    const struct {
        const char* name;
        int language;
        QVariant debug;    // invalid: the setting is absent
        QVariant version;  // invalid: the setting is absent
        const char* languageField;
        bool debugField;
        const char* versionName;
        int versionCode;
    } cases[] = {
        {"Chinese, no debug setting", 0, QVariant(), QLatin1String(kInstalled), "CN", false, kInstalled, 1220},
        {"English, debug on", 1, true, QLatin1String(kInstalled), "EN", true, kInstalled, 1220},
        {"Japanese, debug off", 2, false, QStringLiteral("1.2.2.0"), "EN", false, "1.2.2.0", 1220},
        {"no version stored", 0, QVariant(), QVariant(), "CN", false, "", 0},
        {"a part that is no number", 1, QVariant(), QStringLiteral("1.x.3"), "EN", false, "1.x.3", 103},
    };
    pointAt(g_server->base("equal"));
    UpdateCheck updateCheck;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting("debug", c.debug);
        setSetting("Version", c.version);
        const int before = g_server->requests("equal").size();
        check(updateCheck, Mode::Manual, c.language);
        const QList<QJsonObject> requests = g_server->requests("equal");
        ASSERT_EQ(requests.size(), before + 1);
        const QJsonObject request = requests.last();
        EXPECT_EQ(request["method"].toString(), QStringLiteral("POST"));
        EXPECT_EQ(request["path"].toString(), QStringLiteral("/equal/pkg/v1/patch/get"));
        EXPECT_EQ(request["content_type"].toString(), QStringLiteral("application/json"));

        const QJsonObject body = request["json"].toObject();
        QStringList keys{"language", "title", "version_code", "version_name"};
        if (c.debugField)
            keys.prepend(QStringLiteral("debug"));
        EXPECT_EQ(body.keys(), keys);
        EXPECT_EQ(body["language"].toString(), QLatin1String(c.languageField));
        EXPECT_EQ(body["title"].toString(), QStringLiteral("OVSTUDIO"));
        EXPECT_TRUE(body["version_code"].isDouble());
        EXPECT_EQ(body["version_code"].toInt(-1), c.versionCode);
        EXPECT_TRUE(body["version_name"].isString());
        EXPECT_EQ(body["version_name"].toString(), QLatin1String(c.versionName));
        if (c.debugField) {
            EXPECT_EQ(body["debug"].toString(), QStringLiteral("yes"));
        }
        // Compact JSON: no blank or line break outside the values.
        const QByteArray compact = QJsonDocument(body).toJson(QJsonDocument::Compact);
        EXPECT_EQ(request["body"].toString(), QString::fromUtf8(compact));
    }
}

// --- versions ------------------------------------------------------------------

TEST(VersionNumbers, FoldIntoTheServersCode)
{
    const struct {
        const char* version;
        int code;
    } cases[] = {
        {"1.2.1.10", 1220},
        {"1.2.2.0", 1220},
        {"1.3.0.0", 1300},
        {"1.2.9.99", 1389},
        {"", 0},
        {"1.x.3", 103},
        {"1..2", 102},
        {"7", 7},
        // Held at the int range instead of overflowing.
        {"9.9.9.9.9.9.9.9.9.9.9.9", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionCode(QLatin1String(c.version)), c.code) << c.version;
}

TEST(VersionNumbers, CompareComponentByComponent)
{
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.2.2.0", "1.2.1.10", 1}, {"1.2.9.99", "1.3.0.0", -1}, {"1.3", "1.3.0", 0},
        {"1.10", "1.9", 1},         {"2", "1.99.99", 1},         {"1.2.1.10", "1.2.1.10", 0},
    };
    for (const auto& c : cases) {
        const auto a = parseVersion(QLatin1String(c.a));
        const auto b = parseVersion(QLatin1String(c.b));
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const int result = compareVersions(*a, *b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    for (const char* notAVersion : {"", "1..2", "1.2.", ".1", "v1.2", "1.2 beta", "1.-2", "99999999999"})
        EXPECT_FALSE(parseVersion(QLatin1String(notAVersion))) << notAVersion;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Settings of the tests stay in a folder of their own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    return RUN_ALL_TESTS();
}
