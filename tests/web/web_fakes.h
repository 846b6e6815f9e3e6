// Stand-ins for what the web engine and the request processing reach: a page
// store in memory, a scripted connection, and the board's application hooks.
#ifndef WEB_FAKES_H
#define WEB_FAKES_H

#include "CGI_SSI.h"
#include "WebServer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace wt {

// The in-memory page store: file name -> content. Counts what is open so a
// test can see every file given back.
struct MemStore {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> aliases;  // another name -> the file's own, as FAT's 8.3 names
    bool caseless = false;
    int open = 0;       // files open now
    int maxOpen = 10;   // open-file entries
    std::vector<std::string> opened;  // every name that opened, in order
};
MemStore& store();

// The board's hooks as WebServerInit calls them; each test sets what it needs.
struct Hooks {
    std::function<void()> cgiInit, postInit, ssiInit;
    std::function<char*(char*, int)> webPageRtos;
};
Hooks& hooks();
// Empties the hooks and the store and runs WebServerInit.
void resetEngine();

// A connection that delivers the given segments one read at a time (a read
// smaller than a segment takes its first part), then reports the end: 0 for
// a closed peer, WEB_READ_NONE for a time-out, -1 for an error. Writes are
// collected; the write that would pass failAfter bytes fails.
//
// Time is simulated: segment i arrives at arrivals[i] ms (0 where not
// given), a read waits for the next segment as long as its time-out lets it
// and then times out, and a time-out or an error at the end is waited for
// in full. A time-out
// of 0 would be no limit: the read then waits for whatever comes.
struct FakeConn {
    std::vector<std::string> segments;
    std::vector<unsigned> arrivals;
    int endResult = 0;
    unsigned nowMs = 0;
    size_t failAfter = static_cast<size_t>(-1);
    std::string written;
    int writes = 0;
    int failedWrites = 0;
    int readsAfterEnd = 0;
    bool closed = false;
    size_t writtenAtClose = 0;
    int filesOpenAtClose = -1;
    std::vector<int> timeouts;  // every time-out set, in order
    size_t next = 0;

    WebConn conn();
    std::string serve();  // WebserverServe over this connection; returns what was written
};

} // namespace wt

#endif
