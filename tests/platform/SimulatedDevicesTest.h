#pragma once
// Base fixture for tests against the simulated camera: only simulated devices
// are listed while a test runs, and whatever it plugged or left registered is
// gone before the next one.

#include <gtest/gtest.h>

#include "platform/SimulatedCamera.h"
#include "platform/VideoCapture.h"

namespace tarsin::platform::sim {

class SimulatedDevicesTest : public testing::Test {
protected:
    void SetUp() override { setExclusive(true); }
    void TearDown() override
    {
        unplugAll();
        resetCaptures();
        setExclusive(false);
    }
};

}  // namespace tarsin::platform::sim
