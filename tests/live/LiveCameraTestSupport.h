#pragma once
// Shared by the tests that drive the live window with the simulated camera
// (the live window's own and the editor's entry into live mode): the camera
// as they plug it, its picture waited for, and the address fields typed as a
// user types them.

#include "app/RenderServiceLive.h"
#include "live/OrvicaLive.h"
#include "platform/SimulatedCamera.h"
#include "tests/app/LiveMedia.h"
#include "views/RenderEngineLive.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace live_test {

// The camera streaming the live clip in real time with the calibration it
// was made with, until it is unplugged.
inline tarsin::platform::sim::CameraConfig streamingCamera()
{
    tarsin::platform::sim::CameraConfig config;
    config.serial = "OV2207A0001";
    config.lensCalibration = live_media::calibrationText();
    config.mediaPath = live_media::cameraClip();
    config.realTime = true;
    config.loops = 0;  // until unplugged
    return config;
}

// The camera plugged in: the window hears of it and shows its picture,
// previews it continuously, names it and takes an address. The wait's limit
// only guards against a hang.
inline std::shared_ptr<tarsin::platform::sim::Camera> plugAndWaitForPicture(OrvicaLive& window,
                                                                            tarsin::platform::sim::CameraConfig config)
{
    const QString serial = QString::fromStdString(config.serial);
    window.renderer()->service()->resetPreviewIcon();
    QSignalSpy pictures(window.renderer(), &RenderEngineLive::previewUpdated);
    auto camera = tarsin::platform::sim::plugCamera(std::move(config));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pictures.isEmpty(); }, 300000)) << "no preview picture";
    EXPECT_EQ(window.workMode(), State::PREVIEW_CONTINUE);
    EXPECT_TRUE(window.form().lineEdit_OutputFile->isEnabled());
    EXPECT_EQ(window.form().rb_Connect->text(), serial);
    return camera;
}

// Typed as a user does: select what is there, type, Return.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace live_test
