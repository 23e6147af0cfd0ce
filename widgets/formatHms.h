#pragma once

#include <QString>

// Seconds as "hh:mm:ss": each field truncated toward zero and written with at
// least two digits; hours are not cut (360000 s gives "100:00:00").
QString formatHms(double seconds);
