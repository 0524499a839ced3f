#pragma once

#include <QProcess>

namespace talvenor::testing {

// Inside scripts/with-desktop: ends the desktop's sound server (`pactl exit`) and, on `restart`,
// runs the same server again on the same socket, microphone FIFO and configuration. The new
// server is ended when this object goes. Call `stop` and `restart` from the test body; each
// returns false (the test should fail) when the server did not go or come back in time.
class SoundServerRestart {
public:
    SoundServerRestart() = default;
    ~SoundServerRestart();
    SoundServerRestart(const SoundServerRestart &) = delete;
    SoundServerRestart &operator=(const SoundServerRestart &) = delete;

    bool stop();
    // Starts the server and waits until it answers.
    bool restart();

private:
    QProcess m_server;
};

} // namespace talvenor::testing
