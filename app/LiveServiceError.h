#pragma once
// The codes the live services report with serviceError(ServiceName, int,
// QString), named once for the services that raise them and the live window
// that turns them into prompts. The numbers are what the user reads in a
// prompt ("error 2008") and what the log shows, so they stay as they are:
// the reader's start at 1001, the writer's at 2001. The texts beside them
// are the services' own, in English; the prompt is what the user reads.

namespace LiveServiceError {

// Unscoped inside the namespace: a name goes wherever the signals take an int.
enum Code : int {
    // the reader service and its frame readers (ServiceName::SOURCE_READER)
    ReaderNotReady = 1001,      // "ReaderLive not ready."
    NoVideoStream = 1002,       // "Source has no video stream."
    CameraDisconnected = 1003,  // "Orvica is disconnected"
    ReadCancelled = 1004,       // "Orvica is cancelled"
    // the writer service and its encoder thread (ServiceName::WRITER)
    OutputFolderFailed = 2001,          // "Open output dir failed."
    OutputTypeNotHandled = 2002,        // "Output type not handled."
    WriterOpenFailed = 2003,            // "Open video writer failed."
    WriterOutputFailed = 2004,          // "Open video writer output IO failed."
    WriterSetUpCrashed = 2005,          // "Open output writer crashed."
    VideoEncodeFailed = 2006,           // "Encode video fail."
    AudioEncodeFailed = 2007,           // "Encode audio fail."
    StreamBroken = 2008,                // "Live stream was broken."
    HardwareEncoderNeedsReboot = 2009,  // "Open video writer output IO failed by hardware, need reboot."
};

// An encode or the stream failing while the output runs (2006 to 2008): the
// window ends the stream and goes back to the preview.
inline bool breaksRunningOutput(int code)
{
    return code == VideoEncodeFailed || code == AudioEncodeFailed || code == StreamBroken;
}

}  // namespace LiveServiceError
