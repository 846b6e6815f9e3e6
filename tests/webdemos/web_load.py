"""HTTP clients for the web server images in the simulator, on 127.0.0.1
only: plain fetches, a load of parallel clients, and the slow clients that
try to hold the one server task (silent ones, and one that trickles its
header). Every loop is bounded by a count or a time and stops by itself."""
import socket
import struct
import threading
import time


def exchange(port, request, timeout=10.0):
    """Sends request on a connection of its own: the whole reply (b"" when
    the connection was refused, reset or closed without a reply)."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return b""
    data = b""
    try:
        s.sendall(request)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    finally:
        s.close()
    return data


def fetch(port, path, timeout=10.0):
    """One GET on its own connection, as exchange."""
    return exchange(port, ("GET %s HTTP/1.0\r\n\r\n" % path).encode(), timeout)


def load(port, path, served_whole, clients, seconds):
    """clients parallel clients, each fetching path again and again for
    seconds. Returns (pages served whole, attempts, pages per second, share
    served); served_whole(reply) tells whether a page was served whole. Only
    what ends within the time counts: a try still waiting then is neither a
    page nor an attempt."""
    served = [0] * clients
    tries = [0] * clients
    end = time.monotonic() + seconds

    def client(i):
        while time.monotonic() < end:
            whole = served_whole(fetch(port, path, timeout=5.0))
            if time.monotonic() <= end:
                tries[i] += 1
                served[i] += whole

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    pages, attempts = sum(served), sum(tries)
    return pages, attempts, pages / seconds, pages / attempts if attempts else 0.0


def drop_until_closed(s, running):
    """Reads and drops what comes on s (which has a time-out) until its peer
    closes or running() turns false."""
    while running():
        try:
            if not s.recv(4096):
                return
        except socket.timeout:
            continue


class SlowClients:
    """idle connections that send nothing and trickler connections that send
    a request line and then one byte every gap seconds; each is opened again
    as soon as the server drops it, until stop() or seconds have passed."""

    def __init__(self, port, idle, tricklers, gap, seconds):
        self.port, self.gap = port, gap
        self.end = time.monotonic() + seconds
        self.stopped = threading.Event()
        self.opened = 0
        self.threads = [threading.Thread(target=self._idle) for _ in range(idle)] + \
                       [threading.Thread(target=self._trickle) for _ in range(tricklers)]
        for t in self.threads:
            t.daemon = True
            t.start()

    def _running(self):
        return not self.stopped.is_set() and time.monotonic() < self.end

    def _connect(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=1.0)
        except OSError:
            time.sleep(0.01)
            return None
        self.opened += 1
        return s

    def _idle(self):
        while self._running():
            s = self._connect()
            if s is None:
                continue
            s.settimeout(0.05)
            try:
                drop_until_closed(s, self._running)
            except OSError:
                pass
            s.close()

    def _trickle(self):
        while self._running():
            s = self._connect()
            if s is None:
                continue
            s.settimeout(self.gap)
            try:
                s.sendall(b"GET / HTTP/1.1\r\n")
                while self._running():
                    s.sendall(b"X")
                    try:
                        if not s.recv(4096):
                            break
                    except socket.timeout:
                        pass
            except OSError:
                pass
            s.close()

    def stop(self):
        self.stopped.set()
        for t in self.threads:
            t.join(5)


def post_head(path, length):
    return ("POST %s HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: %d\r\n\r\n" % (path, length)).encode()


def reset(s):
    """Closes s with a reset instead of an orderly end."""
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    s.close()


class Clients:
    """Threads that run one client function again and again until stop() or
    seconds have passed; each function takes the port and the time to stop
    at and returns nothing. Every loop is bounded by that time."""

    def __init__(self, port, functions, seconds):
        self.port = port
        self.end = time.monotonic() + seconds
        self.stopped = threading.Event()
        self.threads = [threading.Thread(target=self._loop, args=(f,)) for f in functions]
        for t in self.threads:
            t.daemon = True
            t.start()

    def running(self):
        return not self.stopped.is_set() and time.monotonic() < self.end

    def _loop(self, f):
        while self.running():
            try:
                f(self)
            except OSError:
                time.sleep(0.01)

    def stop(self):
        self.stopped.set()
        for t in self.threads:
            t.join(15)

    def stop_after(self):
        """Lets them run their time, then stops them."""
        time.sleep(max(0.0, self.end - time.monotonic()))
        self.stop()
