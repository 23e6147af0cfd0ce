// The entry into live mode from the home page: the Live button shows the
// live page with the live window in it, made on the first entry and kept;
// a later entry probes the camera again through the same window. Going home
// while the camera streams is refused with a prompt; once stopped, going
// home lets the camera go.

#include "tests/editor/EditorTestSupport.h"

#include "app/SourceReaderLive.h"
#include "live/OrvicaLive.h"
#include "platform/SimulatedCamera.h"
#include "tests/live/LiveCameraTestSupport.h"
#include "tests/media/LocalRtmpServer.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "views/RenderEngineLive.h"
#include "widgets/PromptWindow.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using editor_test::Window;
namespace sim = tarsin::platform::sim;

TEST(EditorLiveEntry, TheLiveButtonOpensLiveModeOnce)
{
    tarsin::platform::sim::setExclusive(true);
    Window w(QStringLiteral("en"));
    EXPECT_EQ(w->liveWindow(), nullptr);
    QTest::mouseClick(w.ui().pushButton_Live, Qt::LeftButton);
    OrvicaLive* live = w->liveWindow();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 2);
    EXPECT_EQ(w.ui().stackedWidget->currentWidget(), w.ui().page_live);
    EXPECT_TRUE(w.ui().page_live->isAncestorOf(live));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(live));
    editor_test::screenshot(QStringLiteral("live_mode_entered"));

    QTest::mouseClick(w.ui().toolButton_returntohomepage, Qt::LeftButton);
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 0);
    QTest::mouseClick(w.ui().pushButton_Live, Qt::LeftButton);
    EXPECT_EQ(w->liveWindow(), live);
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 2);
    tarsin::platform::sim::setExclusive(false);
}

namespace {

class EditorLiveHome : public sim::SimulatedDevicesTest {};

}  // namespace

// Streaming to a local server, the home button shows "stop first" and the
// window stays on the live page with the stream going on. After Stop Live,
// home leaves live mode and the camera's source is closed; Live again shows
// the camera's picture again.
TEST_F(EditorLiveHome, HomeWhileStreamingAsksToStopFirst)
{
    if (!writer_test::LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    const std::string folder = editor_test::scratch("rtmp");
    writer_test::LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const std::string key = "homeWhileLive";

    Window w(QStringLiteral("en"));
    QTest::mouseClick(w.ui().pushButton_Live, Qt::LeftButton);
    OrvicaLive* live = w->liveWindow();
    ASSERT_NE(live, nullptr);
    live->reader()->setRigWaitFunction([](int) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live));

    const auto camera = live_test::plugAndWaitForPicture(*live, live_test::streamingCamera());
    ASSERT_FALSE(HasFailure()) << "no live preview";

    // A small picture keeps the software encoder up with the camera.
    live->form().comboBoxResolution->setCurrentText(QStringLiteral("1920x960"));
    live_test::typeInto(live->form().lineEdit_OutputFile, QString::fromStdString(server.url(key)));
    live_test::typeInto(live->form().lineEdit_Key, QString());
    QTest::mouseClick(live->form().toolButton_livedefault, Qt::LeftButton);
    ASSERT_TRUE(editor_test::waitFor([&] { return live->uiState() == 2; })) << "not streaming";

    w.modals.seen.clear();
    QTest::mouseClick(w.ui().toolButton_returntohomepage, Qt::LeftButton);
    ASSERT_EQ(w.modals.seen.size(), 1u) << "no prompt";
    EXPECT_EQ(w.modals.seen[0].message, QStringLiteral("Please stop live streaming before back to home page!"));
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 2);
    EXPECT_EQ(live->uiState(), 2) << "the stream was touched";
    EXPECT_TRUE(live->liveSourceActive());

    QTest::mouseClick(live->form().toolButton_livestop, Qt::LeftButton);
    ASSERT_TRUE(editor_test::waitFor([&] { return live->uiState() == 0; }));
    w.modals.seen.clear();
    QTest::mouseClick(w.ui().toolButton_returntohomepage, Qt::LeftButton);
    EXPECT_TRUE(w.modals.seen.empty());
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 0);
    // Home lets the camera go: its preview ends.
    EXPECT_TRUE(editor_test::waitFor([&] { return !live->liveSourceActive(); }));
    server.stop();
    EXPECT_TRUE(std::filesystem::exists(server.recording(key)));

    // Live again: the camera, let go, shows its picture again.
    QSignalSpy pictures(live->renderer(), &RenderEngineLive::previewUpdated);
    QTest::mouseClick(w.ui().pushButton_Live, Qt::LeftButton);
    EXPECT_EQ(w.ui().Page_MainView->currentIndex(), 2);
    EXPECT_TRUE(editor_test::waitFor([&] {
        return !pictures.isEmpty() && live->workMode() == State::PREVIEW_CONTINUE;
    })) << "no live preview after coming back";
}
