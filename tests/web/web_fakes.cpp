// The in-memory page store, the scripted connection and the hooks.
#include "web_fakes.h"

#include "PageStore.h"

#include <string.h>

namespace {

// Read cursor over one stored file: data points at a content string held in MemStore::files, and
// pos is the offset of the next byte to hand out. std::map keeps that string in place as long as
// its entry is not erased.
struct Open {
    const std::string* data;
    size_t pos;
};

// Lower-case copy for caseless name matching; only the ASCII letters A to Z change, so "Index.HTM"
// folds to "index.htm" and every other byte stays as it is.
std::string folded(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

} // namespace

// A cursor plus the stored name of the file that matched. PageFileName returns this name, which
// can differ from the name asked for when an alias or a caseless match chose the file.
struct PageFile {
    Open f;
    std::string name;  // the file's own
};

wt::MemStore& wt::store() {
    static MemStore s;
    return s;
}

wt::Hooks& wt::hooks() {
    static Hooks h;
    return h;
}

// The hooks are cleared before WebServerInit runs because it calls CGIinit, POSTinit and SSIinit,
// which would otherwise run whatever the previous test installed.
void wt::resetEngine() {
    hooks() = Hooks{};
    store() = MemStore{};
    WebServerInit();
}

extern "C" PageFile* PageOpen(const char* name) {
    wt::MemStore& s = wt::store();
    // With the default maxOpen of 10, the eleventh open without a close gets nullptr.
    if (!PageNameSafe(name) || s.open >= s.maxOpen) return nullptr;
    std::string wanted = name;
    // The loop does not stop at a match, so when several aliases match, the last one in key order
    // wins.
    for (const auto& [alias, own] : s.aliases) {
        if (alias == name || (s.caseless && folded(alias) == folded(name))) wanted = own;
    }
    const std::string* data = nullptr;
    std::string own;
    for (const auto& [n, content] : s.files) {
        // With caseless on, "A.htm" and "a.htm" both match "a.htm"; "a.htm" sorts later and wins.
        if (n == wanted || (s.caseless && folded(n) == folded(wanted))) {
            data = &content;
            own = n;
        }
    }
    if (data == nullptr) return nullptr;
    ++s.open;
    // The name is recorded as it was asked for, before alias resolution.
    s.opened.push_back(name);
    return new PageFile{Open{data, 0}, own};
}

extern "C" int PageRead(PageFile* file, char* buf, int count) {
    // Copies at most count bytes from the cursor. With 10 bytes stored, pos 8 and count 4, this
    // returns 2, and every later call returns 0.
    size_t left = file->f.data->size() - file->f.pos;
    size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
    memcpy(buf, file->f.data->data() + file->f.pos, n);
    file->f.pos += n;
    return static_cast<int>(n);
}

extern "C" void PageClose(PageFile* file) {
    // The count drops before the delete; fakeClose reads this count to show whether every page was
    // given back.
    --wt::store().open;
    delete file;
}

extern "C" const char* PageFileName(PageFile* file, const char*) { return file->name.c_str(); }

extern "C" int PageNamesCaseless(void) { return wt::store().caseless ? 1 : 0; }

extern "C" void CGIinit(void) {
    if (wt::hooks().cgiInit) wt::hooks().cgiInit();
}
extern "C" void POSTinit(void) {
    if (wt::hooks().postInit) wt::hooks().postInit();
}
extern "C" void SSIinit(void) {
    if (wt::hooks().ssiInit) wt::hooks().ssiInit();
}
// Without a hook nothing is written and out comes back unchanged, so the caller's end pointer
// equals its start.
extern "C" char* WebPageRTOS(char* out, int room) {
    if (wt::hooks().webPageRtos) return wt::hooks().webPageRtos(out, room);
    return out;
}

namespace {

// Only the most recent time-out counts, and 0 if none was set. Empty segments are skipped. At the
// end, a negative endResult costs a full time-out of simulated time, while 0, a closed peer,
// returns at once.
int fakeRead(void* ctx, char* buf, int count) {
    auto* c = static_cast<wt::FakeConn*>(ctx);
    const unsigned timeout = c->timeouts.empty() ? 0u : static_cast<unsigned>(c->timeouts.back());
    while (c->next < c->segments.size() && c->segments[c->next].empty()) ++c->next;
    if (c->next == c->segments.size()) {
        ++c->readsAfterEnd;
        if (c->endResult < 0) c->nowMs += timeout;
        return c->endResult;
    }
    // A segment with no arrivals entry counts as already there.
    const unsigned at = c->next < c->arrivals.size() ? c->arrivals[c->next] : 0u;
    if (at > c->nowMs) {
        // Arrival 500, now 0, time-out 200: the read returns WEB_READ_NONE at 200, then again at
        // 400, and the third read jumps to 500 and delivers.
        if (timeout != 0 && at - c->nowMs > timeout) {
            c->nowMs += timeout;
            return WEB_READ_NONE;
        }
        c->nowMs = at;
    }
    std::string& seg = c->segments[c->next];
    // A short read takes the front of the segment and erases it, so the rest waits for the next
    // read.
    size_t n = seg.size() < static_cast<size_t>(count) ? seg.size() : static_cast<size_t>(count);
    memcpy(buf, seg.data(), n);
    seg.erase(0, n);
    return static_cast<int>(n);
}

int fakeWrite(void* ctx, const char* buf, int count) {
    auto* c = static_cast<wt::FakeConn*>(ctx);
    ++c->writes;
    // All or nothing: with failAfter 100 and 90 written, 20 bytes fail and append nothing, while
    // 10 succeed because 100 is not more than 100. Failed writes also count in writes.
    if (c->written.size() + static_cast<size_t>(count) > c->failAfter) {
        ++c->failedWrites;
        return 0;
    }
    c->written.append(buf, static_cast<size_t>(count));
    return 1;
}

void fakeClose(void* ctx) {
    auto* c = static_cast<wt::FakeConn*>(ctx);
    c->closed = true;
    // A snapshot at close, so a test can tell writes and open files that came after the close;
    // filesOpenAtClose stays -1 if no close came.
    c->writtenAtClose = c->written.size();
    c->filesOpenAtClose = wt::store().open;
}

void fakeTimeout(void* ctx, int ms) { static_cast<wt::FakeConn*>(ctx)->timeouts.push_back(ms); }

unsigned fakeNow(void* ctx) { return static_cast<wt::FakeConn*>(ctx)->nowMs; }

} // namespace

// This object is the context of every callback, so all of them act on this FakeConn.
WebConn wt::FakeConn::conn() { return WebConn{this, fakeRead, fakeWrite, fakeClose, fakeTimeout, fakeNow}; }

std::string wt::FakeConn::serve() {
    WebConn c = conn();
    WebserverServe(&c);
    return written;
}
