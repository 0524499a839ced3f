// The least of an X session manager (XSMP over ICE), for tests of a program's end of session: it
// listens, prints "SESSION_MANAGER=<address>" once it does, takes every client that registers
// ("registered" on stdout), and on the line "shutdown" on stdin asks each client to save itself
// for a shutdown without interaction; a client that says it is done is told to die
// ("save-yourself-done", then "die"). A client gone prints "closed". Ends at the end of stdin.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Clients that have registered, not those that have merely connected. registerClient adds to it,
// closeConnection removes from it, and the "shutdown" line walks it.
std::vector<SmsConn> g_clients;
// Filled by closeConnection. main empties it before it processes a connection and afterwards only
// asks whether it is empty, because the pointers in it must not be used once IceCloseConnection
// has had them.
std::vector<IceConn> g_closed; // closed while their messages were processed
int g_nextClientId = 1;

// Flushes each line, because stdout into a pipe is buffered in blocks and a waiting test would not
// see the line in time.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Only clients on this machine's own sockets.
Bool isLocal(char *hostName)
{
    return hostName && (std::strncmp(hostName, "local/", 6) == 0 || std::strncmp(hostName, "unix/", 5) == 0);
}

// Takes every client as a new one, whatever earlier id it names: the ids run "1fake1", "1fake2"
// and so on. Returning 1 tells SMlib that the registration was accepted.
Status registerClient(SmsConn connection, SmPointer, char *previousId)
{
    // The callback owns this string; it is null for a client that names no earlier session, which
    // free accepts.
    std::free(previousId);
    std::string id = "1fake" + std::to_string(g_nextClientId++);
    SmsRegisterClientReply(connection, id.data());
    g_clients.push_back(connection);
    say("registered");
    return 1;
}

// Nothing to do in these three, but newClient names them in its mask, so SMlib needs a function to
// call for each.
void interactRequest(SmsConn, SmPointer, int) {}
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// A client that asks for the second phase waits for this message before it finishes saving. It is
// sent at once, without waiting for other clients to end their first phase.
void saveYourselfPhase2Request(SmsConn connection, SmPointer)
{
    SmsSaveYourselfPhase2(connection);
}

// Ignores the client's success flag and does not wait for the others: each client is told to die
// as soon as it reports. Its own disconnect then leads to closeConnection.
void saveYourselfDone(SmsConn connection, SmPointer, Bool)
{
    say("save-yourself-done");
    SmsDie(connection);
    say("die");
}

void closeConnection(SmsConn connection, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    // A client that never registered is simply not found here. The loop must stop after the erase,
    // which invalidates the iterator.
    for (auto it = g_clients.begin(); it != g_clients.end(); ++it) {
        if (*it == connection) {
            g_clients.erase(it);
            break;
        }
    }
    // Fetched first, because SmsCleanUp frees the SmsConn it is read from.
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    // Without negotiation IceCloseConnection does not ask the other side whether it agrees to
    // close.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    g_closed.push_back(ice);
    say("closed");
}

// Keeps none of the properties, which is why getProperties answers with a count of zero. The
// callback owns both the array and each property in it, so both are freed.
void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn connection, SmPointer)
{
    SmsReturnProperties(connection, 0, nullptr);
}

// SMlib calls this for each new client. The mask tells it which callbacks are filled in, so the
// mask and the assignments below must change together.
Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

} // namespace

int main()
{
    char error[256] = {};
    if (!SmsInitialize(const_cast<char *>("talvenor-tests"), const_cast<char *>("1.0"), newClient, nullptr,
                       isLocal, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int listenCount = 0;
    IceListenObj *listening = nullptr;
    if (!IceListenForConnections(&listenCount, &listening, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // The local sockets only: a client elsewhere is never heard.
    std::vector<IceListenObj> local;
    // The chosen listeners are only borrowed by the second list; the whole array stays owned by
    // "listening" and is freed in one call at the end.
    for (int i = 0; i < listenCount; ++i) {
        char *name = IceGetListenConnectionString(listening[i]);
        if (std::strncmp(name, "local/", 6) == 0 || std::strncmp(name, "unix/", 5) == 0) {
            // ICE authenticates the connection apart from the XSMP protocol set-up, which got the
            // same check through SmsInitialize. With it a local client needs no authentication
            // data.
            IceSetHostBasedAuthProc(listening[i], isLocal);
            local.push_back(listening[i]);
        }
        std::free(name);
    }
    char *address = IceComposeNetworkIdList(int(local.size()), local.data());
    std::printf("SESSION_MANAGER=%s\n", address);
    std::fflush(stdout);
    std::free(address);

    std::vector<IceConn> connections;
    std::string input;
    for (;;) {
        std::vector<pollfd> fds;
        // The order matters for the index arithmetic below: stdin at 0, then the listeners, then
        // the connections.
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (IceListenObj listener : local)
            fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        for (IceConn connection : connections)
            fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                IceFreeListenObjs(listenCount, listening);
                return 0;
            }
            input.append(buffer, std::size_t(count));
            // Handles complete lines only, so "shut" followed by "down\n" in a later read still
            // works. The erase sits in the loop's step so that an unknown line, skipped by
            // continue, is removed too.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                if (input.compare(0, end, "shutdown") != 0)
                    continue;
                for (SmsConn client : g_clients)
                    SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
            }
        }
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            if (IceConn connection = IceAcceptConnection(local[i], &status))
                connections.push_back(connection);
        }
        std::vector<IceConn> alive;
        const std::size_t first = 1 + local.size();
        // Connections accepted just above have no entry in fds yet. With one listener and two
        // polled connections, fds has 4 entries, first is 2 and polled is 2; a third connection at
        // index 2 is kept without reading past the end.
        const std::size_t polled = std::min(connections.size(), fds.size() - first);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            IceConn connection = connections[i];
            if (i < polled && (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR))) {
                g_closed.clear();
                const IceProcessMessagesStatus status = IceProcessMessages(connection, nullptr, nullptr);
                // closeConnection has already closed this connection, so it must be neither
                // touched again nor kept for the next poll.
                if (!g_closed.empty() || status == IceProcessMessagesConnectionClosed)
                    continue;
                if (status == IceProcessMessagesIOError) {
                    IceSetShutdownNegotiation(connection, False);
                    IceCloseConnection(connection);
                    say("closed");
                    continue;
                }
            }
            alive.push_back(connection);
        }
        connections = std::move(alive);
    }
}
