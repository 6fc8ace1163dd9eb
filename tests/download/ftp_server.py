"""Local FTP server for the download tests: serves one folder on 127.0.0.1
(a free port, printed as the first line on stdout) to one user.

    ftp_server.py ROOT USER PASSWORD [--lie NAME=SIZE ...] [--slow NAME]

--lie makes SIZE report a wrong size for a file; --slow sends that file in
small pieces with pauses, so a test can act while the transfer runs."""
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    lies, slow = {}, set()
    args = sys.argv[4:]
    while args:
        opt = args.pop(0)
        if opt == "--lie":
            name, size = args.pop(0).split("=")
            lies[name] = int(size)
        elif opt == "--slow":
            slow.add(args.pop(0))
    logging.basicConfig(level=logging.ERROR)

    class SlowDTP(DTPHandler):
        ac_out_buffer_size = 1024

        def send(self, data):
            if getattr(self.cmd_channel, "slow_file", False):
                time.sleep(0.02)
                data = data[:1024]
            return DTPHandler.send(self, data)

    class Handler(FTPHandler):
        dtp_handler = SlowDTP
        slow_file = False

        def decode(self, data):
            # The clients speak GBK file names, as the adapter's server does.
            return data.decode("gbk", self.unicode_errors)

        def ftp_SIZE(self, path):
            name = os.path.basename(path)
            if name in lies:
                self.respond("213 %d" % lies[name])
                return
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_RETR(self, file):
            self.slow_file = os.path.basename(file) in slow
            return FTPHandler.ftp_RETR(self, file)

    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elr")
    Handler.authorizer = auth
    Handler.use_sendfile = False
    Handler.banner = "ready"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
