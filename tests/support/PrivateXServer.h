#pragma once

// An Xvfb of the test process's own, started before the application and
// named in DISPLAY for it and every program it starts.
//
// Window tests running side by side on one X server take the input focus
// from each other: an open menu or file dialog closes when another test's
// window is shown, a click gives no focus to a window X left inactive. On a
// server of its own a test's window is the only one there.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when Xvfb did not start; DISPLAY is then left as it was.
    bool started() const { return m_pid > 0; }

private:
    int m_pid = -1;
};
