// The network of the server's host tests: lwIP running on the kernel with one
// interface whose output comes straight back as its input, at 192.168.1.10/24,
// and a client that talks to the server through it.
#ifndef LOOP_NET_H
#define LOOP_NET_H

#include <string>

struct netconn;

namespace ln {

// Starts lwIP's thread and brings the interface up; returns once it is up.
void start();

// A client connection to 192.168.1.10:80, or null.
struct netconn* connect();
// Writes the request whole.
void send(struct netconn* c, const std::string& data);
// Everything the server sends until it closes (or timeoutMs passes without
// data); the connection is then closed and deleted.
std::string receiveAll(struct netconn* c, int timeoutMs = 10000);

// One request and its whole reply.
std::string exchange(const std::string& request);

} // namespace ln

#endif
