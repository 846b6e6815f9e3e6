"""The simulator's control channel as the test drivers use it: a UNIX socket
that takes one request line and answers one line, "ok ..." or "err ..."
(see docs/simulator.md)."""
import socket
import time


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
