"""Local FTP server for the download tests: serves one folder on 127.0.0.1
(a free port, printed as the first line on stdout) to one user.

    ftp_server.py ROOT USER PASSWORD [--lie NAME=SIZE ...] [--slow NAME]
                  [--stall NAME=BYTES] [--cut NAME=BYTES] [--trickle NAME]
                  [--banner TEXT] [--silent-from COMMAND]

--lie makes SIZE report a wrong size for a file; --slow sends that file in
small pieces with pauses, so a test can act while the transfer runs; --stall
sends the first BYTES of the file and then nothing, keeping the connection
open; --cut sends the first BYTES, closes the data connection and reports
"226 Transfer complete" all the same; --trickle sends one byte every 0.2 s;
--banner sets the greeting (a "\\n" in it makes a multi-line greeting);
--silent-from stops answering at the first COMMAND (USER: right after the
greeting), keeping the connection open."""
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    lies, modes = {}, {}
    banner = "ready"
    silent_from = None
    args = sys.argv[4:]
    while args:
        opt = args.pop(0)
        if opt == "--lie":
            name, size = args.pop(0).split("=")
            lies[name] = int(size)
        elif opt == "--slow":
            modes[args.pop(0)] = ("slow", 0)
        elif opt == "--trickle":
            modes[args.pop(0)] = ("trickle", 0)
        elif opt in ("--stall", "--cut"):
            name, count = args.pop(0).rsplit("=", 1)
            modes[name] = (opt[2:], int(count))
        elif opt == "--banner":
            banner = args.pop(0).replace("\\n", "\r\n")
        elif opt == "--silent-from":
            silent_from = args.pop(0).upper()
    logging.basicConfig(level=logging.ERROR)

    class TestDTP(DTPHandler):
        ac_out_buffer_size = 1024

        def mode(self):
            return getattr(self.cmd_channel, "file_mode", None) or (None, 0)

        def writable(self):
            kind, count = self.mode()
            if kind == "stall" and self.tot_bytes_sent >= count:
                return False  # nothing more, the connection stays open
            return DTPHandler.writable(self)

        def send(self, data):
            kind, count = self.mode()
            if kind == "slow":
                time.sleep(0.02)
                data = data[:1024]
            elif kind == "trickle":
                time.sleep(0.2)
                data = data[:1]
            elif kind in ("stall", "cut"):
                data = data[:max(0, count - self.tot_bytes_sent)]
            sent = DTPHandler.send(self, data) if data else 0
            if kind == "cut" and self.tot_bytes_sent >= count:
                self._resp = ("226 Transfer complete.", logging.debug)
                self.close()
            return sent

    class Handler(FTPHandler):
        dtp_handler = TestDTP
        file_mode = None
        silent = False

        def pre_process_command(self, line, cmd, arg):
            if self.silent or cmd == silent_from:
                self.silent = True  # no answer from here on
                return
            return FTPHandler.pre_process_command(self, line, cmd, arg)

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
            self.file_mode = modes.get(os.path.basename(file))
            return FTPHandler.ftp_RETR(self, file)

    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elr")
    Handler.authorizer = auth
    Handler.use_sendfile = False
    Handler.banner = banner
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
