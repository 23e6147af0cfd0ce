// The entry into live mode from the home page: the Live button shows the
// live page with the live window in it, made on the first entry and kept;
// a later entry probes the camera again through the same window.

#include "tests/editor/EditorTestSupport.h"

#include "live/OrvicaLive.h"
#include "platform/SimulatedCamera.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using editor_test::Window;

TEST(EditorLiveEntry, TheLiveButtonOpensLiveModeOnce) {
  tarsin::platform::sim::setExclusive(true);
  Window w(QStringLiteral("en"));
  EXPECT_EQ(w->liveWindow(), nullptr);
  QTest::mouseClick(w.ui().pushButton_Live, Qt::LeftButton);
  OrvicaLive *live = w->liveWindow();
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
