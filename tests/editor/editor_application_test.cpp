// The editor's application object: an exception thrown where Qt delivers an
// event (a slot, a timer, a dialog's own loop) ends every event loop with -1
// and is logged, and the run log then holds what was logged before it.

#include "editor/EditorApplication.h"
#include "qtbreakpad/feedback_utils.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(EditorApplicationTest, AnExceptionInTheEventLoopEndsItWithMinusOne)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    initFeedbackLogPath(QDir(logs.path()));
    int argc = 1;
    char name[] = "editor_application_test";
    char* argv[] = {name, nullptr};
    EditorApplication app(argc, argv);

    struct Case {
        const char* name;
        bool insideDialog;
        bool standardException;
    };
    for (const Case& c : {Case{"from a slot", false, true}, Case{"from a dialog's loop", true, true},
                          Case{"not a std::exception", false, false}}) {
        SCOPED_TRACE(c.name);
        bool afterDialog = false;
        const auto fail = [&c] {
            LOG(INFO) << "about to fail " << c.name;
            if (c.standardException)
                throw std::runtime_error(c.name);
            throw 42;
        };
        QTimer::singleShot(0, [&] {
            if (!c.insideDialog) {
                fail();
                return;
            }
            QDialog dialog;
            QTimer::singleShot(0, &dialog, fail);
            dialog.exec();
            afterDialog = true;  // the dialog's loop ended too
        });
        EXPECT_EQ(app.exec(), -1);
        EXPECT_TRUE(app.failed());
        EXPECT_EQ(afterDialog, c.insideDialog);
    }
    // As the program does before it returns -1.
    google::FlushLogFiles(google::GLOG_INFO);
    QFile log(feedbackLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("about to fail from a slot"));
    EXPECT_TRUE(text.contains("exception in the event loop: from a dialog's loop"));
    EXPECT_TRUE(text.contains("exception in the event loop: unknown exception"));
}

TEST(EditorApplicationTest, TheLogFolderIsMadeUnderTheUsersData)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    const QDir dir = createLogDir();
    EXPECT_EQ(dir.absolutePath(), home.path() + QStringLiteral("/Tarsin/OrvicaStudio/log"));
    EXPECT_TRUE(dir.exists());
    // Again: the folder is there, nothing fails.
    EXPECT_TRUE(createLogDir().exists());
}

}  // namespace
