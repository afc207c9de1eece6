// A printer's raw port on this machine (the loopback address, a port the system picks) for
// tests of what tev-print sends: it takes one connection and keeps what it receives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

class CRawPortListener
{
public:
    CRawPortListener()
    {
        m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_Socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_Socket, 1) != 0 ||
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] {
            const int connection = accept(m_Socket, nullptr, nullptr);
            if (connection < 0)
                return;
            char buffer[65536];
            ssize_t got = 0;
            while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0)
                m_Received.append(buffer, static_cast<size_t>(got));
            m_EndedCleanly = got == 0;
            close(connection);
        });
    }
    ~CRawPortListener()
    {
        shutdown(m_Socket, SHUT_RDWR);
        if (m_Thread.joinable())
            m_Thread.join();
        close(m_Socket);
    }
    int Port() const { return m_Port; }
    // Waits for the connection to end.
    void Wait()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    const std::string& Received() const { return m_Received; }
    bool EndedCleanly() const { return m_EndedCleanly; }

private:
    int m_Socket = -1;
    int m_Port = 0;
    std::thread m_Thread;
    std::string m_Received;
    bool m_EndedCleanly = false;
};
