#pragma once

// An Xvfb of this process's own, named in DISPLAY for it and every program
// it starts, ended with the process (also when it crashes or is killed).
//
// OpenGL here needs an X server. orvica_export starts one when the machine
// has no display; each window test starts one, because window tests side by
// side on one server take the input focus from each other (an open menu or
// file dialog closes when another test's window is shown).
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when Xvfb did not start; DISPLAY is then left as it was.
    bool started() const { return m_pid > 0; }

    // Whether DISPLAY names an X server that accepts this process as a client
    // (false when it is unset, or its server is gone or refuses us).
    static bool displayAnswers();

private:
    int m_pid = -1;
};
