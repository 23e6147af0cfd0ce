#pragma once
// The camera's extension-unit controls: selectors and the byte counts the
// program reads or writes (the unit itself may declare longer controls). Both
// sides of the protocol use it: XuTool issues the controls, the simulated
// camera answers them.

#include <cstdint>

struct XuControl {
    enum Selector : uint8_t {
        STATUS = 8,               // read 1: camera status
        CLOCK = 12,               // read 32: the camera's clock as zero-padded text
        SET_CLOCK = 13,           // write 10: a clock record, sent twice (date, then time)
        PARAMS3 = 14,             // read 32: three decimal fields, each ended by '$'
        SET_PARAMS3 = 15,         // write 32
        PARAMS4 = 17,             // read 32: four decimal fields, each ended by '$'
        SET_PARAMS4 = 18,         // write 32
        LENS_CALIBRATION = 19,    // read 1024: lens calibration text; write 1: length of a text for TEXT
        CALIBRATION_LENGTH = 20,  // read 1: length n of the calibration data
        CALIBRATION_DATA = 21,    // read n: calibration data; write 1: 1 after the camera's information was read
        SERIAL = 22,              // read 12: serial number; write n: the text announced through 19
        TEXT = 22,
        MODE = 23,         // read 1: PoseMode; write 5: value and four zeros
        SWITCH_MODE = 24,  // write 1 (or 5, padded): the PoseMode to switch to
        POSITION = 25,     // read 1: position in a multi-camera rig, from 1
        COMMAND = 0x80,    // write 4 + payload to s | COMMAND; read the 1-byte reply from s
    };
    static constexpr int serialLength = 12;
    static constexpr int lensCalibrationLength = 1024;
    static constexpr int clockTextLength = 32;
    static constexpr int clockRecordLength = 10;
    static constexpr int paddedLength = 5;
    static constexpr int maxTextLength = 255;        // announced in one byte
    static constexpr int maxCommandPayload = 65531;  // the packet length must fit 16 bits
};
