"""TLS as our peers speak it on a connection taken with the extension, for
the scripted peers: TLS 1.3 only, an identity of the script's own (a
self-signed Ed25519 certificate made once with the openssl tool) shown when
asked, and the real program's certificate taken as it is (the program
trusts keys, not certificates). A stream resumes the control session."""

import functools
import os
import ssl
import subprocess
import tempfile


@functools.lru_cache(maxsize=None)
def identity_files():
    """The certificate and key files of the scripts' identity."""
    folder = tempfile.mkdtemp(prefix="zenkit-tls-")
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=zenkit", "-days", "2"], check=True, capture_output=True)
    return cert, key


def context(server):
    """A context for the server's side (server=True) or the client's."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER if server else ssl.PROTOCOL_TLS_CLIENT)
    ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_3
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.load_cert_chain(*identity_files())
    return ctx


def client(sock, ctx, session=None):
    """The client's side of a handshake on a connected socket."""
    return ctx.wrap_socket(sock, server_side=False, session=session)


def server(sock, ctx):
    """The server's side of a handshake on an accepted socket."""
    return ctx.wrap_socket(sock, server_side=True)
