#!/usr/bin/env python3
"""A host of the module that converts photos in a multiprocessing pool of processes forked from it (the fork start
method), as a Python program that makes previews does.

poolhost.py MODULE FOLDER SECONDS COUNTFILE [--workers N] [--parent-converts] [--maxtasks K] [--late-ms X] PHOTO...

Loads MODULE with ctypes, makes a pool of N workers (4), then, with --parent-converts, starts a thread of its own that
converts the photos in turn too. The pool's workers take the photos in turn, each converted through HeicToJPEGW into
FOLDER (the JPEG removed once it is made), until SECONDS have passed; with --maxtasks a worker ends after K
conversions and the pool forks another in its place. Writes into COUNTFILE one line:
"workers N refused R slow S parent N refused R slow S longest_ms L late T" (a conversion of 5 s or more is slow: it
waited for room; L is the longest conversion, refused or not, and T counts the refusals of X ms (55000) or more).
"""
import ctypes
import multiprocessing
import os
import sys
import threading
import time

SLOW_SECONDS = 5.0
_entry = None
_folder = None
_deadline = 0.0


def _internal(path):
    return path.replace("/", "\\")


def convert(photo, name):
    """One conversion: (converted, seconds); None once the time is up."""
    if time.time() >= _deadline:
        return None
    out = os.path.join(_folder, name + ".jpg")
    line = ctypes.create_unicode_buffer('"%s" "%s" 92 true' % (_internal(photo), _internal(out)))
    start = time.time()
    hr = _entry(None, None, line, 1)
    took = time.time() - start
    try:
        os.remove(out)
    except OSError:
        pass
    return (hr == 0, took)


def work(task):
    index, photo = task
    return convert(photo, "w%d-%d" % (os.getpid(), index))


def main(argv):
    global _entry, _folder, _deadline
    args = list(argv[1:])
    workers, maxtasks, parent_converts, late_ms = 4, None, False, 55000
    rest = []
    while args:
        a = args.pop(0)
        if a == "--workers":
            workers = int(args.pop(0))
        elif a == "--maxtasks":
            maxtasks = int(args.pop(0))
        elif a == "--parent-converts":
            parent_converts = True
        elif a == "--late-ms":
            late_ms = int(args.pop(0))
        else:
            rest.append(a)
    module, _folder, seconds, countfile = rest[:4]
    photos = rest[4:]
    library = ctypes.CDLL(module)
    _entry = library.HeicToJPEGW
    _entry.restype = ctypes.c_int32
    _entry.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_int]
    _deadline = time.time() + float(seconds)

    context = multiprocessing.get_context("fork")
    pool = context.Pool(workers, maxtasksperchild=maxtasks)

    parent = [0, 0, 0]
    # The longest conversion (s) and the late refusals, of the workers and the parent.
    times = [0.0, 0]
    lock = threading.Lock()

    def timed(got):
        with lock:
            times[0] = max(times[0], got[1])
            times[1] += 1 if not got[0] and got[1] * 1000 >= late_ms else 0

    def parent_loop():
        n = 0
        while True:
            got = convert(photos[n % len(photos)], "p%d" % n)
            if got is None:
                return
            parent[0] += 1
            parent[1] += 0 if got[0] else 1
            parent[2] += 1 if got[1] >= SLOW_SECONDS else 0
            timed(got)
            n += 1

    thread = threading.Thread(target=parent_loop) if parent_converts else None
    if thread:
        thread.start()

    def tasks():
        n = 0
        while time.time() < _deadline:
            yield (n, photos[n % len(photos)])
            n += 1

    done = refused = slow = 0
    for got in pool.imap_unordered(work, tasks(), chunksize=1):
        if got is None:
            continue
        done += 1
        refused += 0 if got[0] else 1
        slow += 1 if got[1] >= SLOW_SECONDS else 0
        timed(got)
    pool.close()
    pool.join()
    if thread:
        thread.join()
    with open(countfile, "w") as f:
        f.write("workers %d refused %d slow %d parent %d refused %d slow %d longest_ms %d late %d\n" %
                (done, refused, slow, parent[0], parent[1], parent[2], int(times[0] * 1000 + 0.999), times[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
