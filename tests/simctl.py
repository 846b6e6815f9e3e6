"""The simulator's control channel as the test drivers use it: a UNIX socket
that takes one request line and answers one line, "ok ..." or "err ..."
(see docs/simulator.md); and the host port an image forwards to its pages."""
import random
import socket
import time

# Below Linux's ephemeral range (32768 up): a port handed out for a client's
# connect() between the choice and the image's own listen would end the
# image ("is it in use?"), and the tests make thousands of connections.
FORWARD_PORTS = range(20000, 32768)


def free_port():
    """A port on 127.0.0.1 that nothing listens on, for an image's forward."""
    for _ in range(100):
        port = random.choice(FORWARD_PORTS)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port in %d-%d" % (FORWARD_PORTS[0], FORWARD_PORTS[-1]))


class Failure(Exception):
    """A scenario that did not go as expected."""


class Control:
    def __init__(self, path, alive=lambda: True):
        self.path = path
        self.alive = alive  # false once the image is gone: stop waiting for its socket
        self.conn = None

    def ask(self, line, connect_seconds=10):
        """The answer's payload after "ok"; Failure on "err" or no channel."""
        if self.conn is None:
            deadline = time.time() + connect_seconds
            while True:
                s = socket.socket(socket.AF_UNIX)
                try:
                    s.connect(self.path)
                    break
                except OSError:
                    s.close()
                    if time.time() > deadline or not self.alive():
                        raise Failure("no control channel")
                    time.sleep(0.02)
            self.conn = s.makefile("rw")
        self.conn.write(line + "\n")
        self.conn.flush()
        reply = self.conn.readline().strip()
        if not reply.startswith("ok"):
            raise Failure("control %r: %s" % (line, reply))
        return reply[3:]
