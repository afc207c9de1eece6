// The user's terminal in tests, played by a pseudo-terminal whose other end the test reads and
// types on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

class CTestTerminal
{
public:
    CTestTerminal(uid_t owner, gid_t group)
    {
        char name[256];
        if (openpty(&m_Master, &m_Terminal, name, nullptr, nullptr) == 0)
        {
            m_Path = name;
            fchown(m_Terminal, owner, group);
        }
    }
    ~CTestTerminal()
    {
        close(m_Master);
        close(m_Terminal);
    }

    const std::string& Path() const { return m_Path; }
    // Everything the terminal showed so far.
    const std::string& Shown() const { return m_Shown; }

    // Reads what the terminal shows until `text` appears; false after 20 seconds without it.
    bool WaitFor(std::string_view text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_Shown.find(text, m_Consumed) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd ready{m_Master, POLLIN, 0};
            if (poll(&ready, 1, 100) == 1)
            {
                char buffer[512];
                const ssize_t n = read(m_Master, buffer, sizeof buffer);
                if (n > 0)
                    m_Shown.append(buffer, static_cast<size_t>(n));
            }
        }
        m_Consumed = m_Shown.find(text, m_Consumed) + text.size();
        return true;
    }

    void Type(std::string_view keys) { ASSERT_EQ(write(m_Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    bool Echoes() const
    {
        termios settings{};
        return tcgetattr(m_Terminal, &settings) == 0 && (settings.c_lflag & ECHO);
    }

private:
    int m_Master = -1;
    int m_Terminal = -1;
    std::string m_Path;
    std::string m_Shown;
    size_t m_Consumed = 0;
};
