"""A TLS server of the tests' own on port 443 of a loopback address, with the build tree's
server certificate (the one the emulator serves, signed by <build>/certs/ca.pem):

    class Peer(TlsListener):
        def serve(self, connection):
            ... the handshake with self.context, or a failed one, as the test wants ...

    with Peer("127.0.0.225", build_dir) as peer:
        ... cvupgrade against 127.0.0.225 ...

serve(connection) is called on the listener's thread with each accepted TCP connection, not
yet wrapped; self.context (an ssl.SSLContext) may be narrowed before the first client."""
import os
import socket
import ssl
import threading


class TlsListener:
    def __init__(self, address, build_dir):
        certs = os.path.join(build_dir, "certs")
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(certs, "server.pem"), os.path.join(certs, "server-key.pem"))
        self._listener = socket.create_server((address, 443))
        self._listener.settimeout(0.2)
        self._stopping = False
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stopping = True
        self._thread.join()
        self._listener.close()
        return False

    def _accept(self):
        while not self._stopping:
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self.serve(connection)

    def serve(self, connection):
        raise NotImplementedError("a TlsListener serves through its subclass's serve()")
